// sehost render PLUGIN: runs the module over generated or recorded audio and writes what it
// made, with every report it sent the host.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio_file.h"
#include "available_memory.h"
#include "commands.h"
#include "crash_report.h"
#include "event_schedule.h"
#include "module_description.h"
#include "pin_report_file.h"
#include "pin_status.h"
#include "plugin_library.h"
#include "progress_bar.h"
#include "render_engine.h"
#include "se_test_host.h"
#include "signal_generator.h"
#include "text_table.h"
#include "waveform_plot.h"

namespace sehost {
namespace {

constexpr int32_t kDefaultRate = 44100;
constexpr int32_t kLargestBlock = 1 << 20;

struct RenderOptions {
  std::string plugin;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  int32_t rate = 0;  // 0: from the first input file, else kDefaultRate
  int32_t block = 256;
  std::string split = "fixed";
  int64_t frames = -1;
  double seconds = -1.0;
  uint64_t seed = 1;
  int32_t offset = 0;
  std::string events;
  std::string status;
  std::string plot;
  std::string format = "float";
};

// A failure with its exit status; the message is printed once, by RunRender.
struct Failure {
  int status;
  std::string message;
};

// What one -i gives a pin.
struct InputSource {
  const se_host::PinDescription* pin = nullptr;
  std::string text;  // as given after PIN=
  bool generated = false;
  se_host::SignalDescription wave;
  std::string path;
  int channel = 1;
  bool channel_given = false;
  se_host::AudioChannel audio;
};

struct OutputTarget {
  const se_host::PinDescription* pin = nullptr;
  std::string path;
  std::unique_ptr<se_host::AudioFileWriter> writer;
};

std::string PinList(const std::vector<se_host::PinDescription>& pins) {
  std::string list;
  for (const se_host::PinDescription& pin : pins) {
    list += "\n  " + std::to_string(pin.index) + " " + pin.name + " (" +
            se_host::DirectionName(pin.direction) + ", " + se_host::DatatypeName(pin.datatype) +
            ")";
  }
  return pins.empty() ? " the module describes no pins" : list;
}

// How a command line names `pin`: by its name, unless that is empty, holds the '=' that ends it,
// or is shared with another pin; then by its index.
std::string PinArgument(const se_host::PinDescription& pin,
                        const std::vector<se_host::PinDescription>& pins) {
  int named = 0;
  for (const se_host::PinDescription& other : pins) named += other.name == pin.name;
  const bool usable = named == 1 && !pin.name.empty() && pin.name.find('=') == std::string::npos;
  return usable ? pin.name : std::to_string(pin.index);
}

// Splits "PIN=REST" and finds the audio pin; `option` is "-i" or "-o" for messages.
const se_host::PinDescription& AudioPinOf(const std::string& argument, const char* option,
                                          const std::vector<se_host::PinDescription>& pins,
                                          std::string* rest) {
  const std::size_t equals = argument.find('=');
  if (equals == std::string::npos || equals == 0) {
    throw Failure{kExitUsage, std::string(option) + " " + argument + ": expected PIN=" +
                                  (option[1] == 'i' ? "FILE[:N] or PIN=gen:SIGNAL" : "FILE")};
  }
  const std::string name = argument.substr(0, equals);
  *rest = argument.substr(equals + 1);
  // A name two pins share picks neither: the index does, as in the events file.
  std::string sharing;
  const se_host::PinDescription* pin = nullptr;
  for (const se_host::PinDescription& candidate : pins) {
    if (candidate.name != name) continue;
    sharing += (pin ? ", " : "") + std::to_string(candidate.index);
    if (!pin) pin = &candidate;
  }
  if (sharing.find(',') != std::string::npos) {
    throw Failure{kExitUsage,
                  std::string(option) + " " + argument + ": pins " + sharing + " share the name '" +
                      name + "'; name the pin by its index instead. Its pins:" + PinList(pins)};
  }
  if (!pin && !name.empty() && name.find_first_not_of("0123456789") == std::string::npos &&
      name.size() < 10) {
    const long index = std::stol(name);
    for (const se_host::PinDescription& candidate : pins) {
      if (candidate.index == index) pin = &candidate;
    }
  }
  if (!pin) {
    throw Failure{kExitUsage, std::string(option) + " " + argument + ": the module has no pin '" +
                                  name + "'. Its pins:" + PinList(pins)};
  }
  if (pin->datatype != DT_AUDIO) {
    throw Failure{kExitUsage, std::string(option) + " " + argument + ": pin '" + name +
                                  "' is not an audio pin. Its pins:" + PinList(pins)};
  }
  if (rest->empty()) {
    throw Failure{kExitUsage, std::string(option) + " " + argument + ": nothing after '='"};
  }
  return *pin;
}

// Where a channel suffix is wrong: channels count from 1, and the file's count when it can be read.
std::string ChannelAdvice(const std::string& path) {
  const int channels = se_host::AudioFileChannels(path);
  if (channels == 0) return "channels count from 1";
  return "channels count from 1, and " + path + " has " + std::to_string(channels) + " channel" +
         (channels == 1 ? "" : "s");
}

InputSource ParseInput(const std::string& argument,
                       const std::vector<se_host::PinDescription>& pins) {
  InputSource source;
  source.pin = &AudioPinOf(argument, "-i", pins, &source.text);
  if (source.pin->direction != DIR_IN) {
    throw Failure{kExitUsage, "-i " + argument + ": pin '" + source.pin->name +
                                  "' is an output; -i feeds inputs. Its pins:" + PinList(pins)};
  }
  const std::string kGen = "gen:";
  if (source.text.rfind(kGen, 0) == 0) {
    source.generated = true;
    std::string error;
    if (!se_host::ParseSignalDescription(source.text.substr(kGen.size()), &source.wave, &error)) {
      throw Failure{kExitUsage,
                    "-i " + argument + ": " + error + ". Signals:\n" + se_host::kSignalHelp};
    }
    return source;
  }
  // FILE:N picks a channel (N a whole number, a negative one being a mistake); a name whose
  // last colon is followed by anything else is a name.
  source.path = source.text;
  const std::size_t colon = source.text.find_last_of(':');
  const std::string number = colon == std::string::npos ? "" : source.text.substr(colon + 1);
  const std::size_t sign = number.rfind('-', 0) == 0 ? 1 : 0;
  if (colon != std::string::npos && colon > 0 && number.size() > sign &&
      number.find_first_not_of("0123456789", sign) == std::string::npos) {
    source.path = source.text.substr(0, colon);
    if (number.size() > 6 || std::stoi(number) < 1) {
      throw Failure{kExitUsage, "-i " + argument + ": channel " + number + " does not exist; " +
                                    ChannelAdvice(source.path)};
    }
    source.channel = std::stoi(number);
    source.channel_given = true;
  }
  return source;
}

std::vector<InputSource> ParseInputs(const RenderOptions& options,
                                     const std::vector<se_host::PinDescription>& pins) {
  std::vector<InputSource> sources;
  for (const std::string& argument : options.inputs) {
    InputSource source = ParseInput(argument, pins);
    for (const InputSource& earlier : sources) {
      if (earlier.pin == source.pin) {
        throw Failure{kExitUsage, "-i " + argument + ": pin '" + source.pin->name +
                                      "' is already given -i " + source.pin->name + "=" +
                                      earlier.text};
      }
    }
    sources.push_back(std::move(source));
  }
  return sources;
}

std::vector<OutputTarget> ParseOutputs(const RenderOptions& options,
                                       const std::vector<se_host::PinDescription>& pins) {
  std::vector<OutputTarget> targets;
  for (const std::string& argument : options.outputs) {
    OutputTarget target;
    target.pin = &AudioPinOf(argument, "-o", pins, &target.path);
    for (const OutputTarget& earlier : targets) {
      if (earlier.path == target.path) {
        throw Failure{kExitUsage, "-o " + argument + ": the file " + target.path +
                                      " is already written for pin '" + earlier.pin->name + "'"};
      }
    }
    targets.push_back(std::move(target));
  }
  return targets;
}

void ReadInputFiles(std::vector<InputSource>& sources) {
  for (InputSource& source : sources) {
    if (source.generated) continue;
    std::string error;
    if (!se_host::ReadAudioChannel(source.path, source.channel, &source.audio, &error)) {
      // "in.wav:x" or "in.wav:1.5" where in.wav is audio: a channel suffix gone wrong.
      const std::size_t colon = source.path.find_last_of(':');
      if (!source.channel_given && colon != std::string::npos && colon > 0 &&
          se_host::AudioFileChannels(source.path.substr(0, colon)) > 0) {
        const std::string file = source.path.substr(0, colon);
        error += " If you meant a channel of " + file + ", write " + file +
                 ":N with N a whole number: " + ChannelAdvice(file) + ".";
      }
      throw Failure{kExitFailure, "-i " + source.pin->name + "=" + source.text + ": " + error};
    }
    if (!source.channel_given && source.audio.channels > 1) {
      std::cerr << "sehost render: " << source.path << " has " << source.audio.channels
                << " channels; " << source.pin->name
                << " reads channel 1 (pick another with FILE:N)\n";
    }
  }
}

int32_t RenderRate(const RenderOptions& options, const std::vector<InputSource>& sources) {
  if (options.rate > 0) return options.rate;
  for (const InputSource& source : sources) {
    if (!source.generated) return source.audio.sample_rate;
  }
  return kDefaultRate;
}

uint32_t RenderFrames(const RenderOptions& options, int32_t rate,
                      const std::vector<InputSource>& sources) {
  if (options.frames >= 0) return static_cast<uint32_t>(options.frames);
  if (options.seconds >= 0) {
    const double frames = std::round(options.seconds * rate);
    if (frames < 1 || frames > static_cast<double>(UINT32_MAX)) {
      char seconds[32];  // as given: to_string would print 1e-07 as 0.000000
      std::snprintf(seconds, sizeof seconds, "%g", options.seconds);
      throw Failure{kExitUsage, std::string("--seconds ") + seconds + " at " +
                                    std::to_string(rate) +
                                    " Hz gives no whole frame or too many (1 to 4294967295)"};
    }
    return static_cast<uint32_t>(frames);
  }
  std::size_t longest = 0;
  bool any_file = false;
  for (const InputSource& source : sources) {
    if (source.generated) continue;
    any_file = true;
    longest = std::max(longest, source.audio.samples.size());
  }
  if (!any_file) return static_cast<uint32_t>(rate);
  if (longest == 0) {
    throw Failure{kExitFailure,
                  "every input file is empty, so there is nothing to render; give --frames or "
                  "--seconds"};
  }
  return static_cast<uint32_t>(std::min<std::size_t>(longest, UINT32_MAX));
}

// The render keeps every sample of every audio pin until it writes the files: refuse, before
// the module runs, a length that cannot fit, rather than run the machine out of memory.
void CheckMemoryFor(const se_host::RenderSettings& settings,
                    const std::vector<se_host::PinDescription>& pins) {
  std::size_t audio_pins = 0;
  for (const se_host::PinDescription& pin : pins) audio_pins += pin.datatype == DT_AUDIO;
  const double block =
      settings.random_split ? (settings.block_size + 1) / 2.0 : settings.block_size;
  const double frames = settings.frames;
  const double needed = 4.0 * frames * static_cast<double>(audio_pins) + 4.0 * frames / block;
  const double addressable = static_cast<double>(PTRDIFF_MAX);
  const std::optional<uint64_t> available = AvailableMemoryBytes();
  const double limit =
      available ? std::min(addressable, static_cast<double>(*available)) : addressable;
  if (needed <= limit) return;
  char text[256];
  std::snprintf(text, sizeof text,
                "%u frames keep every sample of %zu audio pin%s in memory, about %.1f GB, more "
                "than the %.1f GB %s: render fewer frames (--frames or --seconds)",
                settings.frames, audio_pins, audio_pins == 1 ? "" : "s", needed / 1e9, limit / 1e9,
                limit == addressable ? "this sehost can address" : "of memory available");
  throw Failure{kExitFailure, text};
}

std::vector<se_host::ScheduledChange> ReadSchedule(
    const std::string& path, const std::vector<se_host::PinDescription>& pins) {
  if (path.empty()) return {};
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) {
    throw Failure{kExitFailure,
                  "--events " + path + ": is a directory; pass the file of pin changes inside it"};
  }
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw Failure{kExitFailure, "--events " + path + ": cannot read the file" +
                                    (errno ? std::string(": ") + std::strerror(errno) : "")};
  }
  std::ostringstream text;
  text << file.rdbuf();
  // Some editors begin a UTF-8 file with a byte order mark; it is no part of the first line.
  std::string contents = text.str();
  if (contents.rfind("\xEF\xBB\xBF", 0) == 0) contents.erase(0, 3);
  se_host::EventSchedule schedule = se_host::ParseEventSchedule(contents, pins);
  if (!schedule.ok) {
    throw Failure{kExitUsage, "--events " + path + " line " + std::to_string(schedule.error_line) +
                                  ": " + schedule.error};
  }
  return schedule.changes;
}

