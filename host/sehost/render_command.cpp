// sehost render PLUGIN: runs the module over generated or recorded audio and writes what it
// made, with every report it sent the host.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "audio_file.h"
#include "check_runner.h"
#include "commands.h"
#include "crash_report.h"
#include "event_schedule.h"
#include "module_child.h"
#include "module_description.h"
#include "module_output.h"
#include "plugin_library.h"
#include "progress_bar.h"
#include "render_job.h"
#include "se_test_host.h"
#include "signal_generator.h"
#include "terminal.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace sehost {
namespace {

// Bounds both --block and --offset at 1048576 samples, so a block placed after its offset ends by
// sample 2097152, far below what int32_t can hold.
constexpr int32_t kLargestBlock = 1 << 20;

// What the parser fills in. Most options go straight into `job`; `split` stays text until Run
// turns it into a flag.
struct RenderOptions {
  se_host::RenderJobOptions job;
  std::string split = "fixed";
  int timeout_ms = se_validate::kDefaultTimeoutMs;
  std::string as_child;  // the ledger, when this is the child that runs the module
};

// Does the work in the child process: loads the plug-in, describes the module, renders, then looks
// for threads left behind. It returns only kExitOk; failures leave as exceptions, which RunRender
// turns into a message and an exit status.
int Run(const RenderOptions& options) {
  se_host::RenderJobOptions job = options.job;
  // Settled before the plug-in is loaded, so a refused command runs none of its code. The `true`
  // marks a usage error, which ends in kExitUsage; the load and module failures below pass false
  // and end in kExitFailure.
  const std::string* audio_out = se_host::AudioToStandardOutput(job);
  if (audio_out && StdoutIsTerminal()) {
    // A WAV stream is bytes, not text: a terminal would show noise and maybe take some for its
    // own commands.
    throw se_host::RenderError(true, "-o " + *audio_out +
                                         ": standard output is a terminal; redirect the WAV "
                                         "stream to a file (> out.wav) or pipe it into a program");
  }
  // The parser accepts only "fixed" and "random", so a false flag here means fixed blocks.
  job.length.random_split = options.split == "random";
  std::string error;
  // All three are set up before the load, because a plug-in's start-up code can already crash,
  // exit or hang.
  ReportModuleCrashes("render", job.plugin);
  ReportModuleExits("render", job.plugin);
  WatchForHangs("render", job.plugin, options.timeout_ms, true);
#ifdef _WIN32
  // Audio and CSV on stdout leave as written, without CR LF line ends; set before the module's
  // output is parted from it, so that the real stdout keeps the mode.
  if (se_host::NamesStandardOutput(job)) _setmode(_fileno(stdout), _O_BINARY);
#endif
  // Declared before `library` and `host`, so it is destroyed after them and still covers what the
  // module writes while it is torn down.
  ModuleOutputToStderr module_output("sehost render: " + job.plugin + ": the module wrote: ");
  const std::size_t threads_before = ThreadsRunning();
  std::unique_ptr<se_host::PluginLibrary> library =
      se_host::PluginLibrary::Load(job.plugin, &error);
  if (!library) throw se_host::RenderError(false, error);
  se_host::TestHost host;
  if (!library->CreateModule(host, &error)) {
    throw se_host::RenderError(false, error);  // which names the file
  }
  const se_host::ModuleDescription module = se_host::DescribeModule(host);
  // A faulty description stops the command before RunRenderJob. Only the first fault is told: an
  // unreadable `name`, say, hides a later fault about an endless pin list.
  if (!module.faults.empty()) {
    throw se_host::RenderError(false, job.plugin + ": " + module.faults.front());
  }
  // The callback below holds `bar` by reference. As a local it is also destroyed when RunRenderJob
  // throws, which erases the bar before RunRender prints the failure.
  ProgressBar bar("rendering");
  se_host::RunRenderJob(host, module, job, std::cout, std::cerr,
                        [&bar](uint32_t done, uint32_t total) { bar.Update(done, total); });
  // The render has closed the module.
  if (const std::size_t left = ThreadsLeftRunning(threads_before)) {
    (void)library.release();  // its code stays loaded for the thread that still runs it
    // A leftover thread fails the command although the render itself is done. The release has to
    // come before this throw, since unwinding would otherwise unload the library under that
    // thread.
    throw se_host::RenderError(false, job.plugin + ": " + ThreadsLeftMessage(left));
  }
  return kExitOk;
}

// Serves both processes of one command. With `as_child` empty this is the parent, which hands the
// same words to a child and returns the outcome; otherwise it is the child, which renders. A crash
// of the module thus ends the child and not the process the user started.
int RunRender(const RenderOptions& options, const std::vector<std::string>& words) {
  if (options.as_child.empty()) {
    // The schedule can come from standard input, which the child then reads a copy of.
    const uint64_t stdin_limit = options.job.events == "-" ? se_host::kLargestEventsFile + 1 : 0;
    // For "--events -" the limit is one byte over kLargestEventsFile, so the copy of an oversized
    // schedule is still longer than that size.
    return RunCommandInChild("render", options.job.plugin, words, stdin_limit);
  }
  BeginChild(options.as_child);
  try {
    return Run(options);
  } catch (const se_host::RenderError& failure) {
    std::cerr << "sehost render: " << failure.message << "\n";
    return failure.usage ? kExitUsage : kExitFailure;
  } catch (const std::bad_alloc&) {
    std::cerr << "sehost render: not enough memory for the render\n";
    return kExitFailure;
  }
}

}  // namespace

