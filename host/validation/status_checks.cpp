// Checks of status reports: an output reported static or changed once holds its value until its
// next report.
#include <algorithm>
#include <cstring>

#include "check.h"
#include "check_support.h"

namespace se_validate {
namespace {
constexpr uint32_t kFrames = 4096;

// Constant as a host holds a signal: the same bits, except that the two zeros are one value.
bool SameHeldValue(float a, float b) {
  uint32_t bits_a, bits_b;
  std::memcpy(&bits_a, &a, sizeof bits_a);
  std::memcpy(&bits_b, &b, sizeof bits_b);
  return bits_a == bits_b || (a == 0.0f && b == 0.0f);
}

}  // namespace

CheckResult StatusHonesty(const Subject& subject, const CheckContext& context) {
  const std::vector<int32_t> outputs = subject.Pins(DIR_OUT, true);
  if (outputs.empty()) return Skipped("the module has no audio output");
  std::mt19937_64 random(context.seed);
  const Stream stream = ConsistentStream(subject, kFrames, random);
  Step("running inputs whose samples agree with their statuses");
  std::string error;
  const auto run = RunStream(subject, stream, Split(RandomBlocks(kFrames, 512, random)), &error);
  if (!run) return Failed(error);

  std::size_t held = 0;
  for (int32_t output : outputs) {
    const std::vector<float>& samples = run->outputs.at(output);
    // Before its first report an output counts as static: that is how the host starts it.
    std::vector<std::pair<uint32_t, int32_t>> claims = {{0, PS_STATIC}};
    for (const Report& report : run->reports) {
      if (report.opcode != HC_PIN_STATUS || report.index != output) continue;
      const uint32_t offset = report.clock - kStartClock;
      if (offset >= kFrames) continue;
      claims.push_back({std::max(offset, claims.back().first), report.value});
    }
    for (std::size_t k = 0; k < claims.size(); ++k) {
      const auto [from, status] = claims[k];
      if (status != PS_STATIC && status != PS_CHANGED_ONCE) continue;
      const uint32_t to = k + 1 < claims.size() ? claims[k + 1].first : kFrames;
      for (uint32_t at = from + 1; at < to; ++at) {
        if (SameHeldValue(samples[at], samples[from])) continue;
        const std::string claim = k == 0 ? std::string("was never reported and so counts as static")
                                         : std::string("was reported ") +
                                               (status == PS_STATIC ? "static" : "changed once") +
                                               " at clock " + std::to_string(kStartClock + from);
        return Failed(subject.PinName(output) + " " + claim + ", yet its sample at clock " +
                      std::to_string(kStartClock + at) + " is " + Bits(samples[at]) + " after " +
                      Bits(samples[from]) + "; a host may stop processing a static signal");
      }
      ++held;
    }
  }
  return Passed(std::to_string(held) + " static or changed-once stretches of " +
                std::to_string(outputs.size()) +
                " audio output(s) held their value until the "
                "next report");
}

}  // namespace se_validate
