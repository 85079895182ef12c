// The check on documents that are wide rather than long: its cost should grow with the size of
// the input, not with its square. And what checking costs beside loading: a strict LoadRoot
// against a plain one on the same file, and the in-memory check of the loaded tree.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "wagemill/check/check.h"
#include "wagemill/w2_batch/w2_batch.h"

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

// A W2Batch of n members as `wagemill sample` lays it out, in a file removed at exit.
const std::string& BatchFile(long n) {
  static std::string paths[2];
  std::string& path = paths[n >= 1000000];
  if (!path.empty()) return path;
  char name[] = "/tmp/wagemill-check-bench-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd >= 0) ::close(fd);
  path = name;
  std::ofstream out(path, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<W2Batch xmlns=\"http://www.wagemill.com/"
         "W2Batch\" Version=\"1.0\">\n  <W3Form>\n    <EIN>123456789</EIN>\n    <OtherEIN>"
         "987654321</OtherEIN>\n    <TaxPeriodEnd>2026-12-31</TaxPeriodEnd>\n    <KindOfPayer>R"
         "</KindOfPayer>\n  </W3Form>\n";
  for (long i = 0; i < n; ++i)
    out << "  <W2Member>\n    <SSN>" << 100000000 + i % 900000000 << "</SSN>\n    <RecNum>" << i
        << "</RecNum>\n  </W2Member>\n";
  out << "</W2Batch>\n";
  std::atexit([] {
    for (const std::string& p : paths)
      if (!p.empty()) std::remove(p.c_str());
  });
  return path;
}

void LoadRoot(benchmark::State& state, bool bStrict) {
  const std::string& path = BatchFile(state.range(0));
  W2BATCH::CW2BatchDoc doc;
  doc.SetStrict(bStrict);
  for (auto _ : state) {
    W2BATCH::CW2BatchType batch = doc.LoadRoot(path);
    benchmark::DoNotOptimize(batch);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The two side by side at each size, so that they meet the machine in the same state.
void BM_LoadRoot(benchmark::State& state) { LoadRoot(state, false); }
void BM_StrictLoadRoot(benchmark::State& state) { LoadRoot(state, true); }
// The in-memory check of a loaded tree, to set beside loading it.
void BM_CheckNode(benchmark::State& state) {
  const W2BATCH::CW2BatchType batch = W2BATCH::CW2BatchDoc().LoadRoot(BatchFile(state.range(0)));
  for (auto _ : state) {
    const nexloS::check::CheckResult result = nexloS::check::CheckNode(batch);
    if (!result.problems.empty()) state.SkipWithError("the batch has problems");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadRoot)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckNode)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckNode)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrictLoadRoot)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRoot)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrictLoadRoot)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
