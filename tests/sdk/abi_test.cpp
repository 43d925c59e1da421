// The binary shape a host and a compiled module rely on: record layouts on both word sizes,
// the descriptor a real entry hands out, and the virtual slot order of the module base.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "se_test_host.h"
#include "semodule_base.h"

#if !defined(__GXX_ABI_VERSION)
#error "the slot order is read through the Itanium C++ ABI's pointer-to-member representation"
#endif

namespace {

constexpr bool kWord32 = sizeof(void*) == 4;

struct LayoutRow {
  std::size_t actual;
  std::size_t on_32_bit;
  std::size_t on_64_bit;
};

// Index of the first row whose actual value differs from the expected one for this word size,
// or -1 when every row matches.
template <std::size_t N>
constexpr int FirstMismatch(const LayoutRow (&rows)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (rows[i].actual != (kWord32 ? rows[i].on_32_bit : rows[i].on_64_bit)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

#define SE_ROW_OFFSET(type, field, w32, w64) \
  { offsetof(type, field), w32, w64 }
#define SE_ROW_SIZE(type, w32, w64) \
  { sizeof(type), w32, w64 }

constexpr LayoutRow kLayout[] = {
    SE_ROW_SIZE(ModuleDescriptor, 108, 216),
    SE_ROW_OFFSET(ModuleDescriptor, magic, 0, 0),
    SE_ROW_OFFSET(ModuleDescriptor, dispatcher, 4, 8),
    SE_ROW_OFFSET(ModuleDescriptor, reserved_a, 8, 16),
    SE_ROW_OFFSET(ModuleDescriptor, object, 32, 64),
    SE_ROW_OFFSET(ModuleDescriptor, reserved_b, 36, 72),
    SE_ROW_OFFSET(ModuleDescriptor, constant_one, 40, 80),
    SE_ROW_OFFSET(ModuleDescriptor, process, 44, 88),
    SE_ROW_OFFSET(ModuleDescriptor, reserved_c, 48, 96),
    SE_ROW_SIZE(intptr_t, 4, 8),
    SE_ROW_SIZE(DispatcherEntryFunction, 4, 8),
    SE_ROW_SIZE(ProcessEntryFunction, 4, 8),

    SE_ROW_SIZE(ModuleProperties, 12, 24),
    SE_ROW_OFFSET(ModuleProperties, name, 0, 0),
    SE_ROW_OFFSET(ModuleProperties, id, 4, 8),
    SE_ROW_OFFSET(ModuleProperties, about, 8, 16),

    SE_ROW_SIZE(PinProperties, 32, 48),
    SE_ROW_OFFSET(PinProperties, variable, 0, 0),
    SE_ROW_OFFSET(PinProperties, direction, 4, 8),
    SE_ROW_OFFSET(PinProperties, datatype, 8, 12),
    SE_ROW_OFFSET(PinProperties, name, 12, 16),
    SE_ROW_OFFSET(PinProperties, default_value, 16, 24),
    SE_ROW_OFFSET(PinProperties, reserved_a, 20, 32),
    SE_ROW_OFFSET(PinProperties, flags, 24, 36),
    SE_ROW_OFFSET(PinProperties, reserved_b, 28, 40),

    SE_ROW_SIZE(HostEvent, 20, 24),
    SE_ROW_OFFSET(HostEvent, time_stamp, 0, 0),
    SE_ROW_OFFSET(HostEvent, event_type, 4, 4),
    SE_ROW_OFFSET(HostEvent, value1, 8, 8),
    SE_ROW_OFFSET(HostEvent, value2, 12, 12),
    SE_ROW_OFFSET(HostEvent, ptr, 16, 16),
};

// Completed only for -1, so a failing row shows its index in the compiler's message.
template <int Row>
struct LayoutRowMismatch;
template <>
struct LayoutRowMismatch<-1> {
  static constexpr bool ok = true;
};
static_assert(LayoutRowMismatch<FirstMismatch(kLayout)>::ok, "layout table row mismatch");

#undef SE_ROW_SIZE
#undef SE_ROW_OFFSET

constexpr std::size_t kDescriptorWords = 27;

template <class Function>
uintptr_t AddressOf(Function function) {
  static_assert(sizeof function == sizeof(uintptr_t), "function pointers are one word");
  uintptr_t word = 0;
  std::memcpy(&word, &function, sizeof word);
  return word;
}

// Each module records its SEModule_base address when it is constructed.
std::vector<SEModule_base*>& Constructed() {
  static std::vector<SEModule_base*> modules;
  return modules;
}

class Simple : public SEModule_base {
 public:
  explicit Simple(HostCallback host_callback) : SEModule_base(host_callback) {
    Constructed().push_back(this);
  }
};

// A module whose SEModule_base is not at the start of the object: the descriptor must hold
// the base's address, which is what the entries convert it back to.
class Extra {
 public:
  virtual ~Extra() = default;
  int64_t padding = 7;
};
class SecondBase : public Extra, public SEModule_base {
 public:
  explicit SecondBase(HostCallback host_callback) : SEModule_base(host_callback) {
    Constructed().push_back(this);
  }
};

struct EntryCase {
  const char* name;
  ModuleMainFunction entry;
};

const EntryCase kEntries[] = {
    {"base first", &se_sdk::CreateModule<Simple>},
    {"base second", &se_sdk::CreateModule<SecondBase>},
};

TEST(Descriptor, EveryWordOfARealDescriptor) {
  for (const EntryCase& c : kEntries) {
    SCOPED_TRACE(c.name);
    Constructed().clear();
    se_host::TestHost host;
    ASSERT_TRUE(host.Create(c.entry));
    ASSERT_EQ(Constructed().size(), 1u);
    SEModule_base* module = Constructed().front();

    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(host.Descriptor());
    EXPECT_EQ(0, std::memcmp(bytes, "{PES", 4));

    std::vector<uintptr_t> expected(kDescriptorWords, 0);
    expected[0] = SE_MODULE_MAGIC;
    expected[1] = AddressOf(&DispatcherEntry);
    expected[8] = reinterpret_cast<uintptr_t>(module);
    expected[10] = 1;
    expected[11] = AddressOf(&ProcessEntry);
    for (std::size_t i = 0; i < kDescriptorWords; ++i) {
      uintptr_t word = 0;
      std::memcpy(&word, bytes + i * sizeof(void*), sizeof word);
      EXPECT_EQ(word, expected[i]) << "word " << i;
    }
    EXPECT_EQ(module->Descriptor(), host.Descriptor());
    // The entries reach this very module through the descriptor.
    EXPECT_EQ(host.Dispatch(OP_SET_BLOCK_SIZE, 0, 333), 0);
    EXPECT_EQ(module->BlockSize(), 333);
  }
}

TEST(Descriptor, EachEntryCallMakesItsOwnModule) {
  Constructed().clear();
  se_host::TestHost first;
  se_host::TestHost second;
  ASSERT_TRUE(first.Create(&se_sdk::CreateModule<Simple>));
  ASSERT_TRUE(second.Create(&se_sdk::CreateModule<Simple>));
  ASSERT_EQ(Constructed().size(), 2u);
  EXPECT_NE(first.Descriptor(), second.Descriptor());
  EXPECT_EQ(first.Descriptor()->object, Constructed()[0]);
  EXPECT_EQ(second.Descriptor()->object, Constructed()[1]);

  first.Dispatch(OP_SET_BLOCK_SIZE, 0, 64);
  second.Dispatch(OP_SET_SAMPLE_RATE, 0, 0, 0, 96000.0f);
  EXPECT_EQ(Constructed()[0]->BlockSize(), 64);
  EXPECT_EQ(Constructed()[0]->SampleRate(), 44100.0f);
  EXPECT_EQ(Constructed()[1]->BlockSize(), 1024);
  EXPECT_EQ(Constructed()[1]->SampleRate(), 96000.0f);
}

// A pointer to a member function, as the Itanium C++ ABI lays it out: for a virtual function
// `ptr` is 1 plus the byte offset of its entry in the virtual table.
struct MemberPointerWords {
  uintptr_t ptr;
  ptrdiff_t adj;
};

struct VtableEntry {
  bool is_virtual;
  std::size_t index;
};

template <class MemberFunction>
VtableEntry EntryOf(MemberFunction function) {
  static_assert(sizeof function == sizeof(MemberPointerWords), "two words per member pointer");
  MemberPointerWords words{};
  std::memcpy(&words, &function, sizeof words);
  const bool is_virtual =
      words.adj == 0 && words.ptr % sizeof(void*) == 1 && words.ptr / sizeof(void*) < 1000;
  return {is_virtual, is_virtual ? (words.ptr - 1) / sizeof(void*) : 0};
}

// The destructor takes two table entries (complete and deleting), so every slot after it
// lies one entry further on.
std::size_t EntryOfSlot(std::size_t slot) { return slot < 2 ? slot : slot + 1; }

TEST(VirtualSlots, OperationsSitInTheirSlots) {
  struct Row {
    const char* operation;
    VtableEntry entry;
    std::size_t slot;
  };
  const Row rows[] = {
      {"OnPinStatusChange", EntryOf(&SEModule_base::OnPinStatusChange), 0},
      {"Process", EntryOf(&SEModule_base::Process), 2},
      {"Dispatcher", EntryOf(&SEModule_base::Dispatcher), 3},
      {"Open", EntryOf(&SEModule_base::Open), 4},
      {"Close", EntryOf(&SEModule_base::Close), 5},
      {"SpareHook", EntryOf(&SEModule_base::SpareHook), 6},
      {"SetSampleRate", EntryOf(&SEModule_base::SetSampleRate), 7},
      {"SetBlockSize", EntryOf(&SEModule_base::SetBlockSize), 8},
      {"SampleRate", EntryOf(&SEModule_base::SampleRate), 9},
      {"BlockSize", EntryOf(&SEModule_base::BlockSize), 10},
      {"HandleEvent", EntryOf(&SEModule_base::HandleEvent), 11},
      {"GetModuleProperties", EntryOf(&SEModule_base::GetModuleProperties), 12},
      {"GetPinProperties", EntryOf(&SEModule_base::GetPinProperties), 13},
      {"GetInfoA", EntryOf(&SEModule_base::GetInfoA), 14},
      {"GetInfoB", EntryOf(&SEModule_base::GetInfoB), 15},
      {"Resume", EntryOf(&SEModule_base::Resume), 16},
      {"OnMessageEvent", EntryOf(&SEModule_base::OnMessageEvent), 17},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.operation);
    ASSERT_TRUE(row.entry.is_virtual) << "not the expected virtual member pointer layout";
    EXPECT_EQ(row.entry.index, EntryOfSlot(row.slot));
  }
}

class Concrete : public SEModule_base {
 public:
  explicit Concrete(HostCallback host_callback) : SEModule_base(host_callback) {
    SetProcessFunction(&Concrete::ProcessBlock);
  }
  // Overrides take the base's slots; they add none.
  void Open() override { SEModule_base::Open(); }
  virtual void ProcessBlock(int32_t, int32_t) {}
};

TEST(VirtualSlots, ModuleBlockRoutineFollowsTheLastBaseSlot) {
  const VtableEntry block = EntryOf(&Concrete::ProcessBlock);
  const VtableEntry open = EntryOf(&Concrete::Open);
  ASSERT_TRUE(block.is_virtual);
  ASSERT_TRUE(open.is_virtual);
  EXPECT_EQ(block.index, EntryOfSlot(17) + 1);
  EXPECT_EQ(open.index, EntryOfSlot(4));
}

}  // namespace
