// Reading a patch file and checking it against its modules' pins: each fault refused with its
// place in the file and what to do, and the order the modules run in.
#include "patch_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patch_graph.h"

namespace {

using se_host::PatchError;
using se_host::PatchFile;
using se_host::PinDescription;
using se_host::ResolvedPatch;

// Sets only the four fields that the checks in this file turn on; the rest keep PinDescription's
// defaults. In the tables below each index equals the entry's position, and patches may name a pin
// by that index as well as by its name.
PinDescription Pin(int32_t index, const char* name, int32_t direction, int32_t datatype) {
  PinDescription pin;
  pin.index = index;
  pin.name = name;
  pin.direction = direction;
  pin.datatype = datatype;
  return pin;
}

// A gate's pins, and a module with word inputs (one with spaces in its name) and a word output.
const std::vector<PinDescription> kGate = {Pin(0, "Input1", DIR_IN, DT_AUDIO),
                                           Pin(1, "Input2", DIR_IN, DT_AUDIO),
                                           Pin(2, "Output", DIR_OUT, DT_AUDIO)};
// The word32 pins let the tests join or feed pins of the wrong datatype, and the spaces in "Gain
// (dB)" exercise the quoting rule for event lines.
const std::vector<PinDescription> kWords = {Pin(0, "Level", DIR_IN, DT_WORD32),
                                            Pin(1, "Out", DIR_OUT, DT_WORD32),
                                            Pin(2, "Gain (dB)", DIR_IN, DT_WORD32)};

// A patch of gates a, b, c (and w of words) with `rest` after the modules.
std::string Patch(const std::string& rest) {
  // The text in `rest` is spliced in right after the modules array, so it has to be empty or begin
  // with a comma. The plugin names "g" and "v" are never loaded here, as Resolve supplies the pin
  // tables itself. Module indexes follow this order: a is 0, b is 1, c is 2, w is 3.
  return R"({"modules": [{"name": "a", "plugin": "g"}, {"name": "b", "plugin": "g"},
                         {"name": "c", "plugin": "g"}, {"name": "w", "plugin": "v"}])" +
         rest + "}";
}

// One faulty text and what its refusal must report. The place is compared whole: a JSON pointer,
// empty for the top level, or a line and column when the text is not JSON. The message is only
// searched for `said`, so its other wording may change freely.
struct Refused {
  std::string text;
  std::string place;
  std::string said;  // a part of the message
};

// Covers parsing alone: pins such as b.1 are taken as written, since no pin table is given that
// could confirm them.
TEST(PatchFile, ReadsEveryField) {
  PatchFile patch;
  PatchError error;
  ASSERT_TRUE(se_host::ParsePatchFile(
      R"({"rate": 48000, "frames": 9000, "block": 64, "split": "random", "seed": 7, "offset": 3,
          "modules": [{"name": "a", "plugin": "Tovrin"}, {"name": "b", "plugin": "x/K.so"}],
          "wires": [{"from": "a.Output", "to": ["b.0", "b.In.put"], "delay": true}],
          "inputs": [{"pin": "a.Input1", "source": "gen:sine:440"}],
          "outputs": [{"pin": "b.1", "file": "out.wav"}],
          "events": ["100 a.Input1 static"]})",
      &patch, &error))
      << error.message;
  EXPECT_EQ(*patch.settings.rate, 48000);
  EXPECT_EQ(*patch.settings.frames, 9000u);
  EXPECT_EQ(*patch.settings.block, 64);
  EXPECT_TRUE(*patch.settings.random_split);
  EXPECT_EQ(*patch.settings.seed, 7u);
  EXPECT_EQ(*patch.settings.offset, 3);
  // Stops the test on a wrong count, because the lines after it index into the list.
  ASSERT_EQ(patch.modules.size(), 2u);
  EXPECT_EQ(patch.modules[1].plugin, "x/K.so");
  ASSERT_EQ(patch.wires.size(), 1u);
  EXPECT_TRUE(patch.wires[0].delay);
  ASSERT_EQ(patch.wires[0].to.size(), 2u);
  // The instance ends at the first dot: pin names may hold dots.
  EXPECT_EQ(patch.wires[0].to[1].instance, "b");
  EXPECT_EQ(patch.wires[0].to[1].pin, "In.put");
  // The pointer ends in the position within the list because "to" was given as a list; a single
  // string is reported as /wires/0/to instead.
  EXPECT_EQ(patch.wires[0].to[1].place.pointer, "/wires/0/to/1");
  EXPECT_EQ(patch.inputs[0].source, "gen:sine:440");
  EXPECT_EQ(patch.outputs[0].file, "out.wav");
  // The event stays one unsplit string at this stage; its clock, pin and status are read when the
  // patch is resolved.
  EXPECT_EQ(patch.events[0].line, "100 a.Input1 static");
}