// A host tells each audio input its status before the first sample: a constant signal is
// static, anything else streaming. A schedule's own change at clock 0 for that pin stands
// instead.
std::vector<se_host::ScheduledChange> WithInitialStatuses(
    const std::vector<se_host::ScheduledChange>& scheduled,
    const std::vector<se_host::PinDescription>& pins, const std::vector<InputSource>& sources) {
  std::vector<se_host::ScheduledChange> changes;
  for (const se_host::PinDescription& pin : pins) {
    if (pin.datatype != DT_AUDIO || pin.direction != DIR_IN) continue;
    bool scheduled_at_zero = false;
    for (const se_host::ScheduledChange& change : scheduled) {
      scheduled_at_zero |= change.clock == 0 && change.pin == pin.index;
    }
    if (scheduled_at_zero) continue;
    int32_t status = PS_STATIC;
    for (const InputSource& source : sources) {
      if (source.pin == &pin && !(source.generated && se_host::IsConstantSignal(source.wave))) {
        status = PS_STREAMING;
      }
    }
    se_host::ScheduledChange change;
    change.pin = pin.index;
    change.status = status;
    changes.push_back(change);
  }
  changes.insert(changes.end(), scheduled.begin(), scheduled.end());
  return changes;
}

std::string Seconds(uint32_t clock, int32_t rate) {
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(6);
  text << static_cast<double>(clock) / rate;
  return text.str();
}

