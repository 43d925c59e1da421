// Naming pins on the command line and in the events file: one rule everywhere, and the -i/-o
// arguments read with it.
#include "pin_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_arguments.h"

namespace {

using se_host::PinDescription;
using se_host::PinsMeant;

// Sets the fields that the lookup and the argument readers are tested on, in the order index,
// name, direction, datatype.
PinDescription Pin(int32_t index, const char* name, int32_t direction, int32_t datatype) {
  PinDescription pin;
  pin.index = index;
  pin.name = name;
  pin.direction = direction;
  pin.datatype = datatype;
  return pin;
}

// Signal is an input's and an output's name; Twin two inputs'; "4" is pin 1's name.
std::vector<PinDescription> Pins() {
  // Each index equals the pin's place in the vector, which the tests rely on when they use pins[n]
  // for pin n. Level is the one pin that is not audio.
  return {Pin(0, "Signal", DIR_IN, DT_AUDIO),  Pin(1, "4", DIR_IN, DT_AUDIO),
          Pin(2, "Twin", DIR_IN, DT_AUDIO),    Pin(3, "Twin", DIR_IN, DT_AUDIO),
          Pin(4, "Signal", DIR_OUT, DT_AUDIO), Pin(5, "Level", DIR_IN, DT_WORD32)};
}

// With the second field false a clash is reported as "inputs 2, 3"; the -i arguments, tested
// further down, report the same clash as "audio inputs 2, 3".
constexpr PinsMeant kChanges{DIR_IN, false};

TEST(PinLookup, OneRuleForEveryPlace) {
  // What is meant changes the answer. Signal is pin 0 among inputs and pin 4 among outputs, but
  // ambiguous for kOutputPinsMeant, which counts both. The token 4 is pin 1 by name among inputs;
  // among outputs that name does not count, so it falls to index 4. An index is digits alone, so
  // +1 and -0 find nothing.
  const struct {
    const char* token;
    PinsMeant meant;
    int found;            // -1: none
    const char* refusal;  // part of the error when none
  } cases[] = {
      {"Signal", se_host::kInputPinsMeant, 0, ""},  // the only input of that name
      {"Signal", se_host::kOutputPinsMeant, -1, "audio pins 0, 4 share the name 'Signal'"},
      {"Signal", PinsMeant{DIR_OUT, true}, 4, ""},
      {"Twin", kChanges, -1, "inputs 2, 3 share the name 'Twin'"},
      {"3", kChanges, 3, ""},  // an index picks one of the twins
      {"4", kChanges, 1, ""},  // a name counts before an index
      {"4", PinsMeant{DIR_OUT, true}, 4, ""},
      {"Level", se_host::kInputPinsMeant, 5, ""},  // found, for the caller to say it is no audio
      {"level", kChanges, -1, "no pin 'level'"},
      {"+1", kChanges, -1, "no pin '+1'"},
      {"-0", kChanges, -1, "no pin '-0'"},
      {"6", kChanges, -1, "no pin '6'"},
      {"99999999999", kChanges, -1, "no pin '99999999999'"},
      {"", kChanges, -1, "no pin ''"},
  };
  const std::vector<PinDescription> pins = Pins();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    const se_host::PinLookup lookup = se_host::LookUpPin(pins, c.token, c.meant);
    // A null pin is turned into -1, which no pin has as its index, so one comparison covers both
    // outcomes.
    EXPECT_EQ(lookup.pin ? lookup.pin->index : -1, c.found);
    if (c.found < 0) {
      EXPECT_NE(lookup.error.find(c.refusal), std::string::npos) << lookup.error;
    }
  }
}

// Every pin but one whose index another pin has as its name (pin 4, shadowed by pin 1's "4").
TEST(PinLookup, EveryPinAsPrintedFindsItselfAgain) {
  std::vector<PinDescription> pins = Pins();
  // With the name "4" gone, index 4 reaches the output again, so the loop can demand a round trip
  // for every pin.
  pins[1].name = "Four";
  // An equals sign ends the pin in PIN=FILE, so this name cannot be used there, and the empty name
  // cannot either; both must be printed as indices.
  pins.push_back(Pin(6, "a=b", DIR_IN, DT_AUDIO));
  pins.push_back(Pin(7, "", DIR_IN, DT_AUDIO));
  for (const PinsMeant& meant :
       {kChanges, se_host::kInputPinsMeant, se_host::kOutputPinsMeant, PinsMeant{}}) {
    for (const PinDescription& pin : pins) {
      const std::string argument = se_host::PinArgument(pin, pins, meant);
      SCOPED_TRACE(argument);
      // Compares addresses, not contents: the lookup has to return a pointer into the vector it
      // was given. The pins are therefore all added before the loop, as growing the vector would
      // move them.
      EXPECT_EQ(se_host::LookUpPin(pins, argument, meant).pin, &pin);
    }
  }
  EXPECT_EQ(se_host::PinArgument(pins[0], pins, se_host::kInputPinsMeant), "Signal");
  // For outputs pins 0 and 4 share the name Signal, so the printed form falls back to the index,
  // while among inputs the name is enough.
  EXPECT_EQ(se_host::PinArgument(pins[0], pins, se_host::kOutputPinsMeant), "0");
  EXPECT_EQ(se_host::PinArgument(pins[6], pins, se_host::kInputPinsMeant), "6");
  EXPECT_EQ(se_host::PinArgument(pins[7], pins, se_host::kInputPinsMeant), "7");
}

