// Checks of the module's and the pins' descriptions: stable, fully written, and leaving alone
// the record words a module must not write.
#include <climits>
#include <cstring>
#include <map>

#include "check.h"
#include "check_support.h"

namespace se_validate {
namespace {

// Checks what a module says of itself and its pins, either by creating a module on a TestHost and
// asking it, or by reading the description the Subject already holds. To see which words a module
// writes, a record is filled with a known byte, handed over and searched for that byte afterwards.
// Whole descriptions are compared as text, one line per pin, so that a difference can be shown as
// a line. Faults that can hit many pins are grouped by PinFaults into one text each before the
// check turns them into its result.
constexpr unsigned char kSentinel = 0xa5;
// A field has to differ from the filling in both records to count as written, so a module that
// writes a word on the first request only is caught too.
constexpr unsigned char kOtherSentinel = 0x5a;
constexpr int kExtraPropertyWords = 5;  // a host may pass a longer ModuleProperties record

// A description as a host sees it, texts read, with or without the variable addresses.
std::string Summary(const se_host::ModuleDescription& d, bool with_variables,
                    const std::vector<void*>& variables) {
  // The module's own texts form the first line and each pin starts a new one; FirstDifferentLine
  // relies on this to name a single pin.
  std::string text = "name=" + d.name + "|id=" + d.id + "|about=" + d.about +
                     "|properties=" + std::to_string(d.has_properties) +
                     "|version=" + std::to_string(d.version);
  for (std::size_t i = 0; i < d.pins.size(); ++i) {
    const se_host::PinDescription& p = d.pins[i];
    // The quotes keep an empty default apart from a missing one: `default=""` against
    // `default=none`.
    text += "\npin " + std::to_string(p.index) + " name=" + p.name +
            " direction=" + std::to_string(p.direction) +
            " datatype=" + std::to_string(p.datatype) +
            " default=" + (p.has_default ? "\"" + p.default_value + "\"" : "none") +
            " flags=" + std::to_string(p.flags);
    // The bound lets a caller pass fewer addresses than there are pins; the pins beyond them get
    // no address.
    if (with_variables && i < variables.size()) {
      char address[32];
      std::snprintf(address, sizeof address, " variable=%p", variables[i]);
      text += address;
    }
  }
  return text;
}

// Returns one entry for each index below `count`, in pin order. The record is cleared on every
// pass, so a pin that is refused, or whose `variable` word is not written, gives null and not the
// previous pin's address.
std::vector<void*> Variables(se_host::TestHost& host, std::size_t count) {
  std::vector<void*> variables;
  for (std::size_t i = 0; i < count; ++i) {
    PinProperties record{};
    host.GetPinProperties(static_cast<int32_t>(i), &record);
    variables.push_back(record.variable);
  }
  return variables;
}

// The first line where two summaries differ.
std::string FirstDifferentLine(const std::string& a, const std::string& b) {
  // Walks both texts line by line. `a` is the expected text and `b` the new one: "x\npin 0 A"
  // against "x\npin 0 B" gives "pin 0 B" instead of "pin 0 A", each in quotes.
  std::size_t start = 0;
  for (;;) {
    const std::size_t end_a = a.find('\n', start), end_b = b.find('\n', start);
    // On the last line the end is npos; `npos - start` is still larger than what remains, and
    // substr stops at the end of the text.
    const std::string line_a = a.substr(start, end_a - start);
    const std::string line_b = b.substr(start, end_b - start);
    if (line_a != line_b) return "\"" + line_b + "\" instead of \"" + line_a + "\"";
    // Also reached when one text merely has more lines than the other, so an empty answer means
    // that the shared lines agree, not that the texts are equal.
    if (end_a == std::string::npos || end_b == std::string::npos) return "";
    // One `start` serves both texts because all lines up to here were identical, which puts both
    // line ends at the same position.
    start = end_a + 1;
  }
}

// Fills padding as well as fields, so that a whole record can later be compared byte for byte.
// Record must be a plain type that memset may overwrite.
template <class Record>
Record Filled(unsigned char byte) {
  Record record;
  std::memset(&record, byte, sizeof record);
  return record;
}

// Compares bytes, so it works alike for numbers, pointers, arrays and whole records, and never
// follows a pointer. An int32_t left at 0xa5 bytes reads -1515870811, but no such constant is
// needed here.
template <class Field>
bool Unwritten(const Field& field, unsigned char byte) {
  Field sentinel;
  std::memset(&sentinel, byte, sizeof sentinel);
  return std::memcmp(&field, &sentinel, sizeof field) == 0;
}

// Pin faults grouped by what is wrong, in the order first met: "pins 0 to 4: no name".
class PinFaults {
 public:
  // `value` is what the pin has instead, shown for the first pin of the fault.
  void Add(const std::string& what, int32_t pin, const std::string& value = "") {
    // Faults are matched by `what` alone, and the value of a later pin is dropped. Text that
    // differs from pin to pin belongs in `value`; inside `what` it would split the group.
    for (Fault& fault : m_faults) {
      if (fault.what == what) {
        fault.pins.push_back(pin);
        return;
      }
    }
    m_faults.push_back({what, value, {pin}});
  }

