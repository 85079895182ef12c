// Putting a typed element's subtree in its vocabulary's order.
#include <string_view>
#include <vector>

#include "wagemill/runtime/dom/handles.h"
#include "wagemill/runtime/dom/lookup.h"
#include "wagemill/runtime/node.h"

namespace nexloS {

namespace {

// An element's place in the order: the entry whose namespace URI and full name it has, compared
// as the accessors compare them (so a prefixed element is one the order does not name).
int RankOf(const IXMLDOMNode* pElement, const void* pContext) {
  const CChildOrder& order = *static_cast<const CChildOrder*>(pContext);
  for (int i = 0; i < order.nEntries; ++i) {
    const CChildOrder::CEntry& entry = order.pEntries[i];
    if (dom::NameIs(pElement, entry.szNamespaceURI, entry.szName)) return i;
  }
  return order.nEntries;
}

}  // namespace

void CNode::PutChildrenInOrder(const CChildOrder& rOrder) {
  IXMLDOMNode* pRoot = m_spNode.operator->();
  // Depth first with a stack of its own: as deep as the tree, however wide each level is.
  struct Frame {
    IXMLDOMNode* pNext;  // the next child to descend into
    const CChildOrder* pOrder;
  };
  std::vector<Frame> stack;
  const auto enter = [&stack](IXMLDOMNode* pElement, const CChildOrder* pOrder) {
    dom::OrderChildren(pElement, RankOf, pOrder, pOrder->nEntries + 1);
    stack.push_back(Frame{dom::FirstChildAsKept(pElement), pOrder});
  };
  enter(pRoot, &rOrder);
  while (!stack.empty()) {
    IXMLDOMNode* pChild = stack.back().pNext;
    if (!pChild) {
      stack.pop_back();
      continue;
    }
    const CChildOrder* pOrder = stack.back().pOrder;
    stack.back().pNext = dom::NextAsKept(pChild);
    if (pChild->nodeType() != NODE_ELEMENT) continue;
    const int nRank = RankOf(pChild, pOrder);
    if (nRank < pOrder->nEntries && pOrder->pEntries[nRank].pfnOrder)
      enter(pChild, &pOrder->pEntries[nRank].pfnOrder());
  }
}

}  // namespace nexloS
