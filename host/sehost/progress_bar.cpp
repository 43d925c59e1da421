/*
 * Redraws one stderr line with carriage returns, skipping calls that come too early or too soon
 * after the last draw.
 */
#include "progress_bar.h"

#include <cstdio>

#include "terminal.h"

namespace sehost {
namespace {

constexpr auto kQuietFor = std::chrono::milliseconds(400);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kWidth = 40;

}  // namespace

ProgressBar::ProgressBar(std::string label)
    : m_label(std::move(label)), m_enabled(StderrIsTerminal()), m_start(Clock::now()) {}

ProgressBar::~ProgressBar() {
  if (m_shown) {
    // The drawn line is the label plus 48 characters; blanking 52 beyond the label covers it.
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(m_label.size()) + kWidth + 12, "");
    std::fflush(stderr);
  }
}

void ProgressBar::Update(uint64_t done, uint64_t total) {
  if (!m_enabled || total == 0) return;
  const Clock::time_point now = Clock::now();
  // m_last_draw means nothing until the first draw, hence the m_shown test.
  if (now - m_start < kQuietFor || (m_shown && now - m_last_draw < kRedrawEvery)) return;
  m_shown = true;
  m_last_draw = now;
  // Rounds down: 50 of 200 fills 10 of 40 cells.
  const int filled = static_cast<int>(done * kWidth / total);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kWidth, '.');
  std::fprintf(stderr, "\r%s [%s] %3d%%", m_label.c_str(), bar.c_str(),
               static_cast<int>(done * 100 / total));
  std::fflush(stderr);
}

}  // namespace sehost