std::string PinName(const std::vector<se_host::PinDescription>& pins, int32_t index) {
  for (const se_host::PinDescription& pin : pins) {
    if (pin.index == index) return pin.name;
  }
  return "(no such pin)";
}

void PrintReports(std::ostream& out, const std::vector<se_host::PinReport>& reports,
                  const std::vector<se_host::PinDescription>& pins, int32_t rate) {
  if (reports.empty()) {
    out << "The module made no report (status, transmit or value).\n";
    return;
  }
  out << "Reports (" << reports.size() << ")\n";
  TextTable table({"clock", "seconds", "pin", "name", "report", "value"});
  bool unclocked = false;
  for (const se_host::PinReport& report : reports) {
    std::string clock = std::to_string(report.clock);
    if (!report.clock_given) {
      clock = "~" + clock;
      unclocked = true;
    }
    table.AddRow({clock, Seconds(report.clock, rate), std::to_string(report.index),
                  PinName(pins, report.index), se_host::PinReportKindName(report.opcode),
                  report.opcode == HC_PIN_STATUS ? se_host::PinStatusName(report.value)
                                                 : std::to_string(report.value)});
  }
  table.Print(out, "  ");
  if (unclocked) out << "  ~: a value report carries no clock; shown is its block's first sample\n";
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A file written after the render, opened before it so that a bad path costs no time.
std::ofstream OpenResultFile(const std::string& option, const std::string& path) {
  errno = 0;
  std::ofstream file(path, std::ios::binary);
  if (!file) {
    // The C library's reason, when it left one: a missing folder reads as such.
    throw Failure{kExitFailure, option + " " + path + ": cannot write the file" +
                                    (errno ? std::string(": ") + std::strerror(errno) : "") +
                                    ". Check that its folder exists and is writable."};
  }
  return file;
}

void CheckResultFileNames(const RenderOptions& options) {
  if (!options.status.empty() && !EndsWith(options.status, ".csv") &&
      !EndsWith(options.status, ".json")) {
    throw Failure{kExitUsage, "--status " + options.status + ": end the name in .csv or .json"};
  }
  if (!options.plot.empty() && !EndsWith(options.plot, ".svg")) {
    throw Failure{kExitUsage,
                  "--plot " + options.plot + ": the picture is SVG; end the name in .svg"};
  }
}

std::string PlotSvg(const se_host::ModuleDescription& module,
                    const se_host::RenderSettings& settings, const se_host::RenderResult& result,
                    const std::vector<InputSource>& sources,
                    const std::vector<OutputTarget>& targets) {
  se_host::PlotInput plot;
  plot.title = (module.name.empty() ? std::string("(unnamed module)") : module.name) + " - " +
               std::to_string(settings.frames) + " frames at " +
               std::to_string(settings.sample_rate) + " Hz";
  plot.sample_rate = settings.sample_rate;
  plot.frames = settings.frames;
  plot.reports = result.reports;
  for (const se_host::PinDescription& pin : module.pins) plot.pin_names.push_back(pin.name);
  for (int32_t direction : {DIR_IN, DIR_OUT}) {
    for (const se_host::PinDescription& pin : module.pins) {
      if (pin.datatype != DT_AUDIO || pin.direction != direction) continue;
      se_host::PlotSignal signal;
      signal.title = pin.name;
      signal.is_output = direction == DIR_OUT;
      signal.samples = &result.samples[static_cast<std::size_t>(pin.index)];
      if (direction == DIR_IN) signal.detail = "silence (given nothing)";
      for (const InputSource& source : sources) {
        if (source.pin == &pin) signal.detail = source.text;
      }
      for (const OutputTarget& target : targets) {
        if (target.pin == &pin) {
          signal.detail +=
              (signal.detail.empty() ? "" : ", ") + std::string("written to ") + target.path;
        }
      }
      plot.signals.push_back(signal);
    }
  }
  return se_host::WaveformPlotSvg(plot);
}

std::string BlockSummary(const std::vector<uint32_t>& sizes) {
  if (sizes.empty()) return "no blocks";
  const auto [smallest, largest] = std::minmax_element(sizes.begin(), sizes.end());
  std::string text = std::to_string(sizes.size()) + " block" + (sizes.size() == 1 ? "" : "s");
  if (*smallest == *largest) return text + " of " + std::to_string(*largest);
  return text + " of " + std::to_string(*smallest) + " to " + std::to_string(*largest);
}

int Run(const RenderOptions& options) {
  std::string error;
  ReportModuleCrashes("render", options.plugin);
  WatchForHangs("render", options.plugin, 10, false);
  std::unique_ptr<se_host::PluginLibrary> library =
      se_host::PluginLibrary::Load(options.plugin, &error);
  if (!library) throw Failure{kExitFailure, error};
  se_host::TestHost host;
  if (!library->CreateModule(host, &error))
    throw Failure{kExitFailure, options.plugin + ": " + error};
  const se_host::ModuleDescription module = se_host::DescribeModule(host);
  if (!module.faults.empty())
    throw Failure{kExitFailure, options.plugin + ": " + module.faults.front()};
  const std::vector<se_host::PinDescription>& pins = module.pins;
  CheckResultFileNames(options);

  std::vector<InputSource> sources = ParseInputs(options, pins);
  std::vector<OutputTarget> targets = ParseOutputs(options, pins);
  se_host::SampleFormat format = se_host::SampleFormat::kFloat;
  se_host::ParseSampleFormat(options.format, &format);

  ReadInputFiles(sources);
  se_host::RenderRequest request;
  // Plain numbers: they stay as they are when the request is moved into the render.
  se_host::RenderSettings& settings = request.settings;
  settings.sample_rate = RenderRate(options, sources);
  settings.frames = RenderFrames(options, settings.sample_rate, sources);
  settings.block_size = options.block;
  settings.random_split = options.split == "random";
  settings.seed = options.seed;
  settings.buffer_offset = options.offset;
  CheckMemoryFor(settings, pins);
  for (const InputSource& source : sources) {
    if (!source.generated && source.audio.sample_rate != settings.sample_rate) {
      std::cerr << "sehost render: " << source.path << " is at " << source.audio.sample_rate
                << " Hz and the render at " << settings.sample_rate
                << " Hz: its samples are used as they are, not resampled\n";
    }
    const std::size_t held = source.audio.samples.size();
    if (!source.generated && held < settings.frames) {
      std::cerr << "sehost render: " << source.path << " holds " << held << " frames; the last "
                << settings.frames - held << " of the render's " << settings.frames
                << " read silence\n";
    }
  }

  const std::vector<se_host::ScheduledChange> scheduled = ReadSchedule(options.events, pins);
  for (const se_host::ScheduledChange& change : scheduled) {
    if (change.clock >= settings.frames) {
      std::cerr << "sehost render: --events " << options.events << " line " << change.line
                << ": clock " << change.clock << " lies past the render's last sample ("
                << settings.frames - 1 << "); it is not sent\n";
    }
  }
  request.changes = WithInitialStatuses(scheduled, pins, sources);

  for (const se_host::PinDescription& pin : pins) {
    if (pin.datatype != DT_AUDIO || pin.direction != DIR_IN) continue;
    bool given = false;
    for (const InputSource& source : sources) given |= source.pin == &pin;
    if (!given) {
      const std::string argument = PinArgument(pin, pins);
      std::cerr << "sehost render: input " << pin.name << " is given nothing and reads silence"
                << " (give it -i " << argument << "=FILE or -i " << argument << "=gen:SIGNAL)\n";
    }
  }
  for (InputSource& source : sources) {
    if (source.generated) {
      // Each pin's noise is its own: the seed is offset by the pin index.
      request.inputs[source.pin->index] =
          se_host::GenerateSignal(source.wave, settings.frames, settings.sample_rate,
                                  options.seed + 1 + static_cast<uint64_t>(source.pin->index));
    } else {
      request.inputs[source.pin->index] = std::move(source.audio.samples);
    }
  }

  // Files are created before the render, so that a path that cannot be written costs no time.
  for (OutputTarget& target : targets) {
    target.writer =
        se_host::AudioFileWriter::Create(target.path, settings.sample_rate, format, &error);
    if (!target.writer)
      throw Failure{kExitFailure, "-o " + PinArgument(*target.pin, pins) + "=" + error};
  }

  std::ofstream status_file, plot_file;
  if (!options.status.empty()) status_file = OpenResultFile("--status", options.status);
  if (!options.plot.empty()) plot_file = OpenResultFile("--plot", options.plot);

  se_host::RenderResult result;
  {
    ProgressBar bar("rendering");
    result = se_host::Render(host, pins, std::move(request),
                             [&bar](uint32_t done, uint32_t total) { bar.Update(done, total); });
  }

  std::cout << "Rendered " << settings.frames << " frames ("
            << Seconds(settings.frames, settings.sample_rate) << " s) at " << settings.sample_rate
            << " Hz in " << BlockSummary(result.block_sizes)
            << (settings.random_split
                    ? " (random split, seed " + std::to_string(settings.seed) + ")"
                    : "")
            << ", buffer offset " << settings.buffer_offset << "\n";
  for (OutputTarget& target : targets) {
    const std::vector<float>& samples = result.samples[static_cast<std::size_t>(target.pin->index)];
    if (!target.writer->Write(samples, &error) || !target.writer->Close(&error)) {
      throw Failure{kExitFailure, "-o " + PinArgument(*target.pin, pins) + "=" + error};
    }
    std::cout << "Wrote " << target.pin->name << " to " << target.path << " (" << options.format
              << " samples, " << samples.size() << " frames)\n";
  }
  if (options.status.empty()) {
    PrintReports(std::cout, result.reports, pins, settings.sample_rate);
  } else {
    if (EndsWith(options.status, ".csv")) {
      se_host::WritePinReportsCsv(status_file, result.reports, pins, settings.sample_rate);
    } else {
      se_host::WritePinReportsJson(status_file, result.reports, pins, settings.sample_rate,
                                   settings.frames);
    }
    status_file.close();
    if (!status_file)
      throw Failure{kExitFailure, "--status " + options.status + ": writing failed"};
    std::cout << "Wrote " << result.reports.size() << " report"
              << (result.reports.size() == 1 ? "" : "s") << " to " << options.status << "\n";
  }
  if (!options.plot.empty()) {
    plot_file << PlotSvg(module, settings, result, sources, targets);
    plot_file.close();
    if (!plot_file) throw Failure{kExitFailure, "--plot " + options.plot + ": writing failed"};
    std::cout << "Wrote the picture to " << options.plot << "\n";
  }
  return kExitOk;
}

int RunRender(const RenderOptions& options) {
  try {
    return Run(options);
  } catch (const Failure& failure) {
    std::cerr << "sehost render: " << failure.message << "\n";
    return failure.status;
  } catch (const std::length_error&) {
    std::cerr << "sehost render: the render is too long for this sehost; render fewer frames\n";
    return kExitFailure;
  } catch (const std::bad_alloc&) {
    std::cerr << "sehost render: not enough memory for the render; render fewer frames\n";
    return kExitFailure;
  }
}

}  // namespace

void AddRenderCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<RenderOptions>();
  CLI::App* render = app.add_subcommand(
      "render", "Run the module over audio and write what it made, with every report it sent.");
  render->add_option("PLUGIN", options->plugin, "The plug-in library file")->required();
  render
      ->add_option(
          "-i,--input", options->inputs,
          "PIN=FILE[:N] reads channel N (from 1) of an audio file (PIN: a name or an "
          "index); PIN=gen:SIGNAL "
          "generates a signal (below). One -i per input; an audio input given nothing reads "
          "silence.")
      ->type_name("PIN=SOURCE")
      // One value per occurrence, so that a plug-in file after it stays positional.
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  render
      ->add_option("-o,--output", options->outputs,
                   "PIN=FILE writes the pin's samples (an output's, or what an input was fed); "
                   "the file type follows the extension")
      ->type_name("PIN=FILE")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  render
      ->add_option("--rate", options->rate,
                   "Sample rate in Hz (default: the first input file's, else 44100)")
      ->check(CLI::Range(1, 10000000));
  render
      ->add_option("--block", options->block,
                   "Block size, and the largest with --split random (default 256)")
      ->check(CLI::Range(1, kLargestBlock));
  render
      ->add_option(
          "--split", options->split,
          "fixed (default) or random: every block's size drawn from 1 to --block with --seed")
      ->check(CLI::IsMember({"fixed", "random"}));
  CLI::Option* frames =
      render
          ->add_option("--frames", options->frames,
                       "Frames to render (default: the longest input file, else one second)")
          ->check(CLI::Range(int64_t{1}, int64_t{UINT32_MAX}));
  render->add_option("--seconds", options->seconds, "Seconds to render, instead of --frames")
      ->check(CLI::PositiveNumber)
      ->excludes(frames);
  render->add_option("--seed", options->seed, "Seed of the noise and of --split random (default 1)")
      ->check(SeedNumber());
  render
      ->add_option("--offset", options->offset,
                   "Each block starts K samples into buffers that much larger (default 0)")
      ->type_name("K")
      ->check(CLI::Range(0, kLargestBlock));
  render
      ->add_option(
          "--events", options->events,
          std::string("Pin changes, sent at their exact samples; ") + se_host::kEventScheduleHelp)
      ->type_name("FILE");
  render
      ->add_option("--status", options->status,
                   "Write the reports to FILE.csv or FILE.json instead of printing the table")
      ->type_name("FILE");
  render
      ->add_option("--plot", options->plot,
                   "Draw the input and output waveforms and the status timeline in FILE.svg")
      ->type_name("FILE");
  render
      ->add_option("--format", options->format,
                   std::string("Sample format of written files: ") + se_host::kSampleFormatNames +
                       " (default float)")
      ->check(CLI::IsMember({"float", "double", "pcm16", "pcm24", "pcm32"}));
  render->footer(std::string("Signals (gen:SIGNAL):\n") + se_host::kSignalHelp +
                 "\nFile types by extension: " + se_host::kAudioFileExtensions +
                 "\nAt clock 0 every audio input is told its status (static for silence and "
                 "const, else streaming)\nunless the schedule sets that pin at clock 0.\n" +
                 kExitStatusHelp);
  render->callback([options, &status] { status = RunRender(*options); });
}

}  // namespace sehost
