// sehost patch PATCH.json: runs several modules wired together, letting quiet ones sleep, and
// writes what the patch made, with every module's reports and how long each slept.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "atomic_output_file.h"
#include "audio_file.h"
#include "check_runner.h"
#include "commands.h"
#include "crash_report.h"
#include "module_child.h"
#include "module_output.h"
#include "patch_dot.h"
#include "patch_engine.h"
#include "patch_file.h"
#include "patch_graph.h"
#include "patch_modules.h"
#include "patch_plot.h"
#include "patch_printout.h"
#include "patch_report_file.h"
#include "progress_bar.h"
#include "report_table.h"

namespace sehost {
namespace {

// CLI11 fills this from the command line, in the parent and again in the child, which parses the
// same words; only the child has as_child set. What was not given keeps the default here, and an
// unset `split` leaves the patch file's choice standing.
struct PatchOptions {
  std::string patch;
  std::vector<std::string> plugin_folders;
  se_host::PatchSettingsEntry chosen;  // what the command line gives instead of the file
  std::optional<std::string> split;
  bool no_sleep = false;
  std::string format = "float";
  std::string dot;
  std::string plot;
  std::string status;
  std::string output_folder;
  int timeout_ms = se_validate::kDefaultTimeoutMs;
  std::string as_child;  // the ledger, when this is the child that runs the modules
};

// Thrown from Run and its helpers and caught in RunPatchCommand. Unwinding destroys Run's locals
// first, so uncommitted temporaries are dropped and standard output is restored before the message
// is printed.
struct Failure {
  int status;
  std::string message;
};

[[noreturn]] void Refuse(int status, const std::string& file, const se_host::PatchError& error) {
  throw Failure{status, file + " at " + error.place.Shown() + ": " + error.message};
}

// A result file, opened under a temporary name before the run, so that a path that cannot be
// written costs no time, and renamed to its own once complete.
struct ResultFile {
  // An empty path, an option not given, leaves `file` null, and Run tests that to see whether to
  // write the file at all. `file` needs its own test beside the stream: when Create fails, the
  // stream was never opened and reports no error.
  ResultFile(const std::string& option_name, const std::string& path) : option(option_name) {
    if (path.empty()) return;
    std::string error;
    file = se_host::AtomicOutputFile::Create(path, &error);
    if (file) stream.open(file->TemporaryPath(), std::ios::binary);
    if (!file || !stream) {
      throw Failure{kExitFailure, option + " " + path + ": cannot write the file" +
                                      (file ? "" : " (" + error + ")")};
    }
  }
  // Closing flushes the last buffered bytes, and an earlier failed write leaves its mark on the
  // stream, so the one test after close() covers the whole file. In the child, Commit hands the
  // file to the ledger, and the parent does the renaming.
  void Finish(const char* what) {
    stream.close();
    std::string error;
    if (!stream) throw Failure{kExitFailure, option + " " + file->Target() + ": writing failed"};
    if (!file->Commit(&error)) throw Failure{kExitFailure, option + " " + error};
    std::cout << "Wrote " << what << " to " << file->Target() << "\n";
  }
  std::string option;
  std::unique_ptr<se_host::AtomicOutputFile> file;
  std::ofstream stream;
};

// A tap's file, remembering whether it was the one that failed, so that the message can name the
// output's place in the patch.
struct TapWriter : se_host::SampleSink {
  explicit TapWriter(se_host::AudioFileWriter& file) : writer(&file) {}
  // RunPatch gives back one reason for the whole run, without saying which sink it came from; Run
  // looks for this flag to find the tap.
  bool Write(const float* samples, uint32_t frames, std::string* error) override {
    failed = !writer->Write(samples, frames, error);
    return !failed;
  }
  se_host::AudioFileWriter* writer;
  bool failed = false;
};

// Goes from the patch's text to the finished files: parse, load the modules, resolve the wiring
// against their pins, settle settings and feeds, check and open the outputs, run, then commit. A
// failure on the way throws, so no file is committed unless the whole run succeeded and the
// modules left no thread behind.
int Run(const PatchOptions& options) {
  std::ifstream in(options.patch, std::ios::binary);
  std::error_code code;
  // Opening a folder for reading can succeed on some platforms, so that is tested apart from the
  // stream. The error_code overloads keep an odd path from throwing here.
  if (!in || std::filesystem::is_directory(options.patch, code)) {
    const std::string why = std::filesystem::is_directory(options.patch, code)
                                ? "it is a folder; pass the patch's .json file inside it"
                            : !std::filesystem::exists(options.patch, code)
                                ? "no such file; check the path"
                                : std::strerror(errno);
    throw Failure{kExitFailure, options.patch + ": cannot read the patch file: " + why};
  }
  std::ostringstream text;
  text << in.rdbuf();
  se_host::PatchFile file;
  se_host::PatchError error;
  if (!se_host::ParsePatchFile(text.str(), &file, &error)) Refuse(kExitUsage, options.patch, error);
  // The patch's own folder, handed to the loading of modules and to the feeds: "songs/a.json"
  // gives "songs", and a bare "a.json" gives an empty string.
  const std::string folder = std::filesystem::path(options.patch).parent_path().string();

  ReportModuleCrashes("patch", options.patch);
  ReportModuleExits("patch", options.patch);
  WatchForHangs("patch", options.patch, options.timeout_ms, true);
  // Declared before `modules` and so destroyed after it: what a module prints while it is being
  // unloaded still goes to standard error and not into the report.
  ModuleOutputToStderr module_output("sehost patch: " + options.patch + ": a module wrote: ");
  // Counted once the forwarding thread above has started and before a library is loaded; counted
  // earlier, sehost's own thread would later pass for one the modules left.
  const std::size_t threads_before = ThreadsRunning();
  se_host::PatchModules modules;
  if (!se_host::LoadPatchModules(file, folder, options.plugin_folders, &modules, &error)) {
    Refuse(error.file_fault ? kExitFailure : kExitUsage, options.patch, error);
  }
  se_host::ResolvedPatch patch;
  if (!se_host::ResolvePatch(file, modules.PinTables(), &patch, &error)) {
    Refuse(kExitUsage, options.patch, error);
  }
  se_host::PatchRequest request;
  se_host::PatchSettingsEntry chosen = options.chosen;
  // Only a given --split is folded in: "random" gives true and "fixed" false, while without the
  // option chosen.random_split stays as it was.
  if (options.split) chosen.random_split = *options.split == "random";
  std::string reason;
  if (!se_host::PatchRenderSettings(file.settings, chosen, &request.settings, &reason)) {
    // The length at fault is the command line's when it gave one, else the file's.
    if (options.chosen.seconds) throw Failure{kExitUsage, "--seconds: " + reason};
    Refuse(kExitUsage, options.patch, {se_host::PatchPlace{"/seconds"}, reason});
  }
  request.sleep = !options.no_sleep;
  std::vector<std::string> notes;
  // Takes the settings by pointer and may change them as well as the feeds, so the copy in
  // `settings` is made only afterwards.
  if (!se_host::MakePatchFeeds(patch, folder, &request.settings, &request.feeds, &notes, &error)) {
    Refuse(error.file_fault ? kExitFailure : kExitUsage, options.patch, error);
  }
  // A note that begins with a place in the patch names the file it is in, as a refusal does.
  for (const std::string& note : notes) {
    std::cerr << "sehost patch: " << (note.rfind('/', 0) == 0 ? options.patch + " at " : "") << note
              << "\n";
  }
  const se_host::RenderSettings settings = request.settings;

  se_host::SampleFormat format = se_host::SampleFormat::kFloat;
  se_host::ParseSampleFormat(options.format, &format);
  const std::string status_type = std::filesystem::path(options.status).extension().string();
  if (!options.status.empty() && status_type != ".csv" && status_type != ".json") {
    throw Failure{kExitUsage, "--status " + options.status + ": end the name in .csv or .json"};
  }
  if (!options.plot.empty() && std::filesystem::path(options.plot).extension() != ".svg") {
    throw Failure{kExitUsage,
                  "--plot " + options.plot + ": the picture is SVG; end the name in .svg"};
  }
  if (!options.output_folder.empty() &&
      !std::filesystem::is_directory(options.output_folder, code)) {
    const bool exists = std::filesystem::exists(options.output_folder, code);
    throw Failure{kExitFailure,
                  "--output-dir " + options.output_folder +
                      (exists ? ": is not a folder; name the folder to write the outputs in"
                              : ": no such folder; create it first (mkdir " +
                                    options.output_folder + ") or name one that exists")};
  }
  // Rewritten in place before the overwrite check, so that the check, the writers and the printed
  // lines agree on one path. With --output-dir out, "a.wav" becomes "out/a.wav", while
  // "/tmp/a.wav" is absolute and stays.
  for (se_host::PatchTap& tap : patch.taps) {
    if (!options.output_folder.empty() && std::filesystem::path(tap.file).is_relative()) {
      tap.file = (std::filesystem::path(options.output_folder) / tap.file).string();
    }
  }
  std::vector<se_host::NamedFile> written;
  for (const auto& [what, path] : {std::pair{"--status ", options.status},
                                   {"--plot ", options.plot},
                                   {"--dot ", options.dot}}) {
    if (!path.empty()) written.push_back({what + path, path});
  }
  // Must come before the writers below are created: an output that names the patch, a module or a
  // feed's file would replace an input of this very run.
  const std::string overwrite =
      se_host::PatchOutputOverInput(options.patch, modules, patch, request.feeds, written);
  if (!overwrite.empty()) throw Failure{kExitUsage, overwrite};
  // One writer for each tap, in the same order; tap_writers and streams.taps follow it, so one
  // index t serves all four lists.
  std::vector<std::unique_ptr<se_host::AudioFileWriter>> writers;
  for (se_host::PatchTap& tap : patch.taps) {
    writers.push_back(se_host::AudioFileWriter::Create(tap.file, settings.sample_rate, format,
                                                       settings.frames, &reason));
    if (!writers.back()) Refuse(kExitFailure, options.patch, {tap.place, reason});
  }
  ResultFile dot("--dot", options.dot), plot("--plot", options.plot);
  std::unique_ptr<se_host::PatchReportFile> status;
  if (!options.status.empty()) {
    status = se_host::PatchReportFile::Create(options.status, patch, settings.sample_rate,
                                              settings.frames, &reason);
    if (!status) throw Failure{kExitFailure, "--status " + options.status + ": " + reason};
  }

  // Samples and reports go out block by block; reports are held only for the tables on stdout,
  // which need every one, and for the picture, which keeps of the samples only an envelope.
  se_host::PatchStreams streams;
  std::vector<TapWriter> tap_writers;
  tap_writers.reserve(writers.size());
  for (auto& writer : writers) tap_writers.emplace_back(*writer);
  // The sinks are addresses into tap_writers, taken once it is full; adding to it after this point
  // could move its elements and leave the sinks dangling.
  for (TapWriter& writer : tap_writers) streams.taps.push_back({&writer});
  std::optional<se_host::PatchPlot> picture;
  if (plot.file) picture.emplace(patch, request);
  for (std::size_t t = 0; picture && t < patch.taps.size(); ++t) {
    streams.taps[t].push_back(picture->Tap(t));
  }
  std::vector<se_host::ReportList> held_reports(patch.instances.size());
  streams.reports.resize(patch.instances.size());
  for (std::size_t m = 0; m < patch.instances.size(); ++m) {
    if (status) streams.reports[m].push_back(status->Module(m));
    // Each module ends up with at least one sink. With --status alone that is the file, with
    // neither option the held list for the tables, and with --status and --plot both, since the
    // picture needs the reports too.
    if (!status || plot.file) streams.reports[m].push_back(&held_reports[m]);
  }
  se_host::PatchSummary summary;
  bool ran = false;
  {
    ProgressBar bar("patching");
    ran = se_host::RunPatch(modules.Hosts(), patch, request, streams, &summary, &reason,
                            [&bar](uint32_t done, uint32_t total) { bar.Update(done, total); });
  }
  for (std::size_t t = 0; !ran && t < tap_writers.size(); ++t) {
    if (tap_writers[t].failed) Refuse(kExitFailure, options.patch, {patch.taps[t].place, reason});
  }
  if (!ran) throw Failure{kExitFailure, reason};
  // The run has closed every module.
  if (const std::size_t left = ThreadsLeftRunning(threads_before)) {
    // The throw below destroys `modules`, which would unload the libraries; releasing them first
    // keeps their code in memory until the process ends.
    for (auto& library : modules.libraries) (void)library.release();  // code a thread still runs
    throw Failure{kExitFailure, options.patch + ": " + ThreadsLeftMessage(left)};
  }
  se_host::PatchResult held;  // the reports the tables and the picture show
  held.modules.resize(summary.modules.size());
  for (std::size_t m = 0; m < summary.modules.size(); ++m) {
    // The cast assigns only the summary part of the entry; the reports are moved in by the next
    // line, after which held_reports is spent.
    static_cast<se_host::ModuleRunSummary&>(held.modules[m]) = summary.modules[m];
    held.modules[m].reports = std::move(held_reports[m].reports);
  }

  std::cout << "Rendered " << settings.frames << " frames ("
            << se_host::SecondsText(static_cast<double>(settings.frames) / settings.sample_rate)
            << " s) at " << settings.sample_rate << " Hz in " << summary.blocks
            << (summary.blocks == 1 ? " block" : " blocks") << " of up to " << settings.block_size
            << (settings.random_split ? " (random split)" : "") << ", buffer offset "
            << settings.buffer_offset
            << (options.no_sleep ? ", every module every block" : ", quiet modules asleep") << "\n";
  // Reached only when the run and the thread check have both passed. If a later commit fails, the
  // status is not 0 and the parent renames none of the files, not even those already committed
  // here.
  for (std::size_t t = 0; t < patch.taps.size(); ++t) {
    if (!writers[t]->Commit(&reason)) {
      Refuse(kExitFailure, options.patch, {patch.taps[t].place, reason});
    }
    std::cout
        << "Wrote " << patch.instances[patch.taps[t].pin.module] << "."
        << patch.pins[patch.taps[t].pin.module][static_cast<std::size_t>(patch.taps[t].pin.pin)]
               .name
        << " to " << patch.taps[t].file << "\n";
  }
  if (status) {
    if (!status->Finish(summary, &reason) || !status->Commit(&reason)) {
      throw Failure{kExitFailure, "--status " + reason};
    }
    std::cout << "Wrote every module's reports to " << status->Target() << "\n";
  } else {
    PrintPatchReports(std::cout, patch, held, settings.sample_rate);
  }
  PrintPatchSummary(std::cout, patch, summary);
  if (dot.file) {
    dot.stream << se_host::PatchDot(patch, summary);
    dot.Finish("the graph");
  }
  if (plot.file) {
    // `picture` holds a value whenever plot.file is set, and held.modules has the reports because
    // --plot made them be held.
    plot.stream << picture->Svg(held.modules);
    plot.Finish("the picture");
  }
  return kExitOk;
}

// Both processes come through here. Without the ledger's path this is the parent, which passes 0
// so that the child gets no standard input; with it, this is the child, which must call BeginChild
// before Run creates an output.
int RunPatchCommand(const PatchOptions& options, const std::vector<std::string>& words) {
  if (options.as_child.empty()) return RunCommandInChild("patch", options.patch, words, 0);
  BeginChild(options.as_child);
  try {
    return Run(options);
  } catch (const Failure& failure) {
    std::cerr << "sehost patch: " << failure.message << "\n";
    return failure.status;
  } catch (const std::bad_alloc&) {
    std::cerr << "sehost patch: not enough memory for the patch; render fewer frames\n";
    return kExitFailure;
  }
}

}  // namespace

void AddPatchCommand(CLI::App& app, int& status, const std::vector<std::string>& words) {
  // CLI11 fills these members after this function has returned, so the callback's copy of the
  // shared pointer has to keep them alive. `status` and `words` are held by reference and must
  // outlive the parse.
  auto options = std::make_shared<PatchOptions>();
  CLI::App* command = app.add_subcommand(
      "patch",
      "Run several modules wired together, letting quiet ones sleep (docs/sehost-patch.md).");
  command->add_option("PATCH", options->patch, "The patch file (JSON)")->required();
  // Without allow_extra_args(false) one --plugins could take the words after its folder too, the
  // PATCH argument included; this way each takes one folder and is repeated for more.
  command
      ->add_option("--plugins", options->plugin_folders,
                   "A folder to look for relative plug-in files in, after the patch file's own")
      ->type_name("DIR")
      ->allow_extra_args(false);
  command->add_flag("--no-sleep", options->no_sleep,
                    "Run every module every block: the reference that sleeping must match");
  command->add_option("--rate", options->chosen.rate, "Sample rate in Hz (instead of the file's)")
      ->check(CLI::Range(1, 10000000));
  command
      ->add_option("--block", options->chosen.block,
                   "Block size (instead of the file's; default 256)")
      ->check(CLI::Range(1, se_host::kLargestPatchBlock));
  command->add_option("--split", options->split, "fixed or random (instead of the file's)")
      ->check(CLI::IsMember({"fixed", "random"}));
  command->add_option("--seed", options->chosen.seed, "Seed of the noise and of --split random")
      ->check(SeedNumber());
  command
      ->add_option("--offset", options->chosen.offset,
                   "Each block starts K samples into its buffers")
      ->type_name("K")
      ->check(CLI::Range(0, se_host::kLargestPatchBlock));
  // The bounds are 64-bit because UINT32_MAX, 4294967295, does not fit a 32-bit int. The option is
  // kept in a variable so that --seconds can exclude it.
  CLI::Option* frames = command->add_option("--frames", options->chosen.frames, "Frames to render")
                            ->check(CLI::Range(int64_t{1}, int64_t{UINT32_MAX}));
  command
      ->add_option("--seconds", options->chosen.seconds, "Seconds to render, instead of --frames")
      ->check(SecondsAboveZero())
      ->excludes(frames);
  // Run ignores ParseSampleFormat's answer on the strength of this list, so a name added here must
  // be known there too.
  command
      ->add_option("--format", options->format,
                   std::string("Sample format of written files: ") + se_host::kSampleFormatNames)
      ->check(CLI::IsMember({"float", "double", "pcm16", "pcm24", "pcm32"}));
  command
      ->add_option("--output-dir", options->output_folder,
                   "Write the patch's output files there (default: the working directory)")
      ->type_name("DIR");
  command
      ->add_option("--plot", options->plot,
                   "Draw the written pins, the value pins' steps, the statuses each wire "
                   "carried and the blocks each module slept in FILE.svg (the name ends in .svg)")
      ->type_name("FILE.svg");
  command
      ->add_option("--status", options->status,
                   "Write every module's reports to FILE, CSV or JSON as its name ends (.csv, "
                   ".json), instead of the tables")
      ->type_name("FILE");
  command->add_option("--dot", options->dot, "Write the graph for Graphviz to FILE")
      ->type_name("FILE");
  AddModuleChildOptions(*command, options->timeout_ms, options->as_child);
  command->footer(std::string(kModuleChildHelp) + "\n" + kExitStatusHelp);
  command->callback([options, &status, &words] { status = RunPatchCommand(*options, words); });
}

}  // namespace sehost
