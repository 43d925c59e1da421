// Checks of the descriptor record `main` answers: its fixed words, and OP_VERSION.
#include <climits>
#include <cstring>

#include "check.h"
#include "check_support.h"

namespace se_validate {
namespace {
// What is wrong with the descriptor's fixed words, or "".
std::string DescriptorFault(const ModuleDescriptor& descriptor) {
  // Returns the first fault found. The magic is tested before the rest, since without it the other
  // words need not mean anything.
  if (descriptor.magic != SE_MODULE_MAGIC) return "word 0 is not the magic \"{PES\"";
  if (!descriptor.dispatcher) return "word 1 (the request entry) is null";
  if (!descriptor.process) return "word 11 (the block entry) is null";
  if (descriptor.constant_one != 1) {
    return "word 10 is " + std::to_string(descriptor.constant_one) + ", not 1";
  }
  // The index is turned into the word's place in the record: the six entries are words 2 to 7.
  for (int i = 0; i < 6; ++i) {
    if (descriptor.reserved_a[i] != 0) return "word " + std::to_string(2 + i) + " is not zero";
  }
  if (descriptor.reserved_b != 0) return "word 9 is not zero";
  // Fifteen entries here, words 12 to 26.
  for (int i = 0; i < 15; ++i) {
    if (descriptor.reserved_c[i] != 0) return "word " + std::to_string(12 + i) + " is not zero";
  }
  return "";
}

}  // namespace

// Tests the descriptor at several stages in two ways: its fixed words must hold their values, and
// all its bytes must equal the copy taken right after `main`.
CheckResult DescriptorWords(const Subject& subject, const CheckContext& context) {
  std::string fault;
  ModuleDescriptor snapshot{};
  auto look = [&](se_host::TestHost& host, const char* when) {
    // Keeps the first fault, so its message names the earliest stage at which something was wrong.
    if (!fault.empty()) return;
    // A reference, not a copy, so each look reads the record as it stands at that moment.
    const ModuleDescriptor& now = *host.Descriptor();
    const std::string wrong = DescriptorFault(now);
    if (!wrong.empty()) {
      fault = std::string(when) + ", " + wrong;
    } else if (std::memcmp(&now, &snapshot, sizeof now) != 0) {
      // Reached only when the fixed words are right, so it reports changes that DescriptorFault
      // does not see.
      fault = std::string("the descriptor changed ") + when + "; a module never writes it";
    }
  };

  Step("opening a module and looking at its descriptor");
  se_host::TestHost host;
  PinBuffers buffers = BuffersFor(subject, 4096);
  std::string error;
  if (!OpenModule(subject, host, buffers, kStartClock, kStartClock, &error,
                  [&](se_host::TestHost& created) {
                    // The copy must be taken before the first look; that look then compares equal
                    // and in effect tests only the fixed words.
                    snapshot = *created.Descriptor();
                    look(created, "right after `main`");
                  })) {
    return Failed(error);
  }
  look(host, "during OP_OPEN");
  // The description itself is dropped; the call is made so that the module handles the describing
  // requests between two looks.
  se_host::DescribeModule(host);
  look(host, "while the module was described");
  Step("running blocks with pin changes");
  std::mt19937_64 random(context.seed);
  const Stream stream = ConsistentStream(subject, 4096, random);
  RunBlocks(host, stream, RandomBlocks(4096, 512, random), 0);
  look(host, "while blocks ran");
  host.Close();
  if (!fault.empty()) return Failed(fault);
  return Passed("the fixed words hold their values from `main` to OP_CLOSE");
}

// Asks for the version with differing arguments, before and after OP_OPEN, and expects the same
// answer each time.
CheckResult DescriptorVersion(const Subject& subject, const CheckContext&) {
  struct Arguments {
    int32_t index, value;
    intptr_t ptr;
    float opt;
  };
  // Zeros, ordinary values and the limits of int32_t. The pointers 0x1234 and -1 lead to no
  // record, so a module has to answer without reading through `ptr`.
  const Arguments kArguments[] = {
      {0, 0, 0, 0.0f}, {7, -1, 0x1234, 1.5f}, {INT32_MIN, INT32_MAX, -1, -0.0f}};
  se_host::TestHost host;
  PinBuffers buffers = BuffersFor(subject, 64);
  std::string error;
  std::string wrong;
  auto ask = [&](se_host::TestHost& asked, const char* when) {
    for (const Arguments& a : kArguments) {
      const intptr_t answer = asked.Dispatch(OP_VERSION, a.index, a.value, a.ptr, a.opt);
      // Later wrong answers do not replace the first, so the message names the earliest stage and
      // index.
      if (answer != SE_MODULE_VERSION && wrong.empty()) {
        wrong = "OP_VERSION " + std::string(when) + " with index " + std::to_string(a.index) +
                " answered " + std::to_string(answer) + ", not " +
                std::to_string(SE_MODULE_VERSION);
      }
    }
  };
  if (!OpenModule(subject, host, buffers, kStartClock, kStartClock, &error,
                  [&](se_host::TestHost& created) { ask(created, "before OP_OPEN"); })) {
    return Failed(error);
  }
  ask(host, "after OP_OPEN");
  host.Close();
  if (!wrong.empty()) return Failed(wrong);
  return Passed("answers " + std::to_string(SE_MODULE_VERSION) + " whatever the arguments");
}

}  // namespace se_validate
