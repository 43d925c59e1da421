// Queueing n events on an opened module, in time order, in reverse and at random: each queued
// event costs its node's creation, its AddEvent and its release when the module goes. The same
// with no events ("events/none") is the module's own creation, opening and release.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "semodule_base.h"

namespace se_bench {
namespace {

enum class Order { kInOrder, kReverse, kRandom };

void RunAppends(benchmark::State& state, Order order, int32_t n) {
  std::vector<uint32_t> stamps(static_cast<std::size_t>(n));
  std::iota(stamps.begin(), stamps.end(), 0u);
  if (order == Order::kReverse) std::reverse(stamps.begin(), stamps.end());
  if (order == Order::kRandom) std::shuffle(stamps.begin(), stamps.end(), std::mt19937(7));
  for (auto _ : state) {
    SEModule_base module(nullptr);
    module.Open();  // without a host: clock 0, no pins
    for (uint32_t stamp : stamps) {
      module.AddEvent(new ModuleEvent{stamp, EV_MESSAGE, 0, 0, 0, nullptr});
    }
    benchmark::DoNotOptimize(module.NextEvent());
  }
  // No rate for no events: the JSON report would hold a NaN.
  if (n > 0) state.SetItemsProcessed(state.iterations() * n);
}

// Names read events/<order>/<n>.
int Register() {
  benchmark::RegisterBenchmark("events/none", RunAppends, Order::kInOrder, 0);
  const std::pair<const char*, Order> orders[] = {
      {"in-order", Order::kInOrder}, {"reverse", Order::kReverse}, {"random", Order::kRandom}};
  for (const auto& [name, order] : orders) {
    for (int32_t n : {10, 100, 1000, 10000}) {
      benchmark::RegisterBenchmark(
          ("events/" + std::string(name) + "/" + std::to_string(n)).c_str(), RunAppends, order, n);
    }
  }
  return 0;
}

const int kRegistered = Register();

}  // namespace
}  // namespace se_bench
