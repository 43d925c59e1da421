// The -i and -o arguments of a render: PIN=FILE[:N] or PIN=gen:SIGNAL for an input, PIN=FILE
// for a pin whose samples are written. PIN is found by LookUpPin (pin_lookup.h).
#ifndef SE_HOST_RENDER_ARGUMENTS_H
#define SE_HOST_RENDER_ARGUMENTS_H

#include <functional>
#include <string>
#include <vector>

#include "module_description.h"
#include "pin_lookup.h"
#include "signal_generator.h"

namespace se_host {

// What one -i gives an audio input.
struct InputArgument {
  const PinDescription* pin = nullptr;
  std::string text;  // as given after PIN=
  bool generated = false;
  SignalDescription wave;  // when generated
  std::string path;        // otherwise
  int channel = 1;         // counted from 1
  bool channel_given = false;
};

// The path that names standard output (or input) instead of a file.
constexpr const char kStandardStreamPath[] = "-";

// What one -o writes: an audio pin's samples (an output's, or what an input was fed).
struct OutputArgument {
  const PinDescription* pin = nullptr;
  std::string path;
  bool ToStandardOutput() const { return path == kStandardStreamPath; }
};

// The pins each option can mean.
constexpr PinsMeant kInputPinsMeant{DIR_IN, true};
constexpr PinsMeant kOutputPinsMeant{PinsMeant::kAnyDirection, true};

// How many channels the file at a path has, 0 when it cannot be read: lets a wrong channel's
// message say how many there are.
using ChannelCounter = std::function<int(const std::string& path)>;

// Reads every -i argument; at most one per pin. Answers false with a message that starts with
// the argument in `error`; every refusal is a usage error.
bool ParseInputArguments(const std::vector<std::string>& arguments,
                         const std::vector<PinDescription>& pins, const ChannelCounter& channels,
                         std::vector<InputArgument>* inputs, std::string* error);

// Reads every -o argument; no file written twice, and standard output (PIN=-) given one pin.
bool ParseOutputArguments(const std::vector<std::string>& arguments,
                          const std::vector<PinDescription>& pins,
                          std::vector<OutputArgument>* outputs, std::string* error);

// "channels count from 1", and how many `path` has when `channels` can tell.
std::string ChannelAdvice(const std::string& path, const ChannelCounter& channels);

}  // namespace se_host

#endif  // SE_HOST_RENDER_ARGUMENTS_H
