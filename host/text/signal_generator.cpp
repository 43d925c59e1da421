/*
 * Turns a short text such as sine:440:0.5 into a checked SignalDescription, and that description
 * into float samples. The parser cuts the text at its colons, chooses a branch by the first part
 * and lets that branch check its own arguments. A SignalStream keeps a copy of the description
 * together with its position, so successive Fill calls carry on where the last one stopped. Fill
 * does no checking of its own and relies on what the parser refused, above all for gate runs.
 * GenerateSignal is the one-shot form, a new stream filled once.
 */
#include "signal_generator.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "seeded_random.h"

namespace se_host {

// The header's extern declaration gives this const array external linkage; without it the array
// would be private to this source. The parser does not read the text, so a change to the grammar
// has to be made in both.
const char kSignalHelp[] =
    "  silence                     zeros\n"
    "  const:V                     every sample V (nan, inf and -0 allowed)\n"
    "  sine:FREQ[:AMP]             sine of FREQ Hz, amplitude AMP (1)\n"
    "  noise[:AMP]                 white noise in [-AMP, AMP) (1), from --seed\n"
    "  gate:ON,OFF[,ON,OFF...][:V] runs of ON samples of V (1) and OFF samples of 0, repeated";

namespace {

// Always gives at least one part, so callers may read parts[0] unchecked: an empty text gives one
// empty part, and "a::b" gives "a", "" and "b". The parts are views into `text` and must not
// outlive it.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool ParseNumber(std::string_view text, double* value) {
  if (text.empty()) return false;
  // from_chars takes a leading minus but not a plus, so a plus is dropped first.
  if (text.front() == '+') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  if (ptr != end) return false;
  // Too large even for a double: kept as an infinity, so that the float check below refuses
  // it by its size rather than calling it no number.
  if (ec == std::errc::result_out_of_range) {
    *value = std::strtod(std::string(text).c_str(), nullptr);
    // Out of range also covers numbers too close to zero. 1e400 comes back from strtod as an
    // infinity and is accepted here, while 1e-400 does not and is refused.
    return std::isinf(*value);
  }
  return ec == std::errc();
}

// The whole text must be digits: from_chars reads no sign or space into an unsigned type, and a
// count above 4294967295 is refused as out of range.
bool ParseCount(std::string_view text, uint32_t* value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end;
}

// Returns false in every case, so a caller can set the message and refuse in one return statement.
// `error` may be null.
bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// Samples are floats: a finite value beyond a float's range would silently become an infinity.
// The words nan and inf, where allowed, keep meaning what they say.
bool FitsFloat(const char* what, std::string_view text, double value, std::string* error) {
  // Tells a written inf from a number that overflowed: both arrive as an infinity, but only the
  // word contains an i, so const:inf passes and const:1e400 is refused.
  const bool written_infinite = text.find_first_of("iI") != std::string_view::npos;
  if (std::isfinite(static_cast<float>(value)) || std::isnan(value) ||
      (std::isinf(value) && written_infinite)) {
    return true;
  }
  char range[64];
  std::snprintf(range, sizeof range, "%.9g to %.9g", -double{FLT_MAX}, double{FLT_MAX});
  return Fail(error, std::string("the ") + what + " '" + std::string(text) +
                         "' lies outside the range a float holds (" + range +
                         "); give a value within it");
}

// The optional amplitude or level after the kind: `parts[index]` when present.
bool OptionalLevel(const std::vector<std::string_view>& parts, std::size_t index, const char* what,
                   double* level, std::string* error) {
  *level = 1.0;
  // sine:440 has two parts, so index 2 is absent and the level stays 1. sine:440: has an empty
  // third part, which is refused below as no number.
  if (parts.size() <= index) return true;
  const bool number = ParseNumber(parts[index], level);
  // Asked before the finite check so that 1e39 is refused with the allowed range. The words inf
  // and nan pass this test and are refused by the next one.
  if (number && !FitsFloat(what, parts[index], *level, error)) return false;
  if (!number || !std::isfinite(*level)) {
    return Fail(error, "'" + std::string(parts[index]) + "' is not a finite number");
  }
  return true;
}

}  // namespace

