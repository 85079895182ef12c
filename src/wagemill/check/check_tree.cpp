// Checking a tree in memory: its text, as saving would write it, goes through the checker of
// CheckXML. Serialising costs about what saving does and keeps the two checks one: what the
// file would hold is exactly what is checked.
#include <string>

#include "wagemill/check/check.h"
#include "wagemill/check/internal/vocabulary.h"
#include "wagemill/runtime/dom/handles.h"
#include "wagemill/runtime/dom/lookup.h"

namespace nexloS {
namespace check {

namespace {

CheckResult WithoutPositions(CheckResult result) {
  for (Problem& p : result.problems) p.nLine = p.nColumn = 0;
  return result;
}

// The vocabulary of the element's own namespace, or of its first element child's.
Vocabulary VocabularyOf(IXMLDOMNode* pElement) {
  const Vocabulary eOwn = internal::ByNamespace(dom::NamespaceView(pElement));
  if (eOwn != Vocabulary::kAuto) return eOwn;
  for (IXMLDOMNode* c = dom::FirstChildAsKept(pElement); c; c = dom::NextAsKept(c))
    if (c->nodeType() == NODE_ELEMENT) return internal::ByNamespace(dom::NamespaceView(c));
  return Vocabulary::kAuto;
}

// The text of a free-standing root as the root element that saving makes of it: its content
// lent, for the time of writing, to an element of the vocabulary's root name in a document of
// its own (what finalisation moves it into), and given back whatever happens.
std::string TextAsRoot(IXMLDOMNode* pElement, const internal::VocabularyInfo& info) {
  IXMLDOMDocumentPtr spDoc = CreateXMLDOMDocument();
  if (!spDoc) throw std::bad_alloc();
  IXMLDOMNodePtr spRoot = spDoc->createNode(NODE_ELEMENT, info.sRoot, info.sNamespace);
  spDoc->appendChild(spRoot);
  IXMLDOMNode* pRoot = spRoot.GetInterfacePtr();
  dom::MoveContent(pElement, pRoot);
  struct GiveBack {
    IXMLDOMNode* pFrom;
    IXMLDOMNode* pTo;
    ~GiveBack() { dom::MoveContent(pFrom, pTo); }
  } give_back{pRoot, pElement};
  return spRoot->xml();
}

}  // namespace

CheckResult CheckDocument(const IXMLDOMDocumentPtr& spDoc, Vocabulary eVocabulary) {
  const IXMLDOMElementPtr spRoot = spDoc->documentElement();
  // The root element alone: a declaration written into the tree may name another encoding
  // than the UTF-8 text that xml() gives.
  return WithoutPositions(CheckXML(spRoot ? spRoot->xml() : CString(), eVocabulary));
}

CheckResult CheckNode(const CNode& rNode, Vocabulary eVocabulary) {
  CNode handle(rNode);
  const IXMLDOMNodePtr spNode = handle.GetDOMNode();
  IXMLDOMNode* pTop = spNode.operator->();
  while (IXMLDOMNode* pUp = dom::ParentOf(pTop)) pTop = pUp;
  if (pTop->nodeType() == NODE_DOCUMENT)
    return CheckDocument(IXMLDOMDocumentPtr(IXMLDOMDocument::From(pTop)), eVocabulary);
  IXMLDOMNode* pElement = spNode.GetInterfacePtr();
  if (pElement->nodeType() != NODE_ELEMENT) return WithoutPositions(CheckXML(CString()));
  const Vocabulary eAs = eVocabulary != Vocabulary::kAuto ? eVocabulary : VocabularyOf(pElement);
  if (eAs == Vocabulary::kAuto) return WithoutPositions(CheckXML(spNode->xml(), eVocabulary));
  return WithoutPositions(CheckXML(TextAsRoot(pElement, internal::Info(eAs)), eVocabulary));
}

}  // namespace check
}  // namespace nexloS
