// The diagnostic checks: a failed check says what the module or the host did, with the clocks,
// then reports its fixed expression text with the source file and line through the standard
// assertion facility, and aborts. Empty where checks are off.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "se_test_host.h"
#include "semodule_base.h"

#if SE_SDK_DIAGNOSTICS

namespace {

using se_host::TestHost;

// Describes one word pin; its misuses are those a module or a host can commit.
class Probe : public SEModule_base {
 public:
  explicit Probe(HostCallback host) : SEModule_base(host) {}

  bool GetPinProperties(int32_t index, PinProperties* props) override {
    if (index != 0) return false;
    props->variable = &word;
    props->datatype = DT_WORD32;
    props->name = "word";
    return true;
  }

  void HandleEventOffClock() {
    ModuleEvent e{SampleClock() + 1, EV_MESSAGE, 0, 0, 0, nullptr};
    HandleEvent(&e);
  }

  int32_t word = 0;
};

Probe& ModuleOf(TestHost& host) {
  return *static_cast<Probe*>(SEModule_base::FromDescriptor(host.Descriptor()));
}

void OpenAt(TestHost& host, uint32_t clock) {
  host.sample_clock = clock;
  host.Open();
}

std::string EscapeRegex(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (std::string(".[]{}()\\*+?|^$").find(c) != std::string::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// The description, then the assertion facility's report:
// "se_sdk: <what>" and "<path>/<file>:<line>: <function>: Assertion `<text>' failed."
std::string ReportOf(const char* what, const char* file, const char* text) {
  return "se_sdk: " + EscapeRegex(what) + ".*" + EscapeRegex(file) + ":[0-9]+: .*Assertion `" +
         EscapeRegex(text) + "' failed";
}

struct Misuse {
  const char* name;
  const char* what;  // the start of the description
  const char* file;
  const char* text;
  void (*commit)(TestHost& host);
};

void PrintTo(const Misuse& misuse, std::ostream* os) { *os << misuse.name; }

const Misuse kMisuses[] = {
    {"PinChangeFallsDueBeforeOpen", "pin 0 asked for at clock 4, before OP_OPEN",
     "semodule_base.cpp", "m_pins != 0",
     [](TestHost& host) {
       host.AddPinChange(4, 0, PS_STREAMING, 1);
       host.Process(0, 16);
     }},
    {"ModuleAsksForAPinBeforeOpen", "pin 0 asked for at clock 0, before OP_OPEN",
     "semodule_base.cpp", "m_pins != 0", [](TestHost& host) { ModuleOf(host).GetPin(0); }},
    {"BlockOfNoFrames", "a block of 0 samples at clock 100", "semodule_base.cpp",
     "sampleFrames > 0",
     [](TestHost& host) {
       OpenAt(host, 100);
       host.Process(0, 0);
     }},
    {"BlockOfNegativeFrames", "a block of -1 samples at clock 100", "semodule_base.cpp",
     "sampleFrames > 0",
     [](TestHost& host) {
       OpenAt(host, 100);
       host.Process(0, -1);
     }},
    // A second OP_OPEN moves the clock past a queued stamp.
    {"StaleStampReached", "an event stamped 120 falls due with the clock already at 200",
     "semodule_base.cpp", "next_event->time_stamp >= current_sample_clock",
     [](TestHost& host) {
       OpenAt(host, 100);
       host.AddEvent(120, EV_MESSAGE, 0, 0, 0);
       OpenAt(host, 200);
       host.Process(0, 64);
     }},
    {"ModuleHandlesAnEventOffItsClock",
     "HandleEvent for an event stamped 101 while SampleClock() is 100", "semodule_base.cpp",
     "e->time_stamp == SampleClock()",
     [](TestHost& host) {
       OpenAt(host, 100);
       ModuleOf(host).HandleEventOffClock();
     }},
    {"EventStampedBeforeTheClock", "an event from the host for clock 99 while SampleClock() is 100",
     "semodule_base.cpp", "p_event->time_stamp >= SampleClock()",
     [](TestHost& host) {
       OpenAt(host, 100);
       host.AddEvent(99, EV_MESSAGE, 0, 0, 0);
     }},
    {"DelayedCallBeforeTheClock", "AddDelayedCall for clock 99 while SampleClock() is 100",
     "semodule_base.cpp", "p_event->time_stamp >= SampleClock()",
     [](TestHost& host) {
       OpenAt(host, 100);
       ModuleOf(host).AddDelayedCall(99, &SEModule_base::Close);
     }},
    {"ValueSentBeforeTheClock", "TransmitValue(99, 1) on pin 0 while SampleClock() is 100",
     "sepin.cpp", "sampleclock >= m_module->SampleClock()",
     [](TestHost& host) {
       OpenAt(host, 100);
       ModuleOf(host).GetPin(0)->TransmitValue(99, 1);
     }},
    // Wrap-safe: just below the clock across the wrap is still behind it.
    {"ValueSentBeforeTheClockAcrossWrap",
     "TransmitValue(4294967295, 1) on pin 0 while SampleClock() is 2", "sepin.cpp",
     "sampleclock >= m_module->SampleClock()",
     [](TestHost& host) {
       OpenAt(host, 2);
       ModuleOf(host).GetPin(0)->TransmitValue(0xFFFFFFFFu, 1);
     }},
};

class FailedCheck : public testing::TestWithParam<Misuse> {};

TEST_P(FailedCheck, ReportsItsTextAndFile) {
  const Misuse& misuse = GetParam();
  EXPECT_DEATH(
      {
        TestHost host;
        host.pin_count = 1;
        if (host.Create(&se_sdk::CreateModule<Probe>)) misuse.commit(host);
      },
      ReportOf(misuse.what, misuse.file, misuse.text));
}

INSTANTIATE_TEST_SUITE_P(Diagnostics, FailedCheck, testing::ValuesIn(kMisuses),
                         [](const testing::TestParamInfo<Misuse>& info) {
                           return std::string(info.param.name);
                         });

// The limit is inclusive, and a clock just past the wrap lies after one just before it.
TEST(PassedCheck, ValueSentAtOrAfterTheClockReachesTheHost) {
  const struct {
    uint32_t clock;
    uint32_t sampleclock;
  } cases[] = {{100, 100}, {100, 101}, {0xFFFFFFFFu, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "clock " << c.clock << " sent at " << c.sampleclock);
    TestHost host;
    host.pin_count = 1;
    ASSERT_TRUE(host.Create(&se_sdk::CreateModule<Probe>));
    OpenAt(host, c.clock);
    ModuleOf(host).GetPin(0)->TransmitValue(c.sampleclock, 7);
    const auto sent = host.CallsOf(HC_PIN_TRANSMIT);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].index, 0);
    EXPECT_EQ(sent[0].value, 7);
    EXPECT_EQ(static_cast<uint32_t>(sent[0].ptr), c.sampleclock);
  }
}

}  // namespace

#endif  // SE_SDK_DIAGNOSTICS
