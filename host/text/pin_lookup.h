// Finding a pin from what a user typed: the one rule for the command line and the events file.
//
// A name picks the pin of that name among the pins the user can mean there (inputs for -i and
// for pin changes, audio pins for -i and -o); several such pins sharing the name pick none and
// must be named by index. A name no such pin has may be an index (decimal digits, no sign);
// failing that, a pin of that name that cannot be meant there is found all the same, so that
// the caller can say why it cannot be used. (A pin whose index is another such pin's name can
// therefore not be named there at all; no module of ours names a pin by a number.)
#ifndef SE_HOST_PIN_LOOKUP_H
#define SE_HOST_PIN_LOOKUP_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "module_description.h"

namespace se_host {

// The pins a user can mean in one place.
struct PinsMeant {
  static constexpr int32_t kAnyDirection = -1;
  int32_t direction = kAnyDirection;
  bool audio_only = false;
  bool Includes(const PinDescription& pin) const {
    return (direction == kAnyDirection || pin.direction == direction) &&
           (!audio_only || pin.datatype == DT_AUDIO);
  }
};

struct PinLookup {
  const PinDescription* pin = nullptr;
  // When no pin is found: "no pin 'X'", or "inputs 1, 2 share the name 'X': name the pin by its
  // index".
  std::string error;
};

PinLookup LookUpPin(const std::vector<PinDescription>& pins, std::string_view token,
                    const PinsMeant& meant);

// How a user names `pin` where `meant` applies, so that LookUpPin finds it again: by its name,
// unless that is empty, holds a control character or a character that ends a name there
// (`stops`), or picks another pin or none; then by its index.
std::string PinArgument(const PinDescription& pin, const std::vector<PinDescription>& pins,
                        const PinsMeant& meant, std::string_view stops = "=");

// A token as a message shows it: quoted, printable ASCII kept, other bytes as \xNN, cut short
// past `limit` bytes.
std::string ShownToken(std::string_view token, std::size_t limit = 40);

// "\n  0 Input1 (in, audio)" per pin, for messages.
std::string PinListing(const std::vector<PinDescription>& pins);

}  // namespace se_host

#endif  // SE_HOST_PIN_LOOKUP_H
