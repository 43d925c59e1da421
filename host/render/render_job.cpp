/*
 * Turns a set of command-line options into one finished render. Arguments are checked and file
 * inputs opened first, and what the files hold feeds the plan, which fixes rate, length and pin
 * changes. Sources, sinks and report sinks are then built and lent as raw pointers to the engine,
 * which drives them block by block. Afterwards summaries are printed, the report file and picture
 * are completed, and the results are committed, standard output before files. Problems leave as a
 * thrown RenderError, so each step may rely on the checks before it.
 */
#include "render_job.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "atomic_output_file.h"
#include "host_pins.h"
#include "output_over_input.h"
#include "pin_report_file.h"
#include "render_arguments.h"
#include "report_table.h"
#include "signal_generator.h"
#include "signal_source.h"
#include "waveform_plot.h"

namespace se_host {

namespace {

namespace fs = std::filesystem;

// Usage and Failure return the error instead of throwing it, so each call site spells out `throw`
// and its end of control is plain to see.
RenderError Usage(const std::string& message) { return RenderError(true, message); }
RenderError Failure(const std::string& message) { return RenderError(false, message); }

// The size test must come first: sizes are unsigned, so a text shorter than `end` would make the
// subtraction wrap and compare throw. For "a.csv" and ".csv" it compares from position 1. Case
// matters: "a.CSV" does not end in ".csv".
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A text file written under a temporary name, renamed into place by Commit.
struct TextOutput {
  // Declared before `stream` because members are destroyed in reverse order: the stream is closed
  // before the object that manages its temporary file goes. Null when the option was not used,
  // which the final commits test.
  std::unique_ptr<AtomicOutputFile> file;
  std::ofstream stream;
};

// The caller gets a stream open on the temporary path, not on `path`. Writing to it leaves the
// named file alone until `file` is committed, and the stream has to be closed before that.
TextOutput OpenTextOutput(const std::string& option, const std::string& path) {
  TextOutput output;
  std::string error;
  output.file = AtomicOutputFile::Create(path, &error);
  if (!output.file) throw Failure(option + " " + error);
  output.stream.open(output.file->TemporaryPath(), std::ios::binary | std::ios::trunc);
  if (!output.stream) throw Failure(option + " " + path + ": cannot write the file");
  return output;
}

bool StatusToStandardOutput(const RenderJobOptions& options) {
  return options.status == kStandardStreamPath;
}

// RunRenderJob later treats a status file that does not end in .csv as JSON, and relies on this
// check having refused other endings. A new report format needs both places changed.
void CheckResultFileNames(const RenderJobOptions& options) {
  if (!options.status.empty() && !StatusToStandardOutput(options) &&
      !EndsWith(options.status, ".csv") && !EndsWith(options.status, ".json")) {
    throw Usage("--status " + options.status +
                ": end the name in .csv or .json, or give - for CSV on standard output");
  }
  if (!options.plot.empty() && !EndsWith(options.plot, ".svg")) {
    throw Usage("--plot " + options.plot + ": the picture is SVG; end the name in .svg");
  }
}

// `contents` is taken by value because the byte order mark is cut from it before parsing. A parse
// error counts as a usage error, since the schedule is text the user wrote, and it names the line
// at fault.
std::vector<ScheduledChange> ParsedSchedule(std::string contents, const std::string& path,
                                            const std::vector<PinDescription>& pins) {
  // Some editors begin a UTF-8 file with a byte order mark; it is no part of the first line.
  if (contents.rfind("\xEF\xBB\xBF", 0) == 0) contents.erase(0, 3);
  EventSchedule schedule = ParseEventSchedule(contents, pins);
  if (!schedule.ok) {
    throw Usage("--events " + path + " line " + std::to_string(schedule.error_line) + ": " +
                schedule.error);
  }
  return schedule.changes;
}

std::vector<ScheduledChange> ReadSchedule(const std::string& path,
                                          const std::vector<PinDescription>& pins) {
  // No events option means an empty schedule, not an error.
  if (path.empty()) return {};
  std::string contents;
  if (path == "-") {
    // Standard input, read up to the same limit as a file.
    char chunk[65536];
    // A short last read fails yet still delivers bytes, so gcount is tested as well. With 70000
    // bytes on input, the first pass takes 65536, the second read fails but leaves 4464 to append,
    // and the third gets 0 and ends the loop.
    while (std::cin.read(chunk, sizeof chunk) || std::cin.gcount() > 0) {
      contents.append(chunk, static_cast<std::size_t>(std::cin.gcount()));
      // Tested after each chunk, so endless input is stopped at most one chunk past the limit. The
      // shift turns bytes into MiB for the message: 256 << 20 prints as 256.
      if (contents.size() > kLargestEventsFile) {
        throw Failure("--events -: standard input holds more than the " +
                      std::to_string(kLargestEventsFile >> 20) + " MiB an events file may have");
      }
    }
    return ParsedSchedule(contents, path, pins);
  }
  // Passing an error code keeps these file system calls from throwing on a failed lookup. The code
  // itself is not read, because a path that cannot be looked up goes on to the open below, which
  // reports the reason.
  std::error_code ignored;
  if (fs::is_directory(path, ignored)) {
    throw Failure("--events " + path + ": is a directory; pass the file of pin changes inside it");
  }
  // A missing file is not a regular file either, so existence is tested first; otherwise a
  // mistyped name would be called a device or a pipe.
  if (fs::exists(path, ignored) && !fs::is_regular_file(path, ignored)) {
    throw Failure("--events " + path +
                  ": is not a regular file (a device or a pipe could be read without end); "
                  "write the pin changes to a file");
  }
  // file_size answers the largest uintmax_t value on failure. That value is set apart from a real
  // size, or an unreadable path would be reported as a huge file.
  const uintmax_t size = fs::file_size(path, ignored);
  if (size != static_cast<uintmax_t>(-1) && size > kLargestEventsFile) {
    throw Failure("--events " + path + ": " + std::to_string(size) + " bytes, more than the " +
                  std::to_string(kLargestEventsFile >> 20) + " MiB an events file may have");
  }
  // Cleared so that the message cannot quote a reason left over from an earlier call. If the open
  // fails without setting errno, the reason is left off.
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw Failure("--events " + path + ": cannot read the file" +
                  (errno ? std::string(": ") + std::strerror(errno) : ""));
  }
  std::ostringstream text;
  text << file.rdbuf();
  return ParsedSchedule(text.str(), path, pins);
}

// The result has one reader per input that names a file, in argument order. Generated inputs leave
// no gap, so a reader's position is not its input's position: for file, generated, file, the third
// input has reader 1.
std::vector<std::unique_ptr<AudioFileReader>> OpenInputFiles(
    const std::vector<InputArgument>& inputs, std::ostream& notes) {
  std::vector<std::unique_ptr<AudioFileReader>> readers;
  for (const InputArgument& input : inputs) {
    if (input.generated) continue;
    std::string error;
    std::unique_ptr<AudioFileReader> reader =
        AudioFileReader::Open(input.path, input.channel, &error);
    if (!reader) {
      // "in.wav:x" or "in.wav:1.5" where in.wav is audio: a channel suffix gone wrong.
      const std::size_t colon = input.path.find_last_of(':');
      if (!input.channel_given && colon != std::string::npos && colon > 0 &&
          AudioFileChannels(input.path.substr(0, colon)) > 0) {
        const std::string file = input.path.substr(0, colon);
        error += " If you meant a channel of " + file + ", write " + file +
                 ":N with N a whole number: " + ChannelAdvice(file, AudioFileChannels) + ".";
      }
      throw Failure("-i " + ShownText(input.pin->name) + "=" + input.text + ": " + error);
    }
    if (!input.channel_given && reader->Channels() > 1) {
      notes << "sehost render: " << input.path << " has " << reader->Channels() << " channels; "
            << ShownText(input.pin->name) << " reads channel 1 (pick another with FILE:N)\n";
    }
    readers.push_back(std::move(reader));
  }
  return readers;
}

// An output written over one of the render's own inputs, or over another output, would lose
// the user's file: refused before anything runs.
void RefuseOutputsOverInputs(const RenderJobOptions& options,
                             const std::vector<InputArgument>& inputs,
                             const std::vector<OutputArgument>& outputs) {
  // Both lists pair each path with the option as the user typed it, so that the message can name
  // the two that clash. Standard streams and generated signals are left out, having no file to
  // overwrite.
  std::vector<NamedFile> read = {{"the plug-in", options.plugin}};
  if (!options.events.empty() && options.events != "-") {
    read.push_back({"--events", options.events});
  }
  for (const InputArgument& input : inputs) {
    if (!input.generated)
      read.push_back({"-i " + ShownText(input.pin->name) + "=" + input.text, input.path});
  }
  std::vector<NamedFile> written;
  for (const OutputArgument& output : outputs) {
    if (output.ToStandardOutput()) continue;
    written.push_back({"-o " + ShownText(output.pin->name) + "=" + output.path, output.path});
  }
  if (!options.status.empty() && !StatusToStandardOutput(options)) {
    written.push_back({"--status " + options.status, options.status});
  }
  if (!options.plot.empty()) written.push_back({"--plot " + options.plot, options.plot});
  const std::string fault = OutputOverInput(read, written);
  if (!fault.empty()) throw Usage(fault);
}

// Standard output carries one result whole, so at most one option may name it; it then carries
// nothing else. Answers whether one does.
bool TakesStandardOutput(const RenderJobOptions& options,
                         const std::vector<OutputArgument>& outputs) {
  const OutputArgument* audio = nullptr;
  for (const OutputArgument& output : outputs) {
    if (output.ToStandardOutput()) audio = &output;
  }
  if (audio && StatusToStandardOutput(options)) {
    throw Usage("--status -: standard output already takes -o " + ShownText(audio->pin->name) +
                "=-; it can carry one of them, so write the reports to FILE.csv or FILE.json");
  }
  return audio || StatusToStandardOutput(options);
}

// Equal sizes print as one number and others as a range: 173 blocks with a smallest of 68 and a
// largest of 256 give "173 blocks of 68 to 256".
std::string BlockSummary(const RenderSummary& summary) {
  if (summary.blocks == 0) return "no blocks";
  std::string text = std::to_string(summary.blocks) + " block" + (summary.blocks == 1 ? "" : "s");
  if (summary.smallest_block == summary.largest_block) {
    return text + " of " + std::to_string(summary.largest_block);
  }
  return text + " of " + std::to_string(summary.smallest_block) + " to " +
         std::to_string(summary.largest_block);
}

}  // namespace

