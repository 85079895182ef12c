// Soak: builds, saves, loads and drops many small documents of each vocabulary, once with no
// handle kept and once with a default-constructed handle that lives throughout (which keeps the
// thread's shared document alive), and with that handle again holding each member's node across
// its transfer; then, as hosts with a worker pool do, builds large documents on this thread and
// lets each go on a new thread. It prints resident memory as it goes. Memory must stay flat: the
// last figure of each phase may not exceed the first by more than a few percent, otherwise the
// program exits 1. Last, as long-running services do: 50 rounds of eight fresh threads that
// each load, walk and free a 100,000-member batch (memory flat), and 21 rounds of one thread
// doing so with 1,000,000 members (walk and free as fast in round 20 as in round 2).
//
//   soak [documents per phase] [folder]      (defaults: 100000, $TMPDIR or /tmp; 0: the rounds
//                                             alone)
//
// The large documents are one for every 500 small ones (at least 20).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "wagemill/runtime/dom/pool.h"
#include "wagemill/wagemill.h"

namespace {

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

void W2BatchDocument(const std::string& path, int i) {
  {
    W2BATCH::CW2BatchDoc doc;
    doc.SetRootElementName(W2BATCH::kNamespaceURI, W2BATCH::kRootElementName);
    W2BATCH::CW2BatchType batch;
    batch.AddVersion(nexloS::CSchemaString(std::to_string(i)));
    W2BATCH::CW3FormType form;
    form.AddEIN(W2BATCH::CEINType("123456789"));
    batch.AddW3Form(form);
    for (int m = 0; m < 3; ++m) {
      W2BATCH::CW2MemberType member;
      member.AddSSN(W2BATCH::CSSNType("123456789"));
      member.AddRecNum(nexloS::CSchemaUnsignedInt(static_cast<unsigned long>(m)));
      batch.AddW2Member(member);
    }
    doc.Save(path, batch);
  }
  W2BATCH::CW2BatchDoc doc;
  W2BATCH::CW2BatchType batch(doc.Load(path));
  if (batch.GetW2MemberCount() != 3) std::abort();
}

// The W2Batch document as a host builds it that keeps each member's node (GetDOMNode) while
// the member is added, and lets it go after the member's handle: every member leaves an emptied
// temporary element behind, which must go with that last reference.
void W2BatchHeldAcrossTransfers(const std::string& path, int i) {
  {
    W2BATCH::CW2BatchDoc doc;
    doc.SetRootElementName(W2BATCH::kNamespaceURI, W2BATCH::kRootElementName);
    W2BATCH::CW2BatchType batch;
    batch.AddVersion(nexloS::CSchemaString(std::to_string(i)));
    std::vector<nexloS::IXMLDOMNodePtr> held;
    for (int m = 0; m < 3; ++m) {
      W2BATCH::CW2MemberType member;
      member.AddSSN(W2BATCH::CSSNType("123456789"));
      held.push_back(member.GetDOMNode());
      batch.AddW2Member(member);
    }
    doc.Save(path, batch);
  }
  W2BATCH::CW2BatchDoc doc;
  W2BATCH::CW2BatchType batch(doc.Load(path));
  if (batch.GetW2MemberCount() != 3) std::abort();
}

void PayrollDocument(const std::string& path, int i) {
  {
    PFORMINFO::CPayrollFormInfoDoc doc;
    doc.SetRootElementName(PFORMINFO::kNamespaceURI, PFORMINFO::kRootElementName);
    PFORMINFO::CPayrollFormInfoType root;
    PFORMINFO::CCompanyInfoType company;
    company.AddCompanyName(nexloS::CSchemaString("c" + std::to_string(i)));
    root.AddCompanyInfo(company);
    PFORMINFO::CEmployeeInfoType employee;
    PFORMINFO::CFederalTotalsType totals;
    totals.AddGrossPay(PFORMINFO::CAmountType(1.5));
    employee.AddFederalTotals(totals);
    root.AddEmployeeInfo(employee);
    doc.Save(path, root);
  }
  PFORMINFO::CPayrollFormInfoDoc doc;
  PFORMINFO::CPayrollFormInfoType root(doc.Load(path));
  if (root.GetEmployeeInfoCount() != 1) std::abort();
}

// A document of 20,000 elements built here and released on a thread of its own, which then
// ends: what it freed must serve the next round.
void ReleasedOnAnotherThread(const std::string&, int i) {
  nexloS::IXMLDOMDocumentPtr doc = nexloS::CreateXMLDOMDocument();
  nexloS::IXMLDOMNodePtr root = doc->appendChild(doc->createElement("r"));
  for (int e = 0; e < 20000; ++e) {
    nexloS::IXMLDOMElementPtr element = doc->createElement("e");
    element->setAttribute("n", std::to_string(i));
    root->appendChild(element);
  }
  root.Reset();
  std::thread([held = std::move(doc)]() mutable { held.Reset(); }).join();
}

std::string Batch(int members) {
  std::string text =
      "<W2Batch xmlns=\"http://www.wagemill.com/W2Batch\" Version=\"1.0\">"
      "<W3Form><EIN>123456789</EIN></W3Form>";
  for (int i = 0; i < members; ++i) {
    text += "<W2Member><SSN>" + std::to_string(100000000 + i) + "</SSN><RecNum>" +
            std::to_string(i) + "</RecNum></W2Member>";
  }
  return text + "</W2Batch>";
}

// A service's worker: loads a batch, walks it through the DOM and through the typed classes,
// and frees it. Returns a checksum so that nothing is skipped.
unsigned long LoadWalkFree(const std::string& text) {
  W2BATCH::CW2BatchDoc doc;
  W2BATCH::CW2BatchType batch = doc.LoadRootXML(text);
  unsigned long sum = 0;
  for (int i = 0; i < batch.GetW2MemberCount(); ++i)
    sum += static_cast<unsigned long>(batch.GetW2MemberAt(i).GetRecNum());
  nexloS::IXMLDOMNodePtr root = batch.GetDOMNode();
  for (nexloS::IXMLDOMNodePtr m = root->firstChild(); m; m = m->nextSibling()) {
    for (nexloS::IXMLDOMNodePtr f = m->firstChild(); f; f = f->nextSibling())
      sum += f->text().size();
  }
  return sum;
}

// Rounds of fresh threads, as a service that starts one per file: resident memory after the
// last round may exceed that after round 5 by at most a tenth, plus a slab per thread.
bool FreshThreadRounds(int threads, int members, int rounds) {
  const std::string text = Batch(members);
  std::printf("%d fresh threads a round, %d members each; resident MiB after each fifth round:\n ",
              threads, members);
  long fifth = 0, last = 0;
  for (int round = 1; round <= rounds; ++round) {
    std::atomic<unsigned long> sum{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) workers.emplace_back([&] { sum += LoadWalkFree(text); });
    for (std::thread& w : workers) w.join();
    last = ResidentKiB();
    if (round == 5) fifth = last;
    if (round % 5 == 0) std::printf(" %ld", last / 1024);
    std::fflush(stdout);
  }
  const long slabs = static_cast<long>(threads * nexloS::dom::kSlabBytes / 1024);
  const bool flat = last <= fifth + fifth / 10 + slabs;
  std::printf("  round %d against round 5: %+.1f %%  %s\n", rounds,
              100.0 * static_cast<double>(last - fifth) / static_cast<double>(fifth),
              flat ? "flat" : "GROWS");
  return flat;
}

// One thread loading, walking and freeing one large batch again and again: the walk and the
// free of round 20 may take at most 15 % longer than those of round 2 (the median of three
// rounds around each, so that one slow moment of the machine does not decide).
bool LargeBatchRounds(int members, int rounds) {
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
  };
  const std::string text = Batch(members);
  std::vector<double> walks, frees;
  std::printf("one thread, %d members; walk and free ms each round:\n", members);
  for (int round = 1; round <= rounds; ++round) {
    auto doc = std::make_unique<W2BATCH::CW2BatchDoc>();
    auto batch = std::make_unique<W2BATCH::CW2BatchType>(doc->LoadRootXML(text));
    Clock::time_point t = Clock::now();
    unsigned long sum = 0;
    nexloS::IXMLDOMNodePtr root = batch->GetDOMNode();
    for (nexloS::IXMLDOMNodePtr m = root->firstChild(); m; m = m->nextSibling()) {
      for (nexloS::IXMLDOMNodePtr f = m->firstChild(); f; f = f->nextSibling())
        sum += f->text().size();
    }
    for (int i = 0; i < batch->GetW2MemberCount(); ++i)
      sum += static_cast<unsigned long>(batch->GetW2MemberAt(i).GetRecNum());
    walks.push_back(ms(t));
    if (sum == 0) std::abort();
    root.Reset();
    t = Clock::now();
    batch.reset();
    doc.reset();
    frees.push_back(ms(t));
    std::printf("  %d: %.1f %.1f\n", round, walks.back(), frees.back());
  }
  const auto around = [](const std::vector<double>& v, int round) {
    std::vector<double> w(v.begin() + round - 2, v.begin() + round + 1);
    std::sort(w.begin(), w.end());
    return w[1];
  };
  const double walk2 = around(walks, 2), walk20 = around(walks, rounds - 1);
  const double free2 = around(frees, 2), free20 = around(frees, rounds - 1);
  const bool level = walk20 <= walk2 * 1.15 && free20 <= free2 * 1.15;
  std::printf("  walk %.1f -> %.1f ms, free %.1f -> %.1f ms  %s\n", walk2, walk20, free2, free20,
              level ? "level" : "SLOWS");
  return level;
}

