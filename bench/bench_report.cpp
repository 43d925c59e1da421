// Reads the runs that scripts/bench.sh writes (a directory with benchmarks.json from Google
// Benchmark and instructions.json from callgrind) and prints ratios:
//   bench_report RUN        the ratios within one run, as tables
//   bench_report BASE NEW   every figure of NEW against the same figure of BASE
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Holds one run's figures, keyed by the names the benchmarks were registered under. A figure the
// run lacks is simply absent from its map, so readers look it up through Find or with find() and
// must expect it to be missing. Ordered maps make the listings come out sorted by name.
struct Run {
  std::map<std::string, double> ns;            // benchmark name -> real time in ns per iteration
  std::map<std::string, double> ratio;         // paired benchmark name -> its "ratio" counter
  std::map<std::string, double> instructions;  // figure name -> instructions per sample
  std::map<std::string, double> counters;      // "benchmark:counter" -> the counter's value
};

// Returns nullopt both for a file that cannot be opened and for one that does not parse.
// `required` only decides whether a missing file is reported; broken JSON is reported either way.
std::optional<json> ReadJson(const std::string& path, bool required) {
  std::ifstream file(path);
  if (!file) {
    if (required)
      std::fprintf(stderr, "%s: cannot be read; pass a directory bench.sh wrote\n", path.c_str());
    return std::nullopt;
  }
  try {
    return json::parse(file);
  } catch (const json::exception& e) {
    std::fprintf(stderr, "%s: not valid JSON: %s\n", path.c_str(), e.what());
    return std::nullopt;
  }
}

// Brings a reported time to ns, so 2.5 with unit "us" becomes 2500. A unit not listed here passes
// through unchanged, as if it were already ns.
double Nanoseconds(double value, const std::string& unit) {
  if (unit == "us") return value * 1e3;
  if (unit == "ms") return value * 1e6;
  if (unit == "s") return value * 1e9;
  return value;
}

// The median of repeated runs where there are repetitions, else the single run.
std::optional<Run> ReadRun(const std::string& directory) {
  const std::optional<json> benchmarks = ReadJson(directory + "/benchmarks.json", true);
  if (!benchmarks || !benchmarks->contains("benchmarks")) return std::nullopt;
  Run run;
  for (const json& b : (*benchmarks)["benchmarks"]) {
    // Entries without a run_type count as single runs.
    const bool aggregate = b.value("run_type", "") == "aggregate";
    // Mean, deviation and other aggregates share the median's run_name, so letting them through
    // would overwrite the median.
    if (aggregate && b.value("aggregate_name", "") != "median") continue;
    // Repetitions and their aggregates share run_name, while an aggregate's own name carries a
    // suffix such as "_median". Keying by run_name lets the lookups below use the registered name
    // whether or not the run was repeated.
    const std::string name = b.value("run_name", b.value("name", ""));
    // The first repetition is stored and later ones are skipped; a median is never skipped and
    // replaces what is there. The result is therefore the median wherever it stands in the list.
    if (!aggregate && run.ns.count(name)) continue;  // a median already stands for it
    run.ns[name] = Nanoseconds(b.value("real_time", 0.0), b.value("time_unit", "ns"));
    if (b.contains("ratio")) run.ratio[name] = b["ratio"].get<double>();
    for (const char* counter : {"blocks", "blocks_slept", "bookkeeping_ns", "kettra_block_ns",
                                "bookkeeping_per_kettra_block"}) {
      // The key joins both names, for example
      // "patch/pair/gate-chain-sleep-vs-no-sleep:blocks_slept", the form PrintWithinRun asks for.
      if (b.contains(counter)) run.counters[name + ":" + counter] = b[counter].get<double>();
    }
  }
  // Instruction counts are optional: without a readable file the map stays empty, the run still
  // succeeds and the reports leave that part out.
  if (const std::optional<json> counts = ReadJson(directory + "/instructions.json", false)) {
    for (const auto& [name, value] : counts->items()) run.instructions[name] = value.get<double>();
  }
  return run;
}

// A figure of the run, or NaN (printed as "nan") when the run lacks it.
double Find(const std::map<std::string, double>& figures, const std::string& name) {
  // find() leaves the const map untouched, and the NaN carries through any arithmetic, so one
  // missing benchmark turns only the cells built on it into "nan".
  const auto found = figures.find(name);
  return found == figures.end() ? __builtin_nan("") : found->second;
}

