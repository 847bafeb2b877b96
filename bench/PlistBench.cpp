// Reading hostile property lists: the largest file the reader accepts, all of
// it character entities, in one text and spread over many.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/base/Plist.h"

namespace {

std::string entityFile(std::size_t texts) {
  const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>";
  const std::string tail = "</array></plist>";
  const std::size_t entities = (base::kMaxPlistBytes - head.size() - tail.size() - texts * 17) / 5;
  std::string file = head;
  file.reserve(base::kMaxPlistBytes);
  for (std::size_t t = 0; t < texts; ++t) {
    file += "<string>";
    for (std::size_t i = 0; i < entities / texts; ++i) file += "&amp;";
    file += "</string>";
  }
  return file + tail;
}

void BM_EntityFile64MB(benchmark::State& state) {
  const std::string file = entityFile(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto value = base::parsePlist(file);
    benchmark::DoNotOptimize(value);
    if (!value) state.SkipWithError("refused");
  }
  state.counters["MB"] = static_cast<double>(file.size()) / (1 << 20);
}
BENCHMARK(BM_EntityFile64MB)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
