// libFuzzer target: the text sehost reads from its users. Any bytes give either a clear refusal
// or a correct result, never a crash:
// - a schedule (--events) is refused with a message that names a line of the text, or gives
//   one event per non-blank line, in clock order, that reads back the same when it is written
//   out again (pins by index or by name, statuses by number or by name, values in decimal or
//   hex; messages and resumes);
// - a pin name finds the pin the lookup's rule names, for every place users name pins, and
//   every pin's name as the tools print it finds that pin again; an -i or -o argument gives
//   the pin before its '=' and the text after it, or a refusal naming the argument;
// - a signal description (gen:SIGNAL) is refused with a message, or generates its samples, all
//   finite when its value is, all equal when it says the signal is constant.
// A wrong result is reported on stderr and ends the process with abort().
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "byte_reader.h"
#include "event_schedule.h"
#include "module_description.h"
#include "pin_lookup.h"
#include "pin_status.h"
#include "render_arguments.h"
#include "se_module_abi.h"
#include "signal_generator.h"

namespace {

using se_host::EventSchedule;
using se_host::PinDescription;
using se_host::ScheduledChange;

// Where pin changes go: inputs of any datatype.
constexpr se_host::PinsMeant kChangesMeant{DIR_IN, false};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "user text: %s\n", what.c_str());
  std::abort();
}

std::string N(std::size_t n) { return std::to_string(n); }

PinDescription Pin(int32_t index, const char* name, int32_t direction) {
  PinDescription pin;
  pin.index = index;
  pin.name = name;
  pin.direction = direction;
  pin.datatype = DT_AUDIO;
  return pin;
}

// The two plug-ins' pins, or a table the input makes up as a module's description reads:
// indices 0, 1, ... in order, any directions, names of letters and '_' only (so no name reads as
// an index), possibly repeated.
std::vector<PinDescription> PinTable(se_fuzz::ByteReader& in) {
  switch (in.Byte() % 3) {
    case 0:
      return {Pin(0, "Input1", DIR_IN), Pin(1, "Input2", DIR_IN), Pin(2, "Output", DIR_OUT)};
    case 1:
      return {Pin(0, "Input", DIR_IN), Pin(1, "Output", DIR_OUT)};
    default: {
      static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
      std::vector<PinDescription> pins(in.Below(6));
      for (PinDescription& pin : pins) {
        pin.index = static_cast<int32_t>(&pin - pins.data());
        pin.direction = in.Byte() % 2 ? DIR_OUT : DIR_IN;
        pin.datatype = DT_AUDIO;
        const uint32_t length = 1 + in.Below(4);
        for (uint32_t i = 0; i < length; ++i)
          pin.name += kLetters[in.Byte() % (sizeof kLetters - 1)];
      }
      return pins;
    }
  }
}

std::size_t LineCount(std::string_view text) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 0 || text[i - 1] == '\n') ++lines;
  }
  return lines;
}

// Lines with anything but spaces and tabs before a '#', where a '\r' that ends what stands
// before the '#' (or the line) does not count.
std::size_t ChangeLines(std::string_view text) {
  std::size_t count = 0;
  bool comment = false, content = false, carriage_return = false;
  for (const char c : text) {
    if (c == '\n') {
      count += content ? 1 : 0;
      comment = content = carriage_return = false;
    } else if (comment) {
      continue;
    } else if (c == '#') {
      comment = true;
    } else {
      // A '\r' with anything after it on the line is content after all.
      content = content || carriage_return || (c != ' ' && c != '\t' && c != '\r');
      carriage_return = c == '\r';
    }
  }
  return count + (content ? 1 : 0);
}

// How a change is written back: the pin by its name when it is the only input of that name
// (a name inputs share is refused), or by its index; the status by name or number; the value
// in decimal or hex.
std::string Written(const std::vector<ScheduledChange>& changes,
                    const std::vector<PinDescription>& pins, bool by_name) {
  std::string text;
  for (const ScheduledChange& c : changes) {
    char line[160];
    if (c.kind == se_host::TimedEvent::Kind::kMessage) {
      std::snprintf(line, sizeof line, "%" PRIu32 " message %" PRId32 " 0x%" PRIx32 "\n", c.clock,
                    c.value1, static_cast<uint32_t>(c.value2));
      text += line;
      continue;
    }
    if (c.kind == se_host::TimedEvent::Kind::kResume) {
      std::snprintf(line, sizeof line, "%" PRIu32 " resume %" PRIu32 "\n", c.clock, c.host_clock);
      text += line;
      continue;
    }
    std::string pin = std::to_string(c.pin);
    if (by_name) {
      for (const PinDescription& p : pins) {
        if (p.index == c.pin) pin = se_host::PinArgument(p, pins, kChangesMeant, " \t#");
      }
    }
    if (by_name) {
      std::snprintf(line, sizeof line, "\t%" PRIu32 "  %s %s 0x%08" PRIx32 "  # again\r\n", c.clock,
                    pin.c_str(), se_host::PinStatusName(c.status).c_str(),
                    static_cast<uint32_t>(c.value));
    } else {
      std::snprintf(line, sizeof line, "%" PRIu32 " %s %" PRId32 " %" PRId32 "\n", c.clock,
                    pin.c_str(), c.status, c.value);
    }
    text += line;
  }
  return text;
}

