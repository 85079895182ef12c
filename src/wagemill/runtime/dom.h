/// \file
/// The XML DOM under the runtime: documents, elements, attributes, text and the other node
/// kinds, held through counted references (IXMLDOMNodePtr, IXMLDOMDocumentPtr, ...).
///
/// Ownership: a tree owns its nodes; a reference keeps a node alive on its own, so a node taken
/// out of a tree (or left behind when its document goes) lives while it is referenced. A node
/// can be inserted anywhere, also into another document: inserting moves it. A document's count
/// counts references to the document itself, never to its nodes.
///
/// Names and namespace URIs are held per node; declarations are written by the serialiser
/// (`xml`, `save`), which writes UTF-8 and adds no layout. Parsing refuses DTDs, fetches nothing,
/// and refuses nesting deeper than 256 elements and elements with more than 10,000 attributes or
/// 1,000 namespace declarations (see load).
///
/// Threads: a document and its nodes are used by one thread at a time; distinct documents may be
/// used on distinct threads.
///
/// Every failure raises _com_error; using an empty reference raises it with E_POINTER.
#ifndef WAGEMILL_RUNTIME_DOM_H_
#define WAGEMILL_RUNTIME_DOM_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "wagemill/module/export.h"
#include "wagemill/platform/com_error.h"
#include "wagemill/platform/cstring.h"

namespace nexloS {

/// The kinds of node, numbered as the DOM numbers them.
enum DOMNodeType {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
  NODE_DOCUMENT_FRAGMENT = 11,
};

class IXMLDOMNode;
class IXMLDOMElement;
class IXMLDOMDocument;
class IXMLDOMDocumentFragment;
class IXMLDOMNamedNodeMap;
class IXMLDOMParseError;

namespace dom {
struct Impl;
struct ElementNode;
struct DocumentNode;
struct FragmentNode;
struct AttrMap;
struct ParseErrorData;
}  // namespace dom

/// A counted reference. Copying adds a reference; an empty one raises _com_error E_POINTER on
/// use. Converts implicitly to a reference to a base interface; to a derived interface only
/// explicitly, giving an empty reference when the object is not of that kind.
template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  /// An empty reference.
  ComPtr(std::nullptr_t) noexcept {}
  /// Takes a new reference on p.
  explicit ComPtr(T* p) noexcept : m_p(p) {
    if (m_p) m_p->AddRef();
  }
  /// Adds a reference.
  ComPtr(const ComPtr& other) noexcept : ComPtr(other.m_p) {}
  /// Takes the other's reference, leaving it empty.
  ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  /// A reference to a derived interface as one to its base.
  template <class U, std::enable_if_t<std::is_base_of_v<T, U> && !std::is_same_v<T, U>, int> = 0>
  ComPtr(const ComPtr<U>& other) noexcept : ComPtr(static_cast<T*>(other.GetInterfacePtr())) {}
  /// The same, taking the other's reference.
  template <class U, std::enable_if_t<std::is_base_of_v<T, U> && !std::is_same_v<T, U>, int> = 0>
  ComPtr(ComPtr<U>&& other) noexcept : m_p(static_cast<T*>(other.Detach())) {}
  /// A reference to a base interface as one to this derived one; empty when the object is not
  /// of this kind.
  template <class U, std::enable_if_t<std::is_base_of_v<U, T> && !std::is_same_v<T, U>, int> = 0>
  explicit ComPtr(const ComPtr<U>& other) noexcept : ComPtr(T::From(other.GetInterfacePtr())) {}
  ~ComPtr() {
    if (m_p) m_p->Release();
  }

