// Child lookup by namespace URI, name and index among the matching children, for the node
// handles. Never installed.
#ifndef WAGEMILL_RUNTIME_DOM_LOOKUP_H_
#define WAGEMILL_RUNTIME_DOM_LOOKUP_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "wagemill/runtime/dom.h"

namespace nexloS {
namespace dom {

// nodeName() and namespaceURI() without copies, for lookups that compare many nodes.
std::string_view NodeNameView(const IXMLDOMNode* n) noexcept;
std::string_view NamespaceView(const IXMLDOMNode* n) noexcept;

// A walk over a container's children as they stand, for readers outside the DOM: what it keeps
// as layout text stays kept (a walk sees no text node for it), packed leaves become the nodes
// they stand for. The first child, null without any (and for an element whose only child is
// text it keeps in place); the next sibling, null after the last; the parent (an attribute's:
// its element), null at the top.
IXMLDOMNode* FirstChildAsKept(IXMLDOMNode* container);
IXMLDOMNode* NextAsKept(const IXMLDOMNode* n) noexcept;
IXMLDOMNode* ParentOf(const IXMLDOMNode* n) noexcept;

struct QName;

// A child's name as the lookups take it: its namespace URI and qualified name (compared exactly,
// prefix included), with the interned name of that text that has an id when there is one, which
// the nodes' names with ids are compared with by address; null: compare the text.
struct ChildName {
  std::string_view ns, name;
  const QName* interned = nullptr;
};
// The name of a lookup of that text, its id found without a lock.
ChildName ChildNameOf(std::string_view ns, std::string_view name) noexcept;

// The interned name of an element, for a caller that compares names in a way of its own.
const QName* ElementName(const IXMLDOMNode* element) noexcept;

// Whether n's namespace URI and full node name are exactly those of key, or ns and name.
bool NameIs(const IXMLDOMNode* n, const ChildName& key) noexcept;
bool NameIs(const IXMLDOMNode* n, std::string_view ns, std::string_view name) noexcept;

// The children of parent that NameIs matches, in document order: their number, whether there
// is one, and the one at an index. Each answers as a walk from the first child would, and none
// changes what a host can see. A count asked again before the list changes is answered from
// what the first one found, whatever the list's length.
int CountMatchingChildren(IXMLDOMNode* parent, const ChildName& key);
bool HasMatchingChild(IXMLDOMNode* parent, const ChildName& key);

enum class ChildFound { kFound, kNoneMatches, kTooFew };
struct MatchingChild {
  ChildFound status;
  IXMLDOMNode* node;  // when kFound
};
// A negative index designates no child.
MatchingChild FindMatchingChild(IXMLDOMNode* parent, const ChildName& key, int index);
// When parent keeps its children packed (see Packed in impl.h), what FindMatchingChild would
// find, with the text of the child found, without making any node: returns false when parent
// keeps no packed children or when the lookup needs nodes (layout text, a negative index).
struct PackedText {
  ChildFound status;
  std::string_view text;  // when kFound; valid until the parent's children change
};
bool FindPackedText(const IXMLDOMNode* parent, const ChildName& key, int index,
                    PackedText* found) noexcept;

// Among element's siblings (element included), the elements of its qualified name in any
// namespace: how many stand before it, and whether there is any but element. Nothing a host can
// see changes; the layout text the parent keeps stays kept. {0, false} without a parent.
struct SameNamedSiblings {
  std::size_t before;
  bool others;
};
SameNamedSiblings ElementsNamedAlike(IXMLDOMNode* element);

// The attribute of element in namespace ns with local name local, as the attribute map's
// getQualifiedItem finds it, without making a map; null when there is none. _com_error
// E_POINTER when element is not an element, as asking it for its map would.
IXMLDOMNode* FindAttribute(IXMLDOMNode* element, std::string_view ns, std::string_view local);

// For the tree checker: the first promise of the top of lookup.cpp that the entries container
// keeps for its list, as it is now, break. Empty when all hold; changes nothing.
std::string CheckLookupsOf(IXMLDOMNode* container);

}  // namespace dom

namespace internal {

// How many children (and remembered matches) this thread's lookups have examined, for the tests
// that show a reading pattern stays linear.
std::uint64_t LookupSteps() noexcept;

}  // namespace internal
}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_DOM_LOOKUP_H_
