// Requests through DispatcherEntry and blocks through ProcessEntry, as a host sends them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "recording_module.h"
#include "se_test_host.h"
#include "semodule_base.h"

namespace {

using se_test::PinDescription;
using se_test::RecordingModule;
using Ops = std::vector<std::string>;

// Differs from the 0 a fresh module starts at, so a clock of 777 after a request shows that the
// module asked the host for it.
constexpr uint32_t kHostClock = 777;

// The module describes one audio pin; the host has none.
struct Rig : se_test::RecordingRig {
  // With no host pins, PinCount() stays 0 even after OP_OPEN, which lets one check serve every row
  // that reaches it.
  Rig() : RecordingRig({PinDescription{}}, 0, kHostClock) {}
};

// The table is built before any record exists, so a row names the kind of pointer and Records::For
// turns it into an address for each case.
enum class Ptr { kNull, kRecord, kToken };

// The fields up to opt are what is sent, module_answers sets up the module, and the rest is what
// must be seen afterwards. The trailing defaults are the state of a fresh module, so a row spells
// them out only up to the last one it changes. Rows are filled by position: a new field belongs at
// the end, with a default.
struct RequestCase {
  const char* name;
  int32_t opcode;
  int32_t index;
  int32_t value;
  Ptr ptr;
  float opt;
  // Copied to the module's answer_requests, so the yes and no rows show that the module's own
  // answer decides between 1 and 0.
  bool module_answers;
  intptr_t answer;
  Ops operations;
  std::vector<int32_t> host_calls;
  uint32_t clock_after = 0;
  float rate_after = 44100.0f;
  int32_t block_after = 1024;
  bool queue_empty_after = true;
};

// Arguments a request should ignore get values of their own, so that reading the wrong one shows.
// The block size row sends index 3, value 77 and opt 2.0 and expects 77; taking the index would
// leave 3.
const RequestCase kRequests[] = {
    {"open",
     OP_OPEN,
     0,
     0,
     Ptr::kNull,
     0.0f,
     true,
     0,
     // Asked for pin 0, then for pin -1 by the repeat check, since the host has no pins.
     {"Open", "GetPinProperties", "GetPinProperties"},
     {HC_GET_SAMPLE_CLOCK, HC_GET_PIN_COUNT},
     kHostClock},
    {"close", OP_CLOSE, 0, 0, Ptr::kNull, 0.0f, true, 1, {"Close", "~RecordingModule"}, {}},
    {"sample rate",
     OP_SET_SAMPLE_RATE,
     3,
     4,
     Ptr::kToken,
     48000.5f,
     true,
     0,
     {"SetSampleRate"},
     {},
     0,
     48000.5f},
    {"block size",
     OP_SET_BLOCK_SIZE,
     3,
     77,
     Ptr::kToken,
     2.0f,
     true,
     0,
     {"SetBlockSize"},
     {},
     0,
     44100.0f,
     77},
    {"info B yes", OP_GET_INFO_B, 0, 0, Ptr::kToken, 0.0f, true, 1, {"GetInfoB"}, {}},
    {"info B no", OP_GET_INFO_B, 0, 0, Ptr::kToken, 0.0f, false, 0, {"GetInfoB"}, {}},
    {"info A yes", OP_GET_INFO_A, 0, 0, Ptr::kToken, 0.0f, true, 1, {"GetInfoA"}, {}},
    {"info A no", OP_GET_INFO_A, 0, 0, Ptr::kToken, 0.0f, false, 0, {"GetInfoA"}, {}},
    {"described pin",
     OP_GET_PIN_PROPERTIES,
     0,
     0,
     Ptr::kRecord,
     0.0f,
     true,
     1,
     {"GetPinProperties"},
     {}},
    {"pin not described",
     OP_GET_PIN_PROPERTIES,
     1,
     0,
     Ptr::kRecord,
     0.0f,
     true,
     0,
     {"GetPinProperties"},
     {}},
    {"pin properties, null record", OP_GET_PIN_PROPERTIES, 0, 0, Ptr::kNull, 0.0f, true, 0, {}, {}},
    {"add event",
     OP_ADD_EVENT,
     0,
     0,
     Ptr::kRecord,
     0.0f,
     true,
     0,
     {},
     {},
     0,
     44100.0f,
     1024,
     false},
    {"add event, null record", OP_ADD_EVENT, 0, 0, Ptr::kNull, 0.0f, true, 0, {}, {}},
    {"resume",
     OP_RESUME,
     0,
     0,
     Ptr::kNull,
     0.0f,
     true,
     0,
     {"Resume"},
     {HC_GET_SAMPLE_CLOCK},
     kHostClock},
    {"module properties yes",
     OP_GET_MODULE_PROPERTIES,
     0,
     0,
     Ptr::kRecord,
     0.0f,
     true,
     1,
     {"GetModuleProperties"},
     {}},
    {"module properties no",
     OP_GET_MODULE_PROPERTIES,
     0,
     0,
     Ptr::kRecord,
     0.0f,
     false,
     0,
     {"GetModuleProperties"},
     {}},
    {"module properties, null record",
     OP_GET_MODULE_PROPERTIES,
     0,
     0,
     Ptr::kNull,
     0.0f,
     true,
     0,
     {},
     {}},
    {"queue empty", OP_QUEUE_EMPTY, 0, 0, Ptr::kNull, 0.0f, true, 1, {}, {}},
    {"version", OP_VERSION, 0, 0, Ptr::kNull, 0.0f, true, 1000, {}, {}},
    {"opcode 12", 12, 1, 2, Ptr::kToken, 8000.0f, true, 0, {}, {}},
    {"opcode 13", 13, 1, 2, Ptr::kToken, 8000.0f, true, 0, {}, {}},
    {"opcode 14", 14, 1, 2, Ptr::kToken, 8000.0f, true, 0, {}, {}},
    {"opcode -1", -1, 1, 2, Ptr::kToken, 8000.0f, true, 0, {}, {}},
    {"opcode INT32_MIN", INT32_MIN, 1, 2, Ptr::kToken, 8000.0f, true, 0, {}, {}},
    {"opcode INT32_MAX", INT32_MAX, 1, 2, Ptr::kToken, 8000.0f, true, 0, {}, {}},
    // The low bits of a known opcode with a high bit set are not that opcode.
    {"opcode 0x10003", 0x10000 | OP_SET_BLOCK_SIZE, 1, 2, Ptr::kToken, 8000.0f, true, 0, {}, {}},
    {"opcode 0x1000b", 0x10000 | OP_VERSION, 1, 2, Ptr::kToken, 8000.0f, true, 0, {}, {}},
};

// The record a request takes, by opcode; any other request gets an address it must not use.
struct Records {
  PinProperties pin{};
  ModuleProperties module{};
  // Nothing in the request loop runs a block, so once added this event stays queued, and the add
  // event row expects a queue that is not empty.
  HostEvent event{10, EV_MESSAGE, 1, 2, 0};
  int token = 0;