bool ParseSignalDescription(std::string_view text, SignalDescription* wave, std::string* error) {
  const std::vector<std::string_view> parts = Split(text, ':');
  const std::string_view kind = parts[0];
  // Counts the parts after the kind: arguments(1, 2) accepts two or three parts in all. Each
  // branch calls it before it indexes `parts`.
  auto arguments = [&](std::size_t low, std::size_t high) {
    return parts.size() >= low + 1 && parts.size() <= high + 1;
  };
  // Filled in locally and copied to `wave` only at the end, so a refused text leaves the caller's
  // description as it was.
  SignalDescription parsed;
  if (kind == "silence") {
    if (!arguments(0, 0)) return Fail(error, "silence takes no arguments");
    parsed.kind = SignalDescription::Kind::kSilence;
  } else if (kind == "const") {
    if (!arguments(1, 1)) return Fail(error, "const needs one value: const:V");
    parsed.kind = SignalDescription::Kind::kConstant;
    if (!ParseNumber(parts[1], &parsed.value)) {
      return Fail(error, "'" + std::string(parts[1]) + "' is not a number");
    }
    if (!FitsFloat("value", parts[1], parsed.value, error)) return false;
  } else if (kind == "sine") {
    if (!arguments(1, 2)) return Fail(error, "sine needs a frequency: sine:FREQ[:AMP]");
    parsed.kind = SignalDescription::Kind::kSine;
    if (!ParseNumber(parts[1], &parsed.frequency) || !std::isfinite(parsed.frequency) ||
        parsed.frequency <= 0.0) {
      return Fail(error, "the frequency '" + std::string(parts[1]) + "' is not a number above 0");
    }
    if (!OptionalLevel(parts, 2, "amplitude", &parsed.value, error)) return false;
  } else if (kind == "noise") {
    if (!arguments(0, 1)) return Fail(error, "noise takes at most an amplitude: noise[:AMP]");
    parsed.kind = SignalDescription::Kind::kNoise;
    if (!OptionalLevel(parts, 1, "amplitude", &parsed.value, error)) return false;
  } else if (kind == "gate") {
    if (!arguments(1, 2)) return Fail(error, "gate needs its runs: gate:ON,OFF[,ON,OFF...][:V]");
    parsed.kind = SignalDescription::Kind::kGate;
    const std::vector<std::string_view> runs = Split(parts[1], ',');
    // An empty list is caught here too, since Split gives one empty run for it. An even count also
    // lets Fill tell ON from OFF by the index alone, even after wrapping round.
    if (runs.size() % 2 != 0) {
      return Fail(error, "gate runs come in pairs ON,OFF; '" + std::string(parts[1]) + "' has " +
                             std::to_string(runs.size()));
    }
    // 64 bits wide, because two runs of 4294967295 already exceed 32 bits and a wrapped sum could
    // come out as 0.
    uint64_t period = 0;
    for (std::string_view run : runs) {
      uint32_t length = 0;
      if (!ParseCount(run, &length)) {
        return Fail(error, "the run length '" + std::string(run) + "' is not a whole number");
      }
      parsed.runs.push_back(length);
      period += length;
    }
    // Fill's gate loop advances only through runs longer than 0, so with none it would never end.
    if (period == 0) return Fail(error, "the gate runs are all 0 samples long");
    if (!OptionalLevel(parts, 2, "level", &parsed.value, error)) return false;
  } else {
    return Fail(error, "unknown signal '" + std::string(kind) +
                           "'; use silence, const:V, sine:FREQ[:AMP], noise[:AMP] or "
                           "gate:ON,OFF[:V]");
  }
  *wave = parsed;
  return true;
}

SignalStream::SignalStream(const SignalDescription& wave, double sample_rate, uint64_t seed)
    : m_wave(wave), m_sample_rate(sample_rate), m_random(seed) {}

void SignalStream::Fill(float* samples, std::size_t frames) {
  switch (m_wave.kind) {
    case SignalDescription::Kind::kSilence:
      std::fill(samples, samples + frames, 0.0f);
      break;
    case SignalDescription::Kind::kConstant:
      std::fill(samples, samples + frames, static_cast<float>(m_wave.value));
      break;
    case SignalDescription::Kind::kSine: {
      // The phase is taken modulo one cycle before the sine, so long renders keep their
      // precision; each sample depends only on its index.
      const double two_pi = 6.283185307179586476925286766559;
      for (std::size_t i = 0; i < frames; ++i) {
        // For 12000 Hz at a rate of 48000, sample 5 is at 1.25 cycles, so the phase is 0.25 and
        // the sine is at its peak.
        const double cycles = static_cast<double>(m_index + i) * m_wave.frequency / m_sample_rate;
        const double phase = cycles - std::floor(cycles);
        samples[i] = static_cast<float>(m_wave.value * std::sin(two_pi * phase));
      }
      break;
    }
    case SignalDescription::Kind::kNoise: {
      const float amplitude = static_cast<float>(m_wave.value);
      // One draw for each sample, in order, so the split into blocks does not change which draw a
      // sample gets.
      for (std::size_t i = 0; i < frames; ++i) samples[i] = amplitude * m_random.Bipolar();
      break;
    }
    case SignalDescription::Kind::kGate: {
      const float level = static_cast<float>(m_wave.value);
      std::size_t i = 0;
      while (i < frames) {
        // Runs of 0 samples are passed over; the parser refuses a gate of only those.
        const uint32_t run = m_wave.runs[m_run];
        // Takes what is left of the run or of the block, whichever is shorter. With gate:3,2 and a
        // block of 4, three samples of the level and one 0 are written; m_into_run stays at 1, and
        // the next call starts with the second 0.
        const std::size_t take = std::min<std::size_t>(frames - i, run - m_into_run);
        std::fill(samples + i, samples + i + take, m_run % 2 == 0 ? level : 0.0f);
        i += take;
        m_into_run += static_cast<uint32_t>(take);
        if (m_into_run == run) {
          m_into_run = 0;
          m_run = (m_run + 1) % m_wave.runs.size();
        }
      }
      break;
    }
  }
  m_index += frames;
}

std::vector<float> GenerateSignal(const SignalDescription& wave, std::size_t frames,
                                  double sample_rate, uint64_t seed) {
  std::vector<float> samples(frames, 0.0f);
  SignalStream(wave, sample_rate, seed).Fill(samples.data(), frames);
  return samples;
}

// Goes by the kind alone, so false does not prove that the samples vary: gate:5,0 gives the same
// value throughout and still answers false.
bool IsConstantSignal(const SignalDescription& wave) {
  return wave.kind == SignalDescription::Kind::kSilence ||
         wave.kind == SignalDescription::Kind::kConstant;
}

}  // namespace se_host