TEST(PatchFile, RefusesMalformedFilesWithThePlace) {
  const std::vector<Refused> cases = {
      {"{\n  \"modules\": [\n    {\"name\": \"a\",}\n  ]\n}", "line 3, column 18", "not JSON"},
      {"[]", "", "one object"},
      {R"({"modules": []})", "/modules", "no modules"},
      {R"({"modules": [{"name": "a"}]})", "/modules/0", "missing the field \"plugin\""},
      {R"({"modules": [{"name": "a.b", "plugin": "p"}]})", "/modules/0/name", "hold no '.'"},
      {R"({"modules": [{"name": "a", "plugin": "p"}, {"name": "a", "plugin": "q"}]})",
       "/modules/1/name", "already named \"a\""},
      {Patch(R"(, "wire": [])"), "/wire", "unknown field \"wire\""},
      {Patch(R"(, "wires": [{"from": "a.Output", "to": "b.Input1", "dealy": true}])"),
       "/wires/0/dealy", "unknown field"},
      {Patch(R"(, "wires": [{"from": "aOutput", "to": "b.Input1"}])"), "/wires/0/from",
       "write INSTANCE.PIN"},
      {Patch(R"(, "wires": [{"from": "a.Output", "to": []}])"), "/wires/0/to", "goes nowhere"},
      {Patch(R"(, "wires": [{"from": "a.Output", "to": "b.Input1", "delay": 1}])"),
       "/wires/0/delay", "true or false"},
      {Patch(R"(, "block": 0)"), "/block", "outside 1 to 1048576"},
      {Patch(R"(, "block": 2.5)"), "/block", "whole number"},
      {Patch(R"(, "frames": 10, "seconds": 1)"), "/seconds", "not both"},
      {Patch(R"(, "split": "even")"), "/split", "neither"},
      {Patch(R"(, "outputs": [{"pin": "a.Output", "file": "x.wav"},
                              {"pin": "b.Output", "file": "x.wav"}])"),
       "/outputs/1/file", "already written for a.Output"},
      {Patch(R"(, "events": [100])"), "/events/0", "as a string"},
      {Patch(R"(, "frames": 10, "frames": 20)"), "", "the field \"frames\" is given twice"},
      {Patch(R"(, "wires": [{"from": "a.Output", "to": "b.Input1"},
                            {"from": "a.Output", "to": "c.Input1", "to": "c.Input2"}])"),
       "/wires/1", "the field \"to\" is given twice"},
  };
  for (const Refused& refused : cases) {
    // Fresh objects for each row, so that neither a half-read patch nor an earlier error can
    // satisfy the checks of the next.
    PatchFile patch;
    PatchError error;
    EXPECT_FALSE(se_host::ParsePatchFile(refused.text, &patch, &error)) << refused.text;
    EXPECT_EQ(error.place.pointer, refused.place) << refused.text;
    EXPECT_NE(error.message.find(refused.said), std::string::npos)
        << refused.text << "\n said: " << error.message;
  }
}

// Parses and then resolves. A text that does not parse is recorded as a test failure besides
// returning false; otherwise a typing slip in a refusal case would pass as the refusal expected
// from ResolvePatch.
bool Resolve(const std::string& text, ResolvedPatch* resolved, PatchError* error) {
  PatchFile patch;
  if (!se_host::ParsePatchFile(text, &patch, error)) {
    ADD_FAILURE() << "not read: " << error->message;
    return false;
  }
  // The tables are matched to modules by position, so this list must keep the order a, b, c, w
  // that Patch writes.
  return se_host::ResolvePatch(patch, {kGate, kGate, kGate, kWords}, resolved, error);
}

