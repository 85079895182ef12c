// The check on documents that are wide rather than long: its cost should grow with the size of
// the input, not with its square.
#include <benchmark/benchmark.h>

#include <string>

#include "wagemill/check/check.h"

namespace {

const char kOpen[] = "<W2Batch xmlns='http://www.wagemill.com/W2Batch' Version='1'";

// Attributes on the root, below the reader's cap (libxml2 checks each against the earlier ones).
void BM_CheckAttributes(benchmark::State& state) {
  std::string xml = kOpen;
  for (int i = 0; i < state.range(0); ++i) xml += " a" + std::to_string(i) + "='v'";
  xml += "/>";
  for (auto _ : state) benchmark::DoNotOptimize(nexloS::check::CheckXML(xml));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CheckAttributes)->RangeMultiplier(4)->Range(512, 8192)->Complexity();

// Children of one parent, each of a name of its own (libxml2's dictionary of names, which load
// shares, grows slower than linearly beyond some 10,000).
void BM_CheckDistinctChildren(benchmark::State& state) {
  std::string xml = std::string(kOpen) + ">";
  for (int i = 0; i < state.range(0); ++i) xml += "<e" + std::to_string(i) + "/>";
  xml += "</W2Batch>";
  for (auto _ : state) benchmark::DoNotOptimize(nexloS::check::CheckXML(xml));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CheckDistinctChildren)->RangeMultiplier(2)->Range(10000, 80000)->Complexity();

// Entity references where no text may stand: each reaches libxml2's validator as text.
void BM_CheckEntityFlood(benchmark::State& state) {
  std::string xml = std::string(kOpen) + "><W3Form>";
  for (int i = 0; i < state.range(0); ++i) xml += "&amp;";
  xml += "</W3Form></W2Batch>";
  for (auto _ : state) benchmark::DoNotOptimize(nexloS::check::CheckXML(xml));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CheckEntityFlood)->RangeMultiplier(4)->Range(1 << 16, 1 << 20)->Complexity();

}  // namespace

BENCHMARK_MAIN();
