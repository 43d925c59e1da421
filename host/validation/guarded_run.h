// Room for one block's samples with an inaccessible page on either side, so that a module's
// read (not only its write) outside the block is seen. A touch of those pages ends the process
// with a failed result naming the pin and how far outside the block it was, printed for the
// parent in the check runner's form.
//
// The interface says nothing about the operating system; each platform has its own
// implementation file.
#ifndef SE_HOST_VALIDATION_GUARDED_RUN_H
#define SE_HOST_VALIDATION_GUARDED_RUN_H

#include <cstddef>
#include <memory>
#include <string>

namespace se_validate {

class GuardedRun {
 public:
  // Runs watched at once; a process needs no more than this many at a time.
  static constexpr int kMostAtOnce = 256;

  // Room for `samples` samples, watched under `pin_name`. Answers null, with the reason in
  // `error`, when this platform cannot guard memory or the room cannot be mapped.
  static std::unique_ptr<GuardedRun> Map(std::size_t samples, const std::string& pin_name,
                                         std::string* error);
  ~GuardedRun();
  GuardedRun(const GuardedRun&) = delete;
  GuardedRun& operator=(const GuardedRun&) = delete;

  // Copies `count` samples in, against the start of the room or its end, fills the rest with
  // `fill`, and answers where the copy starts. `buffer_offset` is what the block is given,
  // for the message.
  float* Place(const float* samples, std::size_t count, bool against_end, float fill,
               long buffer_offset);
  // The `count` samples placed last.
  const float* Placed() const { return m_placed; }

 private:
  GuardedRun() = default;
  // The run over `mapping`: a room of `room` bytes between two inaccessible pages of `page`
  // bytes, watched under `pin_name`. Answers null, with the reason, when every watch is taken;
  // the caller then unmaps.
  static std::unique_ptr<GuardedRun> Watched(void* mapping, std::size_t page, std::size_t room,
                                             const std::string& pin_name, std::string* error);
  void* m_mapping = nullptr;
  std::size_t m_mapped_bytes = 0;
  float* m_room = nullptr;
  std::size_t m_capacity = 0;
  float* m_placed = nullptr;
  int m_watch = -1;  // this run's entry among those the fault handler knows
};

}  // namespace se_validate

#endif  // SE_HOST_VALIDATION_GUARDED_RUN_H
