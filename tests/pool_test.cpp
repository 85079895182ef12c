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

// A document built on this thread and released on one that then ends: a thread that starts
// afterwards builds its elements in the slots it left.
TEST(Threads, SlotsFreedOnAThreadThatEndsAreReused) {
  IXMLDOMDocumentPtr doc;
  std::set<std::uintptr_t> released;
  Build(&doc, &released);  // only the document keeps the elements when this returns
  std::thread([held = std::move(doc)]() mutable { held.Reset(); }).join();

  std::size_t reused = 0;
  std::thread([&] {
    IXMLDOMDocumentPtr again;
    std::set<std::uintptr_t> built;
    const std::vector<IXMLDOMNodePtr> kept = Build(&again, &built);
    for (const std::uintptr_t a : built) reused += released.count(a);
  }).join();
  // The new thread takes the slots handed over as they come; most of its elements sit where the
  // released ones did (without the hand-over none would).
  EXPECT_GT(reused, static_cast<std::size_t>(kElements / 2));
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
