// Our DOM against libxml2 on its own, on W2Batch files of N members: parsing, loading and reading
// every value, saving, and the heap a loaded document keeps; and xml() of trees with many
// namespace bindings in scope.
//
// The files are pretty-printed with two-space indentation, so every layout text node is there to
// be kept, as a loaded document keeps it.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "wagemill/runtime/dom.h"

namespace {

using nexloS::CString;
using nexloS::IXMLDOMDocumentPtr;
using nexloS::IXMLDOMNodePtr;

constexpr std::size_t kChunk = 256 * 1024;  // what our parser feeds libxml2 at a time
constexpr int64_t kSizes[] = {10000, 100000, 1000000};

// ---------------------------------------------------------------------------------------------
// Input files: written once per N and shared by every benchmark, removed at exit.

class Files {
 public:
  ~Files() {
    for (const auto& entry : m_paths) std::remove(entry.second.c_str());
    for (const std::string& extra : m_extra) std::remove(extra.c_str());
    if (!m_dir.empty()) ::rmdir(m_dir.c_str());
  }

  const std::string& Batch(int64_t members) {
    auto it = m_paths.find(members);
    if (it == m_paths.end())
      it = m_paths.emplace(members, Write(members, Dir() + "/batch-" + std::to_string(members)))
               .first;
    return it->second;
  }

  // A path in the same folder for output; removed at exit.
  std::string Output(const std::string& name) {
    m_extra.push_back(Dir() + "/" + name);
    return m_extra.back();
  }

 private:
  const std::string& Dir() {
    if (m_dir.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/wagemill-bench-XXXXXX";
      if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
      }
      m_dir = pattern;
    }
    return m_dir;
  }

  static std::string Write(int64_t members, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
      std::perror(path.c_str());
      std::exit(1);
    }
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<W2Batch xmlns=\"http://www.wagemill.com/W2Batch\" Version=\"1.0\">\n"
        "  <W3Form>\n"
        "    <EIN>123456789</EIN>\n"
        "    <OtherEIN>987654321</OtherEIN>\n"
        "    <TaxPeriodEnd>2004-12-31</TaxPeriodEnd>\n"
        "    <KindOfPayer>R</KindOfPayer>\n"
        "    <FinalReturnInd>false</FinalReturnInd>\n"
        "  </W3Form>\n";
    char member[128];
    for (int64_t i = 0; i < members; ++i) {
      // Nine digits that differ from member to member, so no two values are alike.
      const auto ssn = 100000000 + (static_cast<uint64_t>(i) * 7919) % 900000000;
      std::snprintf(member, sizeof member,
                    "  <W2Member>\n    <SSN>%09llu</SSN>\n    <RecNum>%lld</RecNum>\n"
                    "  </W2Member>\n",
                    static_cast<unsigned long long>(ssn), static_cast<long long>(i + 1));
      out += member;
      if (out.size() >= kChunk) {
        std::fwrite(out.data(), 1, out.size(), f);
        out.clear();
      }
    }
    out += "</W2Batch>\n";
    std::fwrite(out.data(), 1, out.size(), f);
    if (std::fclose(f) != 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
    return path;
  }

  std::string m_dir;
  std::map<int64_t, std::string> m_paths;
  std::vector<std::string> m_extra;
};

Files& TheFiles() {
  static Files files;
  return files;
}

int64_t FileSize(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  return size;
}

std::string Contents(const std::string& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char block[1 << 16];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
    std::fclose(f);
  }
  return text;
}