  /// Holds the other's object instead.
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(m_p, other.m_p);
    return *this;
  }

  /// The object; _com_error E_POINTER when empty.
  T* operator->() const {
    if (!m_p) throw _com_error(E_POINTER);
    return m_p;
  }
  /// The object; _com_error E_POINTER when empty.
  T& operator*() const { return *operator->(); }
  /// The object, or null when empty.
  T* GetInterfacePtr() const noexcept { return m_p; }
  /// Whether the reference holds an object.
  explicit operator bool() const noexcept { return m_p != nullptr; }
  /// Drops the reference held, leaving this empty.
  void Reset() noexcept { ComPtr().swap(*this); }
  /// Hands the reference held to the caller, leaving this empty.
  T* Detach() noexcept { return std::exchange(m_p, nullptr); }
  /// Takes over a reference the caller holds, without adding one.
  static ComPtr Adopt(T* p) noexcept {
    ComPtr r;
    r.m_p = p;
    return r;
  }
  /// Exchanges the two references.
  void swap(ComPtr& other) noexcept { std::swap(m_p, other.m_p); }

  /// Equal when both designate one object (or neither designates one).
  template <class U>
  bool operator==(const ComPtr<U>& other) const noexcept {
    return Address() == other.Address();
  }
  /// Equal when both designate one object (or neither designates one).
  template <class U>
  bool operator!=(const ComPtr<U>& other) const noexcept {
    return !(*this == other);
  }
  /// Whether the reference is empty.
  bool operator==(std::nullptr_t) const noexcept { return m_p == nullptr; }
  /// Whether the reference holds an object.
  bool operator!=(std::nullptr_t) const noexcept { return m_p != nullptr; }
  /// Identity of the object, comparable across interfaces.
  const void* Address() const noexcept;

 private:
  T* m_p = nullptr;
};

using IXMLDOMNodePtr = ComPtr<IXMLDOMNode>;          ///< a counted reference to a node
using IXMLDOMElementPtr = ComPtr<IXMLDOMElement>;    ///< a counted reference to an element
using IXMLDOMDocumentPtr = ComPtr<IXMLDOMDocument>;  ///< a counted reference to a document
using IXMLDOMDocumentFragmentPtr =
    ComPtr<IXMLDOMDocumentFragment>;  ///< a counted reference to a fragment
using IXMLDOMNamedNodeMapPtr =
    ComPtr<IXMLDOMNamedNodeMap>;  ///< a counted reference to an attribute map
using IXMLDOMParseErrorPtr = ComPtr<IXMLDOMParseError>;  ///< a counted reference to a parse error

/// A new empty document: async true and validateOnParse true, as a freshly created DOM document
/// has them. Gives an empty reference when the document cannot be created.
WAGEMILL_EXPORT IXMLDOMDocumentPtr CreateXMLDOMDocument() noexcept;

/// Writes bytes that are not a document (a transform's text or encoded result) by the rules of
/// IXMLDOMDocument::save: a temporary file beside sPath renamed into place, a symbolic link saved
/// through, a target that is not a regular file refused, the replaced file's mode, owner and
/// group kept (or the save refused, unless bAllowOwnerChange); _com_error with the system's
/// reason on failure, the old file left as it was.
WAGEMILL_EXPORT void SaveFileAtomically(const CString& sPath, const CString& sBytes,
                                        bool bAllowOwnerChange = false);

/// A diagnostic for hosts' own tests, as the library's fuzzers and tests use it: checks every
/// structural invariant of the tree that holds spNode, walked from its top (the document, the
/// fragment, or the node in no tree above it), and of what lookups remember of its lists. Reads
/// only: the tree and everything a host can see of it stay as they were. Returns the first broken
/// invariant, described, or an empty string when all hold; linear in the size of the tree.
/// _com_error E_POINTER for an empty reference.
WAGEMILL_EXPORT CString CheckTree(const IXMLDOMNodePtr& spNode);

/// Any node of a tree: element, attribute, text, CDATA section, comment, processing instruction,
/// document or document fragment.
class WAGEMILL_EXPORT IXMLDOMNode {
 public:
  IXMLDOMNode(const IXMLDOMNode&) = delete;
  IXMLDOMNode& operator=(const IXMLDOMNode&) = delete;