TEST(RenderArguments, InputsReadFilesChannelsAndSignals) {
  const std::vector<PinDescription> pins = Pins();
  // The first equals sign splits pin from file, so 0=a=b.wav reads a=b.wav. What follows a colon
  // is a channel only if it is a number: in.wav:3 gives channel 3, while c:/x.wav and take:two.wav
  // stay whole. The channel is 1 when none is written, and channel_given tells that from a written
  // one.
  const struct {
    std::string argument;
    int pin;
    bool generated;
    std::string path;
    int channel;
    bool channel_given;
  } cases[] = {
      {"Signal=in.wav", 0, false, "in.wav", 1, false},
      {"2=in.wav:3", 2, false, "in.wav", 3, true},
      {"0=c:/x.wav", 0, false, "c:/x.wav", 1, false},
      {"0=take:two.wav", 0, false, "take:two.wav", 1, false},
      {"0=a=b.wav", 0, false, "a=b.wav", 1, false},
      {"0=gen:sine:440", 0, true, "", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    std::vector<se_host::InputArgument> inputs;
    std::string error;
    ASSERT_TRUE(se_host::ParseInputArguments({c.argument}, pins, {}, &inputs, &error)) << error;
    EXPECT_EQ(inputs.at(0).pin->index, c.pin);
    EXPECT_EQ(inputs[0].generated, c.generated);
    EXPECT_EQ(inputs[0].path, c.path);
    EXPECT_EQ(inputs[0].channel, c.channel);
    EXPECT_EQ(inputs[0].channel_given, c.channel_given);
  }
}

TEST(RenderArguments, RefusalsNameTheArgumentAndTheFault) {
  const std::vector<PinDescription> pins = Pins();
  // Takes the place of opening files: st.wav has two channels and any other path reports 0, which
  // by itself is no reason for refusal, as the row 4=in.wav shows.
  const auto two_channels = [](const std::string& path) { return path == "st.wav" ? 2 : 0; };
  // An empty message marks a row that must be accepted. Clashes are judged by what the arguments
  // mean and not by their text: 0 and Signal are the same input pin, so the second is refused, and
  // two different pins may not write the same x.wav.
  const struct {
    std::vector<std::string> inputs, outputs;
    std::string message;
  } cases[] = {
      {{"in.wav"}, {}, "-i in.wav: expected PIN=FILE[:N] or PIN=gen:SIGNAL"},
      {{"=in.wav"}, {}, "expected PIN="},
      {{"Nope=in.wav"}, {}, "no pin 'Nope'. Its pins:\n  0 Signal (in, audio)"},
      {{"Twin=in.wav"}, {}, "audio inputs 2, 3 share the name 'Twin': name the pin by its index"},
      {{"4=in.wav"}, {}, ""},  // pin 1, by its name
      {{"Level=in.wav"}, {}, "pin 'Level' is not an audio pin"},
      {{"4=gen:sine"}, {}, "-i 4=gen:sine: "},
      {{"Signal="}, {}, "nothing after '='"},
      {{"0=st.wav:0"}, {}, "channel 0 does not exist; channels count from 1, and st.wav has 2"},
      {{"0=st.wav:-2"}, {}, "channel -2 does not exist"},
      {{"0=a.wav", "Signal=b.wav"}, {}, "pin 'Signal' is already given -i Signal=a.wav"},
      {{}, {"Signal=out.wav"}, "-o Signal=out.wav: audio pins 0, 4 share the name 'Signal'"},
      {{}, {"out.wav"}, "-o out.wav: expected PIN=FILE"},
      {{},
       {"0=x.wav", "4=x.wav"},
       "-o 4=x.wav: the file x.wav is already written for pin 'Signal'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<se_host::InputArgument> inputs;
    std::vector<se_host::OutputArgument> outputs;
    std::string error;
    // Outputs are read only if the inputs were accepted, so an input's error is not overwritten by
    // a later one.
    const bool ok = se_host::ParseInputArguments(c.inputs, pins, two_channels, &inputs, &error) &&
                    se_host::ParseOutputArguments(c.outputs, pins, &outputs, &error);
    EXPECT_EQ(ok, c.message.empty()) << error;
    // Searching for an empty message succeeds at once, so for accepted rows the check above is the
    // one that counts.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