// Bytes the heap has handed out, chunk headers and rounding included, mmapped blocks too.
std::size_t HeapInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Heap growth over the first load() of a fresh process, with the result alive, divided by
// members; measured once per kind and N. A fresh process because our DOM keeps freed node slots
// for reuse: after a warm-up load a second one takes no new memory, which says nothing about
// what a document holds. The program runs itself with --heap-per-member KIND PATH MEMBERS.
double HeapPerMember(const std::string& kind, int64_t members, const std::string& path) {
  static std::map<std::pair<std::string, int64_t>, double> measured;
  const auto key = std::make_pair(kind, members);
  auto it = measured.find(key);
  if (it != measured.end()) return it->second;
  char self[4096];
  const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return -1;
  self[len] = '\0';
  const std::string command = "'" + std::string(self) + "' --heap-per-member " + kind + " '" +
                              path + "' " + std::to_string(members);
  double per_member = -1;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    if (std::fscanf(pipe, "%lf", &per_member) != 1) per_member = -1;
    ::pclose(pipe);
  }
  measured.emplace(key, per_member);
  return per_member;
}

void Finish(benchmark::State& state, int64_t members, const std::string& path) {
  state.SetItemsProcessed(state.iterations() * members);
  state.SetBytesProcessed(state.iterations() * FileSize(path));
}

// ---------------------------------------------------------------------------------------------
// libxml2 alone

struct SaxTally {
  int64_t elements = 0;
  int64_t text_bytes = 0;
};

SaxTally* TallyOf(void* ctx) { return static_cast<SaxTally*>(ctx); }

void SaxStart(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int,
              int, const xmlChar**) {
  ++TallyOf(ctx)->elements;
}
void SaxEnd(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
void SaxCharacters(void* ctx, const xmlChar*, int len) { TallyOf(ctx)->text_bytes += len; }
void SaxError(void*, xmlErrorPtr) {}

// libxml2's SAX2 push parser fed from read() in the chunks our parser uses, with the options it
// uses, so that the difference is what building and reading our tree costs.
bool SaxParse(const std::string& path, SaxTally* tally) {
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = SaxStart;
  sax.endElementNs = SaxEnd;
  sax.characters = SaxCharacters;
  sax.ignorableWhitespace = SaxCharacters;
  sax.serror = SaxError;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<char> buffer(kChunk);
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, tally, nullptr, 0, nullptr);
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) break;
    xmlParseChunk(ctxt, buffer.data(), static_cast<int>(n), n == 0 ? 1 : 0);
    if (n == 0) break;
  }
  const bool ok = ctxt->wellFormed;
  xmlFreeParserCtxt(ctxt);
  ::close(fd);
  return ok;
}

// W2Batch, W3Form and its five children, then W2Member, SSN and RecNum per member.
int64_t ElementsOf(int64_t members) { return 7 + 3 * members; }

void BM_Libxml2Sax2Parse(benchmark::State& state) {
  const int64_t members = state.range(0);
  const std::string& path = TheFiles().Batch(members);
  SaxTally warm_up;  // untimed, as the first load of the tree benchmarks is
  SaxParse(path, &warm_up);
  for (auto _ : state) {
    SaxTally tally;
    if (!SaxParse(path, &tally) || tally.elements != ElementsOf(members)) {
      state.SkipWithError("libxml2 SAX2 parse failed");
      break;
    }
    benchmark::DoNotOptimize(tally.text_bytes);
  }
  Finish(state, members, path);
}

xmlDocPtr Libxml2Tree(const std::string& path) {
  return xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
}

// libxml2's own tree, layout text kept, for its time and its bytes per member.
void BM_Libxml2TreeLoad(benchmark::State& state) {
  const int64_t members = state.range(0);
  const std::string& path = TheFiles().Batch(members);
  const auto free_doc = [](xmlDocPtr doc) { xmlFreeDoc(doc); };
  state.counters["bytes_per_member"] = HeapPerMember("libxml2", members, path);
  // Untimed, so that every timed load finds the heap as the one before it left it.
  free_doc(Libxml2Tree(path));
  double free_seconds = 0;
  for (auto _ : state) {
    xmlDocPtr doc = Libxml2Tree(path);
    if (!doc) {
      state.SkipWithError("xmlReadFile failed");
      break;
    }
    benchmark::DoNotOptimize(doc);
    state.PauseTiming();
    const auto start = std::chrono::steady_clock::now();
    xmlFreeDoc(doc);
    free_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
  }
  Finish(state, members, path);
  state.counters["free_ms"] =
      benchmark::Counter(free_seconds * 1e3, benchmark::Counter::kAvgIterations);
}