  ///@{
  /// Reference counting; the results are the counts left. A node that nothing references and
  /// that is in no tree is freed; so is a temporary element of the runtime's shared fragment
  /// (see CNode), which leaves the fragment with its last reference.
  unsigned long AddRef() noexcept { return ++m_nRefs; }
  unsigned long Release() noexcept {
    const std::uint32_t left = --m_nRefs;
    if (left == 0 && (m_nFlags & (kOwnedByTree | kLeavesWithLastReference)) != kOwnedByTree)
      FreeUnowned();
    return left;
  }
  ///@}

  /// The kind of node.
  DOMNodeType nodeType() const noexcept { return static_cast<DOMNodeType>(m_nType); }
  /// "element", "attribute", "text", "cdatasection", "comment", "processinginstruction",
  /// "document" or "documentfragment".
  CString nodeTypeString() const;
  /// The qualified name (prefix included); "#text", "#cdata-section", "#comment", "#document",
  /// "#document-fragment"; the target of a processing instruction.
  CString nodeName() const;
  ///@{
  /// The local name of an element or attribute; nodeName() for the other kinds.
  CString baseName() const;
  CString prefix() const;
  ///@}
  /// Empty for nodes in no namespace and for kinds that have none.
  CString namespaceURI() const;

  /// The text content: descendant text and CDATA for elements, documents and fragments, the
  /// value of an attribute, the data of the other kinds.
  CString text() const;
  /// Replaces the children with one text node (elements, fragments) or sets the value or data.
  /// Bytes that are not UTF-8 become U+FFFD. Throws for a document.
  void setText(const CString& sText);
  /// The serialised node with its subtree, UTF-8. Throws _com_error when the tree holds a
  /// character XML 1.0 cannot represent, or content that would not read back.
  CString xml() const;

  /// The parent; empty for a node without one.
  IXMLDOMNodePtr parentNode() const;
  /// The first child; empty without children.
  IXMLDOMNodePtr firstChild() const;
  /// The last child; empty without children.
  IXMLDOMNodePtr lastChild() const;
  /// The next sibling; empty for the last child.
  IXMLDOMNodePtr nextSibling() const;
  /// The previous sibling; empty for the first child.
  IXMLDOMNodePtr previousSibling() const;
  /// Whether the node has children.
  bool hasChildNodes() const;
  /// The attribute map of an element; an empty reference for every other kind.
  IXMLDOMNamedNodeMapPtr attributes() const;

  /// Insertion moves a node from wherever it is (another tree, another document, a fragment);
  /// inserting a fragment moves its children. Each returns the node inserted.
  IXMLDOMNodePtr appendChild(const IXMLDOMNodePtr& spNewChild);
  /// An empty reference child appends.
  IXMLDOMNodePtr insertBefore(const IXMLDOMNodePtr& spNewChild, const IXMLDOMNodePtr& spRefChild);
  /// Returns the old child, now detached.
  IXMLDOMNodePtr replaceChild(const IXMLDOMNodePtr& spNewChild, const IXMLDOMNodePtr& spOldChild);
  /// Returns the child, now detached.
  IXMLDOMNodePtr removeChild(const IXMLDOMNodePtr& spChild);

  /// Applies the XSLT stylesheet held by spStylesheet (a document or element) to a copy of this
  /// node's subtree. Stylesheets may not write files, reach the network or read other documents.
  CString transformNode(const IXMLDOMNodePtr& spStylesheet) const;

  /// p itself: every node is a node (the explicit ComPtr conversion asks).
  static IXMLDOMNode* From(IXMLDOMNode* p) noexcept { return p; }

 protected:
  IXMLDOMNode() noexcept = default;
  ~IXMLDOMNode() = default;

 private:
  friend struct dom::Impl;
  ///@{
  /// Flags of the head: a node in a tree (a parent's child or an element's attribute), and a
  /// node that its last Release takes out of its parent (dom/impl.h).
  static constexpr std::uint8_t kOwnedByTree = 0x40;
  static constexpr std::uint8_t kLeavesWithLastReference = 0x80;
  ///@}
  void FreeUnowned() noexcept;
  ///@{
  /// The head every node starts with, part of the ABI (AddRef, Release and nodeType are inlined
  /// into hosts): 8 bytes, the count, the kind, the flags and 16 bits of the storage's own.
  /// Everything else a node holds lies behind it, in storage the library alone knows.
  std::uint32_t m_nRefs = 0;
  std::uint8_t m_nType = 0;
  std::uint8_t m_nFlags = 0;
  std::uint16_t m_nStorage = 0;
  ///@}
};

