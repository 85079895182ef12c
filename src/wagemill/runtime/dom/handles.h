// What the node handles and documents ask of the DOM beyond its public members: building steps
// that the public members would take with checks that cannot fail there. Never installed.
#ifndef WAGEMILL_RUNTIME_DOM_HANDLES_H_
#define WAGEMILL_RUNTIME_DOM_HANDLES_H_

#include <string_view>

#include "wagemill/runtime/dom.h"

namespace nexloS {
namespace dom {

struct QName;

// A new element of that namespace and name holding text, appended to parent, an element or a
// fragment: what createNode, setText and appendChild do there. Text that is not UTF-8 is
// mended as setText mends it; a bad name raises what createNode raises.
IXMLDOMNodePtr AppendNewElement(IXMLDOMNode* parent, std::string_view ns, std::string_view name,
                                std::string_view text);
// The same with a name checked before (see CheckedName in impl.h), adopting the reference.
IXMLDOMNodePtr AppendNewElement(IXMLDOMNode* parent, const QName* adopted_name,
                                std::string_view text);
// A new element in no tree of a name checked before, adopting the reference: what createNode
// makes of that name.
IXMLDOMNodePtr NewElementNamed(const QName* adopted_name);

// A new element in no tree that takes every child and then every attribute of element from, in
// their order: what moving them one by one would leave. A bad name raises what createNode
// raises, before anything moves.
IXMLDOMNodePtr NewElementTakingContent(IXMLDOMNode* from, std::string_view ns,
                                       std::string_view name);
IXMLDOMNodePtr NewElementTakingContent(IXMLDOMNode* from, const QName* adopted_name);

// Gives element, which nothing outside the caller can reach, that namespace and name, and
// takes it out of its parent: what NewElementTakingContent gives, made of the element itself.
// A bad name raises what createNode raises, before anything changes.
void RenameAndDetach(IXMLDOMNode* element, std::string_view ns, std::string_view name);
void RenameAndDetach(IXMLDOMNode* element, const QName* adopted_name);

// Moves every child and then every attribute of element from to element to, which has neither,
// keeping their order and the layout text from keeps: what removing and appending them one by
// one would leave. Both must be elements; nothing is checked.
void MoveContent(IXMLDOMNode* from, IXMLDOMNode* to) noexcept;

// Puts the element children of container parent in the stable order of rank(element, context)
// (0 to nRanks - 1), every other node going with the element after it, without turning kept
// layout text into nodes; returns whether anything moved. std::bad_alloc leaves the list as it
// was.
using ChildRankFn = int (*)(const IXMLDOMNode* element, const void* context);
bool OrderChildren(IXMLDOMNode* parent, ChildRankFn rank, const void* context, int nRanks);

// Appends child to parent, as appendChild does, when the caller has made sure that parent is
// neither child nor inside it: child is an element in no tree, or the call is appendChild's.
void AppendDetached(IXMLDOMNode* parent, IXMLDOMNode* child);

// A new temporary element named name (valid, in no namespace, used by this element only),
// appended to fragment, the thread's shared fragment: it leaves the fragment with its last
// reference (see kTemporary in impl.h).
IXMLDOMNodePtr AppendPrivateElement(IXMLDOMNode* fragment, std::string_view name);

// The calling thread's shared fragment (CDoc's), or null. CDoc sets it when it makes the
// fragment and clears it before letting the fragment go; freeing the fragment on this thread
// clears it too (a thread that ends frees its fragment without CDoc). While set it is the
// fragment CDoc holds, so the pointer never outlives the fragment on its thread.
IXMLDOMNode* SharedFragment() noexcept;
void SetSharedFragment(IXMLDOMNode* fragment) noexcept;

// Whether n is a child of the calling thread's shared fragment: told without a reference to the
// fragment, which may be another thread's.
bool InSharedFragment(const IXMLDOMNode* n) noexcept;

// What an element's attribute map does, without making one: setNamedItem puts attr (an
// attribute in no element, or already this one's) in place of the attribute of its qualified
// name or at the end; removeNamedItem takes out the attribute of that qualified name, if any.
// _com_error E_POINTER when element is not an element, as asking it for its map would.
void PutAttribute(IXMLDOMNode* element, IXMLDOMNode* attr);
IXMLDOMNodePtr TakeAttribute(IXMLDOMNode* element, std::string_view qname);

// Whether n is ancestor or inside its subtree (attributes belong to no subtree).
bool IsWithin(const IXMLDOMNode* n, const IXMLDOMNode* ancestor) noexcept;

// Whether n is a temporary element (see AppendPrivateElement) that is in no fragment any more:
// the thread whose shared fragment held it has ended, freeing the fragment.
bool IsOrphanedTemporary(const IXMLDOMNode* n) noexcept;

}  // namespace dom
}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_DOM_HANDLES_H_
