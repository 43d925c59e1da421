// One render of the gate of more than 2^32 samples from clock 0, in large blocks, checked
// against ModuleModel block by block: the clock passes 2^32 - 1 by counting, blocks straddle the
// wrap and the half-way point, and pin changes fall just before, at and after both. Every pin
// change must be reported, at its own stamp, in order.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "model_check.h"
#include "module_model.h"
#include "se_test_host.h"
#include "semodule_base.h"
#include "tovrin_module.h"

namespace {

using se_fuzz::ModuleKind;
using se_fuzz::ModuleModel;

// Prime, so that block boundaries drift across the wrap instead of landing on it.
constexpr int32_t kFrames = 65521;
constexpr uint64_t kSamples = (uint64_t{1} << 32) + 4 * kFrames;

struct PinChange {
  uint32_t stamp;
  int32_t pin;
  int32_t status;
};

// In clock order from 0. Statuses below streaming make the gate read its inputs' samples there.
const PinChange kSchedule[] = {
    {100, 0, PS_STATIC},
    {0x7FFFFFFEu, 1, PS_STATIC},
    {0x7FFFFFFFu, 0, PS_CHANGED_ONCE},
    {0x80000000u, 1, PS_STREAMING},
    {0x80000001u, 0, PS_STATIC},
    {0xFFFFFFFEu, 0, PS_STATIC},
    {0xFFFFFFFFu, 1, PS_STATIC},
    {0x00000000u, 0, PS_CHANGED_ONCE},
    {0x00000001u, 1, PS_STREAMING},
    {0x00000002u, 2, PS_STATIC},
    {0x00000003u, 0, PS_STREAMING},
};
constexpr std::size_t kChanges = sizeof kSchedule / sizeof kSchedule[0];

// A pin change is sent once the clock is within this distance of it, so that several are
// queued across the wrap while the clock still lies before it.
constexpr uint32_t kSendAhead = 1u << 30;

int Fail(uint64_t done, const std::string& what) {
  std::fprintf(stderr, "clock wrap soak, after %llu samples: %s\n",
               static_cast<unsigned long long>(done), what.c_str());
  return 1;
}

}  // namespace

int main() {
  const auto started = std::chrono::steady_clock::now();
  // Input1, Input2 and the Output, one after the other in one arena.
  const std::size_t words = 3 * static_cast<std::size_t>(kFrames);
  ModuleModel model(ModuleKind::kTovrin, true, words);
  std::vector<float> memory(words, 0.0f);
  for (std::size_t i = 0; i < 2 * static_cast<std::size_t>(kFrames); ++i) {
    // Input1 is zero at every third sample; Input2 is a negative zero at every fifth.
    const std::size_t at = i % kFrames;
    const bool input1 = i < static_cast<std::size_t>(kFrames);
    const float sample = input1 ? (at % 3 == 0 ? 0.0f : 1.0f + static_cast<float>(at))
                                : (at % 5 == 0 ? -0.0f : 0.5f + static_cast<float>(at));
    memory[i] = sample;
    std::memcpy(&model.Arena()[i], &sample, sizeof sample);
  }

  se_host::TestHost host;
  host.pin_count = 3;
  host.sample_clock = 0;
  std::string error;
  if (!host.Create(&se_sdk::CreateModule<TovrinModule>, true, &error)) return Fail(0, error);
  host.Open();
  model.Open(0, 3);
  for (int32_t pin = 0; pin < 3; ++pin) {
    host.BindBuffer(pin, &memory[static_cast<std::size_t>(pin) * kFrames]);
    model.SetBuffer(pin, static_cast<int64_t>(pin) * kFrames);
  }
  host.ClearCalls();
  model.ClearCalls();

  std::size_t sent = 0;
  std::vector<uint32_t> reported;
  uint64_t done = 0;
  while (done < kSamples) {
    const uint32_t clock = model.Clock();
    while (sent < kChanges && kSchedule[sent].stamp - clock < kSendAhead) {
      const PinChange& change = kSchedule[sent++];
      host.AddPinChange(change.stamp, change.pin, change.status);
      model.AddEvent({change.stamp, EV_PIN_CHANGE, change.status, 0, change.pin});
    }
    host.block_start = clock;
    host.Process(0, kFrames);
    model.Process(0, kFrames);
    done += kFrames;
    for (const se_host::HostCall& call : host.Calls()) {
      if (call.opcode == HC_PIN_STATUS) reported.push_back(static_cast<uint32_t>(call.ptr));
    }
    std::string difference = se_fuzz::CallDifference(host.Calls(), model.Calls());
    if (difference.empty()) difference = se_fuzz::MemoryDifference(memory, model.Arena());
    if (!difference.empty()) return Fail(done, difference);
    host.ClearCalls();
    model.ClearCalls();
  }

  if (done <= (uint64_t{1} << 32) || model.Clock() != static_cast<uint32_t>(done)) {
    return Fail(done, "the model's clock did not pass the wrap by counting");
  }
  if (host.Dispatch(OP_QUEUE_EMPTY) != 1) return Fail(done, "pin changes are still queued");
  bool in_order = reported.size() == kChanges;
  for (std::size_t i = 0; in_order && i < kChanges; ++i)
    in_order = reported[i] == kSchedule[i].stamp;
  if (!in_order) {
    return Fail(done, std::to_string(reported.size()) + " of " + std::to_string(kChanges) +
                          " pin changes reported, or not at their stamps in order");
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf(
      "%llu samples in %llu blocks of %d from clock 0, %zu pin changes reported at their "
      "stamps, %.1f s\n",
      static_cast<unsigned long long>(done), static_cast<unsigned long long>(done / kFrames),
      kFrames, kChanges, seconds);
  return 0;
}