/// An element.
class WAGEMILL_EXPORT IXMLDOMElement : public IXMLDOMNode {
 public:
  /// The qualified name.
  CString tagName() const { return nodeName(); }
  /// Sets or adds an attribute by qualified name. "xmlns" and "xmlns:p" declare namespaces; a
  /// prefix takes the namespace declared for it here or on an ancestor.
  void setAttribute(const CString& sName, const CString& sValue);
  /// The attribute of that qualified name, or an empty reference.
  IXMLDOMNodePtr getAttributeNode(const CString& sName) const;
  ///@{
  /// The value of that attribute, or an empty string when there is none.
  CString getAttribute(const CString& sName) const;
  void removeAttribute(const CString& sName);
  ///@}

  /// p as an element, or null when it is another kind of node (the explicit ComPtr conversion
  /// asks).
  static IXMLDOMElement* From(IXMLDOMNode* p) noexcept;

 private:
  friend struct dom::ElementNode;
  IXMLDOMElement() noexcept = default;
  ~IXMLDOMElement() = default;
};

/// A document fragment: a parent for nodes that are in no tree yet.
class WAGEMILL_EXPORT IXMLDOMDocumentFragment : public IXMLDOMNode {
 public:
  /// p as a fragment, or null when it is another kind of node.
  static IXMLDOMDocumentFragment* From(IXMLDOMNode* p) noexcept;

 private:
  friend struct dom::FragmentNode;
  IXMLDOMDocumentFragment() noexcept = default;
  ~IXMLDOMDocumentFragment() = default;
};

/// A document: its tree, loading and saving.
class WAGEMILL_EXPORT IXMLDOMDocument : public IXMLDOMNode {
 public:
  ///@{
  /// Kept and given back as set, and read by nothing: loading is always synchronous, and no
  /// document is validated against a DTD or schema while it is parsed.
  bool async() const noexcept;
  void setAsync(bool bAsync) noexcept;
  bool validateOnParse() const noexcept;
  void setValidateOnParse(bool bValidate) noexcept;
  ///@}

  ///@{
  /// Parses the file at a local path (never a URL) or the text. On success the document holds
  /// the result; on failure it is unchanged and parseError() says why. Returns success.
  /// Refused as parse errors: a DOCTYPE, nesting deeper than 256 elements, and an element with
  /// more than 10,000 attributes or 1,000 namespace declarations (libxml2 checks every attribute
  /// of a tag against the others, so such a tag would take minutes; real documents stay far
  /// below). Elements built through the API have no such cap: xml() writes a wider one, save
  /// refuses it. Files are read in UTF-8, UTF-16 with a byte order mark or declaration, UTF-32BE,
  /// or an encoding their declaration names; loadXML takes UTF-8 text, whatever its declaration
  /// says, and refuses bytes that are not UTF-8 as load refuses them.
  bool load(const CString& sPath);
  bool loadXML(const CString& sXML);
  ///@}
  /// The outcome of the last load or loadXML.
  IXMLDOMParseErrorPtr parseError() const;
  /// Writes the document to a temporary file beside sPath and renames it into place, so a
  /// failure leaves an existing file untouched; throws _com_error with the system's reason.
  /// Refuses (E_FAIL) a tree the parser would not read back: nesting deeper than 256 elements,
  /// an element with more than 10,000 attributes or 1,000 namespace declarations. A replaced
  /// file keeps its mode, owner and group, or the save is refused (E_ACCESSDENIED) unless
  /// allowOwnerChange; its other hard links keep the old content.
  void save(const CString& sPath) const;
  ///@{
  /// Whether save may replace a file whose owner or group the saver cannot give the new one
  /// (it then gets the saver's). False in a new document.
  bool allowOwnerChange() const noexcept;
  void setAllowOwnerChange(bool bAllow) noexcept;
  ///@}