// Runs one phase and reports whether memory stayed flat.
bool Phase(const char* name, void (*make)(const std::string&, int), int documents,
           const std::string& path) {
  const int step = documents / 10 > 0 ? documents / 10 : 1;
  long first = -1, last = -1;
  std::printf("%-34s", name);
  for (int i = 0; i < documents; ++i) {
    make(path, i);
    if ((i + 1) % step == 0) {
      last = ResidentKiB();
      if (first < 0) first = last;
      std::printf(" %ld", last / 1024);
      std::fflush(stdout);
    }
  }
  const bool flat = last <= first + first / 20 + 1024;
  std::printf(" MiB  %s\n", flat ? "flat" : "GROWS");
  return flat;
}

}  // namespace

int main(int argc, char** argv) {
  const int documents = argc > 1 ? std::atoi(argv[1]) : 100000;
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = argc > 2 ? argv[2] : (tmp && *tmp ? tmp : "/tmp");
  const std::string path = dir + "/wagemill_soak_" + std::to_string(getpid()) + ".xml";
  std::printf("%d documents per phase; resident memory after each tenth:\n", documents);
  bool flat = true;
  try {
    if (documents > 0) {
      flat &= Phase("W2Batch", W2BatchDocument, documents, path);
      flat &= Phase("PayrollFormInfo", PayrollDocument, documents, path);
      W2BATCH::CW2MemberType long_lived;  // holds the shared document for the phases below
      flat &= Phase("W2Batch, long-lived handle", W2BatchDocument, documents, path);
      flat &= Phase("PayrollFormInfo, long-lived handle", PayrollDocument, documents, path);
      flat &=
          Phase("W2Batch, nodes held over transfers", W2BatchHeldAcrossTransfers, documents, path);
      flat &= Phase("20,000 elements, freed elsewhere", ReleasedOnAnotherThread,
                    std::max(20, documents / 500), path);
    }
    flat &= FreshThreadRounds(8, 100000, 50);
    flat &= LargeBatchRounds(1000000, 21);
  } catch (const nexloS::CXmlException& e) {
    std::fprintf(stderr, "error: %s\n", e.GetMessage().c_str());
    flat = false;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    flat = false;
  }
  std::remove(path.c_str());
  return flat ? 0 : 1;
}
