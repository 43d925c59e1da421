/*
 * Turns a parsed patch into loaded modules, feed sources and render settings. LoadPatchModules
 * finds, loads, creates and describes the modules in file order, so that one index means the same
 * module in each vector of PatchModules and in the resolved patch. PatchRenderSettings has to come
 * before MakePatchFeeds, which reads the rate, seed and length from the settings and may still
 * fill in the length. PatchOutputOverInput then needs the finished feeds, since the input files'
 * resolved paths are known only from them.
 */
#include "patch_modules.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "audio_file.h"
#include "host_pins.h"
#include "library_loader.h"
#include "render_arguments.h"
#include "signal_generator.h"

namespace se_host {

// The pointers are borrowed: they hold only as long as this PatchModules keeps its hosts.
std::vector<TestHost*> PatchModules::Hosts() const {
  std::vector<TestHost*> list;
  for (const auto& host : hosts) list.push_back(host.get());
  return list;
}

// Copies of the tables as LoadPatchModules left them, with the pins HostPins made for each entry's
// count, not the ones DescribeModule first gave.
std::vector<std::vector<PinDescription>> PatchModules::PinTables() const {
  std::vector<std::vector<PinDescription>> tables;
  for (const ModuleDescription& description : descriptions) tables.push_back(description.pins);
  return tables;
}

std::string FindPluginFile(const std::string& plugin, const std::string& folder,
                           const std::vector<std::string>& search) {
  namespace fs = std::filesystem;
  fs::path path(plugin);
  // On Linux "gate" becomes "gate.so". A name with any dot inside, such as "gate.v2", already
  // counts as having an extension and gets nothing added.
  if (!path.has_extension()) path += loader::kLibrarySuffix;
  // An absolute path skips the search, and whether it exists is left for the loader to find out.
  if (path.is_absolute()) return path.string();
  std::error_code ignored;
  // With no folder the path stays relative to the current directory.
  const fs::path beside = folder.empty() ? path : fs::path(folder) / path;
  // The overload with an error code does not throw, so a place that cannot be looked into counts
  // as not holding the file and the search goes on.
  if (fs::exists(beside, ignored)) return beside.string();
  for (const std::string& place : search) {
    const fs::path found = fs::path(place) / path;
    if (fs::exists(found, ignored)) return found.string();
  }
  // Not found anywhere: the loader's message names the first place looked.
  return beside.string();
}

bool LoadPatchModules(const PatchFile& file, const std::string& folder,
                      const std::vector<std::string>& search, PatchModules* modules,
                      PatchError* error) {
  // The first fault ends the loop. The modules loaded before it stay in `modules`, whose owner
  // frees them.
  for (const PatchModuleEntry& entry : file.modules) {
    const PatchPlace place{entry.place.pointer + "/plugin"};
    const std::string path = FindPluginFile(entry.plugin, folder, search);
    // Named before loading, so that the name is there for whatever the load itself runs. The deque
    // matters: push_back leaves its earlier strings where they are, so the c_str pointers given to
    // earlier hosts stay valid, which a growing vector would not promise.
    modules->names.push_back("module " + entry.instance + " (" + path + ")");
    const ModuleNameScope naming(modules->names.back().c_str());
    std::string reason;
    std::unique_ptr<PluginLibrary> library = PluginLibrary::Load(path, &reason);
    if (!library) {
      if (search.empty() && !std::filesystem::path(entry.plugin).is_absolute()) {
        reason +=
            " A relative plug-in file is looked for beside the patch file, then in each "
            "folder given with --plugins.";
      }
      *error = PatchError{place, entry.instance + ": " + reason, true};
      return false;
    }
    // Declared after the library, so an early return destroys the host first and the library last.
    // PatchModules lists its members in the same order, which gives the same result when it is
    // destroyed.
    auto host = std::make_unique<TestHost>();
    host->NameInCalls(modules->names.back().c_str());
    if (!library->CreateModule(*host, &reason)) {
      *error = PatchError{place, entry.instance + ": " + reason, true};  // which names the file
      return false;
    }
    ModuleDescription description = DescribeModule(*host);
    if (!description.faults.empty()) {
      *error =
          PatchError{place, entry.instance + ": " + path + ": " + description.faults.front(), true};
      return false;
    }
    // Pins the module cannot take are the patch's fault, as render's --pins is a usage error.
    std::vector<PinDescription> pins;
    // The result goes to a table of its own and replaces the described pins only after HostPins
    // has accepted the count.
    if (!HostPins(description.pins, entry.pins, &pins, &reason)) {
      *error = PatchError{PatchPlace{entry.place.pointer + "/pins"},
                          entry.instance + ": " + std::to_string(entry.pins) + " pins: " + reason};
      return false;
    }
    description.pins = std::move(pins);
    // The three vectors grow together and only after every check, so they keep equal lengths even
    // when a later module fails; `names` may then hold one more.
    modules->libraries.push_back(std::move(library));
    modules->hosts.push_back(std::move(host));
    modules->descriptions.push_back(std::move(description));
  }
  return true;
}

bool MakePatchFeeds(const ResolvedPatch& patch, const std::string& folder, RenderSettings* settings,
                    std::vector<PatchFeedSource>* feeds, std::vector<std::string>* notes,
                    PatchError* error) {
  // Files first: without a length given, the longest of them sets it. Each is opened here to
  // be checked and measured, and read only as the patch runs.
  std::vector<uint64_t> file_frames(patch.feeds.size(), 0);
  // One source per feed at the same index, whatever the vector held before.
  feeds->assign(patch.feeds.size(), PatchFeedSource{});
  uint64_t longest = 0;
  bool any_file = false;
  for (std::size_t f = 0; f < patch.feeds.size(); ++f) {
    const PatchFeed& feed = patch.feeds[f];
    PatchFeedSource& source = (*feeds)[f];
    source.pin = feed.pin;
    // The source is read as render reads -i PIN=SOURCE, against the module's own pins.
    std::vector<InputArgument> parsed;
    std::string reason;
    // Pin 2 fed from "kick.wav:1" becomes "2=kick.wav:1", the form ParseInputArguments takes.
    const std::string argument = std::to_string(feed.pin.pin) + "=" + feed.source;
    if (!ParseInputArguments({argument}, patch.pins[feed.pin.module], AudioFileChannels, &parsed,
                             &reason)) {
      const std::string prefix = "-i " + argument + ": ";
      // The parser's message opens with the command-line option. It is cut off because the error
      // already carries the place in the patch file.
      if (reason.rfind(prefix, 0) == 0) reason.erase(0, prefix.size());
      *error = PatchError{PatchPlace{feed.place.pointer + "/source"}, reason};
      return false;
    }
    if (parsed[0].generated) {
      source.generated = true;
      source.wave = parsed[0].wave;
      source.constant = IsConstantSignal(source.wave);
      // Each input's noise is its own: one stream per pin and module, render's for module 0.
      source.seed = settings->seed + 1 + static_cast<uint64_t>(feed.pin.pin) +
                    (static_cast<uint64_t>(feed.pin.module) << 32);
      // With seed 1, pin 2 of module 0 gets 1 + 1 + 2 = 4, and pin 2 of module 1 gets 4294967300:
      // the module sits above the low 32 bits, apart from the pin. A generated signal has no
      // length, so it leaves `longest` alone.
      continue;
    }
    const std::string& file = parsed[0].path;
    const std::filesystem::path path = std::filesystem::path(file).is_absolute() || folder.empty()
                                           ? std::filesystem::path(file)
                                           : std::filesystem::path(folder) / file;
    // This reader lives for one round of the loop; only the path and the channel are kept for the
    // run.
    std::unique_ptr<AudioFileReader> reader =
        AudioFileReader::Open(path.string(), parsed[0].channel, &reason);
    if (!reader) {
      *error = PatchError{PatchPlace{feed.place.pointer + "/source"}, reason, true};
      return false;
    }
    if (reader->SampleRate() != settings->sample_rate && notes) {
      notes->push_back(path.string() + " is at " + std::to_string(reader->SampleRate()) +
                       " Hz and the patch at " + std::to_string(settings->sample_rate) +
                       " Hz: its samples are used as they are, not resampled");
    }
    any_file = true;
    longest = std::max(longest, reader->Frames());
    file_frames[f] = reader->Frames();
    source.file = path.string();
    source.channel = parsed[0].channel;
  }
  // Inputs of 1000 and 3000 frames give a patch of 3000, and a longer file is cut at the largest
  // 32-bit count. Zero can remain only when every input file is empty, which is refused.
  if (settings->frames == 0) {
    settings->frames = any_file ? static_cast<uint32_t>(std::min<uint64_t>(longest, UINT32_MAX))
                                : static_cast<uint32_t>(settings->sample_rate);
    if (settings->frames == 0) {
      *error = PatchError{PatchPlace{"/inputs"},
                          "every input file is empty, so there is nothing to render; give "
                          "\"frames\" or \"seconds\""};
      return false;
    }
  }
  // One line for all the changes past the end, as render says it.
  std::size_t past = 0;
  const ScheduledChange* first_past = nullptr;
  for (const auto& changes : patch.changes) {
    for (const ScheduledChange& change : changes) {
      // Clocks count from 0, so in a patch of 100 frames clock 99 is the last one sent and clock
      // 100 is already past.
      if (change.clock < settings->frames) continue;
      // The lists are by module and in clock order, so the smallest line has to be searched for to
      // name the entry that comes first in the file.
      if (!first_past || change.line < first_past->line) first_past = &change;
      ++past;
    }
  }
  if (first_past && notes) {
    const std::string more = std::to_string(past - 1) + " more change" + (past == 2 ? "" : "s");
    notes->push_back("/events/" + std::to_string(first_past->line - 1) + ": clock " +
                     std::to_string(first_past->clock) + " lies past the patch's last sample (" +
                     std::to_string(settings->frames - 1) + "); " +
                     (past == 1 ? "it is not sent" : "it and " + more + " past it are not sent"));
  }
  // A second pass, because the patch's length is settled only once every file has been measured.
  // Generated sources have no file and are passed over.
  for (std::size_t f = 0; f < feeds->size(); ++f) {
    const PatchFeedSource& source = (*feeds)[f];
    if (source.file.empty() || file_frames[f] >= settings->frames || !notes) continue;
    notes->push_back(source.file + " holds " + std::to_string(file_frames[f]) +
                     " frames; the last " + std::to_string(settings->frames - file_frames[f]) +
                     " of the patch's " + std::to_string(settings->frames) + " read silence");
  }
  return true;
}

bool PatchRenderSettings(const PatchSettingsEntry& file, const PatchSettingsEntry& chosen,
                         RenderSettings* settings, std::string* error) {
  // For each setting the command line comes first, then the file, then the default.
  settings->sample_rate = chosen.rate.value_or(file.rate.value_or(44100));
  settings->block_size = chosen.block.value_or(file.block.value_or(256));
  settings->random_split = chosen.random_split.value_or(file.random_split.value_or(false));
  settings->seed = chosen.seed.value_or(file.seed.value_or(1));
  settings->buffer_offset = chosen.offset.value_or(file.offset.value_or(0));
  // A length on the command line, in either unit, stands instead of the file's.
  const bool chosen_length = chosen.frames || chosen.seconds;
  // The two units are taken from one side together. Otherwise 2 seconds on the command line would
  // lose to "frames" in the file, since frames are looked at first below.
  const std::optional<uint32_t> frames = chosen_length ? chosen.frames : file.frames;
  const std::optional<double> seconds = chosen_length ? chosen.seconds : file.seconds;
  if (frames) {
    settings->frames = *frames;
  } else if (seconds) {
    // Half a second at 44100 Hz is 22050 frames.
    const double rounded = std::round(*seconds * settings->sample_rate);
    // Written as a negated range so that NaN, for which every comparison is false, is refused too
    // and never reaches the cast.
    if (!(rounded >= 1 && rounded <= static_cast<double>(UINT32_MAX))) {
      std::ostringstream given;
      given << *seconds;
      *error = "the length of " + given.str() + " s at " + std::to_string(settings->sample_rate) +
               " Hz rounds to no whole frame, or to more than 4294967295; give at least 1/" +
               std::to_string(settings->sample_rate) + " s, or a length in frames";
      return false;
    }
    settings->frames = static_cast<uint32_t>(rounded);
  } else {
    settings->frames = 0;  // the longest input file's, else one second: MakePatchFeeds says
  }
  return true;
}

std::string PatchOutputOverInput(const std::string& patch_file, const PatchModules& modules,
                                 const ResolvedPatch& patch,
                                 const std::vector<PatchFeedSource>& feeds,
                                 std::vector<NamedFile> written) {
  std::vector<NamedFile> read = {{"the patch", patch_file}};
  for (std::size_t m = 0; m < modules.libraries.size(); ++m) {
    // Relies on `instances` and `libraries` sharing the file's order of modules.
    read.push_back({"module " + patch.instances[m], modules.libraries[m]->Path()});
  }
  for (const PatchFeedSource& feed : feeds) {
    // A generated signal reads no file, so no output can overwrite it.
    if (feed.file.empty()) continue;
    read.push_back({"the input of " + patch.instances[feed.pin.module] + "." +
                        patch.pins[feed.pin.module][static_cast<std::size_t>(feed.pin.pin)].name,
                    feed.file});
  }
  std::vector<NamedFile> taps;
  for (const PatchTap& tap : patch.taps) {
    taps.push_back({"the output " + tap.file + " (" + tap.place.pointer + ")", tap.file});
  }
  written.insert(written.begin(), taps.begin(), taps.end());
  return OutputOverInput(read, written);
}

}  // namespace se_host
