// Two pieces of work timed in alternating batches inside one benchmark. On a shared machine the
// clock speed and the neighbours' load drift over seconds, so two benchmarks run apart may meet
// different machines; batches a few microseconds apart meet the same one, and the median of
// their ratios is steady where either time alone is not.
#ifndef BENCH_PAIRED_TIMING_H
#define BENCH_PAIRED_TIMING_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace se_bench {

// Runs `calls` calls of `first`, then of `second` (the order swapping every iteration, so that
// neither always follows the other), and reports as counters the median ratio of the first's
// batch time to the second's ("ratio") and the mean time per call of each ("first_ns",
// "second_ns").
template <class First, class Second>
void RunPaired(benchmark::State& state, int32_t calls, First&& first, Second&& second) {
  using Clock = std::chrono::steady_clock;
  auto batch_ns = [calls](auto& work) {
    const Clock::time_point start = Clock::now();
    for (int32_t c = 0; c < calls; ++c) {
      work();
      benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  };
  std::vector<double> ratios;
  ratios.reserve(1 << 16);
  double first_total = 0.0, second_total = 0.0;
  bool first_leads = true;
  for (auto _ : state) {
    double first_ns = 0.0, second_ns = 0.0;
    if (first_leads) {
      first_ns = batch_ns(first);
      second_ns = batch_ns(second);
    } else {
      second_ns = batch_ns(second);
      first_ns = batch_ns(first);
    }
    first_leads = !first_leads;
    ratios.push_back(first_ns / second_ns);
    first_total += first_ns;
    second_total += second_ns;
  }
  if (ratios.empty()) return;
  const auto middle = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2);
  std::nth_element(ratios.begin(), middle, ratios.end());
  const double per_call = 1.0 / (static_cast<double>(ratios.size()) * calls);
  state.counters["ratio"] = *middle;
  state.counters["first_ns"] = first_total * per_call;
  state.counters["second_ns"] = second_total * per_call;
}

// Calls per batch for work on n samples: about 64 Ki samples, at least one call, so that a
// batch lasts microseconds and the clock's own cost stays a small part of it.
inline int32_t CallsPerBatch(int32_t n) { return std::max<int32_t>(1, (1 << 16) / n); }

}  // namespace se_bench

#endif  // BENCH_PAIRED_TIMING_H
