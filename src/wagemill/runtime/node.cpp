#include "wagemill/runtime/node.h"

#include <string>

#include "wagemill/runtime/doc.h"
#include "wagemill/runtime/dom/handles.h"
#include "wagemill/runtime/dom/lookup.h"
#include "wagemill/runtime/dom/names.h"

namespace nexloS {
namespace {

const char kNotFound[] = "Not found";

// The counted references to n.
unsigned long Handles(IXMLDOMNode* n) noexcept {
  n->AddRef();
  return n->Release();
}

const char kIndexOutOfRange[] = "Index out of range";
const char kIndexMustBeZero[] = "Index must be zero";

// "/W2Batch/W2Member[2]": the qualified names of the element and its ancestors, each with its
// position among same-named siblings where it has any. Built only when a lookup fails; the
// positions come from the lookups' knowledge of the lists, so failing once per member of a large
// parent costs no walk of the members before it each time.
CString PathOf(const IXMLDOMNodePtr& spNode) {
  CString path;
  for (IXMLDOMNodePtr n = spNode; n && n->nodeType() == NODE_ELEMENT; n = n->parentNode()) {
    const dom::SameNamedSiblings alike = dom::ElementsNamedAlike(n.GetInterfacePtr());
    CString step = "/" + n->nodeName();
    if (alike.others) step += "[" + std::to_string(alike.before + 1) + "]";
    path.insert(0, step);
  }
  return path;
}

// A name as createNode reads it, up to a NUL. Names are short: they are scanned here rather than
// measured by a call.
std::string_view UpToNul(const CString& sName) noexcept {
  std::size_t n = 0;
  while (n < sName.size() && sName[n] != '\0') ++n;
  return std::string_view(sName.data(), n);
}

CXmlException LookupError(const char* szMessage, const IXMLDOMNodePtr& spParent,
                          const CString& sNamespaceURI, const CString& sName, int nIndex) {
  return CXmlException(0, szMessage, PathOf(spParent), sNamespaceURI, sName, nIndex);
}

// What a key's m_pFound holds for a name that has no interned form to compare by: one that
// createNode refuses (lookups then compare the text, and creation fails as it would), or one
// that it would change (a namespace URI mended).
const char kByText = 0;

}  // namespace

// A key's name: the interned name its element children have, or null when the key's text is to
// be compared and created as strings are. Resolved once; threads that race resolve to the same
// name (a name with an id is one object), and the loser lets its reference go. An element key's
// name is kept with a reference for the life of the process, as what the key names is code.
class CNode::KeyName {
 public:
  static const dom::QName* Of(const CChildKey& rKey) {
    const void* p = rKey.m_pFound.load(std::memory_order_acquire);
    if (!p) p = Resolve(rKey);
    return p == &kByText ? nullptr : static_cast<const dom::QName*>(p);
  }
  static dom::ChildName Lookup(const CChildKey& rKey) {
    if (const dom::QName* name = Of(rKey)) return {name->uri(), name->qname(), name};
    return {rKey.m_szNamespaceURI, rKey.m_szName, nullptr};
  }

