#include "wagemill/check/rewrite.h"

#include <string>
#include <utility>
#include <vector>

#include "wagemill/check/internal/descriptors.h"
#include "wagemill/runtime/dom/save.h"

namespace nexloS {
namespace check {
namespace {

bool IsVocabulary(const CString& sNamespace) {
  return internal::ByNamespace(sNamespace) != Vocabulary::kAuto;
}

// The next node in document order after spNode's subtree, or after spNode itself when
// bDescend; an empty reference at the end. No recursion: documents may be deep.
IXMLDOMNodePtr Next(IXMLDOMNodePtr spNode, bool bDescend) {
  if (bDescend) {
    if (IXMLDOMNodePtr child = spNode->firstChild()) return child;
  }
  while (spNode) {
    if (IXMLDOMNodePtr sibling = spNode->nextSibling()) return sibling;
    spNode = spNode->parentNode();
    if (spNode && spNode->nodeType() == NODE_DOCUMENT) return nullptr;
  }
  return nullptr;
}

// A replacement for spOld named sName in its namespace, holding its attributes and children.
IXMLDOMNodePtr Renamed(const IXMLDOMDocumentPtr& spDoc, const IXMLDOMNodePtr& spOld,
                       const CString& sName) {
  IXMLDOMNodePtr spNew = spDoc->createNode(NODE_ELEMENT, sName, spOld->namespaceURI());
  IXMLDOMNamedNodeMapPtr spFrom = spOld->attributes();
  IXMLDOMNamedNodeMapPtr spTo = spNew->attributes();
  std::vector<CString> names;
  for (long k = 0; k < spFrom->length(); ++k) names.push_back(spFrom->item(k)->nodeName());
  for (const CString& name : names) spTo->setNamedItem(spFrom->removeNamedItem(name));
  while (IXMLDOMNodePtr spChild = spOld->firstChild()) spNew->appendChild(spChild);
  // Out first, then in: a document refuses a second root even for a moment.
  IXMLDOMNodePtr spParent = spOld->parentNode();
  IXMLDOMNodePtr spNext = spOld->nextSibling();
  spParent->removeChild(spOld);
  spParent->insertBefore(spNew, spNext);
  return spNew;
}

bool IsBlank(const CString& s) { return s.find_first_not_of(" \t\r\n") == CString::npos; }

// Whether the element's content is elements only, with at most white space between them.
bool ElementOnly(const IXMLDOMNodePtr& spElement) {
  bool bElement = false;
  for (IXMLDOMNodePtr c = spElement->firstChild(); c; c = c->nextSibling()) {
    switch (c->nodeType()) {
      case NODE_ELEMENT:
        bElement = true;
        break;
      case NODE_TEXT:
        if (!IsBlank(c->text())) return false;
        break;
      case NODE_CDATA_SECTION:
        return false;
      default:
        break;
    }
  }
  return bElement;
}

// Lays out the copy's element-only content: old blank text goes, a line break and the
// indentation go before each child and before the end tag.
void Indent(const IXMLDOMDocumentPtr& spCopy, int nIndent) {
  IXMLDOMNodePtr spRoot = spCopy->documentElement();
  if (!spRoot) return;
  std::vector<std::pair<IXMLDOMNodePtr, int>> todo{{spRoot, 0}};
  while (!todo.empty()) {
    auto [spElement, nDepth] = std::move(todo.back());
    todo.pop_back();
    if (!ElementOnly(spElement)) continue;
    std::vector<IXMLDOMNodePtr> children;
    for (IXMLDOMNodePtr c = spElement->firstChild(); c; c = c->nextSibling()) children.push_back(c);
    const CString sInner = "\n" + CString(static_cast<std::size_t>((nDepth + 1) * nIndent), ' ');
    const CString sOuter = "\n" + CString(static_cast<std::size_t>(nDepth * nIndent), ' ');
    for (const IXMLDOMNodePtr& c : children) {
      if (c->nodeType() == NODE_TEXT) {
        spElement->removeChild(c);
        continue;
      }
      IXMLDOMNodePtr spSpace = spCopy->createNode(NODE_TEXT, CString(), CString());
      spSpace->setText(sInner);
      spElement->insertBefore(spSpace, c);
      if (c->nodeType() == NODE_ELEMENT) todo.emplace_back(c, nDepth + 1);
    }
    IXMLDOMNodePtr spSpace = spCopy->createNode(NODE_TEXT, CString(), CString());
    spSpace->setText(sOuter);
    spElement->appendChild(spSpace);
  }
}

IXMLDOMDocumentPtr IndentedCopy(const IXMLDOMDocumentPtr& spDoc, int nIndent) {
  if (nIndent < 0 || nIndent > 16) throw _com_error(E_INVALIDARG, "The indent must be 0 to 16");
  IXMLDOMDocumentPtr spCopy = CreateXMLDOMDocument();
  if (!spCopy) throw _com_error(E_OUTOFMEMORY);
  if (!spCopy->loadXML(spDoc->xml()))
    throw _com_error(E_FAIL, "The document does not read back: " + spCopy->parseError()->reason());
  Indent(spCopy, nIndent);
  return spCopy;
}

// The copy's text with each node beside the root element on a line of its own and a line feed
// after the last: the document's serialisation puts nothing between them. The whole document is
// written once; the nodes beside the root are small and written again to learn their lengths.
CString LaidOut(const IXMLDOMDocumentPtr& spCopy) {
  const CString sWhole = spCopy->xml();
  std::vector<std::size_t> lengths;
  std::size_t nRoot = 0, nSum = 0;
  bool bDeclaration = false;
  for (IXMLDOMNodePtr c = spCopy->firstChild(); c; c = c->nextSibling()) {
    if (!c->previousSibling() && c->nodeType() == NODE_PROCESSING_INSTRUCTION &&
        c->nodeName() == "xml") {
      bDeclaration = true;  // written with its own line feed
      continue;
    }
    if (c->nodeType() == NODE_ELEMENT) nRoot = lengths.size();
    lengths.push_back(c->nodeType() == NODE_ELEMENT ? 0 : c->xml().size());
    nSum += lengths.back();
  }
  std::size_t nAt = bDeclaration ? sWhole.find('\n') + 1 : 0;
  if (!lengths.empty()) lengths[nRoot] = sWhole.size() - nAt - nSum;
  CString sOut = sWhole.substr(0, nAt);
  sOut.reserve(sWhole.size() + lengths.size());
  for (const std::size_t n : lengths) {
    sOut.append(sWhole, nAt, n);
    sOut += '\n';
    nAt += n;
  }
  return sOut;
}

}  // namespace

long RemoveVocabularyPrefixes(const IXMLDOMDocumentPtr& spDoc) {
  long nRenamed = 0;
  IXMLDOMNodePtr spNode = spDoc->documentElement();
  while (spNode) {
    if (spNode->nodeType() == NODE_ELEMENT && !spNode->prefix().empty() &&
        IsVocabulary(spNode->namespaceURI())) {
      spNode = Renamed(spDoc, spNode, spNode->baseName());
      ++nRenamed;
    }
    spNode = Next(spNode, spNode->nodeType() == NODE_ELEMENT);
  }
  return nRenamed;
}

CString IndentedXML(const IXMLDOMDocumentPtr& spDoc, int nIndent) {
  return LaidOut(IndentedCopy(spDoc, nIndent));
}

void SaveIndented(const IXMLDOMDocumentPtr& spDoc, const CString& sPath, int nIndent) {
  const IXMLDOMDocumentPtr spCopy = IndentedCopy(spDoc, nIndent);
  const std::string sText = LaidOut(spCopy);
  dom::SaveAtomically(spCopy.GetInterfacePtr(), sPath, spDoc->allowOwnerChange(), &sText);
}

}  // namespace check
}  // namespace nexloS
