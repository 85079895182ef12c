/// \file
/// Document services. CDoc's static half owns each thread's shared document and the fragment
/// where default-constructed handles keep their temporary elements; its object half
/// loads documents and holds the three settings (root element name, its namespace URI, schema
/// location) with which a free-standing root becomes a document of its own and is saved.
/// Each vocabulary derives its document class from it.
#ifndef WAGEMILL_RUNTIME_DOC_H_
#define WAGEMILL_RUNTIME_DOC_H_

#include "wagemill/module/export.h"
#include "wagemill/platform/cstring.h"
#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/node.h"
#include "wagemill/runtime/xml_exception.h"

namespace nexloS {

/// The document side of the runtime: the shared document and fragment of each thread, and
/// loading and saving of a vocabulary's documents (each generated Doc class derives from it).
class WAGEMILL_EXPORT CDoc {
 public:
  CDoc();
  /// Copies the root element name, namespace URI and schema location.
  CDoc(const CDoc& rOther);
  /// The same, taking them.
  CDoc(CDoc&& rOther);
  /// Copies the root element name, namespace URI and schema location.
  CDoc& operator=(const CDoc& rOther);
  /// The same, taking them.
  CDoc& operator=(CDoc&& rOther);
  /// Virtual: a host may hold a vocabulary's document through a CDoc pointer.
  virtual ~CDoc();

  /// The shared document, created on first use; _com_error E_POINTER if it cannot be.
  static IXMLDOMDocumentPtr GetDocument();
  /// A new temporary element "tmp" + counter in the shared fragment.
  static IXMLDOMNodePtr CreateFragment();
  /// Frees the shared fragment and document when only the runtime still refers to the document.
  static void CheckDocumentCounter();

  ///@{
  /// A new document read from the file or the text; throws CXmlException (code 0) with the
  /// parser's reason, which says what is wrong and where (Load's begins "FILE: ").
  IXMLDOMDocumentPtr Load(const CString& sFileName);
  IXMLDOMDocumentPtr LoadXML(const CString& sXML);
  ///@}
  ///@{
  /// Note the order: namespace URI first.
  void SetRootElementName(CString sNamespaceURI, CString sName);
  void SetSchemaLocation(const CString& sSchemaLocation);
  ///@}

  ///@{
  /// A strict document checks what it loads and saves against the vocabulary of the root
  /// (what nexloS::check finds): Load and LoadXML (and the vocabularies' LoadRoot and
  /// LoadRootXML) check while they read, in the same pass, and Save checks the tree before it
  /// writes anything; a document with problems is refused with check::CCheckException, a
  /// CXmlException (code 0) whose what() lists the first of them, the file left as it was.
  /// Off by default; copies keep it.
  void SetStrict(bool bStrict);
  bool IsStrict() const;
  ///@}

  /// Finalises rNode if it is still free-standing, writes the schema location and saves rNode's
  /// document to the file (atomically: a failure leaves an existing file as it was).
  void Save(const CString& sFileName, CNode& rNode);
  /// Save without writing. Performs no schema validation.
  void Validate(CNode& rNode);
  /// Moves the content of rNode's element into the root element of a new document; throws
  /// CXmlException "Call SetRootElementName first" when no root element name is set.
  void FinalizeRootElement(CNode& rNode);

 protected:
  /// Hook called at the end of finalisation.
  virtual void DeclareNamespaces(CNode& rNode) = 0;
  ///@{
  /// Writes the schema-location attribute into rNode's element unless one is there, declaring
  /// the xsi prefix on it when the element does not.
  void InternalSetSchemaLocation(CNode& rNode);
  void DeclareNamespace(CNode& rNode, const CString& sPrefix, const CString& sURI);
  ///@}
  /// spDocument, when its root element is sName (compared with its full name, prefix included)
  /// in the namespace sNamespaceURI; otherwise throws CXmlException (code 0) naming the root
  /// expected and the one found, after sSource and ": " when sSource is not empty.
  static IXMLDOMDocumentPtr RequireRootElement(IXMLDOMDocumentPtr spDocument,
                                               const CString& sNamespaceURI, const CString& sName,
                                               const CString& sSource);

  friend class CNode;  ///< takes its temporary elements out of the shared fragment

  ///@{
  /// One of each per thread, so that threads building documents of their own never share them;
  /// as seen from any one thread they are the statics a single-threaded host knows.
  static thread_local int m_nTmpNameCounter;
  static thread_local IXMLDOMDocumentPtr m_spDocument;
  static thread_local IXMLDOMDocumentFragmentPtr m_spFragment;
  ///@}

  CString m_sRootElementName;  ///< the root element's qualified name
  CString m_sNamespaceURI;     ///< the root element's namespace URI
  CString m_sSchemaLocation;   ///< written as the root's schema location on save; empty: none
};

}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_DOC_H_