  // One pin gives "pin 3: datatype no known code (9)"; several give "pins 3, 5: datatype no known
  // code (pin 3: 9)", since the value belongs to the first pin only.
  void AppendTo(std::vector<std::string>* texts) const {
    for (const Fault& fault : m_faults) {
      const bool one = fault.pins.size() == 1;
      std::string text = one ? "pin " : "pins ";
      text += Ranges(fault.pins) + ": " + fault.what;
      if (!fault.value.empty()) {
        text += one ? " (" : " (pin " + std::to_string(fault.pins.front()) + ": ";
        text += fault.value + ")";
      }
      texts->push_back(text);
    }
  }

 private:
  struct Fault {
    std::string what;
    std::string value;
    std::vector<int32_t> pins;
  };

  // "0 to 4, 7, 9": runs of three or more as a range.
  static std::string Ranges(const std::vector<int32_t>& pins) {
    // Expects ascending numbers, as a loop over the pins adds them; a run is found only where each
    // number is one more than the last.
    std::string text;
    for (std::size_t i = 0; i < pins.size();) {
      std::size_t end = i;
      while (end + 1 < pins.size() && pins[end + 1] == pins[end] + 1) ++end;
      if (!text.empty()) text += ", ";
      // `end - i` is one less than the length of the run. For 3, 4, 8 it is 1 at the start, so 3
      // is written alone, then 4, then 8; for 0, 1, 2 it is 2 and gives "0 to 2".
      if (end - i >= 2) {
        text += std::to_string(pins[i]) + " to " + std::to_string(pins[end]);
        i = end + 1;
      } else {
        text += std::to_string(pins[i]);
        ++i;
      }
    }
    return text;
  }