  /// A new empty fragment of this document.
  IXMLDOMDocumentFragmentPtr createDocumentFragment();
  /// A new element in no namespace, in no tree yet.
  IXMLDOMElementPtr createElement(const CString& sName);
  ///@{
  /// nType NODE_ELEMENT (1), NODE_ATTRIBUTE (2) or NODE_TEXT (3); the name is used as given,
  /// prefix included, in the namespace sNamespaceURI (empty for none).
  IXMLDOMNodePtr createNode(int nType, const CString& sName, const CString& sNamespaceURI);
  IXMLDOMNodePtr createProcessingInstruction(const CString& sTarget, const CString& sData);
  ///@}
  /// The root element, or an empty reference.
  IXMLDOMElementPtr documentElement() const;

  /// p as a document, or null when it is another kind of node.
  static IXMLDOMDocument* From(IXMLDOMNode* p) noexcept;

 private:
  friend struct dom::DocumentNode;
  IXMLDOMDocument() noexcept = default;
  ~IXMLDOMDocument() = default;
};

/// The attributes of one element, live: changes to the element show through.
class WAGEMILL_EXPORT IXMLDOMNamedNodeMap {
 public:
  IXMLDOMNamedNodeMap(const IXMLDOMNamedNodeMap&) = delete;
  IXMLDOMNamedNodeMap& operator=(const IXMLDOMNamedNodeMap&) = delete;
  ///@{
  /// Reference counting; the results are the counts left.
  unsigned long AddRef() noexcept;
  unsigned long Release() noexcept;
  ///@}

  /// The number of attributes.
  long length() const;
  /// The attribute at that position, or an empty reference.
  IXMLDOMNodePtr item(long nIndex) const;
  ///@{
  /// Each gives the attribute, or an empty reference when there is none.
  IXMLDOMNodePtr getNamedItem(const CString& sName) const;
  IXMLDOMNodePtr getQualifiedItem(const CString& sBaseName, const CString& sNamespaceURI) const;
  ///@}
  /// Adds the attribute, replacing one of the same qualified name; returns it. An attribute that
  /// belongs to another element raises _com_error.
  IXMLDOMNodePtr setNamedItem(const IXMLDOMNodePtr& spAttribute);
  /// Removes the attribute of that qualified name and returns it, or an empty reference.
  IXMLDOMNodePtr removeNamedItem(const CString& sName);

  /// p itself.
  static IXMLDOMNamedNodeMap* From(IXMLDOMNamedNodeMap* p) noexcept { return p; }

 private:
  friend struct dom::AttrMap;
  IXMLDOMNamedNodeMap() noexcept = default;
  ~IXMLDOMNamedNodeMap() = default;
};

/// Why the last load failed: errorCode() is 0 after a success.
class WAGEMILL_EXPORT IXMLDOMParseError {
 public:
  IXMLDOMParseError(const IXMLDOMParseError&) = delete;
  IXMLDOMParseError& operator=(const IXMLDOMParseError&) = delete;
  ///@{
  /// Reference counting; the results are the counts left.
  unsigned long AddRef() noexcept;
  unsigned long Release() noexcept;
  ///@}

  /// 0 after a load that succeeded; otherwise the parser's error number.
  long errorCode() const noexcept;
  ///@{
  /// A sentence naming the first error met, with its line and column; empty after a success.
  const CString& reason() const noexcept;
  long line() const noexcept;
  long linepos() const noexcept;
  ///@}

  /// p itself.
  static IXMLDOMParseError* From(IXMLDOMParseError* p) noexcept { return p; }

 private:
  friend struct dom::ParseErrorData;
  IXMLDOMParseError() noexcept = default;
  ~IXMLDOMParseError() = default;
};

template <class T>
const void* ComPtr<T>::Address() const noexcept {
  return m_p;
}

}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_DOM_H_