bool SameChanges(const std::vector<ScheduledChange>& a, const std::vector<ScheduledChange>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].clock != b[i].clock || a[i].pin != b[i].pin || a[i].status != b[i].status ||
        a[i].value != b[i].value || a[i].kind != b[i].kind || a[i].value1 != b[i].value1 ||
        a[i].value2 != b[i].value2 || a[i].host_clock != b[i].host_clock) {
      return false;
    }
  }
  return true;
}

void CheckSchedule(std::string_view text, const std::vector<PinDescription>& pins) {
  const EventSchedule schedule = se_host::ParseEventSchedule(text, pins);
  const std::size_t lines = LineCount(text);
  if (!schedule.ok) {
    if (schedule.error.empty()) Fail("a schedule was refused without a message");
    if (schedule.error_line < 1 || schedule.error_line > lines) {
      Fail("refused on line " + N(schedule.error_line) + " of a text of " + N(lines) +
           " lines: " + schedule.error);
    }
    if (!schedule.changes.empty()) Fail("a refused schedule kept changes");
    return;
  }
  if (schedule.changes.size() != ChangeLines(text)) {
    Fail(N(schedule.changes.size()) + " changes from " + N(ChangeLines(text)) +
         " lines that hold one");
  }
  for (std::size_t i = 0; i < schedule.changes.size(); ++i) {
    const ScheduledChange& c = schedule.changes[i];
    if (c.line < 1 || c.line > lines) Fail("a change from line " + N(c.line) + " of " + N(lines));
    bool input = c.kind != se_host::TimedEvent::Kind::kPinChange;
    for (const PinDescription& p : pins)
      input = input || (p.index == c.pin && p.direction == DIR_IN);
    if (!input) Fail("line " + N(c.line) + ": pin " + std::to_string(c.pin) + " is no input pin");
    if (i > 0) {
      const ScheduledChange& b = schedule.changes[i - 1];
      if (b.clock > c.clock || (b.clock == c.clock && b.line >= c.line)) {
        Fail("changes from lines " + N(b.line) + " and " + N(c.line) + " out of order");
      }
    }
  }
  for (const bool by_name : {false, true}) {
    const std::string again = Written(schedule.changes, pins, by_name);
    const EventSchedule reread = se_host::ParseEventSchedule(again, pins);
    if (!reread.ok || !SameChanges(reread.changes, schedule.changes)) {
      Fail("the schedule written out again reads differently (" + reread.error + "):\n" + again);
    }
  }
}

// An -i or -o argument gives the pin named before its first '=' and the text after it, or a
// refusal that names the argument.
void CheckArguments(const std::string& argument, const std::vector<PinDescription>& pins) {
  std::string error;
  std::vector<se_host::InputArgument> inputs;
  std::vector<se_host::OutputArgument> outputs;
  const std::size_t equals = argument.find('=');
  const std::string name = equals == std::string::npos ? "" : argument.substr(0, equals);
  const std::string rest = equals == std::string::npos ? "" : argument.substr(equals + 1);
  if (se_host::ParseInputArguments({argument}, pins, {}, &inputs, &error)) {
    const se_host::InputArgument& input = inputs.at(0);
    if (input.pin != se_host::LookUpPin(pins, name, se_host::kInputPinsMeant).pin ||
        input.pin->direction != DIR_IN || input.text != rest) {
      Fail("-i " + argument + " read as another pin or text");
    }
    const bool generated = rest.rfind("gen:", 0) == 0;
    if (input.generated != generated) Fail("-i " + argument + ": gen: read wrongly");
    const std::size_t cut = input.path.size();
    const bool whole = input.channel_given
                           ? rest.compare(0, cut, input.path) == 0 && rest.size() > cut + 1 &&
                                 rest[cut] == ':' && input.channel >= 1 &&
                                 std::atoi(rest.c_str() + cut + 1) == input.channel
                           : input.path == rest && input.channel == 1;
    if (!generated && !whole)
      Fail("-i " + argument + ": the file and channel do not make up the text");
  } else if (error.rfind("-i " + argument + ": ", 0) != 0) {
    Fail("an -i refusal that does not name the argument: " + error);
  }
  if (se_host::ParseOutputArguments({argument}, pins, &outputs, &error)) {
    if (outputs.at(0).pin != se_host::LookUpPin(pins, name, se_host::kOutputPinsMeant).pin ||
        outputs.at(0).path != rest || rest.empty()) {
      Fail("-o " + argument + " read as another pin or file");
    }
  } else if (error.rfind("-o " + argument + ": ", 0) != 0) {
    Fail("an -o refusal that does not name the argument: " + error);
  }
}

