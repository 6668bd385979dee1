// The diagnosis' own work on a log query's output, over synthetic text of 1 MB to 512 MB: the
// marker filter, the whole-output search of the 90-minute check and the two newest-first scans.
// Each runs on the log of a client that talks to its server ("answered") and on that of a stuck
// client ("stuck"), where every check reads the whole output. Each reports bytes per second.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "diagnostics/fact_diagnostics/fact_diagnostics.hpp"
#include "synthetic_log.hpp"

namespace kelvarin::bench {
namespace {

constexpr std::size_t kMB = std::size_t{1000} * 1000;

// One text per size and kind, made once.
const std::string& textOf(std::size_t bytes, bool answered) {
  static std::map<std::pair<std::size_t, bool>, std::string> texts;
  auto [it, made] = texts.try_emplace({bytes, answered});
  if (made) it->second = SyntheticLog(bytes, {answered});
  return it->second;
}

template <class Work>
void measure(benchmark::State& state, bool answered, Work work) {
  const std::string& text = textOf(static_cast<std::size_t>(state.range(0)), answered);
  for (auto _ : state) benchmark::DoNotOptimize(work(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void FilteredLogs(benchmark::State& state, bool answered) {
  measure(state, answered, [](const std::string& text) { return getFilteredLogs(text).size(); });
}
void ClientStuckSearch(benchmark::State& state, bool answered) {
  measure(state, answered, [](const std::string& text) { return clientStuckIn(text); });
}
void IdentityScan(benchmark::State& state, bool answered) {
  measure(state, answered, [](const std::string& text) { return identityErrorIn(text); });
}
void UpdatesScan(benchmark::State& state, bool answered) {
  measure(state, answered, [](const std::string& text) { return updatesStuckIn(text); });
}

void sizes(benchmark::internal::Benchmark* b) {
  for (std::size_t mb : {1, 8, 64, 512}) b->Arg(static_cast<std::int64_t>(mb * kMB));
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(FilteredLogs, answered, true)->Apply(sizes);
BENCHMARK_CAPTURE(ClientStuckSearch, answered, true)->Apply(sizes);
BENCHMARK_CAPTURE(ClientStuckSearch, stuck, false)->Apply(sizes);
BENCHMARK_CAPTURE(IdentityScan, answered, true)->Apply(sizes);
BENCHMARK_CAPTURE(IdentityScan, stuck, false)->Apply(sizes);
BENCHMARK_CAPTURE(UpdatesScan, answered, true)->Apply(sizes);
BENCHMARK_CAPTURE(UpdatesScan, stuck, false)->Apply(sizes);

}  // namespace
}  // namespace kelvarin::bench

BENCHMARK_MAIN();