TEST(PatchGraph, RefusesInconsistentPatchesWithThePlace) {
  // Each text is well-formed and must fail only in ResolvePatch. When two sources feed one pin,
  // the later is blamed and the message names the earlier: c.Input1 is taken by wire 0, so the
  // fault lies at /wires/1/to/1. Backslashes inside the raw strings belong to JSON: \n becomes a
  // real line break within the event, and \" a quote.
  const std::vector<Refused> cases = {
      {Patch(R"(, "wires": [{"from": "d.Output", "to": "b.Input1"}])"), "/wires/0/from",
       "no module is named \"d\"; the modules are a, b, c, w"},
      {Patch(R"(, "wires": [{"from": "a.Out", "to": "b.Input1"}])"), "/wires/0/from",
       "has no pin \"Out\"; its pins are 0 Input1 (in, audio), 1 Input2 (in, audio), 2 Output"},
      {Patch(R"(, "wires": [{"from": "a.7", "to": "b.Input1"}])"), "/wires/0/from",
       "has no pin \"7\""},
      {Patch(R"(, "wires": [{"from": "a.Input1", "to": "b.Input1"}])"), "/wires/0/from",
       "is an input"},
      {Patch(R"(, "wires": [{"from": "a.Output", "to": ["b.Input1", "c.Output"]}])"),
       "/wires/0/to/1", "is an output"},
      {Patch(R"(, "wires": [{"from": "a.Output", "to": "w.Level"}])"), "/wires/0/to",
       "joins a.Output (out, audio) to w.Level (in, word32): a wire joins pins of one datatype"},
      {Patch(R"(, "wires": [{"from": "a.Output", "to": "c.Input1"},
                            {"from": "b.Output", "to": ["c.Input2", "c.Input1"]}])"),
       "/wires/1/to/1",
       "c.Input1 (in, audio) is already fed by a.Output (out, audio) (/wires/0/to)"},
      {Patch(R"(, "wires": [{"from": "a.Output", "to": "c.Input1"}],
                 "inputs": [{"pin": "c.Input1", "source": "gen:silence"}])"),
       "/inputs/0/pin", "already fed by the wire from a.Output"},
      {Patch(R"(, "inputs": [{"pin": "w.Level", "source": "gen:silence"}])"), "/inputs/0/pin",
       "not an audio input"},
      {Patch(R"(, "outputs": [{"pin": "w.Out", "file": "x.wav"}])"), "/outputs/0/pin",
       "not an audio pin"},
      {Patch(R"(, "events": ["100 a.Input3 static"])"), "/events/0", "no pin \"Input3\""},
      {Patch(R"(, "events": ["100 Input1 static"])"), "/events/0", "names no module"},
      {Patch(R"(, "events": ["100 a.Input1 sleepy"])"), "/events/0", "sleepy"},
      {Patch(R"(, "events": ["100 w.Gain (dB) static"])"), "/events/0",
       "a name with spaces goes in quotes: \\\"w.Gain (dB)\\\" in the JSON string, or give its "
       "index, w.2"},
      {Patch(R"(, "events": ["100 \"w.Gain (dB) static"])"), "/events/0", "is not closed"},
      {Patch(R"(, "events": ["100 a.Input1 static\n200 a.Input2 static"])"), "/events/0",
       "holds more than one line: give each change an entry of its own"},
      {Patch(R"(, "wires": [{"from": "a.Output", "to": "a.Input1"}])"), "/wires/0/to",
       "the modules a -> a feed each other in a loop"},
      // c feeds nothing in the loop: the loop named is a -> b -> a.
      {Patch(R"(, "wires": [{"from": "c.Output", "to": "a.Input2"},
                            {"from": "a.Output", "to": "b.Input1"},
                            {"from": "b.Output", "to": "a.Input1"}])"),
       "/wires/1/to",
       "the modules a -> b -> a feed each other in a loop, so none can run first; "
       "mark one wire of the loop \"delay\": true"},
  };
  for (const Refused& refused : cases) {
    ResolvedPatch resolved;
    PatchError error;
    EXPECT_FALSE(Resolve(refused.text, &resolved, &error)) << refused.text;
    EXPECT_EQ(error.place.pointer, refused.place) << refused.text << "\n said: " << error.message;
    EXPECT_NE(error.message.find(refused.said), std::string::npos)
        << refused.text << "\n said: " << error.message;
  }
}

