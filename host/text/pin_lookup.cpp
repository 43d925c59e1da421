/*
 * Resolves a typed token to a pin, and does the reverse by choosing a token that resolves to a
 * given pin. LookUpPin tries names among the pins meant, then an index, then a name among all
 * pins; PinArgument calls it to prove its choice. The pointers returned lead into the caller's
 * vector, which must stay alive and unchanged while they are used.
 */
#include "pin_lookup.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace se_host {

namespace {

const char* PinsWord(const PinsMeant& meant) {
  const bool audio = meant.audio_only;
  switch (meant.direction) {
    case DIR_IN:
      return audio ? "audio inputs" : "inputs";
    case DIR_OUT:
      return audio ? "audio outputs" : "outputs";
    default:
      return audio ? "audio pins" : "pins";
  }
}

// Decimal digits only: "+1", "-1" and " 1" name no index.
bool ParseIndex(std::string_view token, uint32_t* index) {
  if (token.empty() || token.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  const char* end = token.data() + token.size();
  const auto [ptr, ec] = std::from_chars(token.data(), end, *index);
  return ec == std::errc() && ptr == end;
}

}  // namespace

PinLookup LookUpPin(const std::vector<PinDescription>& pins, std::string_view token,
                    const PinsMeant& meant) {
  PinLookup lookup;
  // Collects the indices of the matching pins, such as "1, 2". A comma appears only from the
  // second match on, so finding one below means the name is ambiguous.
  std::string sharing;
  for (const PinDescription& pin : pins) {
    if (pin.name != token || !meant.Includes(pin)) continue;
    sharing += (lookup.pin ? ", " : "") + std::to_string(pin.index);
    if (!lookup.pin) lookup.pin = &pin;
  }
  if (sharing.find(',') != std::string::npos) {
    lookup.pin = nullptr;
    lookup.error = std::string(PinsWord(meant)) + " " + sharing + " share the name " +
                   ShownToken(token) + ": name the pin by its index";
    return lookup;
  }
  if (lookup.pin) return lookup;
  uint32_t index = 0;
  if (ParseIndex(token, &index)) {
    for (const PinDescription& pin : pins) {
      // The sign test must precede the cast, or index -1 would match 4294967295. `meant` is not
      // applied here, so callers must check the pin they get.
      if (pin.index >= 0 && static_cast<uint32_t>(pin.index) == index) {
        lookup.pin = &pin;
        return lookup;
      }
    }
  }
  for (const PinDescription& pin : pins) {
    if (pin.name == token) {
      lookup.pin = &pin;
      return lookup;
    }
  }
  lookup.error = "no pin " + ShownToken(token);
  return lookup;
}

std::string PinArgument(const PinDescription& pin, const std::vector<PinDescription>& pins,
                        const PinsMeant& meant, std::string_view stops) {
  // A control character cannot be typed where the name is printed for the user to copy.
  const bool typeable = std::none_of(pin.name.begin(), pin.name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  const bool usable = !pin.name.empty() && typeable &&
                      pin.name.find_first_of(stops.data(), 0, stops.size()) == std::string::npos &&
                      LookUpPin(pins, pin.name, meant).pin == &pin;
  return usable ? pin.name : std::to_string(pin.index);
}

std::string ShownToken(std::string_view token, std::size_t limit) {
  std::string shown = "'";
  for (std::size_t i = 0; i < token.size() && i < limit; ++i) {
    const unsigned char c = static_cast<unsigned char>(token[i]);
    // The apostrophe is escaped too, as \x27, so that it cannot be taken for the closing quote.
    if (c >= 0x20 && c < 0x7f && c != '\'') {
      shown += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      shown += escaped;
    }
  }
  // The limit counts bytes of the token, not of the output, where an escaped byte takes four
  // characters.
  if (token.size() > limit) shown += "...";
  return shown + "'";
}

std::string PinListing(const std::vector<PinDescription>& pins) {
  std::string list;
  for (const PinDescription& pin : pins) {
    list += "\n  " + std::to_string(pin.index) + " " + ShownText(pin.name) + " (" +
            DirectionName(pin.direction) + ", " + DatatypeName(pin.datatype) + ")";
  }
  return pins.empty() ? " the module describes no pins" : list;
}

}  // namespace se_host
