// Checking a tree in memory: the tree walked as our reader would read the file that saving it
// writes (dom/reader.h, WalkElement), its events handed to the validator. Nothing is written,
// read again or changed.
#include <string>

#include "wagemill/check/check.h"
#include "wagemill/check/internal/strict.h"
#include "wagemill/check/internal/vocabulary.h"
#include "wagemill/runtime/dom/lookup.h"
#include "wagemill/runtime/dom/names.h"

namespace nexloS {
namespace check {

namespace {

// The check of an empty text, for a tree with nothing to check, without its place.
CheckResult Empty(Vocabulary eVocabulary) {
  CheckResult result = CheckXML(CString(), eVocabulary);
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

}  // namespace

CheckResult CheckDocument(const IXMLDOMDocumentPtr& spDoc, Vocabulary eVocabulary) {
  const IXMLDOMElementPtr spRoot = spDoc->documentElement();
  if (!spRoot) return Empty(eVocabulary);
  return internal::CheckElement(spRoot.GetInterfacePtr(), nullptr, eVocabulary);
}

CheckResult CheckNode(const CNode& rNode, Vocabulary eVocabulary) {
  CNode handle(rNode);
  const IXMLDOMNodePtr spNode = handle.GetDOMNode();
  IXMLDOMNode* pTop = spNode.operator->();
  while (IXMLDOMNode* pUp = dom::ParentOf(pTop)) pTop = pUp;
  if (pTop->nodeType() == NODE_DOCUMENT)
    return CheckDocument(IXMLDOMDocumentPtr(IXMLDOMDocument::From(pTop)), eVocabulary);
  IXMLDOMNode* pElement = spNode.GetInterfacePtr();
  if (pElement->nodeType() != NODE_ELEMENT) return Empty(Vocabulary::kAuto);
  const Vocabulary eAs = eVocabulary != Vocabulary::kAuto ? eVocabulary : VocabularyOf(pElement);
  if (eAs == Vocabulary::kAuto) return internal::CheckElement(pElement, nullptr, eVocabulary);
  // A root not yet saved stands for the root element its document class gives it on saving.
  const internal::VocabularyInfo& info = internal::Info(eAs);
  struct Name {
    const dom::QName* p;
    ~Name() { dom::ReleaseName(p); }
  } root{dom::InternName(info.sNamespace, info.sRoot)};
  return internal::CheckElement(pElement, root.p, eVocabulary);
}

}  // namespace check
}  // namespace nexloS