TEST(PatchGraph, OrdersByWiresThenByTheFile) {
  // Orders are module indexes. With c feeding b, a (0) runs first, b is held back, c (2) runs, and
  // b (1), now ready, goes before w (3) because it stands earlier in the file.
  const struct {
    std::string wires;
    std::vector<std::size_t> order;
  } cases[] = {
      {"[]", {0, 1, 2, 3}},
      // c feeds a, which feeds b: c first; w, free, keeps its place after the others ready.
      {R"([{"from": "c.Output", "to": "a.Input1"}, {"from": "a.Output", "to": "b.Input1"}])",
       {2, 0, 1, 3}},
      // b waits for c; a is ready first.
      {R"([{"from": "c.Output", "to": "b.Input1"}])", {0, 2, 1, 3}},
      // A loop through a delayed wire runs in the order of its other wires.
      {R"([{"from": "b.Output", "to": "a.Input1", "delay": true},
           {"from": "a.Output", "to": "b.Input1"}])",
       {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    ResolvedPatch resolved;
    PatchError error;
    // The row's list becomes the whole "wires" field, so a row without wires still needs "[]" to
    // keep the JSON valid.
    ASSERT_TRUE(Resolve(Patch(", \"wires\": " + c.wires), &resolved, &error))
        << c.wires << ": " << error.message;
    EXPECT_EQ(resolved.order, c.order) << c.wires;
  }
}

// Mixes pin names and indexes and gives the events out of clock order, so the checks cover both
// lookup and sorting.
TEST(PatchGraph, SplitsWiresAndReadsTheScheduleByModule) {
  ResolvedPatch resolved;
  PatchError error;
  ASSERT_TRUE(Resolve(Patch(R"(, "wires": [{"from": "a.2", "to": ["b.Input1", "c.1"]}],
      "events": ["300 b.Input2 streaming", "100 b.0 changed_once 5", "7 w.Level static 0x10",
                 "# a comment, as in render's schedule", "8 \"w.Gain (dB)\" static 2",
                 "9 w.\"Gain (dB)\" static 3"])"),
                      &resolved, &error))
      << error.message;
  // One wire with two destinations resolves into two wires with the same source, in the order
  // listed.
  ASSERT_EQ(resolved.wires.size(), 2u);
  // A PatchPin holds the module's index and then the pin's: a.2 is {0, 2}, and c.1 below is {2,
  // 1}.
  EXPECT_EQ(resolved.wires[1].from, (se_host::PatchPin{0, 2}));
  EXPECT_EQ(resolved.wires[1].to, (se_host::PatchPin{2, 1}));
  // Changes are grouped by module index, here 1 for b, whose events at 300 and 100 were the first
  // two entries.
  ASSERT_EQ(resolved.changes[1].size(), 2u);
  EXPECT_EQ(resolved.changes[1][0].clock, 100u);  // in clock order
  EXPECT_EQ(resolved.changes[1][0].pin, 0);
  EXPECT_EQ(resolved.changes[1][0].status, PS_CHANGED_ONCE);
  EXPECT_EQ(resolved.changes[1][0].value, 5);
  // Sorting does not renumber: this change now comes first but keeps its place as the second entry
  // in the file, so a message can still point to it.
  EXPECT_EQ(resolved.changes[1][0].line, 2u);  // the entry, from 1
  // Four entries lie after b's two, but the one starting with # yields no change.
  ASSERT_EQ(resolved.changes[3].size(), 3u);
  // Values may be written in hexadecimal: 0x10 is read as 16.
  EXPECT_EQ(resolved.changes[3][0].value, 16);
  // A name with spaces, quoted whole or after the dot.
  EXPECT_EQ(resolved.changes[3][1].pin, 2);
  EXPECT_EQ(resolved.changes[3][1].value, 2);
  EXPECT_EQ(resolved.changes[3][2].pin, 2);
  // The # entry is still counted, which makes the event at clock 9 the sixth.
  EXPECT_EQ(resolved.changes[3][2].line, 6u);
}

}  // namespace