  std::vector<Fault> m_faults;
};

}  // namespace

// Takes a summary before OP_OPEN as the reference and repeats it at later stages of the same
// module's life, then compares a second module with the subject's stored description.
CheckResult DescribeStable(const Subject& subject, const CheckContext& context) {
  const std::size_t pins = subject.Description().pins.size();

  Step("describing a module again and again");
  se_host::TestHost host;
  PinBuffers buffers = BuffersFor(subject, 4096);
  std::string error, first, fault;
  // The first call stores the reference and later ones compare with it. Once a fault is found the
  // rest return at once, so the message names the earliest stage at which the description changed.
  auto compare = [&](const char* when, bool with_variables) {
    if (!fault.empty()) return;
    const se_host::ModuleDescription now = se_host::DescribeModule(host);
    // The addresses are asked for again each time, with the pin count of the new description, so a
    // moved variable or a changed number of pins shows up as well.
    const std::string summary = Summary(now, with_variables, Variables(host, now.pins.size()));
    // A summary starts with "name=" even when all texts are empty, so an empty `first` can only
    // mean that none was taken yet.
    if (first.empty()) {
      first = summary;
    } else if (summary != first) {
      const std::string line = FirstDifferentLine(first, summary);
      fault = std::string("the description changed ") + when + ": " +
              (line.empty() ? "the pin list has another length" : line);
    }
  };
  if (!OpenModule(subject, host, buffers, kStartClock, kStartClock, &error,
                  [&](se_host::TestHost&) {
                    // The empty stage name never reaches a message, because this call only stores
                    // the reference.
                    compare("", true);
                    compare("when asked a second time", true);
                  })) {
    return Failed(error);
  }
  compare("after OP_OPEN", true);
  std::mt19937_64 random(context.seed);
  const Stream stream = ConsistentStream(subject, 4096, random);
  RunBlocks(host, stream, RandomBlocks(4096, 512, random), 0);
  compare("after blocks with pin changes", true);
  host.Close();

  // Another module of the library describes itself the same, its own variables aside.
  se_host::TestHost other;
  if (!subject.Create(other, &error)) return Failed(error);
  // `first` cannot serve as the expectation here: it contains the variable addresses of the first
  // module, which another module does not share.
  const se_host::ModuleDescription original = subject.Description();
  const std::string expected = Summary(original, false, {});
  const se_host::ModuleDescription second = se_host::DescribeModule(other);
  const std::string got = Summary(second, false, {});
  other.Close();
  if (fault.empty() && got != expected) {
    fault = "a second module describes itself otherwise: " + FirstDifferentLine(expected, got);
  }
  if (!fault.empty()) return Failed(fault);
  return Passed("the same description " + Counted(pins, "pin") +
                " long, before and after opening and processing, in every module");
}

// Gathers every fault before failing, unlike the checks that stop at the first one, so that a
// module's writer sees all missing words in one run.
CheckResult DescribeFullyWritten(const Subject& subject, const CheckContext&) {
  se_host::TestHost host;
  std::string error;
  if (!subject.Create(host, &error)) return Failed(error);

  Step("asking for the module's properties in sentinel-filled records");
  std::vector<std::string> faults;
  ModuleProperties a = Filled<ModuleProperties>(kSentinel);
  ModuleProperties b = Filled<ModuleProperties>(kOtherSentinel);
  const bool answered_a = host.GetModuleProperties(&a);
  const bool answered_b = host.GetModuleProperties(&b);
  if (!answered_a || !answered_b) {
    // After a 0 the records may hold nothing but the filling, so the single words are not looked
    // at.
    faults.push_back(
        "OP_GET_MODULE_PROPERTIES answers 0, so the module has no name, id or about text");
  } else {
    // The `about` text may be empty but not null; `name` and `id` need at least one character.
    const struct {
      const char* name;
      const char* ModuleProperties::*field;
      bool may_be_empty;
    } kWords[] = {{"name", &ModuleProperties::name, false},
                  {"id", &ModuleProperties::id, false},
                  {"about", &ModuleProperties::about, true}};
    for (const auto& word : kWords) {
      // This test has to come first: a word still holding the filling is no address, and the
      // branches below would read through it.
      if (Unwritten(a.*word.field, kSentinel) || Unwritten(b.*word.field, kOtherSentinel)) {
        faults.push_back(std::string("the module properties' `") + word.name +
                         "` word is left as the host filled it");
      } else if (!(a.*word.field)) {
        faults.push_back(std::string("the module's `") + word.name + "` text is null");
      } else if (!word.may_be_empty && *(a.*word.field) == '\0') {
        faults.push_back(std::string("the module's `") + word.name + "` text is empty");
      }
    }
  }

  Step("asking for every pin's properties in sentinel-filled records");
  // Every offending pin is named, each fault once with all its pins, the first one's value shown.
  PinFaults pin_faults;
  const std::size_t count = subject.Description().pins.size();
  for (std::size_t i = 0; i < count; ++i) {
    const int32_t index = static_cast<int32_t>(i);
    PinProperties p = Filled<PinProperties>(kSentinel);
    PinProperties q = Filled<PinProperties>(kOtherSentinel);
    // A refused pin is skipped after this one fault; testing its untouched records would add a
    // fault for every field.
    if (!host.GetPinProperties(index, &p) || !host.GetPinProperties(index, &q)) {
      pin_faults.Add("answered 0 when asked with a filled record, 1 with a cleared one", index);
      continue;
    }
    // Only the word itself is judged. Null passes, and the address is not followed.
    if (Unwritten(p.variable, kSentinel) || Unwritten(q.variable, kOtherSentinel)) {
      pin_faults.Add(
          "`variable` word left as the host filled it (write null when the pin has no variable)",
          index);
    }
    // The value is judged only once the field is known to be written; otherwise the filling would
    // be reported as a strange direction.
    if (Unwritten(p.direction, kSentinel) || Unwritten(q.direction, kOtherSentinel)) {
      pin_faults.Add("`direction` left as the host filled it", index);
    } else if (p.direction != DIR_IN && p.direction != DIR_OUT) {
      pin_faults.Add("direction neither DIR_IN nor DIR_OUT", index, std::to_string(p.direction));
    }
    if (Unwritten(p.datatype, kSentinel) || Unwritten(q.datatype, kOtherSentinel)) {
      // Codes from DT_INT16 to DT_WORD32, both included, are accepted.
      pin_faults.Add("`datatype` left as the host filled it", index);
    } else if (p.datatype < DT_INT16 || p.datatype > DT_WORD32) {
      pin_faults.Add("datatype no known code", index, std::to_string(p.datatype));
    }
    if (Unwritten(p.name, kSentinel) || Unwritten(q.name, kOtherSentinel)) {
      pin_faults.Add("`name` word left as the host filled it", index);
    } else if (!p.name || *p.name == '\0') {
      pin_faults.Add("no name", index);
    }
  }
  pin_faults.AppendTo(&faults);
  host.Close();
  if (!faults.empty()) {
    std::string text = faults.front();
    for (std::size_t i = 1; i < faults.size(); ++i) text += "; " + faults[i];
    return Failed(text);
  }
  return Passed("names, texts and " + std::to_string(count) + " pin descriptions written in full");
}

// The reverse of DescribeFullyWritten: here the filling must still be there afterwards, and the
// first fault ends the search.
CheckResult DescribeUntouchedWords(const Subject& subject, const CheckContext&) {
  se_host::TestHost host;
  std::string error;
  if (!subject.Create(host, &error)) return Failed(error);
  std::string fault;

  Step("asking for the module's properties in a longer, filled record");
  // The module receives only the address of `properties`. Since `extra` follows it in memory, a
  // write beyond the record lands there and is seen instead of damaging something else.
  struct LongProperties {
    ModuleProperties properties;
    intptr_t extra[kExtraPropertyWords];
  };
  LongProperties record = Filled<LongProperties>(kSentinel);
  const bool answered = host.GetModuleProperties(&record.properties);
  if (!Unwritten(record.extra, kSentinel)) {
    fault = "OP_GET_MODULE_PROPERTIES wrote past the record's third word";
  } else if (!answered && !Unwritten(record.properties, kSentinel)) {
    fault = "OP_GET_MODULE_PROPERTIES answered 0 but wrote the record";
  }

  Step("asking for pin properties in filled records");
  const int32_t count = static_cast<int32_t>(subject.Description().pins.size());
  for (int32_t index = 0; index < count && fault.empty(); ++index) {
    PinProperties pin = Filled<PinProperties>(kSentinel);
    // The answer is not needed: whether the pin is described or refused, the two reserved words
    // must keep their filling.
    host.GetPinProperties(index, &pin);
    if (!Unwritten(pin.reserved_a, kSentinel) || !Unwritten(pin.reserved_b, kSentinel)) {
      // When both words were written, the offset of `reserved_a` is the one named.
      fault = "pin " + std::to_string(index) + "'s description wrote the word at offset " +
              std::to_string(!Unwritten(pin.reserved_a, kSentinel)
                                 ? offsetof(PinProperties, reserved_a)
                                 : offsetof(PinProperties, reserved_b)) +
              ", which a module leaves to the host";
    }
  }
  // With 4 pins these are 4, 5, 1004 and the largest int32_t, then -1 and the smallest. Index 4
  // catches a bound tested with `<=`, and the negative ones a module that tests the upper bound
  // only.
  const int32_t kPastTheEnd[] = {count, count + 1, count + 1000, INT32_MAX, -1, INT32_MIN};
  for (int32_t index : kPastTheEnd) {
    if (!fault.empty()) break;
    PinProperties pin = Filled<PinProperties>(kSentinel);
    const bool described = host.GetPinProperties(index, &pin);
    if (described) {
      fault = "OP_GET_PIN_PROPERTIES answers 1 for index " + std::to_string(index) +
              (index < 0 ? ", which names no pin (they are 0 to " + std::to_string(count - 1) + ")"
                         : ", past the last pin " + std::to_string(count - 1));
    } else if (!Unwritten(pin, kSentinel)) {
      fault = "OP_GET_PIN_PROPERTIES for index " + std::to_string(index) +
              " answered 0 but wrote the record";
    }
  }
  host.Close();
  if (!fault.empty()) return Failed(fault);
  return Passed(
      "reserved words, words past the record and records of pins that do not exist "
      "left as the host filled them");
}

// Works on the stored description alone, without creating a module.
CheckResult DescribeDistinctNames(const Subject& subject, const CheckContext&) {
  std::map<std::string, int32_t> names;
  PinFaults faults;
  for (const se_host::PinDescription& pin : subject.Description().pins) {
    if (pin.name.empty()) continue;  // describe/fully-written says so
    // emplace keeps the existing entry, so each repeat is measured against the first holder of the
    // name. If pins 0, 2 and 5 are all called "Gain", pins 2 and 5 are at fault and the text shows
    // pin 2 as a repeat of pin 0.
    const auto [earlier, first] = names.emplace(pin.name, pin.index);
    if (!first) {
      faults.Add(
          "name taken by an earlier pin", pin.index,
          '"' + se_host::ShownText(pin.name) + "\", as pin " + std::to_string(earlier->second));
    }
  }
  std::vector<std::string> texts;
  faults.AppendTo(&texts);
  if (!texts.empty()) {
    // One kind of fault is added above, so the first text already covers all the pins.
    return Failed(texts.front() + "; a host and its user tell pins apart by name");
  }
  return Passed(std::to_string(names.size()) + " pin names, all distinct");
}

CheckResult DescribeRepeatsLast(const Subject& subject, const CheckContext&) {
  const auto& pins = subject.Description().pins;
  PinFaults faults;
  // Written as `i + 1 < size` because `size - 1` would wrap around for a module without pins. Of
  // three pins, 0 and 1 are tested.
  for (std::size_t i = 0; i + 1 < pins.size(); ++i) {
    if (pins[i].repeats()) faults.Add("PF_REPEATS set", pins[i].index);
  }
  std::vector<std::string> texts;
  faults.AppendTo(&texts);
  if (!texts.empty()) {
    return Failed(texts.front() +
                  " on a pin that is not the last one described: only the last "
                  "pin repeats, so the flag does nothing there");
  }
  const bool repeats = !pins.empty() && pins.back().repeats();
  return Passed(repeats ? "PF_REPEATS on the last pin alone" : "no pin repeats");
}

CheckResult DescribeSeparateVariables(const Subject& subject, const CheckContext&) {
  se_host::TestHost host;
  std::string error;
  if (!subject.Create(host, &error)) return Failed(error);
  const std::size_t count = subject.Description().pins.size();
  const std::vector<void*> variables = Variables(host, count);
  // From here on the addresses are only compared as numbers, so the module need not stay open.
  host.Close();
  // What the host writes through each variable: a buffer address or a value of the datatype.
  auto width = [](int32_t datatype) -> uintptr_t {
    // An audio pin's variable holds the address of a buffer, so its width is that of a pointer, 8
    // bytes in a 64-bit build; datatypes not listed take 4 bytes.
    switch (datatype) {
      case DT_AUDIO:
        return sizeof(float*);
      case DT_INT16:
        return 2;
      case DT_BOOL:
        return 1;
      default:
        return 4;
    }
  };
  std::size_t with_variable = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // Pins without a variable are left out; two nulls would otherwise count as sharing memory.
    if (!variables[i]) continue;
    ++with_variable;
    const uintptr_t a = reinterpret_cast<uintptr_t>(variables[i]);
    const uintptr_t a_end = a + width(subject.Description().pins[i].datatype);
    // Looking back at earlier pins only compares each pair once and never a pin with itself.
    for (std::size_t j = 0; j < i; ++j) {
      if (!variables[j]) continue;
      const uintptr_t b = reinterpret_cast<uintptr_t>(variables[j]);
      const uintptr_t b_end = b + width(subject.Description().pins[j].datatype);
      // The ends are exclusive. A 4-byte variable at 0x1000 ends at 0x1004, so a neighbour at
      // 0x1004 passes while one at 0x1002 overlaps.
      if (a < b_end && b < a_end) {
        return Failed(subject.PinName(static_cast<int32_t>(i)) + "'s variable overlaps " +
                      subject.PinName(static_cast<int32_t>(j)) +
                      "'s in memory: what the host writes into one lands in the other (a "
                      "copied line that still names the first pin's member?)");
      }
    }
  }
  return Passed(std::to_string(with_variable) + " pin variables, none overlapping another");
}

}  // namespace se_validate