// ---------------------------------------------------------------------------------------------
// Our DOM

IXMLDOMDocumentPtr Load(const std::string& path) {
  IXMLDOMDocumentPtr doc = nexloS::CreateXMLDOMDocument();
  if (!doc || !doc->load(path)) return IXMLDOMDocumentPtr();
  return doc;
}

// Reads every member's SSN and RecNum the way a host walks the tree: through firstChild,
// nextSibling, nodeName and text. Returns the members seen.
int64_t ReadAll(const IXMLDOMDocumentPtr& doc, int64_t* text_bytes) {
  int64_t members = 0;
  IXMLDOMNodePtr root = doc->documentElement();
  for (IXMLDOMNodePtr m = root->firstChild(); m; m = m->nextSibling()) {
    if (m->nodeType() != nexloS::NODE_ELEMENT || m->nodeName() != "W2Member") continue;
    ++members;
    for (IXMLDOMNodePtr f = m->firstChild(); f; f = f->nextSibling()) {
      if (f->nodeType() != nexloS::NODE_ELEMENT) continue;
      const CString name = f->nodeName();
      if (name == "SSN" || name == "RecNum") *text_bytes += static_cast<int64_t>(f->text().size());
    }
  }
  return members;
}

// Load and read are timed; freeing the document is not (it is reported as free_ms), since the
// SAX2 baseline has no tree to free.
template <bool kRead>
void LoadBenchmark(benchmark::State& state) {
  const int64_t members = state.range(0);
  const std::string& path = TheFiles().Batch(members);
  const auto free_doc = [](IXMLDOMDocumentPtr doc) { doc.Reset(); };
  if (!kRead) {
    state.counters["bytes_per_member"] = HeapPerMember("dom", members, path);
  }
  // Untimed, so that every timed load finds the heap as the one before it left it.
  free_doc(Load(path));
  double free_seconds = 0;
  for (auto _ : state) {
    IXMLDOMDocumentPtr doc = Load(path);
    if (!doc) {
      state.SkipWithError("load failed");
      break;
    }
    if (kRead) {
      int64_t text_bytes = 0;
      if (ReadAll(doc, &text_bytes) != members) {
        state.SkipWithError("wrong member count");
        break;
      }
      benchmark::DoNotOptimize(text_bytes);
    }
    state.PauseTiming();
    const auto start = std::chrono::steady_clock::now();
    doc.Reset();
    free_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
  }
  Finish(state, members, path);
  state.counters["free_ms"] =
      benchmark::Counter(free_seconds * 1e3, benchmark::Counter::kAvgIterations);
}

void BM_DomLoadAndReadAll(benchmark::State& state) { LoadBenchmark<true>(state); }
void BM_DomLoadOnly(benchmark::State& state) { LoadBenchmark<false>(state); }

void BM_DomSave(benchmark::State& state) {
  const int64_t members = state.range(0);
  const std::string& path = TheFiles().Batch(members);
  const std::string out = TheFiles().Output("saved-" + std::to_string(members));
  IXMLDOMDocumentPtr doc = Load(path);
  if (!doc) {
    state.SkipWithError("load failed");
    return;
  }
  for (auto _ : state) doc->save(out);
  // The line break after the root element is no content of the document, so it is not saved.
  std::string expected = Contents(path);
  expected.pop_back();
  if (Contents(out) != expected) state.SkipWithError("the saved file differs from the input");
  Finish(state, members, path);
}