// Registers the command; nothing is rendered until the parser calls the callback. The options
// write into a shared RenderOptions, which the callback's copy of the pointer keeps alive after
// this function returns, whereas `status` and `words` are held by reference and must outlive the
// parsing.
void AddRenderCommand(CLI::App& app, int& status, const std::vector<std::string>& words) {
  auto options = std::make_shared<RenderOptions>();
  CLI::App* render = app.add_subcommand(
      "render", "Run the module over audio and write what it made, with every report it sent.");
  render->add_option("PLUGIN", options->job.plugin, "The plug-in library file")->required();
  render
      ->add_option(
          "-i,--input", options->job.inputs,
          "PIN=FILE[:N] reads channel N (from 1) of an audio file (PIN: a name or an "
          "index); PIN=gen:SIGNAL "
          "generates a signal (below). One -i per input; an audio input given nothing reads "
          "silence.")
      ->type_name("PIN=SOURCE")
      // One value per occurrence, so that a plug-in file after it stays positional.
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  render
      ->add_option("-o,--output", options->job.outputs,
                   "PIN=FILE writes the pin's samples (an output's, or what an input was fed); "
                   "the file type follows the extension. PIN=- writes one pin to standard "
                   "output as a WAV stream of --format samples whose header states the length "
                   "ahead (RF64 past 4 GiB), so a pipe gets a whole file (a terminal is refused); "
                   "what is printed then goes to stderr")
      ->type_name("PIN=FILE")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  render
      ->add_option("--rate", options->job.length.rate,
                   "Sample rate in Hz (default: the first input file's, else 44100)")
      ->check(CLI::Range(1, 10000000));
  render
      ->add_option("--block", options->job.length.block,
                   "Block size, and the largest with --split random (default 256)")
      ->check(CLI::Range(1, kLargestBlock));
  render
      ->add_option(
          "--split", options->split,
          "fixed (default) or random: every block's size drawn from 1 to --block with --seed")
      ->check(CLI::IsMember({"fixed", "random"}));
  // The pointer is kept so that --seconds can exclude this option. The bounds are int64_t because
  // the upper one, 4294967295, is the most a uint32_t frame count holds and does not fit int32_t.
  CLI::Option* frames =
      render
          ->add_option("--frames", options->job.length.frames,
                       "Frames to render (default: the longest input file, else one second)")
          ->check(CLI::Range(int64_t{1}, int64_t{UINT32_MAX}));
  render
      ->add_option("--seconds", options->job.length.seconds,
                   "Seconds to render, instead of --frames")
      ->check(SecondsAboveZero())
      ->excludes(frames);
  render
      ->add_option("--seed", options->job.length.seed,
                   "Seed of the noise and of --split random (default 1)")
      ->check(SeedNumber());
  render
      ->add_option("--pins", options->job.pins,
                   "Open the module with N host pins: past those described, repeats of the last "
                   "(which must repeat), fed and written by index (default: those described)")
      ->type_name("N")
      ->check(CLI::Range(1, se_host::kMostPins));
  render
      ->add_option("--offset", options->job.length.offset,
                   "Each block starts K samples into buffers that much larger (default 0)")
      ->type_name("K")
      ->check(CLI::Range(0, kLargestBlock));
  render
      ->add_option(
          "--events", options->job.events,
          std::string("Pin changes, messages and resumes, sent at their exact samples ('-' for "
                      "standard input); ") +
              se_host::kEventScheduleHelp)
      ->type_name("FILE");
  render
      ->add_option("--status", options->job.status,
                   "Write the reports to FILE, CSV or JSON as its name ends (.csv, .json), "
                   "instead of printing the table; "
                   "- writes them as CSV to standard output, as they come, and what is printed "
                   "goes to stderr (standard output carries -o PIN=- or --status -, not both)")
      ->type_name("FILE");
  render
      ->add_option("--plot", options->job.plot,
                   "Draw the input and output waveforms, the value pins' steps and the status "
                   "timeline in FILE.svg (the name ends in .svg)")
      ->type_name("FILE.svg");
  // The help takes the format names from kSampleFormatNames while the check has its own list, so a
  // new format has to be added to both.
  render
      ->add_option("--format", options->job.format,
                   std::string("Sample format of written files: ") + se_host::kSampleFormatNames +
                       " (default float)")
      ->check(CLI::IsMember({"float", "double", "pcm16", "pcm24", "pcm32"}));
  AddModuleChildOptions(*render, options->timeout_ms, options->as_child);
  render->footer(std::string("Signals (gen:SIGNAL):\n") + se_host::kSignalHelp +
                 "\nFile types by extension: " + se_host::kAudioFileExtensions +
                 "\nAt clock 0 every audio input is told its status (static for silence and "
                 "const, else streaming)\nunless the schedule sets that pin at clock 0.\n"
                 "Outputs are written under a temporary name and replace their files only when "
                 "the render succeeds;\na WAV file past 4 GiB is written as RF64.\n" +
                 kModuleChildHelp + "\n" + kExitStatusHelp);
  // The exit status goes out through `status`, since the callback itself returns nothing.
  render->callback([options, &status, &words] { status = RunRender(*options, words); });
}

}  // namespace sehost
