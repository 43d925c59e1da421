/*
 * Turns the texts of -i and -o into pins with their sources or destinations. Both parsers take the
 * arguments in order, let AudioPinOf split each one and find its pin, and compare the result with
 * those already accepted. A fault anywhere below them is thrown as a Refusal, which they catch and
 * turn into `error` and false; the list may then still hold the arguments accepted earlier.
 * Results point into the caller's `pins`, so that vector must outlive them and stay unchanged.
 */
#include "render_arguments.h"

#include <cstdlib>
#include <utility>

namespace se_host {

namespace {

// A refusal of one argument, caught where the arguments are read. Kept as a string: an
// argument may hold a NUL byte, where what() would end.
struct Refusal {
  explicit Refusal(std::string text) : message(std::move(text)) {}
  std::string message;
};

// Splits "PIN=REST" and finds the audio pin; `option` is "-i" or "-o".
const PinDescription& AudioPinOf(const std::string& argument, const std::string& option,
                                 const PinsMeant& meant, const std::vector<PinDescription>& pins,
                                 std::string* rest) {
  const std::string head = option + " " + argument + ": ";
  // The first '=' splits, so a path may hold others: "In=a=b.wav" is pin "In" and file "a=b.wav".
  const std::size_t equals = argument.find('=');
  if (equals == std::string::npos || equals == 0) {
    throw Refusal(head +
                  "expected PIN=" + (option == "-i" ? "FILE[:N] or PIN=gen:SIGNAL" : "FILE"));
  }
  const std::string name = argument.substr(0, equals);
  *rest = argument.substr(equals + 1);
  const PinLookup lookup = LookUpPin(pins, name, meant);
  if (!lookup.pin) throw Refusal(head + lookup.error + ". Its pins:" + PinListing(pins));
  // LookUpPin can also answer with a pin outside `meant`, so finding one does not prove it is
  // audio.
  if (lookup.pin->datatype != DT_AUDIO) {
    throw Refusal(head + "pin " + ShownToken(name) +
                  " is not an audio pin. Its pins:" + PinListing(pins));
  }
  if (rest->empty()) throw Refusal(head + "nothing after '='");
  return *lookup.pin;
}

InputArgument ParseInput(const std::string& argument, const std::vector<PinDescription>& pins,
                         const ChannelCounter& channels) {
  InputArgument input;
  input.pin = &AudioPinOf(argument, "-i", kInputPinsMeant, pins, &input.text);
  // For the same reason an audio output can get this far when no input has the name.
  if (input.pin->direction != DIR_IN) {
    throw Refusal("-i " + argument + ": pin " + ShownToken(input.pin->name) +
                  " is an output; -i feeds inputs. Its pins:" + PinListing(pins));
  }
  const std::string kGen = "gen:";
  // True only when the text begins with "gen:". A file whose name starts that way can be given as
  // "./gen:x".
  if (input.text.rfind(kGen, 0) == 0) {
    input.generated = true;
    std::string error;
    if (!ParseSignalDescription(input.text.substr(kGen.size()), &input.wave, &error)) {
      throw Refusal("-i " + argument + ": " + error + ". Signals:\n" + kSignalHelp);
    }
    return input;
  }
  // FILE:N picks a channel (N a whole number, a negative one being a mistake); a name whose
  // last colon is followed by anything else is a name.
  input.path = input.text;
  const std::size_t colon = input.text.find_last_of(':');
  // "a.wav:2" gives "2" here, and so path "a.wav" and channel 2. "C:\x.wav" gives "\x.wav", which
  // is not a number, so the whole text stays the path.
  const std::string number = colon == std::string::npos ? "" : input.text.substr(colon + 1);
  // A leading minus is skipped for the digit test, so "a.wav:-1" is refused as a channel rather
  // than looked up as a file name. A bare "-" or nothing after the colon still counts as part of
  // the name.
  const std::size_t sign = number.rfind('-', 0) == 0 ? 1 : 0;
  if (colon != std::string::npos && colon > 0 && number.size() > sign &&
      number.find_first_not_of("0123456789", sign) == std::string::npos) {
    input.path = input.text.substr(0, colon);
    // The length is tested first, so atoi sees at most six characters and cannot overflow; zero
    // and negative numbers fail the second test.
    if (number.size() > 6 || std::atoi(number.c_str()) < 1) {
      throw Refusal("-i " + argument + ": channel " + number + " does not exist; " +
                    ChannelAdvice(input.path, channels));
    }
    input.channel = std::atoi(number.c_str());
    input.channel_given = true;
  }
  return input;
}

}  // namespace

std::string ChannelAdvice(const std::string& path, const ChannelCounter& channels) {
  // No counter at all is treated like an unreadable file: the advice then leaves out the count.
  const int count = channels ? channels(path) : 0;
  if (count == 0) return "channels count from 1";
  return "channels count from 1, and " + path + " has " + std::to_string(count) + " channel" +
         (count == 1 ? "" : "s");
}

bool ParseInputArguments(const std::vector<std::string>& arguments,
                         const std::vector<PinDescription>& pins, const ChannelCounter& channels,
                         std::vector<InputArgument>* inputs, std::string* error) {
  try {
    inputs->clear();
    for (const std::string& argument : arguments) {
      InputArgument input = ParseInput(argument, pins, channels);
      for (const InputArgument& earlier : *inputs) {
        // Comparing pointers is enough, as both point into `pins`; a pin given once by name and
        // once by index is caught too.
        if (earlier.pin != input.pin) continue;
        // Spelled so that LookUpPin would find the pin again, by index where the name alone would
        // not do.
        const std::string name = PinArgument(*input.pin, pins, kInputPinsMeant);
        throw Refusal("-i " + argument + ": pin " + ShownToken(input.pin->name) +
                      " is already given -i " + name + "=" + earlier.text);
      }
      inputs->push_back(std::move(input));
    }
    return true;
  } catch (const Refusal& refusal) {
    *error = refusal.message;
    return false;
  }
}

bool ParseOutputArguments(const std::vector<std::string>& arguments,
                          const std::vector<PinDescription>& pins,
                          std::vector<OutputArgument>* outputs, std::string* error) {
  try {
    outputs->clear();
    for (const std::string& argument : arguments) {
      OutputArgument output;
      output.pin = &AudioPinOf(argument, "-o", kOutputPinsMeant, pins, &output.path);
      for (const OutputArgument& earlier : *outputs) {
        // Only the path has to be new: one pin may go to several files. "-" is compared like any
        // other path, so a second output to standard output is caught here as well.
        if (earlier.path != output.path) continue;
        if (output.ToStandardOutput()) {
          throw Refusal("-o " + argument + ": standard output already takes pin " +
                        ShownToken(earlier.pin->name) +
                        "; it can carry one output, so write the others to files");
        }
        throw Refusal("-o " + argument + ": the file " + output.path +
                      " is already written for pin " + ShownToken(earlier.pin->name));
      }
      outputs->push_back(std::move(output));
    }
    return true;
  } catch (const Refusal& refusal) {
    *error = refusal.message;
    return false;
  }
}

}  // namespace se_host