// What LookUpPin must find, by its rule told another way: the one pin of that name among those
// meant; none when several of them share it; else the pin of that index; else any pin of that
// name.
const PinDescription* ExpectedPin(const std::vector<PinDescription>& pins, const std::string& token,
                                  const se_host::PinsMeant& meant, bool* shared) {
  const PinDescription* named = nullptr;
  int meant_named = 0;
  for (const PinDescription& p : pins) {
    if (p.name == token && meant.Includes(p)) {
      if (!named) named = &p;
      ++meant_named;
    }
  }
  *shared = meant_named > 1;
  if (meant_named == 1) return named;
  if (meant_named > 1) return nullptr;
  if (!token.empty() && token.find_first_not_of("0123456789") == std::string::npos) {
    const std::size_t digits = token.find_first_not_of('0');
    const std::string number = digits == std::string::npos ? "0" : token.substr(digits);
    if (number.size() < 10) {
      for (const PinDescription& p : pins) {
        if (p.index == std::stoi(number)) return &p;
      }
    }
  }
  for (const PinDescription& p : pins) {
    if (p.name == token) return &p;
  }
  return nullptr;
}

// Each line as a pin name wherever users name pins, and as an -i and an -o argument.
void CheckPinNames(std::string_view text, const std::vector<PinDescription>& pins) {
  const se_host::PinsMeant meants[] = {kChangesMeant, se_host::kInputPinsMeant,
                                       se_host::kOutputPinsMeant};
  for (const se_host::PinsMeant& meant : meants) {
    for (const PinDescription& p : pins) {
      const std::string argument = se_host::PinArgument(p, pins, meant);
      if (se_host::LookUpPin(pins, argument, meant).pin != &p) {
        Fail("pin " + std::to_string(p.index) + " named '" + argument + "' finds another pin");
      }
    }
  }
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line(text.substr(start, end - start));
    start = end + 1;
    for (const se_host::PinsMeant& meant : meants) {
      bool shared = false;
      const se_host::PinLookup lookup = se_host::LookUpPin(pins, line, meant);
      if (lookup.pin != ExpectedPin(pins, line, meant, &shared))
        Fail("pin lookup found the wrong pin");
      if (!lookup.pin &&
          lookup.error.find(shared ? "share the name" : "no pin") == std::string::npos) {
        Fail("pin lookup refused without saying why: " + lookup.error);
      }
    }
    CheckArguments(line, pins);
  }
}

void CheckSignal(std::string_view text) {
  se_host::SignalDescription wave;
  std::string error;
  if (!se_host::ParseSignalDescription(text, &wave, &error)) {
    if (error.empty()) Fail("a signal description was refused without a message");
    return;
  }
  const std::vector<float> samples = se_host::GenerateSignal(wave, 256, 44100.0, 7);
  if (samples.size() != 256) Fail(N(samples.size()) + " samples generated, 256 asked");
  // A value beyond a float's range is refused, so a finite one never gives an infinity.
  if (std::isfinite(wave.value)) {
    for (const float& s : samples) {
      if (std::isinf(s)) Fail("a finite value generated an infinite sample");
    }
  }
  if (se_host::IsConstantSignal(wave)) {
    for (const float& s : samples) {
      if (std::memcmp(&s, &samples[0], sizeof s) != 0) Fail("a constant signal changes");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  se_fuzz::ByteReader in(data, size);
  const uint8_t use = in.Byte();
  const std::vector<PinDescription> pins = PinTable(in);
  // The rest of the input is the text.
  const std::string_view text(reinterpret_cast<const char*>(data) + in.Used(), size - in.Used());
  switch (use % 3) {
    case 0:
      CheckSchedule(text, pins);
      break;
    case 1:
      CheckPinNames(text, pins);
      break;
    default:
      CheckSignal(text);
      break;
  }
  return 0;
}