// libxml2 writing its own tree, for comparison with BM_DomSave.
void BM_Libxml2TreeSave(benchmark::State& state) {
  const int64_t members = state.range(0);
  const std::string& path = TheFiles().Batch(members);
  const std::string out = TheFiles().Output("libxml2-saved-" + std::to_string(members));
  xmlDocPtr doc = Libxml2Tree(path);
  if (!doc) {
    state.SkipWithError("xmlReadFile failed");
    return;
  }
  for (auto _ : state) {
    if (xmlSaveFile(out.c_str(), doc) < 0) {
      state.SkipWithError("xmlSaveFile failed");
      break;
    }
  }
  xmlFreeDoc(doc);
  Finish(state, members, path);
}

// xml() of a tree with n namespace bindings in scope, which should take time linear in n: one
// element with n attributes, each in a namespace of its own under a prefix of its own (Wide), or
// all under one prefix, so that the writer makes one up for all but the first (OnePrefix); or a
// chain of n elements, each in a namespace of its own (Chain).
enum class Bindings { kWide, kOnePrefix, kChain };

IXMLDOMDocumentPtr WithBindings(Bindings shape, int n) {
  IXMLDOMDocumentPtr doc = nexloS::CreateXMLDOMDocument();
  if (shape == Bindings::kChain) {
    IXMLDOMNodePtr cur = doc->appendChild(doc->createNode(nexloS::NODE_ELEMENT, "r", ""));
    for (int i = 0; i < n; ++i) {
      const std::string id = std::to_string(i);
      cur = cur->appendChild(doc->createNode(nexloS::NODE_ELEMENT, "p" + id + ":e", "urn:" + id));
    }
    return doc;
  }
  IXMLDOMNodePtr root = doc->appendChild(doc->createNode(nexloS::NODE_ELEMENT, "r", "urn:r"));
  nexloS::IXMLDOMNamedNodeMapPtr attrs = root->attributes();
  for (int i = 0; i < n; ++i) {
    const std::string id = std::to_string(i);
    IXMLDOMNodePtr a =
        doc->createNode(nexloS::NODE_ATTRIBUTE,
                        (shape == Bindings::kWide ? "p" + id : "p") + ":x" + id, "urn:" + id);
    a->setText("v");
    attrs->setNamedItem(a);
  }
  return doc;
}

template <Bindings kShape>
void BM_XmlWithBindings(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  IXMLDOMDocumentPtr doc = WithBindings(kShape, n);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const CString text = doc->xml();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

void BindingCounts(benchmark::internal::Benchmark* b) {
  for (int64_t n : {200, 2000, 20000}) b->Arg(n);
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK_TEMPLATE(BM_XmlWithBindings, Bindings::kWide)->Apply(BindingCounts);
BENCHMARK_TEMPLATE(BM_XmlWithBindings, Bindings::kOnePrefix)->Apply(BindingCounts);
BENCHMARK_TEMPLATE(BM_XmlWithBindings, Bindings::kChain)->Apply(BindingCounts);

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : kSizes) b->Arg(n);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Libxml2Sax2Parse)->Apply(Sizes);
BENCHMARK(BM_Libxml2TreeLoad)->Apply(Sizes);
BENCHMARK(BM_DomLoadAndReadAll)->Apply(Sizes);
BENCHMARK(BM_DomLoadOnly)->Apply(Sizes);
BENCHMARK(BM_DomSave)->Apply(Sizes);
BENCHMARK(BM_Libxml2TreeSave)->Apply(Sizes);

// The child run of HeapPerMember: prints the heap growth per member over one load.
int MeasureHeap(const std::string& kind, const std::string& path, int64_t members) {
  xmlInitParser();  // one-time state of libxml2 is not the document's
  const std::size_t before = HeapInUse();
  std::size_t after = before;
  if (kind == "dom") {
    IXMLDOMDocumentPtr doc = Load(path);
    after = HeapInUse();
  } else {
    xmlDocPtr doc = Libxml2Tree(path);
    after = HeapInUse();
    xmlFreeDoc(doc);
  }
  std::printf("%.1f\n", static_cast<double>(after - before) / static_cast<double>(members));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--heap-per-member")
    return MeasureHeap(argv[2], argv[3], std::stoll(argv[4]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
