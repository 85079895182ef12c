// Child lookup by index: counting and reading every matching child of one parent must cost
// time linear in the number of children, as hosts read batches of a million members.
#include <benchmark/benchmark.h>

#include <string>

#include "wagemill/runtime/doc.h"
#include "wagemill/runtime/node.h"

namespace {

const char kNs[] = "urn:bench";

class Handle : public nexloS::CNode {
 public:
  explicit Handle(nexloS::IXMLDOMDocumentPtr spDocument) : CNode(spDocument) {}
  using CNode::ChildCount;
  using CNode::GetChildAt;
};

class Doc : public nexloS::CDoc {
 protected:
  void DeclareNamespaces(nexloS::CNode&) override {}
};

// A parent with n matching children, each between whitespace and after a non-matching one.
nexloS::IXMLDOMDocumentPtr MakeDocument(int n) {
  std::string xml = "<r xmlns='urn:bench'>";
  for (int i = 0; i < n; ++i) xml += "\n  <x/>\n  <A>" + std::to_string(i) + "</A>";
  xml += "\n</r>";
  Doc doc;
  return doc.LoadXML(xml);
}

void BM_CountAndReadAllChildren(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Handle root(MakeDocument(n));
  for (auto _ : state) {
    const int count = root.ChildCount(nexloS::CNode::Element, kNs, "A");
    std::size_t bytes = 0;
    for (int i = 0; i < count; ++i)
      bytes += root.GetChildAt(nexloS::CNode::Element, kNs, "A", i)->text().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * n);
  // Seconds per child: flat from ten thousand to a million children when lookup is linear.
  state.counters["per_child"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_CountAndReadAllChildren)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
