/*
 * Keeps a fixed table of guarded rooms that can be searched by address, and turns a touch of a
 * guard page into the failed result the parent reads. GuardedRun::Watched takes an entry for a
 * mapping, Place copies a block into the room and publishes its bounds to that entry, and
 * TellTouch reads those bounds back to say how far outside the block the touch fell. A block must
 * therefore be placed before the distances in the message mean anything.
 */
#include "guarded_run_watches.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "guarded_run.h"

namespace se_validate {
namespace guard_watches {
namespace {

struct Watch {
  std::atomic<bool> used{false};
  uintptr_t low_guard = 0;   // first byte of the page before the room
  uintptr_t high_guard = 0;  // first byte of the page after it
  std::size_t page = 0;
  std::atomic<uintptr_t> block_start{0};
  std::atomic<uintptr_t> block_end{0};
  std::atomic<long> buffer_offset{0};
  char pin[160] = {};
};

Watch g_watches[GuardedRun::kMostAtOnce];

// Builds the digits backwards from the end of a stack buffer, so printing a number allocates
// nothing: 305 is stored as 5, 0, 3 and handed over as "305". The loop tests after the first
// digit, so 0 still prints as "0".
void PutNumber(unsigned long number, void (*put)(const char*)) {
  char digits[24];
  char* at = digits + sizeof digits;
  *--at = '\0';
  do {
    *--at = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  put(at);
}

}  // namespace

int Take(uintptr_t low_guard, uintptr_t high_guard, std::size_t page, const std::string& pin) {
  for (int slot = 0; slot < GuardedRun::kMostAtOnce; ++slot) {
    Watch& watch = g_watches[slot];
    if (watch.used.load()) continue;
    watch.low_guard = low_guard;
    watch.high_guard = high_guard;
    watch.page = page;
    // A name longer than 159 bytes is cut, which leaves room for the closing zero.
    const std::size_t kept = std::min(pin.size(), sizeof watch.pin - 1);
    std::memcpy(watch.pin, pin.data(), kept);
    watch.pin[kept] = '\0';
    // Set last, so that whoever sees the entry as used finds the guards, the page size and the
    // name filled in.
    watch.used.store(true);
    return slot;
  }
  return -1;
}

void Release(int watch) {
  if (watch >= 0 && watch < GuardedRun::kMostAtOnce) g_watches[watch].used.store(false);
}

// The index is not checked here, unlike in Release: it must be one that Take answered.
void SetBlock(int watch, const float* start, const float* end, long buffer_offset) {
  Watch& entry = g_watches[watch];
  entry.block_start.store(reinterpret_cast<uintptr_t>(start));
  entry.block_end.store(reinterpret_cast<uintptr_t>(end));
  entry.buffer_offset.store(buffer_offset);
}

bool TellTouch(uintptr_t address, const char* access, void (*put)(const char*)) {
  for (const Watch& watch : g_watches) {
    if (!watch.used.load()) continue;
    const bool before = address >= watch.low_guard && address < watch.low_guard + watch.page;
    const bool after = address >= watch.high_guard && address < watch.high_guard + watch.page;
    if (!before && !after) continue;
    const uintptr_t start = watch.block_start.load(), end = watch.block_end.load();
    // Rounded up before the block, counted from one after it. With 4-byte samples, 4 bytes below
    // the start gives (4 + 3) / 4 = 1, and 8 bytes past the end gives 8 / 4 + 1 = 3.
    const unsigned long samples = before ? (start - address + sizeof(float) - 1) / sizeof(float)
                                         : (address - end) / sizeof(float) + 1;
    put("\n@@result failed\n");
    put("the block routine ");
    put(access);
    put(" ");
    PutNumber(samples, put);
    put(samples == 1 ? " sample " : " samples ");
    put(before ? "before the block of " : "past the end of the block of ");
    put(watch.pin);
    put(" (buffer_offset ");
    PutNumber(static_cast<unsigned long>(watch.buffer_offset.load()), put);
    put(", ");
    PutNumber(static_cast<unsigned long>((end - start) / sizeof(float)), put);
    put(" samples); a block routine reads and writes only positions buffer_offset to "
        "buffer_offset + sampleFrames - 1 of each buffer, and keeps what it needs of earlier "
        "blocks in memory of its own\n");
    return true;
  }
  return false;
}

}  // namespace guard_watches

std::unique_ptr<GuardedRun> GuardedRun::Watched(void* mapping, std::size_t page, std::size_t room,
                                                const std::string& pin_name, std::string* error) {
  char* bytes = static_cast<char*>(mapping);
  const int watch =
      guard_watches::Take(reinterpret_cast<uintptr_t>(bytes),
                          reinterpret_cast<uintptr_t>(bytes + page + room), page, pin_name);
  if (watch < 0) {
    // Appended piece by piece: GCC 12's 32-bit build takes "text" + std::string&& for an
    // overlapping copy (-Wrestrict).
    if (error)
      (*error = "more than ").append(std::to_string(kMostAtOnce)).append(" buffers to guard");
    return nullptr;
  }
  std::unique_ptr<GuardedRun> run(new GuardedRun);
  run->m_mapping = mapping;
  run->m_mapped_bytes = room + 2 * page;
  run->m_room = reinterpret_cast<float*>(bytes + page);
  run->m_capacity = room / sizeof(float);
  run->m_watch = watch;
  return run;
}

float* GuardedRun::Place(const float* samples, std::size_t count, bool against_end, float fill,
                         long buffer_offset) {
  count = std::min(count, m_capacity);
  std::fill(m_room, m_room + m_capacity, fill);
  // Against the end, the last sample touches the upper guard page: with room for 1024 samples, a
  // block of 100 starts at 924. Against the start, the first sample touches the lower one.
  m_placed = against_end ? m_room + (m_capacity - count) : m_room;
  std::copy(samples, samples + count, m_placed);
  guard_watches::SetBlock(m_watch, m_placed, m_placed + count, buffer_offset);
  return m_placed;
}

}  // namespace se_validate
