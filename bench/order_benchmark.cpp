// Putting a batch in schema order must cost time linear in its members, whether it is in order
// already (the common case: nothing changes) or its W3Form stands after a million members, and
// must keep the loaded layout folded (no text node per member).
#include <benchmark/benchmark.h>

#include <string>

#include "wagemill/w2_batch/w2_batch.h"

namespace {

// A laid-out batch of n members, with the W3Form first or last.
std::string Batch(int n, bool bFormLast) {
  const std::string form = "\n  <W3Form><EIN>123456789</EIN></W3Form>";
  std::string xml = "<W2Batch xmlns='http://www.wagemill.com/W2Batch' Version='1.0'>";
  if (!bFormLast) xml += form;
  for (int i = 0; i < n; ++i)
    xml += "\n  <W2Member>\n    <SSN>" + std::to_string(100000000 + i) + "</SSN>\n    <RecNum>" +
           std::to_string(i) + "</RecNum>\n  </W2Member>";
  if (bFormLast) xml += form;
  return xml + "\n</W2Batch>";
}

void BM_PutBatchInSchemaOrder(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool bFormLast = state.range(1) != 0;
  const std::string xml = Batch(n, bFormLast);
  W2BATCH::CW2BatchDoc doc;
  for (auto _ : state) {
    state.PauseTiming();
    W2BATCH::CW2BatchType batch = doc.LoadRootXML(xml);
    state.ResumeTiming();
    batch.PutInSchemaOrder();
    benchmark::DoNotOptimize(batch);
    state.PauseTiming();
    batch = W2BATCH::CW2BatchType();  // the document goes outside the timing
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  // Seconds per member: flat from ten thousand to a million when the order is linear.
  state.counters["per_member"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_PutBatchInSchemaOrder)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->ArgNames({"members", "form_last"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
