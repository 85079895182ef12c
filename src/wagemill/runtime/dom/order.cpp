// Putting a container's children in a given order in place, without unfolding its layout.
//
// The children are cut into groups: each group runs from just after one element (or from the
// start of the list) to the next element, that element included, so that a comment, an
// instruction or text travels with the element it stands before, as a comment written above an
// element describes it. The nodes after the last element are the tail, which stays last.
//
// A folded parent keeps the white space between its children as codes (see Unfold in
// nodes.cpp): the parent's m_nLead stands before its first child, an element's m_nAfter right
// after that element. A group's lead is the code that stands before its first node: the
// parent's lead for the first group, else the m_nAfter of the element that ends the group
// before it; the tail's code is the last element's m_nAfter. Relinking writes each group's lead
// where the group now starts (the parent's m_nLead, or the m_nAfter of the element that now ends
// the group before it) and the tail's code after the new last element. So every code stays just
// before the node it stood before, where its text node would have gone had the list been
// unfolded first; each place that holds a code receives exactly one, so two codes never meet;
// codes move only among the children of one folded parent. An unfolded parent has no codes
// (all are 0), and the same relinking moves nothing but nodes.
#include <cstdint>
#include <vector>

#include "wagemill/runtime/dom/impl.h"

namespace nexloS {
namespace dom {

namespace {

struct Group {
  IXMLDOMNode* first;
  IXMLDOMNode* element;  // the group's last node
  std::uint16_t lead;
};

int Clamp(int rank, int nRanks) { return rank < 0 ? 0 : rank >= nRanks ? nRanks - 1 : rank; }

}  // namespace

bool Impl::OrderChildren(IXMLDOMNode* parent, RankFn rank, const void* context, int nRanks) {
  if (nRanks <= 1) return false;
  // Embedded text gives no list: such an element has no element child to order.
  IXMLDOMNode* const head = PeekFirstChild(parent);
  // The common case, a list in order already, is found without allocating or changing anything.
  std::size_t nElements = 0;
  bool bSorted = true;
  int last_rank = 0;
  for (IXMLDOMNode* c = head; c; c = Next(c)) {
    if (Type(c) != NODE_ELEMENT) continue;
    ++nElements;
    const int r = Clamp(rank(c, context), nRanks);
    if (r < last_rank) bSorted = false;
    last_rank = r;
  }
  if (bSorted) return false;

  const bool bFolded = IsFolded(parent);
  std::vector<Group> groups;
  std::vector<int> ranks;
  std::vector<std::size_t> starts(static_cast<std::size_t>(nRanks) + 1, 0);
  std::vector<std::size_t> sorted(nElements);
  groups.reserve(nElements);
  ranks.reserve(nElements);
  std::uint16_t lead = bFolded ? Elem(parent)->m_nLead : 0;
  IXMLDOMNode* start = head;
  for (IXMLDOMNode* c = head; c; c = Next(c)) {
    if (Type(c) != NODE_ELEMENT) continue;
    groups.push_back(Group{start, c, lead});
    const int r = Clamp(rank(c, context), nRanks);
    ranks.push_back(r);
    ++starts[static_cast<std::size_t>(r) + 1];
    lead = Elem(c)->m_nAfter;
    start = Next(c);
  }
  IXMLDOMNode* const tail = start;  // null when an element is last
  IXMLDOMNode* const old_last = RingPrev(head);
  const std::uint16_t tail_code = lead;
  // A counting sort: stable, and linear in the children and the ranks.
  for (std::size_t r = 1; r < starts.size(); ++r) starts[r] += starts[r - 1];
  for (std::size_t i = 0; i < groups.size(); ++i)
    sorted[starts[static_cast<std::size_t>(ranks[i])]++] = i;

  // Nothing below allocates: the list is relinked whole or not touched.
  IXMLDOMNode* new_head = nullptr;
  IXMLDOMNode* prev = nullptr;  // always an element: each group ends with one
  for (const std::size_t i : sorted) {
    const Group& g = groups[i];
    if (bFolded) (prev ? Elem(prev)->m_nAfter : Elem(parent)->m_nLead) = g.lead;
    if (prev)
      L(prev).next = g.first;
    else
      new_head = g.first;
    L(g.first).prev = prev;
    prev = g.element;
  }
  if (bFolded) Elem(prev)->m_nAfter = tail_code;
  L(prev).next = tail;
  IXMLDOMNode* last = prev;
  if (tail) {
    L(tail).prev = prev;
    last = old_last;  // the tail ends the list
  }
  L(new_head).prev = last;
  L(last).next = nullptr;
  *ChildHead(parent) = new_head;
  NoteChildrenReset(parent);
  return true;
}

}  // namespace dom
}  // namespace nexloS
