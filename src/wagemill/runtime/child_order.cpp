// Putting a typed element's subtree in its vocabulary's order.
//
// An element goes where the order names its namespace URI and local name, whatever prefix it is
// written with: that is the element the schema sees, though the accessors, which compare the
// qualified name, find only the unprefixed ones. Ordering must never make a valid document
// invalid, so it cannot follow the accessors there.
#include <cstddef>
#include <deque>
#include <string_view>
#include <vector>

#include "wagemill/runtime/dom/handles.h"
#include "wagemill/runtime/dom/lookup.h"
#include "wagemill/runtime/dom/names.h"
#include "wagemill/runtime/node.h"

namespace nexloS {

namespace {

// An order as one call uses it: for each entry the name with an id of its text, if any, so that
// most elements are placed by comparing addresses (a list of their own, scanned tightly), the
// text measured once for the rest, and each complex entry's own order once an element of it is
// entered.
struct ResolvedOrder {
  struct Entry {
    std::string_view ns, name;
    bool bPrefixed;  // a table written by hand may name a prefixed child: that one only
    const CChildOrder& (*pfnOrder)();
    ResolvedOrder* pNested;  // null until needed
  };
  std::vector<const dom::QName*> withIds;  // null where no name with an id has the entry's text
  std::vector<Entry> entries;
};

class ResolvedOrders {
 public:
  ResolvedOrder* Resolve(const CChildOrder& rOrder) {
    ResolvedOrder& resolved = m_orders.emplace_back();
    resolved.withIds.reserve(static_cast<std::size_t>(rOrder.nEntries));
    resolved.entries.reserve(static_cast<std::size_t>(rOrder.nEntries));
    for (int i = 0; i < rOrder.nEntries; ++i) {
      const CChildOrder::CEntry& entry = rOrder.pEntries[i];
      const std::string_view ns(entry.szNamespaceURI), name(entry.szName);
      resolved.withIds.push_back(dom::FindNameWithId(ns, name));
      resolved.entries.push_back(
          {ns, name, name.find(':') != std::string_view::npos, entry.pfnOrder, nullptr});
    }
    return &resolved;
  }

 private:
  std::deque<ResolvedOrder> m_orders;  // a deque: what Resolve returned stays where it is
};

// An element's place in the order: the first entry of its namespace URI and local name.
int RankOf(const IXMLDOMNode* pElement, const void* pContext) {
  const ResolvedOrder& order = *static_cast<const ResolvedOrder*>(pContext);
  const dom::QName* pName = dom::ElementName(pElement);
  const int nEntries = static_cast<int>(order.entries.size());
  if (pName->id && !pName->prefix_len) {
    // The one name with an id of its text, made before this call: resolving an entry of that
    // text found it.
    for (int i = 0; i < nEntries; ++i)
      if (order.withIds[static_cast<std::size_t>(i)] == pName) return i;
    return nEntries;
  }
  // A prefixed element matches an unprefixed entry by its text alone.
  for (int i = 0; i < nEntries; ++i) {
    const ResolvedOrder::Entry& entry = order.entries[static_cast<std::size_t>(i)];
    const std::string_view name = entry.bPrefixed ? pName->qname() : pName->local();
    if (name == entry.name && pName->uri() == entry.ns) return i;
  }
  return nEntries;
}

}  // namespace

void CNode::PutChildrenInOrder(const CChildOrder& rOrder) {
  IXMLDOMNode* pRoot = m_spNode.operator->();
  ResolvedOrders orders;
  // Depth first with a stack of its own: as deep as the tree, however wide each level is.
  struct Frame {
    IXMLDOMNode* pNext;  // the next child to descend into
    ResolvedOrder* pOrder;
  };
  std::vector<Frame> stack;
  const auto enter = [&stack](IXMLDOMNode* pElement, ResolvedOrder* pOrder) {
    const int nEntries = static_cast<int>(pOrder->entries.size());
    dom::OrderChildren(pElement, RankOf, pOrder, nEntries + 1);
    stack.push_back(Frame{dom::FirstChildAsKept(pElement), pOrder});
  };
  enter(pRoot, orders.Resolve(rOrder));
  while (!stack.empty()) {
    IXMLDOMNode* pChild = stack.back().pNext;
    if (!pChild) {
      stack.pop_back();
      continue;
    }
    ResolvedOrder* pOrder = stack.back().pOrder;
    stack.back().pNext = dom::NextAsKept(pChild);
    if (pChild->nodeType() != NODE_ELEMENT) continue;
    const std::size_t nRank = static_cast<std::size_t>(RankOf(pChild, pOrder));
    if (nRank == pOrder->entries.size() || !pOrder->entries[nRank].pfnOrder) continue;
    ResolvedOrder::Entry& entry = pOrder->entries[nRank];
    if (!entry.pNested) entry.pNested = orders.Resolve(entry.pfnOrder());
    enter(pChild, entry.pNested);
  }
}

}  // namespace nexloS