  // A null or token kind wins over the opcode; the opcode matters only for kRecord, where the
  // address must point to the type that request fills or reads.
  intptr_t For(int32_t opcode, Ptr kind) {
    if (kind == Ptr::kNull) return 0;
    if (kind == Ptr::kToken) return reinterpret_cast<intptr_t>(&token);
    switch (opcode) {
      case OP_GET_PIN_PROPERTIES:
        return reinterpret_cast<intptr_t>(&pin);
      case OP_GET_MODULE_PROPERTIES:
        return reinterpret_cast<intptr_t>(&module);
      case OP_ADD_EVENT:
        return reinterpret_cast<intptr_t>(&event);
      default:
        return reinterpret_cast<intptr_t>(&token);
    }
  }
};

// Keeps order and repeats but drops the arguments, so host_calls checks which calls were made and
// in what sequence, not what they carried.
std::vector<int32_t> Opcodes(const std::vector<se_host::HostCall>& calls) {
  std::vector<int32_t> opcodes;
  for (const se_host::HostCall& call : calls) opcodes.push_back(call.opcode);
  return opcodes;
}

// Sends each row to a module of its own, then compares the answer, the operations run, the calls
// made to the host and the state left behind.
TEST(Dispatcher, EachRequestReachesItsOperationAndAnswers) {
  for (const RequestCase& c : kRequests) {
    SCOPED_TRACE(c.name);
    // A new rig for each row keeps a changed rate, a queued event or a closed module from reaching
    // the next one.
    Rig rig;
    ASSERT_TRUE(rig.module);
    rig.module->answer_requests = c.module_answers;
    Records records;
    const intptr_t ptr = records.For(c.opcode, c.ptr);

    EXPECT_EQ(rig.host.Dispatch(c.opcode, c.index, c.value, ptr, c.opt), c.answer);
    // The whole list is compared, so a null-record row with an empty list also proves that the
    // module was never asked.
    EXPECT_EQ(rig.journal.operations, c.operations);
    EXPECT_EQ(Opcodes(rig.host.Calls()), c.host_calls);
    // Closing has destroyed the module, so rig.module must not be touched from here on; the
    // journal lives in the rig and could still be read above.
    if (c.opcode == OP_CLOSE) {
      EXPECT_EQ(rig.host.Descriptor(), nullptr);
      continue;
    }
    // The add event row passes a record but runs no module operation, so there is no pointer in
    // the journal to compare for it.
    if (c.ptr == Ptr::kRecord && !c.operations.empty()) {
      EXPECT_EQ(rig.journal.last_ptr, ptr);
    }
    EXPECT_EQ(rig.module->SampleClock(), c.clock_after);
    EXPECT_EQ(rig.module->SampleRate(), c.rate_after);
    EXPECT_EQ(rig.module->BlockSize(), c.block_after);
    EXPECT_EQ(rig.module->PinCount(), 0);
    EXPECT_EQ(rig.host.QueueEmpty(), c.queue_empty_after);
  }
}

// The request table sends these opcodes a token, whose address it does not compare; here the
// address the module received must be the very one sent.
TEST(Dispatcher, InfoRequestsPassTheHostsAddressThrough) {
  for (const int32_t opcode : {OP_GET_INFO_A, OP_GET_INFO_B}) {
    Rig rig;
    ASSERT_TRUE(rig.module);
    int target = 0;
    rig.host.Dispatch(opcode, 0, 0, reinterpret_cast<intptr_t>(&target));
    EXPECT_EQ(rig.journal.last_ptr, reinterpret_cast<intptr_t>(&target)) << "opcode " << opcode;
  }
}

// One rig serves all four argument sets, because the empty journal at the end shows that no
// version request reached a module operation.
TEST(Dispatcher, VersionWhateverTheArguments) {
  struct Args {
    int32_t index;
    int32_t value;
    intptr_t ptr;
    float opt;
  };
  const Args cases[] = {{0, 0, 0, 0.0f},
                        {-1, -1, -1, -1.0f},
                        {INT32_MAX, INT32_MIN, INTPTR_MAX, 1e30f},
                        {7, 0, 0, 0.5f}};
  Rig rig;
  ASSERT_TRUE(rig.module);
  for (const Args& a : cases) {
    EXPECT_EQ(rig.host.Dispatch(OP_VERSION, a.index, a.value, a.ptr, a.opt), 1000);
  }
  EXPECT_TRUE(rig.journal.operations.empty());
}

TEST(Dispatcher, SampleRateIsExactlyTheValueSent) {
  // Each value catches a different loss: 48000.5 would lose its half in an integer, -0.0 its sign,
  // and 1e-40 is subnormal and would turn into 0 if flushed.
  const float rates[] = {48000.5f, 0.0f, -0.0f, 1e-40f, -192000.0f, 3.4e38f};
  Rig rig;
  ASSERT_TRUE(rig.module);
  for (const float rate : rates) {
    rig.host.Dispatch(OP_SET_SAMPLE_RATE, 0, 0, 0, rate);
    const float stored = rig.module->SampleRate();
    // Compares bytes because == treats 0.0 and -0.0 as equal and would miss a lost sign.
    EXPECT_EQ(0, std::memcmp(&stored, &rate, sizeof rate)) << rate;
    EXPECT_EQ(rig.module->BlockSize(), 1024);
  }
}

// The host's clock is already 777, yet the module reads 0 and has made no calls: creation alone
// must not consult the host.
TEST(Dispatcher, FreshModuleDefaults) {
  Rig rig;
  ASSERT_TRUE(rig.module);
  EXPECT_EQ(rig.module->SampleRate(), 44100.0f);
  EXPECT_EQ(rig.module->BlockSize(), 1024);
  EXPECT_EQ(rig.module->SampleClock(), 0u);
  EXPECT_TRUE(rig.host.Calls().empty());
}

// Overrides nothing, so the answers seen are the base class's own.
class Plain : public SEModule_base {
 public:
  using SEModule_base::SEModule_base;
};

TEST(Dispatcher, BaseAnswersNoAndLeavesRecordsUntouched) {
  se_host::TestHost host;
  ASSERT_TRUE(host.Create(&se_sdk::CreateModule<Plain>));
  // Each record with a tail, as a host may pass a longer one.
  struct {
    ModuleProperties module;
    unsigned char tail[16];
  } module_record;
  struct {
    PinProperties pin;
    unsigned char tail[16];
  } pin_record;
  // A non-zero fill makes any write visible, including one that merely clears the record before
  // the module is asked.
  std::memset(&module_record, 0xA5, sizeof module_record);
  std::memset(&pin_record, 0xA5, sizeof pin_record);
  const auto module_before = module_record;
  const auto pin_before = pin_record;

  EXPECT_EQ(
      host.Dispatch(OP_GET_MODULE_PROPERTIES, 0, 0, reinterpret_cast<intptr_t>(&module_record)), 0);
  EXPECT_EQ(host.Dispatch(OP_GET_PIN_PROPERTIES, 0, 0, reinterpret_cast<intptr_t>(&pin_record)), 0);
  // The info requests get the pin record as their address, so a write through it would show in the
  // comparison below.
  EXPECT_EQ(host.Dispatch(OP_GET_INFO_A, 0, 0, reinterpret_cast<intptr_t>(&pin_record)), 0);
  EXPECT_EQ(host.Dispatch(OP_GET_INFO_B, 0, 0, reinterpret_cast<intptr_t>(&pin_record)), 0);
  EXPECT_EQ(0, std::memcmp(&module_record, &module_before, sizeof module_record));
  EXPECT_EQ(0, std::memcmp(&pin_record, &pin_before, sizeof pin_record));
  EXPECT_EQ(host.Close(), 1);
}

TEST(Dispatcher, NullCallbackModuleWorksAndEveryHostCallAnswersZero) {
  se_host::TestHost host;
  // The host holds a clock and a pin count that are not zero, so the zeros expected after opening
  // can only mean that the module never reached it.
  host.sample_clock = 5000;
  host.pin_count = 3;
  ASSERT_TRUE(host.Create(&se_sdk::CreateModule<RecordingModule>, false));
  RecordingModule* module = RecordingModule::Of(host.Descriptor());
  ASSERT_TRUE(module);
  module->pins = {PinDescription{}};

  const int32_t host_opcodes[] = {HC_PIN_STATUS,
                                  HC_PIN_QUERY,
                                  HC_PIN_VALUE,
                                  HC_GET_SAMPLE_CLOCK,
                                  HC_PIN_TRANSMIT,
                                  HC_GET_PIN_BUFFER,
                                  HC_GET_BLOCK_START,
                                  HC_GET_PIN_COUNT,
                                  99,
                                  -1};
  for (const int32_t opcode : host_opcodes) {
    EXPECT_EQ(module->CallHost(opcode, 1, 2, 3, 4.0f), 0) << "opcode " << opcode;
  }
  host.Open();
  EXPECT_EQ(module->SampleClock(), 0u);
  EXPECT_EQ(module->PinCount(), 0);
  EXPECT_EQ(host.Dispatch(OP_VERSION), 1000);
  // Without a callback, events still work from clock 0: stamp 4 falls inside the 16-frame block,
  // the message arrives at clock 4, and the clock ends at 16.
  host.AddEvent(4, EV_MESSAGE, 9, 3, 0);
  host.Process(0, 16);
  ASSERT_EQ(module->journal->messages.size(), 1u);
  EXPECT_EQ(module->journal->messages[0].clock, 4u);
  EXPECT_EQ(module->SampleClock(), 16u);
  EXPECT_EQ(host.Close(), 1);
}

TEST(EntryGuards, NullDescriptorDoesNothing) {
  // On a live module OP_VERSION answers 1000, and OP_CLOSE and an empty queue answer 1, so a 0
  // here comes from the null check and not from the request itself.
  for (const int32_t opcode : {OP_OPEN, OP_CLOSE, OP_VERSION, OP_QUEUE_EMPTY, OP_ADD_EVENT}) {
    EXPECT_EQ(DispatcherEntry(nullptr, opcode, 0, 0, 0, 0.0f), 0) << "opcode " << opcode;
  }
  ProcessEntry(nullptr, 0, 64);
}

TEST(EntryGuards, DescriptorWithoutTheMagicDoesNothing) {
  const intptr_t wrong_magics[] = {0, 0x7b504553, SE_MODULE_MAGIC + 1, SE_MODULE_MAGIC - 0x100};
  Rig rig;
  ASSERT_TRUE(rig.module);
  for (const intptr_t magic : wrong_magics) {
    SCOPED_TRACE(magic);
    // A copy of the real descriptor, object word and all, that only lacks the magic.
    ModuleDescriptor foreign = *rig.host.Descriptor();
    foreign.magic = magic;
    EXPECT_EQ(foreign.dispatcher(&foreign, OP_VERSION, 0, 0, 0, 0.0f), 0);
    EXPECT_EQ(foreign.dispatcher(&foreign, OP_SET_BLOCK_SIZE, 0, 5, 0, 0.0f), 0);
    // The copy still carries the real module's object word, so acting on this request would
    // destroy the module that the checks after the loop go on to use.
    EXPECT_EQ(foreign.dispatcher(&foreign, OP_CLOSE, 0, 0, 0, 0.0f), 0);
    foreign.process(&foreign, 0, 32);
  }
  EXPECT_TRUE(rig.journal.operations.empty());
  EXPECT_EQ(rig.module->BlockSize(), 1024);
  EXPECT_EQ(rig.host.Dispatch(OP_VERSION), 1000);
}

struct ThrowCase {
  // Serves twice: it tells the module where to throw and is the name looked up in the journal.
  const char* operation;
  int32_t opcode;  // -1: run a block through ProcessEntry instead
  intptr_t answer;
};

// GetPinProperties is listed twice because it is reached both directly and from within OP_OPEN.
// Close answers 1 even though it throws, since the module must still be destroyed.
const ThrowCase kThrows[] = {
    {"Open", OP_OPEN, 0},
    {"GetPinProperties", OP_OPEN, 0},
    {"GetPinProperties", OP_GET_PIN_PROPERTIES, 0},
    {"GetInfoA", OP_GET_INFO_A, 0},
    {"GetInfoB", OP_GET_INFO_B, 0},
    {"GetModuleProperties", OP_GET_MODULE_PROPERTIES, 0},
    {"SetSampleRate", OP_SET_SAMPLE_RATE, 0},
    {"SetBlockSize", OP_SET_BLOCK_SIZE, 0},
    {"Resume", OP_RESUME, 0},
    {"Close", OP_CLOSE, 1},
    {"Process", -1, 0},
    {"ProcessBlock", -1, 0},
    {"HandleEvent", -1, 0},
    {"OnPinStatusChange", -1, 0},
};

TEST(EntryGuards, NoExceptionCrossesTheEntries) {
  for (const ThrowCase& c : kThrows) {
    SCOPED_TRACE(std::string(c.operation) + " via opcode " + std::to_string(c.opcode));
    Rig rig;
    ASSERT_TRUE(rig.module);
    // Set before opening so that the module's described pin has a host pin to match; the pin
    // change below needs one to reach OnPinStatusChange.
    rig.host.pin_count = 1;
    if (c.opcode == -1) {
      rig.host.Open();
      // Four samples into the 16-frame block, so the block has to handle an event; without it
      // HandleEvent and OnPinStatusChange would never run.
      rig.host.AddPinChange(kHostClock + 4, 0, PS_STREAMING);
    }
    // Armed only after the setup, so that the opening and the queueing above cannot throw.
    rig.module->throw_in = c.operation;
    PinProperties pin{};
    ModuleProperties props{};
    // A null record is answered with 0 before the module is asked, so these requests need a real
    // one for the throwing operation to be reached.
    const intptr_t ptr = c.opcode == OP_GET_MODULE_PROPERTIES ? reinterpret_cast<intptr_t>(&props)
                                                              : reinterpret_cast<intptr_t>(&pin);
    intptr_t answer = 0;
    if (c.opcode == -1) {
      EXPECT_NO_THROW(rig.host.Process(0, 16));
    } else {
      EXPECT_NO_THROW(answer = rig.host.Dispatch(c.opcode, 0, 0, ptr, 1.0f));
    }
    EXPECT_EQ(answer, c.answer);
    const Ops& ops = rig.journal.operations;
    // Without this a row would pass even if its operation never ran. It relies on the module
    // noting an operation before throwing from it.
    EXPECT_NE(std::find(ops.begin(), ops.end(), c.operation), ops.end());
    if (c.opcode == OP_CLOSE) {
      EXPECT_EQ(ops.back(), "~RecordingModule");
      EXPECT_EQ(rig.host.Descriptor(), nullptr);
    } else {
      // An exception stopped at the entry must leave a module that still answers.
      EXPECT_EQ(rig.host.Dispatch(OP_VERSION), 1000);
    }
  }
}

// Creation that fails in each way a library can meet.
class NoMemory : public SEModule_base {
 public:
  using SEModule_base::SEModule_base;
  // As the only form declared here it hides the global ones, so the class can be created only with
  // a nothrow new; a null result then skips the constructor.
  static void* operator new(std::size_t, const std::nothrow_t&) noexcept { return nullptr; }
  // Never reached, since no memory is ever handed out; declared to match the allocation.
  static void operator delete(void*, const std::nothrow_t&) noexcept {}
  // Declaring the form above also hides the global operator delete, so an ordinary delete of this
  // class needs its own.
  static void operator delete(void*) noexcept {}
};

class ThrowingConstructor : public SEModule_base {
 public:
  // The base is complete when this throws, so its destructor runs and the memory is released
  // before the exception reaches the creating code.
  explicit ThrowingConstructor(HostCallback host_callback) : SEModule_base(host_callback) {
    throw std::runtime_error("construction failed");
  }
};

class BadAllocConstructor : public SEModule_base {
 public:
  explicit BadAllocConstructor(HostCallback host_callback) : SEModule_base(host_callback) {
    // A nothrow new turns only a failed allocation into null; an exception from the constructor
    // still comes through, even this one.
    throw std::bad_alloc();
  }
};

class ThrowsNonStandard : public SEModule_base {
 public:
  explicit ThrowsNonStandard(HostCallback host_callback) : SEModule_base(host_callback) {
    // An int does not derive from std::exception, so only a catch-all handler stops it.
    throw 42;
  }
};

TEST(EntryGuards, FailedCreationAnswersNull) {
  struct Case {
    const char* name;
    ModuleMainFunction entry;
  };
  const Case cases[] = {
      {"allocation fails", &se_sdk::CreateModule<NoMemory>},
      {"constructor throws", &se_sdk::CreateModule<ThrowingConstructor>},
      {"constructor runs out of memory", &se_sdk::CreateModule<BadAllocConstructor>},
      {"constructor throws a non-exception", &se_sdk::CreateModule<ThrowsNonStandard>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as a non-null marker that is never dereferenced, so the null checked below must have
    // come from the entry.
    ModuleDescriptor* descriptor = reinterpret_cast<ModuleDescriptor*>(1);
    EXPECT_NO_THROW(descriptor = c.entry(nullptr));
    EXPECT_EQ(descriptor, nullptr);
    se_host::TestHost host;
    // Repeats the creation through a host, to see that it reports failure and that the host
    // received no calls from the attempt.
    EXPECT_FALSE(host.Create(c.entry));
    EXPECT_TRUE(host.Calls().empty());
  }
}

}  // namespace
