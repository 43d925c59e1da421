// A progress bar on stderr for long work: shown only on a terminal, only once the work has
// taken more than a moment, redrawn a few times a second and erased when done.
#ifndef SE_HOST_SEHOST_PROGRESS_BAR_H
#define SE_HOST_SEHOST_PROGRESS_BAR_H

#include <chrono>
#include <cstdint>
#include <string>

namespace sehost {

class ProgressBar {
 public:
  explicit ProgressBar(std::string label);
  ~ProgressBar();  // erases the bar if it was shown
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(uint64_t done, uint64_t total);

 private:
  using Clock = std::chrono::steady_clock;
  std::string m_label;
  bool m_enabled;
  bool m_shown = false;
  Clock::time_point m_start;
  Clock::time_point m_last_draw;
};

}  // namespace sehost

#endif  // SE_HOST_SEHOST_PROGRESS_BAR_H
