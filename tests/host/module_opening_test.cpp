// Opening a module as a host does and feeding it pin changes block by block: the sequence that
// render and validate share.
#include "module_opening.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pin_report.h"
#include "plugin_library.h"
#include "se_test_host.h"

namespace {

using se_host::TimedEvent;
using se_host::PinReport;

// Runs one schedule with four block sizes and expects the same five status reports each time, so a
// change's clock must not depend on where blocks begin. The library is loaded once, outside the
// loop, and outlives each round's host and module.
TEST(ModuleOpening, ChangesReachTheModuleAtTheirClocksWhateverTheBlocks) {
  std::string error;
  std::unique_ptr<se_host::PluginLibrary> library =
      se_host::PluginLibrary::Load(SE_TOVRIN_PATH, &error);
  ASSERT_TRUE(library) << error;
  // Stale (1000, before the first block), on a block's first and last sample, two in one
  // block, and one past the last block that must stay unsent.
  const std::vector<TimedEvent> changes = {{1000, 0, PS_STREAMING, 0}, {5000, 0, PS_STATIC, 0},
                                          {5063, 1, PS_STREAMING, 0}, {5070, 0, PS_STREAMING, 0},
                                          {5100, 1, PS_STATIC, 0},    {6000, 0, PS_STATIC, 0}};
  const uint32_t first_clock = 5000;
  for (uint32_t block : {1u, 7u, 64u, 200u}) {
    SCOPED_TRACE("blocks of " + std::to_string(block));
    se_host::TestHost host;
    ASSERT_TRUE(library->CreateModule(host, &error)) << error;
    host.pin_count = 3;
    host.AllocateBuffers(block);
    se_host::OpeningSettings settings;
    settings.clock = settings.block_start = first_clock;
    settings.pin_count = 3;
    settings.block_size = static_cast<int32_t>(block);
    std::vector<se_host::AudioBuffer> audio;
    for (int32_t pin = 0; pin < 3; ++pin) audio.push_back({pin, host.Buffer(pin).data(), true});
    se_host::OpenAsHost(host, settings, audio);
    // Whatever the module reported while it was opened is dropped, so that only the blocks below
    // are counted.
    host.ClearCalls();

    std::vector<PinReport> reports;
    std::size_t next = 0;
    for (uint32_t clock = first_clock; clock < first_clock + 200; clock += block) {
      // `next` carries the place in `changes` from block to block, so each change is queued once,
      // and before the Process call that has to find it. With blocks of 64, 5063 goes with the
      // block at 5000, and 5070 and 5100 with the one at 5064.
      se_host::QueueDueEvents(host, changes, &next, clock, block);
      host.sample_clock = host.block_start = clock;
      host.Process(0, static_cast<int32_t>(block));
      for (const PinReport& report : se_host::ReportsAmong(host.Calls(), clock)) {
        reports.push_back(report);
      }
      host.ClearCalls();
    }
    // Blocks of 64 run furthest, to 5256, so the change at 6000 falls due in none of the rounds.
    EXPECT_EQ(next, changes.size() - 1);
    std::vector<uint32_t> clocks;
    for (const PinReport& report : reports) {
      EXPECT_EQ(report.opcode, HC_PIN_STATUS);
      EXPECT_EQ(report.index, 2);
      clocks.push_back(report.clock);
    }
    // 5000 stands twice: the stale change from 1000 is answered at the first block's start, beside
    // the one due there.
    EXPECT_EQ(clocks, (std::vector<uint32_t>{5000, 5000, 5063, 5070, 5100}));
  }
}

TEST(PinReport, AValueReportComparesWithoutTheBlockItCameIn) {
  const std::vector<se_host::HostCall> calls = {{HC_PIN_VALUE, 1, 7, 0, 0.0f},
                                                {HC_PIN_STATUS, 2, PS_STATIC, 300, 0.0f},
                                                {HC_PIN_TRANSMIT, 2, 5, 301, 0.0f},
                                                {HC_GET_SAMPLE_CLOCK, 0, 0, 0, 0.0f}};
  const std::vector<PinReport> early = se_host::ReportsAmong(calls, 256);
  const std::vector<PinReport> late = se_host::ReportsAmong(calls, 299);
  ASSERT_EQ(early.size(), 3u);
  // The value call carries no clock, so its report takes the block's, 256 or 299, and equality
  // must pass over it. The request for the sample clock is no report and is left out.
  EXPECT_EQ(early, late);
  EXPECT_FALSE(early[0].clock_given);
  EXPECT_EQ(early[0].clock, 256u);
  EXPECT_EQ(se_host::Describe(early[0]), "value 7 on pin 1");
  EXPECT_EQ(se_host::Describe(early[1]), "status 0 on pin 2 at clock 300");
  PinReport moved = early[1];
  // A status has a clock of its own, so here a difference of one sample must count.
  moved.clock = 301;
  EXPECT_NE(moved, early[1]);
}

}  // namespace
