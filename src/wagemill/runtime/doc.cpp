#include "wagemill/runtime/doc.h"

#include <atomic>
#include <charconv>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>

// Strict documents are checked by the checker, which lives in the same library.
#include "wagemill/check/internal/strict.h"
#include "wagemill/runtime/dom/handles.h"

namespace nexloS {
namespace {

const char kXsiNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";

IXMLDOMDocumentPtr NewDocument() {
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  if (!doc) throw _com_error(E_POINTER);
  doc->setAsync(false);
  return doc;
}

IXMLDOMDocumentPtr Parsed(IXMLDOMDocumentPtr doc, bool ok) {
  if (!ok) throw CXmlException(0, doc->parseError()->reason());
  return doc;
}

// The strict documents. The flag lives beside the objects, not in them: CDoc's layout is part
// of the ABI that hosts built against, and every constructor, assignment and the destructor are
// the library's own, so they keep the table right. Most processes never make one strict, and
// then no call takes the lock.
struct StrictDocs {
  std::mutex lock;
  std::unordered_set<const CDoc*> docs;
  std::atomic<std::size_t> count{0};
};
StrictDocs& Strict() {
  static StrictDocs* strict = new StrictDocs;  // never freed: documents may outlive statics
  return *strict;
}
bool IsStrictDoc(const CDoc* doc) {
  StrictDocs& strict = Strict();
  if (strict.count.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> hold(strict.lock);
  return strict.docs.count(doc) != 0;
}
void SetStrictDoc(const CDoc* doc, bool bStrict) {
  StrictDocs& strict = Strict();
  if (!bStrict && strict.count.load(std::memory_order_acquire) == 0) return;
  std::lock_guard<std::mutex> hold(strict.lock);
  if (bStrict)
    strict.docs.insert(doc);
  else
    strict.docs.erase(doc);
  strict.count.store(strict.docs.size(), std::memory_order_release);
}

}  // namespace

thread_local int CDoc::m_nTmpNameCounter = 0;
thread_local IXMLDOMDocumentPtr CDoc::m_spDocument;
thread_local IXMLDOMDocumentFragmentPtr CDoc::m_spFragment;

CDoc::CDoc() = default;
CDoc::CDoc(const CDoc& rOther)
    : m_sRootElementName(rOther.m_sRootElementName),
      m_sNamespaceURI(rOther.m_sNamespaceURI),
      m_sSchemaLocation(rOther.m_sSchemaLocation) {
  if (rOther.IsStrict()) SetStrict(true);
}
// Moving copies: the source keeps its settings.
CDoc::CDoc(CDoc&& rOther) : CDoc(static_cast<const CDoc&>(rOther)) {}
CDoc& CDoc::operator=(const CDoc& rOther) {
  m_sRootElementName = rOther.m_sRootElementName;
  m_sNamespaceURI = rOther.m_sNamespaceURI;
  m_sSchemaLocation = rOther.m_sSchemaLocation;
  SetStrict(rOther.IsStrict());
  return *this;
}
CDoc& CDoc::operator=(CDoc&& rOther) { return *this = static_cast<const CDoc&>(rOther); }
CDoc::~CDoc() { SetStrictDoc(this, false); }

void CDoc::SetStrict(bool bStrict) { SetStrictDoc(this, bStrict); }
bool CDoc::IsStrict() const { return IsStrictDoc(this); }

// Each use of a thread's static goes through its initialisation check: they are named once per
// call.
IXMLDOMDocumentPtr CDoc::GetDocument() {
  IXMLDOMDocumentPtr& document = m_spDocument;
  if (!document) document = NewDocument();
  return document;
}

IXMLDOMNodePtr CDoc::CreateFragment() {
  int& counter = m_nTmpNameCounter;
  // "tmp" and the counter in decimal, without a string on the heap.
  char name[16] = {'t', 'm', 'p'};
  const std::size_t length =
      static_cast<std::size_t>(std::to_chars(name + 3, name + sizeof name, counter).ptr - name);
  // The counter is never reset; past the largest int it wraps instead of overflowing.
  counter = static_cast<int>(static_cast<unsigned>(counter) + 1u);
  IXMLDOMDocumentPtr& document = m_spDocument;
  IXMLDOMDocumentFragmentPtr& fragment = m_spFragment;
  if (!document) document = NewDocument();
  if (!fragment) {
    fragment = document->createDocumentFragment();
    dom::SetSharedFragment(fragment.GetInterfacePtr());
  }
  // Each temporary name is used by one element only: it is made valid and private, and never
  // costs a name-table entry.
  return dom::AppendPrivateElement(fragment.GetInterfacePtr(), std::string_view(name, length));
}

void CDoc::CheckDocumentCounter() {
  IXMLDOMDocumentPtr& document = m_spDocument;
  if (!document) return;
  document->AddRef();
  if (document->Release() == 1) {
    dom::SetSharedFragment(nullptr);
    m_spFragment.Reset();
    document.Reset();
  }
}

IXMLDOMDocumentPtr CDoc::Load(const CString& sFileName) {
  IXMLDOMDocumentPtr doc = NewDocument();
  doc->setValidateOnParse(false);
  // The message names the file: a host often loads several behind one catch. A reason about
  // the file itself already names it, and says it again so that every message reads alike.
  const bool ok =
      IsStrict() ? check::internal::LoadStrictly(doc, sFileName, true) : doc->load(sFileName);
  if (!ok) throw CXmlException(0, sFileName + ": " + doc->parseError()->reason());
  return doc;
}

IXMLDOMDocumentPtr CDoc::LoadXML(const CString& sXML) {
  IXMLDOMDocumentPtr doc = NewDocument();
  doc->setValidateOnParse(false);
  const bool ok = IsStrict() ? check::internal::LoadStrictly(doc, sXML, false) : doc->loadXML(sXML);
  return Parsed(doc, ok);
}

namespace {

CString Described(const CString& sName, const CString& sNamespaceURI) {
  return sName + (sNamespaceURI.empty() ? CString(" in no namespace")
                                        : " in namespace \"" + sNamespaceURI + "\"");
}

}  // namespace

IXMLDOMDocumentPtr CDoc::RequireRootElement(IXMLDOMDocumentPtr spDocument,
                                            const CString& sNamespaceURI, const CString& sName,
                                            const CString& sSource) {
  const IXMLDOMElementPtr root = spDocument->documentElement();
  if (root && root->nodeName() == sName && root->namespaceURI() == sNamespaceURI) return spDocument;
  const CString sFound =
      root ? "the root element is " + Described(root->nodeName(), root->namespaceURI()) + ", not "
           : CString("the document has no root element; expected ");
  throw CXmlException(
      0, (sSource.empty() ? CString() : sSource + ": ") + sFound + Described(sName, sNamespaceURI));
}

void CDoc::SetRootElementName(CString sNamespaceURI, CString sName) {
  m_sRootElementName = std::move(sName);
  m_sNamespaceURI = std::move(sNamespaceURI);
}

void CDoc::SetSchemaLocation(const CString& sSchemaLocation) {
  m_sSchemaLocation = sSchemaLocation;
}

void CDoc::Save(const CString& sFileName, CNode& rNode) {
  Validate(rNode);
  if (IsStrict()) check::internal::CheckBeforeSaving(rNode.m_spDocument);
  rNode.m_spDocument->save(sFileName);
}

void CDoc::Validate(CNode& rNode) {
  IXMLDOMNodePtr parent = rNode.m_spNode->parentNode();
  // A root built on a thread that has ended lost its fragment with that thread; it is still
  // free-standing, and documents may change threads.
  if (!parent && !dom::IsOrphanedTemporary(rNode.m_spNode.GetInterfacePtr()))
    throw _com_error(E_POINTER);
  if (!parent || parent->nodeType() == NODE_DOCUMENT_FRAGMENT) FinalizeRootElement(rNode);
  InternalSetSchemaLocation(rNode);
}

void CDoc::FinalizeRootElement(CNode& rNode) {
  if (m_sRootElementName.empty()) throw CXmlException(0, "Call SetRootElementName first");
  rNode.m_spDocument.Reset();
  rNode.m_spDocument = NewDocument();
  IXMLDOMDocumentPtr doc = rNode.m_spDocument;
  doc->appendChild(doc->createProcessingInstruction("xml", "version='1.0' encoding='UTF-8'"));
  rNode.m_spNode = rNode.AppendChildElement(m_sNamespaceURI, m_sRootElementName, rNode, doc);
  IXMLDOMElementPtr root(rNode.m_spNode);
  root->setAttribute("xmlns:xsi", kXsiNamespace);
  if (!m_sSchemaLocation.empty()) {
    if (m_sNamespaceURI.empty())
      root->setAttribute("xsi:noNamespaceSchemaLocation", m_sSchemaLocation);
    else
      root->setAttribute("xsi:schemaLocation", m_sNamespaceURI + " " + m_sSchemaLocation);
  }
  DeclareNamespaces(rNode);
}

void CDoc::InternalSetSchemaLocation(CNode& rNode) {
  IXMLDOMElementPtr element(rNode.m_spNode);
  if (m_sSchemaLocation.empty()) return;
  const bool with_namespace = !m_sNamespaceURI.empty();
  const char* name = with_namespace ? "xsi:schemaLocation" : "xsi:noNamespaceSchemaLocation";
  if (element->getAttributeNode(name)) return;
  // Without a declaration of xsi the attribute would make the saved file unreadable.
  if (!element->getAttributeNode("xmlns:xsi")) element->setAttribute("xmlns:xsi", kXsiNamespace);
  element->setAttribute(
      name, with_namespace ? m_sNamespaceURI + " " + m_sSchemaLocation : m_sSchemaLocation);
}

void CDoc::DeclareNamespace(CNode& rNode, const CString& sPrefix, const CString& sURI) {
  rNode.DeclareNamespace(sPrefix, sURI);
}

}  // namespace nexloS