 private:
  static const void* Resolve(const CChildKey& rKey) {
    const void* p = &kByText;
    if (rKey.m_eType == Element) {
      const std::string_view ns = rKey.m_szNamespaceURI, name = rKey.m_szName;
      try {
        const dom::QName* q = dom::CheckedKeyName(NODE_ELEMENT, ns, name);
        if (dom::NameText(q, ns, name))
          p = q;
        else
          dom::ReleaseName(q);
      } catch (const _com_error&) {
        // Refused: the calls that create fail as createNode does, the lookups find nothing.
      }
    }
    const void* expected = nullptr;
    if (rKey.m_pFound.compare_exchange_strong(expected, p, std::memory_order_acq_rel)) return p;
    if (p != &kByText) dom::ReleaseName(static_cast<const dom::QName*>(p));
    return expected;
  }
};

CNode::CNode() : m_spDocument(CDoc::GetDocument()), m_spNode(CDoc::CreateFragment()) {}

CNode::CNode(CNode& rParentNode, IXMLDOMNodePtr spThisNode)
    : m_spDocument(rParentNode.m_spDocument), m_spNode(std::move(spThisNode)) {}

CNode::CNode(const CNode& rParentNode, IXMLDOMNodePtr spThisNode)
    : m_spDocument(rParentNode.m_spDocument), m_spNode(std::move(spThisNode)) {}

CNode::CNode(IXMLDOMDocumentPtr& spDocument) : m_spDocument(spDocument) {
  m_spNode = spDocument->documentElement();
}

CNode::CNode(const CNode& rOther) = default;

CNode& CNode::operator=(const CNode& rOther) {
  if (m_spDocument != rOther.m_spDocument) m_spDocument = rOther.m_spDocument;
  if (m_spNode != rOther.m_spNode) m_spNode = rOther.m_spNode;
  return *this;
}

CNode::CNode(CNode&& rOther) noexcept
    : m_spDocument(std::move(rOther.m_spDocument)), m_spNode(std::move(rOther.m_spNode)) {}

CNode& CNode::operator=(CNode&& rOther) noexcept {
  if (this == &rOther) return *this;
  m_spDocument = std::move(rOther.m_spDocument);
  m_spNode = std::move(rOther.m_spNode);
  return *this;
}

// A temporary element leaves the shared fragment with its last reference, this one or another
// (see IXMLDOMNode::Release).
CNode::~CNode() {
  m_spDocument.Reset();
  CDoc::CheckDocumentCounter();
  m_spNode.Reset();
}

IXMLDOMNodePtr CNode::GetDOMNode() { return m_spNode; }

CString CNode::GetNodeName() const { return m_spNode->nodeName(); }

CString CNode::GetNodeText() const { return m_spNode->text(); }

CString CNode::ToXMLString() const { return m_spNode->xml(); }

CString CNode::Transform(const CString& sXSLTFileName) {
  IXMLDOMNode* node = m_spNode.operator->();
  IXMLDOMDocumentPtr sheet = CreateXMLDOMDocument();
  if (!sheet) throw _com_error(E_POINTER);
  sheet->setAsync(false);
  if (!sheet->load(sXSLTFileName)) throw CXmlException(0, sheet->parseError()->reason());
  return node->transformNode(sheet);
}

// -------------------------------------------------------------------------------------------
// Lookup

bool CNode::CompareChildName(IXMLDOMNodePtr spNode, const CString& sNamespaceURI,
                             const CString& sName) {
  return static_cast<const CNode&>(*this).CompareChildName(spNode, sNamespaceURI, sName);
}

int CNode::ChildCount(ENodeType eType, const CString& sNamespaceURI, const CString& sName) {
  return static_cast<const CNode&>(*this).ChildCount(eType, sNamespaceURI, sName);
}

bool CNode::HasChild(ENodeType eType, const CString& sNamespaceURI, const CString& sName) {
  return static_cast<const CNode&>(*this).HasChild(eType, sNamespaceURI, sName);
}

IXMLDOMNodePtr CNode::GetChildAt(ENodeType eType, const CString& sNamespaceURI,
                                 const CString& sName, int nIndex) {
  return static_cast<const CNode&>(*this).GetChildAt(eType, sNamespaceURI, sName, nIndex);
}

bool CNode::CompareChildName(IXMLDOMNodePtr spNode, const CString& sNamespaceURI,
                             const CString& sName) const {
  return dom::NameIs(spNode.operator->(), sNamespaceURI, sName);
}

int CNode::ChildCount(ENodeType eType, const CString& sNamespaceURI, const CString& sName) const {
  if (eType != Element)
    return dom::FindAttribute(m_spNode.operator->(), sNamespaceURI, sName) ? 1 : 0;
  return dom::CountMatchingChildren(m_spNode.operator->(), dom::ChildNameOf(sNamespaceURI, sName));
}

bool CNode::HasChild(ENodeType eType, const CString& sNamespaceURI, const CString& sName) const {
  if (eType != Element) return ChildCount(eType, sNamespaceURI, sName) != 0;
  return dom::HasMatchingChild(m_spNode.operator->(), dom::ChildNameOf(sNamespaceURI, sName));
}

IXMLDOMNodePtr CNode::GetChildAt(ENodeType eType, const CString& sNamespaceURI,
                                 const CString& sName, int nIndex) const {
  const auto fail = [&](const char* szMessage) {
    return LookupError(szMessage, m_spNode, sNamespaceURI, sName, nIndex);
  };
  if (eType != Element) {
    if (nIndex > 0) throw fail(kIndexMustBeZero);
    IXMLDOMNode* attribute = dom::FindAttribute(m_spNode.operator->(), sNamespaceURI, sName);
    if (!attribute) throw fail(kIndexOutOfRange);
    return IXMLDOMNodePtr(attribute);
  }
  const dom::MatchingChild child =
      dom::FindMatchingChild(m_spNode.operator->(), dom::ChildNameOf(sNamespaceURI, sName), nIndex);
  switch (child.status) {
    case dom::ChildFound::kFound:
      return IXMLDOMNodePtr(child.node);
    case dom::ChildFound::kTooFew:
      throw fail(kIndexOutOfRange);
    case dom::ChildFound::kNoneMatches:
      break;
  }
  throw fail(kNotFound);
}

CString CNode::GetChildTextAt(ENodeType eType, const CString& sNamespaceURI, const CString& sName,
                              int nIndex) const {
  dom::PackedText found;
  if (eType == Element &&
      dom::FindPackedText(m_spNode.operator->(), dom::ChildNameOf(sNamespaceURI, sName), nIndex,
                          &found) &&
      found.status == dom::ChildFound::kFound)
    return CString(found.text);
  return GetChildAt(eType, sNamespaceURI, sName, nIndex)->text();
}

// -------------------------------------------------------------------------------------------
// Editing

IXMLDOMNodePtr CNode::CreateNode(ENodeType eType, const CString& sNamespaceURI,
                                 const char* szName) {
  return m_spDocument->createNode(eType == Element ? NODE_ELEMENT : NODE_ATTRIBUTE, szName,
                                  sNamespaceURI);
}

void CNode::DeclareNamespace(const CString& sPrefix, const CString& sURI) {
  if (sURI.empty()) return;
  IXMLDOMElementPtr root = m_spDocument->documentElement();
  root->setAttribute(sPrefix.empty() ? CString("xmlns") : "xmlns:" + sPrefix, sURI);
}

IXMLDOMNodePtr CNode::AppendChild(ENodeType eType, const CString& sNamespaceURI,
                                  const CString& sName, const CString& sValue) {
  IXMLDOMNode* parent = m_spNode.GetInterfacePtr();
  if (eType == Element && m_spDocument && parent &&
      (parent->nodeType() == NODE_ELEMENT || parent->nodeType() == NODE_DOCUMENT_FRAGMENT)) {
    // What createNode, setText and appendChild do for a new element under an element or a
    // fragment, without the checks that cannot fail there.
    // The name is read up to a NUL, as CreateNode's is.
    return dom::AppendNewElement(parent, sNamespaceURI, UpToNul(sName), sValue);
  }
  IXMLDOMNodePtr node = CreateNode(eType, sNamespaceURI, sName.c_str());
  node->setText(sValue);
  if (eType != Element) {
    dom::PutAttribute(m_spNode.operator->(), node.GetInterfacePtr());
    return node;
  }
  m_spNode->appendChild(node);
  return node;
}

IXMLDOMNodePtr CNode::InsertChildAt(ENodeType eType, const CString& sNamespaceURI,
                                    const CString& sName, int nIndex, const CString& sValue) {
  if (eType != Element) return AppendChild(eType, sNamespaceURI, sName, sValue);
  IXMLDOMNodePtr node = CreateNode(eType, sNamespaceURI, sName.c_str());
  node->setText(sValue);
  IXMLDOMNodePtr ref = GetChildAt(eType, sNamespaceURI, sName, nIndex);
  m_spNode->insertBefore(node, ref);
  return node;
}

IXMLDOMNodePtr CNode::ReplaceChildAt(ENodeType eType, const CString& sNamespaceURI,
                                     const CString& sName, int nIndex, const CString& sValue) {
  if (eType != Element) {
    if (nIndex > 0) throw LookupError(kIndexMustBeZero, m_spNode, sNamespaceURI, sName, nIndex);
    IXMLDOMNodePtr attribute(dom::FindAttribute(m_spNode.operator->(), sNamespaceURI, sName));
    if (!attribute) throw LookupError(kNotFound, m_spNode, sNamespaceURI, sName, nIndex);
    attribute->setText(sValue);
    return attribute;
  }
  IXMLDOMNodePtr node = CreateNode(eType, sNamespaceURI, sName.c_str());
  node->setText(sValue);
  IXMLDOMNodePtr old = GetChildAt(eType, sNamespaceURI, sName, nIndex);
  return m_spNode->replaceChild(node, old);
}

IXMLDOMNodePtr CNode::RemoveChildAt(ENodeType eType, const CString& sNamespaceURI,
                                    const CString& sName, int nIndex) {
  if (eType != Element) {
    return dom::TakeAttribute(m_spNode.operator->(), sName);
  }
  IXMLDOMNodePtr child = GetChildAt(eType, sNamespaceURI, sName, nIndex);
  return m_spNode->removeChild(child);
}

IXMLDOMNodePtr CNode::SetChild(ENodeType eType, const CString& sNamespaceURI, const CString& sName,
                               const CString& sValue) {
  if (ChildCount(eType, sNamespaceURI, sName) != 0)
    return ReplaceChildAt(eType, sNamespaceURI, sName, 0, sValue);
  return AppendChild(eType, sNamespaceURI, sName, sValue);
}

// -------------------------------------------------------------------------------------------
// Element subtree transfer

void CNode::CheckTransfer(const CNode& rNode, const IXMLDOMNodePtr& spTarget) const {
  if (!spTarget || !m_spDocument || !rNode.m_spNode) throw _com_error(E_POINTER);
  // Only an element has attributes to move.
  if (rNode.m_spNode->nodeType() != NODE_ELEMENT) throw _com_error(E_POINTER);
  // A target inside the handed element would make a cycle; the DOM would refuse it only once
  // the content had already moved.
  if (dom::IsWithin(spTarget.GetInterfacePtr(), rNode.m_spNode.GetInterfacePtr()))
    throw _com_error(E_FAIL, "A node cannot be inserted into itself or its own descendant");
}

IXMLDOMNodePtr CNode::TransferInto(const CChildKey* pKey, const CString& sNamespaceURI,
                                   const CString& sName, CNode& rNode) {
  // The element's name, checked (and for a key, held) before anything changes.
  const dom::QName* name = pKey ? KeyName::Of(*pKey) : nullptr;
  if (name)
    dom::RetainName(name);
  else if (pKey)
    name = dom::CheckedName(NODE_ELEMENT, pKey->m_szNamespaceURI, pKey->m_szName);
  else
    name = dom::CheckedName(NODE_ELEMENT, sNamespaceURI, UpToNul(sName));
  IXMLDOMNodePtr from = rNode.m_spNode;
  // A temporary element that only the handle and this call hold becomes the new element itself,
  // renamed, instead of handing its content to a new one: no one can tell the two apart.
  const bool temporary = dom::InSharedFragment(from.GetInterfacePtr()) ||
                         dom::IsOrphanedTemporary(from.GetInterfacePtr());
  if (temporary && Handles(from.GetInterfacePtr()) == 2) {
    dom::RenameAndDetach(from.GetInterfacePtr(), name);
    if (rNode.m_spDocument != m_spDocument) rNode.m_spDocument = m_spDocument;
    return from;
  }
  // The whole lists move at once, in their order, as moving each child and then each
  // attribute would leave them.
  IXMLDOMNodePtr element = dom::NewElementTakingContent(from.GetInterfacePtr(), name);
  rNode.m_spNode = element;
  // Another handle or reference may still designate the emptied temporary element (and a
  // handle may save it as a root of its own): it leaves the fragment with the last one.
  if (rNode.m_spDocument != m_spDocument) rNode.m_spDocument = m_spDocument;
  return element;
}

IXMLDOMNodePtr CNode::AppendChildElement(const CString& sNamespaceURI, const CString& sName,
                                         CNode& rNode, IXMLDOMNodePtr spAppendTo) {
  const IXMLDOMNodePtr& target = spAppendTo ? spAppendTo : m_spNode;
  CheckTransfer(rNode, target);
  IXMLDOMNodePtr element = TransferInto(nullptr, sNamespaceURI, sName, rNode);
  // CheckTransfer has made sure that the target is not inside the element.
  dom::AppendDetached(target.GetInterfacePtr(), element.GetInterfacePtr());
  return element;
}

// The index is looked up before anything moves, so that a refused call leaves both trees and
// the handed object as they were. Handing over content never changes which child has the index:
// the new element is not in this tree until it is attached, and a handed child of this tree
// stays where it is, empty.
IXMLDOMNodePtr CNode::InsertChildElementAt(const CString& sNamespaceURI, const CString& sName,
                                           int nIndex, CNode& rNode) {
  CheckTransfer(rNode, m_spNode);
  IXMLDOMNodePtr ref = GetChildAt(Element, sNamespaceURI, sName, nIndex);
  IXMLDOMNodePtr element = TransferInto(nullptr, sNamespaceURI, sName, rNode);
  m_spNode->insertBefore(element, ref);
  return element;
}

IXMLDOMNodePtr CNode::ReplaceChildElementAt(const CString& sNamespaceURI, const CString& sName,
                                            int nIndex, CNode& rNode) {
  CheckTransfer(rNode, m_spNode);
  IXMLDOMNodePtr old = GetChildAt(Element, sNamespaceURI, sName, nIndex);
  IXMLDOMNodePtr element = TransferInto(nullptr, sNamespaceURI, sName, rNode);
  return m_spNode->replaceChild(element, old);
}

// -------------------------------------------------------------------------------------------
// The same through keys. Attributes are found by local name and are few: their keys take the
// string paths.

int CNode::ChildCount(const CChildKey& rKey) const {
  if (rKey.m_eType != Element)
    return ChildCount(rKey.m_eType, rKey.m_szNamespaceURI, rKey.m_szName);
  return dom::CountMatchingChildren(m_spNode.operator->(), KeyName::Lookup(rKey));
}

bool CNode::HasChild(const CChildKey& rKey) const {
  if (rKey.m_eType != Element) return HasChild(rKey.m_eType, rKey.m_szNamespaceURI, rKey.m_szName);
  return dom::HasMatchingChild(m_spNode.operator->(), KeyName::Lookup(rKey));
}

IXMLDOMNodePtr CNode::GetChildAt(const CChildKey& rKey, int nIndex) const {
  if (rKey.m_eType != Element)
    return GetChildAt(rKey.m_eType, rKey.m_szNamespaceURI, rKey.m_szName, nIndex);
  const dom::MatchingChild child =
      dom::FindMatchingChild(m_spNode.operator->(), KeyName::Lookup(rKey), nIndex);
  switch (child.status) {
    case dom::ChildFound::kFound:
      return IXMLDOMNodePtr(child.node);
    case dom::ChildFound::kTooFew:
      throw LookupError(kIndexOutOfRange, m_spNode, rKey.m_szNamespaceURI, rKey.m_szName, nIndex);
    case dom::ChildFound::kNoneMatches:
      break;
  }
  throw LookupError(kNotFound, m_spNode, rKey.m_szNamespaceURI, rKey.m_szName, nIndex);
}

CString CNode::GetChildTextAt(const CChildKey& rKey, int nIndex) const {
  dom::PackedText found;
  if (rKey.m_eType == Element &&
      dom::FindPackedText(m_spNode.operator->(), KeyName::Lookup(rKey), nIndex, &found) &&
      found.status == dom::ChildFound::kFound)
    return CString(found.text);
  return GetChildAt(rKey, nIndex)->text();
}

IXMLDOMNodePtr CNode::AppendChild(const CChildKey& rKey, const CString& sValue) {
  IXMLDOMNode* parent = m_spNode.GetInterfacePtr();
  const dom::QName* name = KeyName::Of(rKey);
  if (!name || !m_spDocument || !parent ||
      (parent->nodeType() != NODE_ELEMENT && parent->nodeType() != NODE_DOCUMENT_FRAGMENT))
    return AppendChild(rKey.m_eType, rKey.m_szNamespaceURI, rKey.m_szName, sValue);
  dom::RetainName(name);
  return dom::AppendNewElement(parent, name, sValue);
}

IXMLDOMNodePtr CNode::InsertChildAt(const CChildKey& rKey, int nIndex, const CString& sValue) {
  const dom::QName* name = KeyName::Of(rKey);
  if (!name || !m_spDocument)
    return InsertChildAt(rKey.m_eType, rKey.m_szNamespaceURI, rKey.m_szName, nIndex, sValue);
  dom::RetainName(name);
  IXMLDOMNodePtr node = dom::NewElementNamed(name);
  node->setText(sValue);
  IXMLDOMNodePtr ref = GetChildAt(rKey, nIndex);
  m_spNode->insertBefore(node, ref);
  return node;
}

IXMLDOMNodePtr CNode::ReplaceChildAt(const CChildKey& rKey, int nIndex, const CString& sValue) {
  const dom::QName* name = KeyName::Of(rKey);
  if (!name || !m_spDocument)
    return ReplaceChildAt(rKey.m_eType, rKey.m_szNamespaceURI, rKey.m_szName, nIndex, sValue);
  dom::RetainName(name);
  IXMLDOMNodePtr node = dom::NewElementNamed(name);
  node->setText(sValue);
  IXMLDOMNodePtr old = GetChildAt(rKey, nIndex);
  return m_spNode->replaceChild(node, old);
}

IXMLDOMNodePtr CNode::RemoveChildAt(const CChildKey& rKey, int nIndex) {
  if (rKey.m_eType != Element)
    return RemoveChildAt(rKey.m_eType, rKey.m_szNamespaceURI, rKey.m_szName, nIndex);
  IXMLDOMNodePtr child = GetChildAt(rKey, nIndex);
  return m_spNode->removeChild(child);
}

IXMLDOMNodePtr CNode::AppendChildElement(const CChildKey& rKey, CNode& rNode) {
  CheckTransfer(rNode, m_spNode);
  IXMLDOMNodePtr element = TransferInto(&rKey, CString(), CString(), rNode);
  dom::AppendDetached(m_spNode.GetInterfacePtr(), element.GetInterfacePtr());
  return element;
}

IXMLDOMNodePtr CNode::InsertChildElementAt(const CChildKey& rKey, int nIndex, CNode& rNode) {
  CheckTransfer(rNode, m_spNode);
  IXMLDOMNodePtr ref = GetChildAt(rKey, nIndex);
  IXMLDOMNodePtr element = TransferInto(&rKey, CString(), CString(), rNode);
  m_spNode->insertBefore(element, ref);
  return element;
}

IXMLDOMNodePtr CNode::ReplaceChildElementAt(const CChildKey& rKey, int nIndex, CNode& rNode) {
  CheckTransfer(rNode, m_spNode);
  IXMLDOMNodePtr old = GetChildAt(rKey, nIndex);
  IXMLDOMNodePtr element = TransferInto(&rKey, CString(), CString(), rNode);
  return m_spNode->replaceChild(element, old);
}

}  // namespace nexloS
