// Hosts that process many files run one thread per file, each with documents of its own and no
// locking. These tests do exactly that with both vocabularies; under ThreadSanitizer (the
// Threads.* tests of the thread-sanitizer build) they also prove the absence of data races.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "wagemill/wagemill.h"

namespace {

using nexloS::CSchemaBoolean;
using nexloS::CSchemaLong;
using nexloS::CSchemaString;
using nexloS::CString;

constexpr int kThreads = 8;
constexpr int kRounds = 4;
constexpr int kMembers = 200;

// Exposes the shared document of the calling thread.
class SharedDocument : public nexloS::CDoc {
 public:
  static bool Held() { return m_spDocument || m_spFragment; }

 protected:
  void DeclareNamespaces(nexloS::CNode&) override {}
};

std::string Ssn(int thread, int round, int i) {
  return std::to_string(100000000 + thread * 1000000 + round * 10000 + i);
}

// Writes a batch through default-constructed objects, saves, loads and reads it back; returns
// what differed ("" when nothing did).
std::string W2BatchRound(const std::string& path, int thread, int round) {
  {
    W2BATCH::CW2BatchDoc doc;
    doc.SetRootElementName(W2BATCH::kNamespaceURI, W2BATCH::kRootElementName);
    W2BATCH::CW2BatchType batch;
    batch.AddVersion(CSchemaString(std::to_string(thread)));
    W2BATCH::CW3FormType form;
    form.AddEIN(W2BATCH::CEINType("123456789"));
    batch.AddW3Form(form);
    for (int i = 0; i < kMembers; ++i) {
      W2BATCH::CW2MemberType member;
      member.AddSSN(W2BATCH::CSSNType(Ssn(thread, round, i)));
      member.AddRecNum(nexloS::CSchemaUnsignedInt(static_cast<unsigned long>(i)));
      batch.AddW2Member(member);
    }
    doc.Save(path, batch);
  }
  W2BATCH::CW2BatchDoc doc;
  W2BATCH::CW2BatchType batch(doc.Load(path));
  if (CString(batch.GetVersion()) != std::to_string(thread)) return "version";
  if (batch.GetW2MemberCount() != kMembers) return "member count";
  for (int i = 0; i < kMembers; ++i) {
    W2BATCH::CW2MemberType member = batch.GetW2MemberAt(i);
    if (CString(member.GetSSN()) != Ssn(thread, round, i)) return "SSN of member " + Ssn(0, 0, i);
    if (static_cast<unsigned long>(member.GetRecNum()) != static_cast<unsigned long>(i))
      return "RecNum";
  }
  return "";
}

std::string PayrollFormInfoRound(const std::string& path, int thread, int round) {
  {
    PFORMINFO::CPayrollFormInfoDoc doc;
    doc.SetRootElementName(PFORMINFO::kNamespaceURI, PFORMINFO::kRootElementName);
    PFORMINFO::CPayrollFormInfoType root;
    PFORMINFO::CFormInfoType form;
    form.AddFormID(CSchemaString("941"));
    form.AddEFYes(CSchemaBoolean(true));
    root.AddFormInfo(form);
    PFORMINFO::CCompanyInfoType company;
    company.AddCompanyName(CSchemaString("thread " + std::to_string(thread)));
    root.AddCompanyInfo(company);
    for (int i = 0; i < kMembers / 4; ++i) {
      PFORMINFO::CEmployeeInfoType employee;
      employee.AddSSN(CSchemaString(Ssn(thread, round, i)));
      PFORMINFO::CFederalTotalsType totals;
      totals.AddGrossPay(PFORMINFO::CAmountType(1000.0 + i));
      employee.AddFederalTotals(totals);
      PFORMINFO::CTaxItemTotalsType tax;
      tax.AddTaxTableID(CSchemaLong(i));
      employee.AddTaxItemTotals(tax);
      root.AddEmployeeInfo(employee);
    }
    doc.Save(path, root);
  }
  PFORMINFO::CPayrollFormInfoDoc doc;
  PFORMINFO::CPayrollFormInfoType root(doc.Load(path));
  if (CString(root.GetCompanyInfo().GetCompanyName()) != "thread " + std::to_string(thread))
    return "company name";
  if (root.GetEmployeeInfoCount() != kMembers / 4) return "employee count";
  for (int i = 0; i < kMembers / 4; ++i) {
    PFORMINFO::CEmployeeInfoType employee = root.GetEmployeeInfoAt(i);
    if (CString(employee.GetSSN()) != Ssn(thread, round, i)) return "SSN";
    if (static_cast<double>(employee.GetFederalTotals().GetGrossPay()) != 1000.0 + i)
      return "gross pay";
    if (static_cast<long long>(employee.GetTaxItemTotals().GetTaxTableID()) != i)
      return "tax table";
  }
  return "";
}

// Runs body on kThreads threads at once, each kRounds times; every failure is reported with its
// thread, round and what went wrong.
template <typename Body>
void OnEveryThread(const wagemill_testing::TempDir& dir, Body body) {
  std::vector<std::string> failures(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      try {
        for (int round = 0; round < kRounds && failures[t].empty(); ++round) {
          const std::string path = (dir / ("t" + std::to_string(t) + ".xml")).string();
          const std::string what = body(path, t, round);
          if (!what.empty()) failures[t] = "round " + std::to_string(round) + ": " + what;
        }
      } catch (const nexloS::CXmlException& e) {
        failures[t] = "CXmlException: " + e.GetMessage();
      } catch (const nexloS::_com_error& e) {
        failures[t] = std::string("_com_error: ") + e.what();
      }
      if (SharedDocument::Held() && failures[t].empty())
        failures[t] = "the thread's shared document outlived its handles";
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

TEST(Threads, EachThreadWritesSavesLoadsAndReadsItsOwnBatches) {
  wagemill_testing::TempDir dir;
  OnEveryThread(dir, W2BatchRound);
}

TEST(Threads, EachThreadWritesSavesLoadsAndReadsItsOwnForms) {
  wagemill_testing::TempDir dir;
  OnEveryThread(dir, PayrollFormInfoRound);
}

// One thread writes while the others only load and read files written before: the pattern
// that crashed most often, because readers' handles also touch the shared statics.
TEST(Threads, ReadersRunBesideAWriter) {
  wagemill_testing::TempDir dir;
  for (int t = 0; t < kThreads; ++t) {
    const std::string path = (dir / ("t" + std::to_string(t) + ".xml")).string();
    ASSERT_EQ(W2BatchRound(path, t, 0), "");
  }
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string path = (dir / ("t" + std::to_string(t) + ".xml")).string();
      try {
        for (int round = 0; round < kRounds && failures[t].empty(); ++round) {
          if (t == 0) {
            failures[t] = W2BatchRound((dir / "writer.xml").string(), 0, round);
            continue;
          }
          W2BATCH::CW2BatchDoc doc;
          W2BATCH::CW2BatchType batch(doc.Load(path));
          for (int i = 0; i < batch.GetW2MemberCount(); ++i) {
            if (CString(batch.GetW2MemberAt(i).GetSSN()) != Ssn(t, 0, i)) failures[t] = "SSN";
          }
        }
      } catch (const std::exception& e) {
        failures[t] = e.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

// Each thread sees the statics as a single-threaded host does: a counter that starts where
// that thread's own last temporary left it, and a shared document it alone frees.
TEST(Threads, TemporaryNamesCountPerThread) {
  std::vector<std::string> first_names(kThreads), second_names(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      W2BATCH::CW2MemberType a;
      W2BATCH::CW2MemberType b;
      first_names[t] = a.GetNodeName();
      second_names[t] = b.GetNodeName();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(first_names[t], "tmp0");
    EXPECT_EQ(second_names[t], "tmp1");
  }
}

// A document may change threads between uses: built on one thread that then ends, edited and
// saved on another, dropped on a third. Names it holds must stay valid throughout.
TEST(Threads, DocumentsOutliveTheThreadThatBuiltThem) {
  wagemill_testing::TempDir dir;
  nexloS::IXMLDOMDocumentPtr doc;
  std::thread([&] {
    doc = nexloS::CreateXMLDOMDocument();
    ASSERT_TRUE(doc->loadXML("<r xmlns='urn:a'><x>1</x><y/></r>"));
  }).join();
  std::string xml;
  std::thread([&] {
    nexloS::IXMLDOMNodePtr x = doc->createNode(nexloS::NODE_ELEMENT, "x", "urn:a");
    x->setText("2");
    doc->documentElement()->appendChild(x);
    doc->save((dir / "moved.xml").string());
    xml = doc->xml();
  }).join();
  EXPECT_NE(xml.find("<x>1</x><y/><x>2</x>"), std::string::npos) << xml;
  std::thread([&] { doc.Reset(); }).join();
  EXPECT_NE(wagemill_testing::ReadFile(dir / "moved.xml").find("<x>2</x>"), std::string::npos);
}

// A root built on a thread that then ends is still free-standing: another thread finalises and
// saves it, whether the handle was moved or copied out, and a second handle on it saves an empty
// root of its own afterwards.
TEST(Threads, RootBuiltOnAnEndedThreadIsSavedOnAnother) {
  wagemill_testing::TempDir dir;
  for (const bool moved : {true, false}) {
    SCOPED_TRACE(moved ? "moved" : "copied");
    W2BATCH::CW2BatchType batch;
    W2BATCH::CW2BatchType second;
    std::thread([&] {
      W2BATCH::CW2BatchType built;
      built.AddVersion(CSchemaString("1.0"));
      W2BATCH::CW2MemberType member;
      member.AddSSN(W2BATCH::CSSNType("111111111"));
      built.AddW2Member(member);
      second = built;
      if (moved)
        batch = std::move(built);
      else
        batch = built;
    }).join();
    W2BATCH::CW2BatchDoc doc;
    doc.SetRootElementName(W2BATCH::kNamespaceURI, W2BATCH::kRootElementName);
    ASSERT_NO_THROW(doc.Save((dir / "batch.xml").string(), batch));
    W2BATCH::CW2BatchType again(doc.Load((dir / "batch.xml").string()));
    EXPECT_EQ(CString(again.GetW2MemberAt(0).GetSSN()), "111111111");
    ASSERT_NO_THROW(doc.Save((dir / "second.xml").string(), second));
    EXPECT_EQ(W2BATCH::CW2BatchType(doc.Load((dir / "second.xml").string())).GetW2MemberCount(), 0);
  }
  EXPECT_FALSE(SharedDocument::Held());
}

// The destructor of a thread_local made before the thread first used the DOM runs after the
// DOM's own state of that thread (its checked names, name table and free lists) has been handed
// over; it may still read, edit and release a document.
TEST(Threads, ThreadLocalsDestroyedAfterTheDomsStateStillUseIt) {
  constexpr int kLateMembers = 20;  // more than a walk covers, so that the lookups remember
  struct Late {
    nexloS::IXMLDOMDocumentPtr doc;
    std::optional<W2BATCH::CW2BatchType> held;  // not made before the DOM is used
    std::string* seen = nullptr;
    ~Late() {
      if (!seen) return;
      std::string& out = *seen;
      W2BATCH::CW2BatchType& batch = *held;
      out += std::to_string(batch.GetW2MemberCount()) + " ";
      out += std::string(CString(batch.GetW2MemberAt(15).GetSSN())) + " ";
      nexloS::IXMLDOMNodePtr root = batch.GetDOMNode();
      root->removeChild(batch.GetW2MemberAt(3).GetDOMNode());
      nexloS::IXMLDOMNodePtr added =
          doc->createNode(nexloS::NODE_ELEMENT, "W2Member", W2BATCH::kNamespaceURI);
      nexloS::IXMLDOMNodePtr ssn =
          doc->createNode(nexloS::NODE_ELEMENT, "SSN", W2BATCH::kNamespaceURI);
      ssn->setText("999");
      added->appendChild(ssn);
      root->appendChild(added);
      out += std::to_string(batch.GetW2MemberCount()) + " ";
      out += std::string(CString(batch.GetW2MemberAt(3).GetSSN())) + " ";
      out += std::string(CString(batch.GetW2MemberAt(kLateMembers - 1).GetSSN()));
    }
  };
  std::string seen;
  std::thread([&] {
    thread_local Late late;  // made first, so destroyed last
    std::string xml = "<W2Batch xmlns='" + std::string(W2BATCH::kNamespaceURI) + "'>";
    for (int i = 0; i < kLateMembers; ++i)
      xml += "<W2Member><SSN>" + std::to_string(100 + i) + "</SSN></W2Member>";
    xml += "</W2Batch>";
    late.doc = nexloS::CreateXMLDOMDocument();
    ASSERT_TRUE(late.doc->loadXML(CString(xml)));
    late.held.emplace(late.doc);
    W2BATCH::CW2BatchType& batch = *late.held;
    // Uses every part of that state before the thread ends.
    ASSERT_EQ(batch.GetW2MemberCount(), kLateMembers);
    ASSERT_EQ(CString(batch.GetW2MemberAt(10).GetSSN()), "110");
    batch.GetDOMNode()->appendChild(
        late.doc->createNode(nexloS::NODE_ELEMENT, "W2Member", W2BATCH::kNamespaceURI));
    batch.GetDOMNode()->removeChild(batch.GetW2MemberAt(kLateMembers).GetDOMNode());
    late.seen = &seen;
  }).join();
  EXPECT_EQ(seen, "20 115 20 104 999");
}

// A temporary element whose last reference goes on another thread, while its own thread goes
// on building beside it, is left where it is: that thread's fragment is changed by that thread
// only (under ThreadSanitizer, this shows it). It goes with the fragment, and the trees stay
// sound.
TEST(Threads, TemporaryElementReleasedOnAnotherThreadIsLeftToItsOwn) {
  std::string broken = "not run";
  int parked = -1;
  std::thread([&] {
    W2BATCH::CW2BatchType batch;
    nexloS::IXMLDOMNodePtr held;
    {
      W2BATCH::CW2MemberType member;
      member.AddSSN(W2BATCH::CSSNType("111111111"));
      held = member.GetDOMNode();
      batch.AddW2Member(member);  // the content moves; held keeps the emptied element
    }
    std::thread other([h = std::move(held)]() mutable { h.Reset(); });
    for (int i = 0; i < kMembers; ++i) {
      W2BATCH::CW2MemberType member;
      member.AddSSN(W2BATCH::CSSNType(Ssn(0, 0, i)));
      batch.AddW2Member(member);
    }
    other.join();
    const nexloS::IXMLDOMNodePtr fragment = batch.GetDOMNode()->parentNode();
    parked = 0;
    for (nexloS::IXMLDOMNodePtr c = fragment->firstChild(); c; c = c->nextSibling()) ++parked;
    broken = nexloS::CheckTree(fragment);
  }).join();
  EXPECT_EQ(broken, "");
  EXPECT_EQ(parked, 2);  // the batch's own element and the emptied one
}

// A handle moved into a queue leaves nothing behind: only the thread that took it touches the
// node from then on.
TEST(Threads, HandlesMovedToAWorkerLeaveNoCopy) {
  W2BATCH::CW2BatchDoc doc;
  W2BATCH::CW2BatchType batch(doc.LoadXML(
      "<W2Batch xmlns='http://www.wagemill.com/W2Batch'><W2Member><SSN>1</SSN></W2Member>"
      "</W2Batch>"));
  std::vector<W2BATCH::CW2MemberType> queue;
  queue.push_back(batch.GetW2MemberAt(0));
  W2BATCH::CW2MemberType handed = std::move(queue.back());
  EXPECT_FALSE(queue.back().GetDOMNode());
  std::string ssn;
  std::thread([&ssn, member = std::move(handed)]() mutable {
    ssn = CString(member.GetSSN());
  }).join();
  EXPECT_FALSE(handed.GetDOMNode());
  EXPECT_EQ(ssn, "1");
}

}  // namespace
