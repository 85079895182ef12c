// Nodes live in pools of slots that each thread keeps for itself. Hosts with a worker pool
// build a document on one thread and let it go on another: what that thread freed must serve
// again once it ends, or every such document leaks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "wagemill/runtime/dom/pool.h"
#include "wagemill/wagemill.h"

#if defined(__SANITIZE_ADDRESS__)
#define POOL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOL_TEST_ASAN 1
#endif
#endif

namespace {

using nexloS::IXMLDOMDocumentPtr;
using nexloS::IXMLDOMNodePtr;

constexpr int kElements = 2000;

// The addresses of the elements of a new document on the calling thread, which keeps them.
std::vector<IXMLDOMNodePtr> Build(IXMLDOMDocumentPtr* doc, std::set<std::uintptr_t>* addresses) {
  *doc = nexloS::CreateXMLDOMDocument();
  IXMLDOMNodePtr root = (*doc)->appendChild((*doc)->createElement("r"));
  std::vector<IXMLDOMNodePtr> elements;
  for (int i = 0; i < kElements; ++i) {
    IXMLDOMNodePtr e = root->appendChild((*doc)->createElement("e"));
    addresses->insert(reinterpret_cast<std::uintptr_t>(e.GetInterfacePtr()));
    elements.push_back(e);
  }
  return elements;
}

// Where a document is built, freed and built again: whatever thread frees it, the slots serve
// again, on the thread that owned them or on the next thread that starts after their owner
// ended.
TEST(Threads, SlotsFreedAnywhereServeAgain) {
  enum class On { kHere, kOther, kOtherThatEnds };
  const struct Case {
    const char* what;
    On built;  // kOtherThatEnds: built on a thread that ends before the document is freed
    On freed;
    On rebuilt;  // kOther: a new thread
  } kCases[] = {
      {"built and rebuilt here, freed on a thread that ends", On::kHere, On::kOtherThatEnds,
       On::kHere},
      {"built on a thread that ends, freed here, rebuilt on a new thread", On::kOtherThatEnds,
       On::kHere, On::kOther},
      {"built on a thread that ends, freed on another, rebuilt here", On::kOtherThatEnds,
       On::kOtherThatEnds, On::kHere},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    IXMLDOMDocumentPtr doc;
    std::set<std::uintptr_t> released;
    std::vector<IXMLDOMNodePtr> held;
    if (c.built == On::kHere) {
      held = Build(&doc, &released);
    } else {
      std::thread([&] { held = Build(&doc, &released); }).join();
    }
    held.clear();  // only the document keeps the elements now
    if (c.freed == On::kHere) {
      doc.Reset();
    } else {
      std::thread([held = std::move(doc)]() mutable { held.Reset(); }).join();
    }
    // Slots freed elsewhere and not yet taken back are counted as their slabs' own.
    EXPECT_EQ(nexloS::internal::CheckPools(), "");

    std::size_t reused = 0;
    const auto rebuild = [&] {
      IXMLDOMDocumentPtr again;
      std::set<std::uintptr_t> built;
      const std::vector<IXMLDOMNodePtr> kept = Build(&again, &built);
      for (const std::uintptr_t a : built) reused += released.count(a);
    };
    if (c.rebuilt == On::kHere) {
      rebuild();
    } else {
      std::thread(rebuild).join();
    }
    // Without the slots coming back, none would be reused.
    EXPECT_GT(reused, static_cast<std::size_t>(kElements / 2));
    EXPECT_EQ(nexloS::internal::CheckPools(), "");
  }
}

// Hosts start fresh threads for each batch of files: rounds of T threads that each build and
// drop a document take no more slabs once the first rounds have made them.
TEST(Threads, FreshThreadsEachRoundTakeNoNewSlabs) {
  for (const int threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    std::size_t after_round_2 = 0;
    for (int round = 1; round <= 8; ++round) {
      std::vector<std::thread> workers;
      for (int t = 0; t < threads; ++t) {
        workers.emplace_back([] {
          IXMLDOMDocumentPtr doc;
          std::set<std::uintptr_t> addresses;
          Build(&doc, &addresses);
        });
      }
      for (std::thread& w : workers) w.join();
      ASSERT_EQ(nexloS::internal::CheckPools(), "");
      const nexloS::internal::PoolSlabs slabs = nexloS::internal::CountPoolSlabs();
      if (round == 2) after_round_2 = slabs.owned + slabs.free + slabs.returned;
      if (round > 2) {
        ASSERT_EQ(slabs.owned + slabs.free + slabs.returned, after_round_2) << round;
      }
    }
  }
}

// A document freed whole leaves slabs that the next one fills in address order, whatever order
// the first freed its nodes in.
TEST(Pool, EmptiedSlabsRefillLowestAddressFirst) {
  constexpr int kMany = 20000;  // about 25 slabs of elements
  const auto build = [](IXMLDOMDocumentPtr* doc) {
    *doc = nexloS::CreateXMLDOMDocument();
    IXMLDOMNodePtr root = (*doc)->appendChild((*doc)->createElement("r"));
    std::vector<std::uintptr_t> addresses;
    for (int i = 0; i < kMany; ++i) {
      IXMLDOMNodePtr e = root->appendChild((*doc)->createElement("e"));
      addresses.push_back(reinterpret_cast<std::uintptr_t>(e.GetInterfacePtr()));
    }
    return addresses;
  };
  for (const bool interleaved : {false, true}) {
    SCOPED_TRACE(interleaved ? "freed from both ends inwards" : "freed whole");
    IXMLDOMDocumentPtr first;
    build(&first);
    if (interleaved) {
      IXMLDOMNodePtr root = first->documentElement();
      for (int removed = 0; root->firstChild(); ++removed) {
        root->removeChild(removed % 2 ? root->lastChild() : root->firstChild());
        // Half way, slabs that were full have room again.
        if (removed == kMany / 2) {
          ASSERT_EQ(nexloS::internal::CheckPools(), "");
        }
      }
    }
    first.Reset();
    IXMLDOMDocumentPtr second;
    const std::vector<std::uintptr_t> addresses = build(&second);
    std::size_t ascending = 0;
    for (std::size_t i = 1; i < addresses.size(); ++i) ascending += addresses[i] > addresses[i - 1];
    // A last-freed-first pool gives them back in reverse, or interleaved with the text nodes.
    EXPECT_GT(ascending, addresses.size() * 99 / 100);
    EXPECT_EQ(nexloS::CheckTree(second), "");
    EXPECT_EQ(nexloS::internal::CheckPools(), "");
  }
}

// A process that once held a large document keeps at most the bound of it ready for reuse and
// gives the rest back.
TEST(Pool, FreeSlabsPastTheBoundGoBackToTheSystem) {
  const std::size_t bound_slabs = nexloS::dom::kRetainedFreeBytes / nexloS::dom::kSlabBytes;
  IXMLDOMDocumentPtr doc = nexloS::CreateXMLDOMDocument();
  IXMLDOMNodePtr root = doc->appendChild(doc->createElement("r"));
  const nexloS::internal::PoolSlabs before = nexloS::internal::CountPoolSlabs();
  while (nexloS::internal::CountPoolSlabs().owned < before.owned + 2 * bound_slabs) {
    for (int i = 0; i < 10000; ++i) root->appendChild(doc->createElement("e"));
  }
  doc.Reset();
  root.Reset();
  const nexloS::internal::PoolSlabs after = nexloS::internal::CountPoolSlabs();
  EXPECT_LE(after.free, bound_slabs);
  EXPECT_GE(after.returned, bound_slabs / 2);
  EXPECT_LE(after.owned, before.owned + 8);  // the slabs still being filled
  EXPECT_EQ(nexloS::internal::CheckPools(), "");
}

// Built with AddressSanitizer, the pools tell it which of their memory holds no node: a node
// read after it was freed, or a field read past the end of a node (as through a document taken
// for an element), is reported as malloc'd memory would be.
TEST(Pool, AddressSanitizerSeesFreedSlotsAndWhatLiesPastANode) {
#ifndef POOL_TEST_ASAN
  GTEST_SKIP() << "built without AddressSanitizer";
#else
  const auto freed = [] {
    IXMLDOMDocumentPtr doc = nexloS::CreateXMLDOMDocument();
    doc->appendChild(doc->createElement("r"));
    const volatile char* element = reinterpret_cast<const char*>(doc->documentElement().Address());
    doc.Reset();
    std::printf("%d", element[0]);
  };
  EXPECT_DEATH(freed(), "use-after-poison");
  const auto past = [] {
    IXMLDOMDocumentPtr doc = nexloS::CreateXMLDOMDocument();
    const volatile char* p = reinterpret_cast<const char*>(doc.Address());
    // An element's layout fields lie past a document's last byte.
    std::printf("%d", p[sizeof(void*) * 8]);
  };
  EXPECT_DEATH(past(), "use-after-poison");
#endif
}

// A large document takes many slabs of one class: every element has room of its own, and what
// it holds stays as it was set.
TEST(Pool, ElementsAcrossManySlabsKeepTheirOwnRoom) {
  constexpr int kMany = 150000;  // 72-byte elements: about 170 slabs
  IXMLDOMDocumentPtr doc = nexloS::CreateXMLDOMDocument();
  IXMLDOMNodePtr root = doc->appendChild(doc->createElement("r"));
  std::set<std::uintptr_t> addresses;
  for (int i = 0; i < kMany; ++i) {
    IXMLDOMNodePtr e = root->appendChild(doc->createElement("e"));
    e->setText(std::to_string(i));
    addresses.insert(reinterpret_cast<std::uintptr_t>(e.GetInterfacePtr()));
  }
  EXPECT_EQ(addresses.size(), static_cast<std::size_t>(kMany));
  int i = 0;
  for (IXMLDOMNodePtr e = root->firstChild(); e; e = e->nextSibling(), ++i)
    ASSERT_EQ(e->text(), std::to_string(i));
  EXPECT_EQ(i, kMany);
}

}  // namespace