double Get(const Run& run, const std::string& name) { return Find(run.ns, name); }
double GetRatio(const Run& run, const std::string& name) { return Find(run.ratio, name); }

void PrintWithinRun(const Run& run) {
  std::printf(
      "Gate: samples per second (G = 1e9) and ratios of times (x = times as long); kernel/floor\n"
      "paired is the median ratio of alternating batches of the two, the steadier figure\n");
  std::printf(
      "| samples | buffers | zeros | kernel G/s | floor G/s | literal G/s | memcpy G/s |"
      " kernel/memcpy | floor/memcpy | literal/memcpy | kernel/floor | kernel/floor paired |"
      " literal/kernel |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  // The lengths, buffer layouts and zero shares must match those gate_bench.cpp registers, since
  // the names are rebuilt from them; a mismatch shows up only as "nan".
  for (int n : {16, 64, 256, 1024, 4096, 1 << 20}) {
    const std::string length = std::to_string(n);
    const double memcpy_ns = Get(run, "gate/memcpy/" + length);
    for (const char* buffers : {"separate", "aliased"}) {
      for (const char* zeros : {"0", "50"}) {
        // For 256 samples this gives for instance "/separate/zeros50/256", which follows
        // "gate/kernel", "gate/floor", "gate/literal" and "gate/pair" alike.
        const std::string tail = std::string("/") + buffers + "/zeros" + zeros + "/" + length;
        const double kernel = Get(run, "gate/kernel" + tail);
        const double floor = Get(run, "gate/floor" + tail);
        const double literal = Get(run, "gate/literal" + tail);
        // Samples divided by ns are already G/s: 256 samples in 32 ns print as 8.00. The paired
        // column comes from the benchmark's own counter and can differ from kernel/floor, which
        // divides two times measured apart.
        std::printf(
            "| %d | %s | %s%% | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |"
            " %.1f |\n",
            n, buffers, zeros, n / kernel, n / floor, n / literal, n / memcpy_ns,
            kernel / memcpy_ns, floor / memcpy_ns, literal / memcpy_ns, kernel / floor,
            GetRatio(run, "gate/pair" + tail), literal / kernel);
      }
    }
  }

  std::printf("\nProcessEntry, 256-sample blocks, ns per block\n");
  std::printf(
      "| events | Tovrin | Kettra | kernel + malloc/free per event | Tovrin/that |"
      " Tovrin/that paired | Tovrin per event |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  // The block without events is the baseline that the per-event cost is measured from.
  const double tovrin_quiet = Get(run, "entry/Tovrin/events0");
  for (int events : {0, 1, 8, 64}) {
    const std::string suffix = "/events" + std::to_string(events);
    const double tovrin = Get(run, "entry/Tovrin" + suffix);
    // With no events there is no malloc to pair with, and the benchmark is registered under the
    // plain kernel's name.
    const double kernel =
        Get(run, events == 0 ? "entry/kernel/events0" : "entry/kernel+malloc" + suffix);
    // With 64 events, a block of 1000 ns against a quiet one of 360 ns gives 10 ns per event. Zero
    // events are set apart to avoid dividing by zero.
    const double per_event = events == 0 ? 0.0 : (tovrin - tovrin_quiet) / events;
    std::printf("| %d | %.1f | %.1f | %.1f | %.3f | %.3f | %.1f |\n", events, tovrin,
                Get(run, "entry/Kettra" + suffix), kernel, tovrin / kernel,
                GetRatio(run, "entry/pair" + suffix), per_event);
  }
  std::printf("Tovrin's block without events against the gate behind a bare entry, paired: %.3f\n",
              GetRatio(run, "entry/pair-bare-entry/events0"));

  std::printf(
      "\nQueueing n events, ns per event (node, AddEvent, release; the module's own\n"
      "creation, opening and release taken off)\n");
  std::printf("| n | in order | reverse | random |\n|---|---|---|---|\n");
  // One iteration of "events/none" creates, opens and releases a module, a cost every queueing
  // iteration also contains once.
  const double module_only = Get(run, "events/none");
  for (int n : {10, 100, 1000, 10000}) {
    const std::string length = std::to_string(n);
    // Takes the module's cost off before dividing by n: 20100 ns for 1000 events with 100 ns for
    // the module alone gives 20 ns per event.
    auto per_event = [&](const char* order) {
      return (Get(run, std::string("events/") + order + "/" + length) - module_only) / n;
    };
    std::printf("| %d | %.1f | %.1f | %.1f |\n", n, per_event("in-order"), per_event("reverse"),
                per_event("random"));
  }

  // The block counts are stored as doubles, hence the %.0f below. The 90 % and 10 s are fixed
  // text, not read from the run.
  const std::string chain = "patch/pair/gate-chain-sleep-vs-no-sleep";
  std::printf(
      "\nPatch of eight gates at rest for 90 %% of 10 s: %.0f of %.0f module blocks slept; time\n"
      "with sleep / without, paired: %.3f\n",
      Find(run.counters, chain + ":blocks_slept"), Find(run.counters, chain + ":blocks"),
      GetRatio(run, chain));
  std::printf(
      "| patch host's work per module and block | ns | Kettra's block, ns | work / block |\n"
      "|---|---|---|---|\n");
  // The last column is a counter the benchmark reported itself, not the quotient of the two
  // columns before it.
  for (const char* state : {"awake", "asleep"}) {
    const std::string name = std::string("patch/pair/bookkeeping-") + state + "-vs-kettra-block";
    std::printf("| %s | %.1f | %.1f | %.3f |\n", state,
                Find(run.counters, name + ":bookkeeping_ns"),
                Find(run.counters, name + ":kettra_block_ns"),
                Find(run.counters, name + ":bookkeeping_per_kettra_block"));
  }
  std::printf("Clearing an output of 256 samples that holds sound / Kettra's block, paired: %.3f\n",
              GetRatio(run, "patch/pair/clearing-sound-vs-kettra-block"));

  if (!run.instructions.empty()) {
    std::printf("\nInstructions per sample (callgrind)\n");
    for (const auto& [name, value] : run.instructions)
      std::printf("%s: %.3f\n", name.c_str(), value);
  }
}

// Walks NEW's times, paired ratios and instruction counts and prints those BASE has too; a figure
// found in only one run is passed over silently. The last column is new over base, so 200 ns
// against 150 ns prints 0.750, and below 1 means NEW takes less.
void PrintComparison(const Run& base, const Run& next) {
  std::printf("%-44s %14s %14s %8s\n", "benchmark", "base ns", "new ns", "new/base");
  for (const auto& [name, ns] : next.ns) {
    const auto found = base.ns.find(name);
    if (found == base.ns.end()) continue;
    std::printf("%-44s %14.2f %14.2f %8.3f\n", name.c_str(), found->second, ns, ns / found->second);
  }
  // Here the last column is a ratio of ratios: 1.200 in BASE and 1.080 in NEW print 0.900.
  for (const auto& [name, value] : next.ratio) {
    const auto found = base.ratio.find(name);
    if (found == base.ratio.end()) continue;
    std::printf("%-44s %14.3f %14.3f %8.3f  (paired ratio)\n", name.c_str(), found->second, value,
                value / found->second);
  }
  for (const auto& [name, value] : next.instructions) {
    const auto found = base.instructions.find(name);
    if (found == base.instructions.end()) continue;
    std::printf("%-44s %14.3f %14.3f %8.3f  (instructions per sample)\n", name.c_str(),
                found->second, value, value / found->second);
  }
}

}  // namespace

// Exits with 2 for a wrong argument count, 1 when a run cannot be read and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr,
                 "usage: %s RUN         ratios within one run\n"
                 "       %s BASE NEW    each figure of NEW against BASE\n"
                 "RUN, BASE and NEW are directories that scripts/bench.sh wrote.\n",
                 argv[0], argv[0]);
    return 2;
  }
  std::vector<Run> runs;
  // Every run is read before anything is printed, so a failure leaves no partial table. Argument
  // order is kept, which makes runs[0] BASE and runs[1] NEW.
  for (int i = 1; i < argc; ++i) {
    std::optional<Run> run = ReadRun(argv[i]);
    if (!run) return 1;
    runs.push_back(*run);
  }
  if (runs.size() == 1) {
    PrintWithinRun(runs[0]);
  } else {
    PrintComparison(runs[0], runs[1]);
  }
  return 0;
}