// Works on the raw option text, comparing what follows the first '='. The pointer answered points
// into `options.outputs` and is valid only while that vector is left unchanged.
const std::string* AudioToStandardOutput(const RenderJobOptions& options) {
  for (const std::string& output : options.outputs) {
    const std::size_t equals = output.find('=');
    if (equals != std::string::npos && output.substr(equals + 1) == kStandardStreamPath) {
      return &output;
    }
  }
  return nullptr;
}

bool NamesStandardOutput(const RenderJobOptions& options) {
  return AudioToStandardOutput(options) != nullptr || StatusToStandardOutput(options);
}

void RunRenderJob(TestHost& host, const ModuleDescription& module, const RenderJobOptions& options,
                  std::ostream& out, std::ostream& notes, const RenderProgress& progress) {
  // The parsed arguments and the envelopes hold pointers to elements of this vector, and the plot
  // code matches pins by comparing those addresses. It must not grow or be replaced once the
  // arguments are parsed.
  std::vector<PinDescription> pins;
  std::string error;
  if (!HostPins(module.pins, options.pins, &pins, &error)) {
    throw Usage("--pins " + std::to_string(options.pins) + ": " + error);
  }
  CheckResultFileNames(options);
  std::vector<InputArgument> inputs;
  std::vector<OutputArgument> outputs;
  if (!ParseInputArguments(options.inputs, pins, AudioFileChannels, &inputs, &error) ||
      !ParseOutputArguments(options.outputs, pins, &outputs, &error)) {
    throw Usage(error);
  }
  SampleFormat format = SampleFormat::kFloat;
  ParseSampleFormat(options.format, &format);
  RefuseOutputsOverInputs(options, inputs, outputs);
  // What would be printed goes with the notes when standard output carries a result.
  std::ostream& said = TakesStandardOutput(options, outputs) ? notes : out;

  std::vector<std::unique_ptr<AudioFileReader>> readers = OpenInputFiles(inputs, notes);
  // One entry per reader, in the same order, as PlanRender expects; generated inputs have none.
  std::vector<InputFacts> facts;
  for (const auto& reader : readers) facts.push_back({reader->SampleRate(), reader->Frames()});
  const std::vector<ScheduledChange> schedule = ReadSchedule(options.events, pins);
  // From here on `plan.changes` is the list to use, not `schedule`: it also holds the statuses
  // told at clock 0.
  const RenderPlan plan = PlanRender(options.length, pins, inputs, facts, schedule, options.events);
  const RenderSettings& settings = plan.settings;
  for (const std::string& note : plan.notes) notes << "sehost render: " << note << "\n";
  // This has to wait until now: the render's length comes from the plan, and the plan may take it
  // from the readers' own lengths.
  for (const auto& reader : readers) reader->LimitTo(settings.frames);

  // Every output is created before the render, so that a path that cannot be written costs no
  // time; each is written under a temporary name until the end.
  RenderStreams streams;
  // `streams` holds bare pointers, while this vector and the ones below own the objects. Growing a
  // vector moves the unique_ptrs but not what they point to, so pointers already handed out stay
  // valid.
  std::vector<std::unique_ptr<SampleSource>> generated;
  // Counts file inputs only, to step through `readers` in the order OpenInputFiles filled it. Were
  // the two to fall out of step, at() would throw instead of reading past the end.
  std::size_t file = 0;
  for (const InputArgument& input : inputs) {
    if (input.generated) {
      // Each pin's noise is its own: the seed is offset by the pin index.
      generated.push_back(std::make_unique<SignalSource>(
          input.wave, settings.sample_rate,
          settings.seed + 1 + static_cast<uint64_t>(input.pin->index)));
      streams.sources[input.pin->index] = generated.back().get();
    } else {
      streams.sources[input.pin->index] = readers.at(file++).get();
    }
  }
  // Holds one writer per entry of `outputs`, at the same position; the messages and commits below
  // index both with the same number.
  std::vector<std::unique_ptr<AudioFileWriter>> writers;
  for (const OutputArgument& output : outputs) {
    writers.push_back(output.ToStandardOutput()
                          ? AudioFileWriter::CreateStream(
                                out,
                                "-o " + PinArgument(*output.pin, pins, kOutputPinsMeant) + "=-",
                                settings.sample_rate, format, settings.frames, &error)
                          : AudioFileWriter::Create(output.path, settings.sample_rate, format,
                                                    settings.frames, &error));
    if (!writers.back()) {
      throw Failure("-o " + PinArgument(*output.pin, pins, kOutputPinsMeant) + "=" + error);
    }
    streams.sinks.insert({output.pin->index, writers.back().get()});
  }
  TextOutput status, plot;
  std::unique_ptr<ReportSink> status_writer;
  ReportList collected;
  if (StatusToStandardOutput(options)) {
    status_writer = std::make_unique<CsvReportWriter>(out, pins, settings.sample_rate);
    streams.reports.push_back(status_writer.get());
  } else if (!options.status.empty()) {
    // `status` must be filled before the writer is made, because the writer is given
    // `status.stream` itself. It is not to be reassigned while the writer is in use.
    status = OpenTextOutput("--status", options.status);
    if (EndsWith(options.status, ".csv")) {
      status_writer = std::make_unique<CsvReportWriter>(status.stream, pins, settings.sample_rate);
    } else {
      status_writer = std::make_unique<JsonReportWriter>(status.stream, pins, settings.sample_rate,
                                                         settings.frames);
    }
    streams.reports.push_back(status_writer.get());
  }
  // Reports are kept in memory only for the table or the picture. With a status file and no plot
  // they go straight to the writer, and memory does not grow with their number.
  if (options.status.empty() || !options.plot.empty()) streams.reports.push_back(&collected);
  std::vector<std::pair<const PinDescription*, std::unique_ptr<EnvelopeBuilder>>> envelopes;
  if (!options.plot.empty()) {
    plot = OpenTextOutput("--plot", options.plot);
    // Inputs are gathered before outputs, and the picture keeps this order. An envelope is a
    // further sink on its pin, beside a file writer if there is one.
    for (int32_t direction : {DIR_IN, DIR_OUT}) {
      for (const PinDescription& pin : pins) {
        if (pin.datatype != DT_AUDIO || pin.direction != direction) continue;
        envelopes.push_back(
            {&pin, std::make_unique<EnvelopeBuilder>(settings.frames, kPlotColumns)});
        streams.sinks.insert({pin.index, envelopes.back().second.get()});
      }
    }
  }

  RenderSummary summary;
  if (!Render(host, pins, settings, plan.changes, streams, &summary, &error, progress)) {
    throw Failure(error);
  }

  said << "Rendered " << settings.frames << " frames ("
       << Seconds(settings.frames, settings.sample_rate) << " s) at " << settings.sample_rate
       << " Hz in " << BlockSummary(summary)
       << (settings.random_split ? " (random split, seed " + std::to_string(settings.seed) + ")"
                                 : "")
       << ", buffer offset " << settings.buffer_offset << "\n";
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    said << "Wrote " << ShownText(outputs[i].pin->name) << " to "
         << (outputs[i].ToStandardOutput() ? "standard output as a WAV stream" : outputs[i].path)
         << " (" << options.format << " samples, " << settings.frames << " frames"
         << (writers[i]->IsRf64() ? ", as RF64" : "") << ")\n";
  }
  if (options.status.empty()) {
    // The table has to be printed before the picture is made, since the picture moves
    // `collected.reports` away.
    PrintReportTable(said, collected.reports, pins, settings.sample_rate);
  } else if (StatusToStandardOutput(options)) {
    said << "Wrote " << summary.reports << " report" << (summary.reports == 1 ? "" : "s")
         << " to standard output\n";
  } else {
    // The cast gives null for the CSV writer, which has no finishing step here. JSON must be
    // finished before the stream is closed, while text can still be written.
    if (auto* json = dynamic_cast<JsonReportWriter*>(status_writer.get())) json->Finish();
    // Closing writes out what is still buffered, so the test comes after it: a full disk may show
    // only here.
    status.stream.close();
    if (!status.stream) throw Failure("--status " + options.status + ": writing failed");
    said << "Wrote " << summary.reports << " report" << (summary.reports == 1 ? "" : "s") << " to "
         << options.status << "\n";
  }
  if (!options.plot.empty()) {
    PlotInput picture;
    picture.title = (module.name.empty() ? std::string("(unnamed module)") : module.name) + " - " +
                    std::to_string(settings.frames) + " frames at " +
                    std::to_string(settings.sample_rate) + " Hz";
    picture.sample_rate = settings.sample_rate;
    picture.frames = settings.frames;
    picture.reports = std::move(collected.reports);
    for (const ScheduledChange& change : plan.changes) {
      // The picture shows only what the module was told: resumes are not pin changes, and the
      // engine does not send changes at or past the end. With 44100 frames, clock 44099 is kept
      // and 44100 is skipped.
      if (change.kind != TimedEvent::Kind::kPinChange || change.clock >= settings.frames) continue;
      PinReport told;
      told.index = change.pin;
      told.value = change.status;
      told.clock = change.clock;
      picture.told.push_back(told);
      picture.told_values.push_back({change.pin, change.clock, change.value});
    }
    // Every pin is listed, audio or not, so positions in both lists match those in `pins`.
    for (const PinDescription& pin : pins) {
      picture.pin_names.push_back(pin.name);
      picture.pin_datatypes.push_back(pin.datatype);
    }
    for (const auto& [pin, envelope] : envelopes) {
      PlotSignal signal;
      signal.title = pin->name;
      signal.is_output = pin->direction == DIR_OUT;
      signal.columns = envelope->Columns();
      // A default for inputs, replaced below when an argument feeds the pin. Outputs start empty,
      // and each file written is added after a comma if there is text already.
      if (pin->direction == DIR_IN) signal.detail = "silence (given nothing)";
      for (const InputArgument& input : inputs) {
        if (input.pin == pin) signal.detail = input.text;
      }
      for (const OutputArgument& output : outputs) {
        if (output.pin != pin) continue;
        signal.detail +=
            (signal.detail.empty() ? "" : ", ") + std::string("written to ") + output.path;
      }
      picture.signals.push_back(std::move(signal));
    }
    plot.stream << WaveformPlotSvg(picture);
    plot.stream.close();
    if (!plot.stream) throw Failure("--plot " + options.plot + ": writing failed");
    said << "Wrote the picture to " << options.plot << "\n";
  }
  // Nothing is renamed into place unless everything, what goes to stdout included, went out.
  for (std::size_t i = 0; i < writers.size(); ++i) {
    // Standard output goes first because bytes sent there cannot be taken back, while files can
    // still be left under their temporary names if it fails.
    if (outputs[i].ToStandardOutput() && !writers[i]->Commit(&error)) {
      throw Failure(error + "; no output file was replaced");
    }
  }
  // Also covers reports and messages sent to `out`. Without the flush, a closed pipe might go
  // unnoticed until the files had been replaced.
  out.flush();
  if (!out) throw Failure("writing to standard output failed; no output file was replaced");
  for (std::size_t i = 0; i < writers.size(); ++i) {
    if (!outputs[i].ToStandardOutput() && !writers[i]->Commit(&error))
      throw Failure("-o " + ShownText(outputs[i].pin->name) + "=" + error);
  }
  // `file` is null when the option was not given or, for the status, when it went to standard
  // output; there is then nothing to rename.
  if (status.file && !status.file->Commit(&error)) throw Failure("--status " + error);
  if (plot.file && !plot.file->Commit(&error)) throw Failure("--plot " + error);
}

}  // namespace se_host
