/// \file
/// The node handle: CNode is a cheap handle on one DOM node plus the document that creates
/// nodes for it. It is the base of every complex-type class; copies share the node, so a change
/// made through one copy is seen through all.
///
/// A default-constructed handle designates a new temporary element ("tmp" + a number) in the
/// calling thread's shared fragment of CDoc, to be placed into a tree later (AddX, InsertXAt,
/// ReplaceXAt) or finalised as the root of a new document (CDoc::Save). The element leaves the
/// fragment with its last reference, handle or IXMLDOMNodePtr, whether its content was handed
/// on or not; while any is held it stays there. Every handle destructor frees the shared
/// document and fragment once nothing but the runtime refers to them.
///
/// Threads: each thread has its own shared document and fragment, so threads that each work on
/// documents of their own need no locking. A document, and every handle on its nodes, is used by
/// one thread at a time.
///
/// Failures: CXmlException (code 0) for absent children and bad indices; _com_error for empty
/// handles (E_POINTER) and failed DOM calls.
#ifndef WAGEMILL_RUNTIME_NODE_H_
#define WAGEMILL_RUNTIME_NODE_H_

#include <atomic>

#include "wagemill/module/export.h"
#include "wagemill/platform/cstring.h"
#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/xml_exception.h"

namespace nexloS {

class CDoc;
class CChildKey;
template <typename V>
class CChildRange;

/// The element children of one complex type in the order of its sequence, as each generated
/// class gives them (SchemaOrder()): each child's namespace URI and name, with the order of its
/// own type, or none for a simple child.
struct CChildOrder {
  /// One child.
  struct CEntry {
    const char* szNamespaceURI;        ///< empty for a child in no namespace
    const char* szName;                ///< its local name (with a prefix: that qualified name only)
    const CChildOrder& (*pfnOrder)();  ///< null for a simple child
  };
  const CEntry* pEntries;  ///< the children, in sequence order
  int nEntries;            ///< their number
};

/// The node handle, the base of every complex-type class (see the top of this header).
class WAGEMILL_EXPORT CNode {
 public:
  /// The kind of child a child operation works on; every value but Element means Attribute. The
  /// fixed underlying type makes any int a valid value, which callers may pass.
  enum ENodeType : int { Element = 0, Attribute = 1 };
  /// What GetGroupType of every complex-type class returns.
  enum EGroupType { Sequence = 0 };

  /// Shares the other handle's document and node.
  CNode(const CNode& rOther);
  /// Takes the other handle's document, then its node. Does not free the shared document.
  CNode& operator=(const CNode& rOther);
  ///@{
  /// Take the other handle's document and node, leaving it empty: a handle handed to another
  /// thread leaves no copy behind whose destruction would touch the node there.
  CNode(CNode&& rOther) noexcept;
  CNode& operator=(CNode&& rOther) noexcept;
  ///@}
  /// Drops the document, frees the shared document if nothing else uses it, drops the node.
  virtual ~CNode();

  ///@{
  /// True when both handles designate the same node (or neither designates one), whatever
  /// their classes and documents; copies of a handle and handles found by separate lookups of
  /// one child are equal.
  bool operator==(const CNode& rOther) const noexcept { return m_spNode == rOther.m_spNode; }
  bool operator!=(const CNode& rOther) const noexcept { return m_spNode != rOther.m_spNode; }
  ///@}

  /// A new reference to the node (empty if the handle has none).
  IXMLDOMNodePtr GetDOMNode();
  /// The node's qualified name; _com_error E_POINTER for an empty handle.
  CString GetNodeName() const;
  /// The node's text content, descendants included; _com_error E_POINTER for an empty handle.
  CString GetNodeText() const;
  /// The node and its subtree serialised; _com_error E_POINTER for an empty handle.
  CString ToXMLString() const;
  /// The result of the XSLT stylesheet stored at that path applied to this node; throws
  /// CXmlException with the parser's reason when the stylesheet cannot be read.
  CString Transform(const CString& sXSLTFileName);

 protected:
  /// A new temporary element in the shared fragment of the shared document.
  CNode();
  /// A handle on node that creates nodes in the parent handle's document.
  CNode(CNode& rParentNode, IXMLDOMNodePtr spThisNode);
  /// The same through a const parent: handles are shallow, so a child of a const handle is an
  /// ordinary handle, as a copy of the parent would be.
  CNode(const CNode& rParentNode, IXMLDOMNodePtr spThisNode);
  /// A handle on the document's root element (none if it has none); E_POINTER for an empty
  /// document reference.
  CNode(IXMLDOMDocumentPtr& spDocument);

  ///@{
  /// Child lookup. Children are designated by namespace URI, qualified name (compared exactly,
  /// prefix included) and index among the matching children; attributes by namespace URI and
  /// local name.
  bool CompareChildName(IXMLDOMNodePtr spNode, const CString& sNamespaceURI, const CString& sName);
  int ChildCount(ENodeType eType, const CString& sNamespaceURI, const CString& sName);
  bool HasChild(ENodeType eType, const CString& sNamespaceURI, const CString& sName);
  ///@}
  /// The nIndex-th matching child; throws CXmlException "Not found" or "Index out of range"
  /// (elements), "Index must be zero" or "Index out of range" (attributes). Reading ascending
  /// indices costs linear time in all.
  IXMLDOMNodePtr GetChildAt(ENodeType eType, const CString& sNamespaceURI, const CString& sName,
                            int nIndex);
  ///@{
  /// The same reads through const handles. A lookup failure's CXmlException carries the path of
  /// this element, the namespace URI and name sought and the index.
  bool CompareChildName(IXMLDOMNodePtr spNode, const CString& sNamespaceURI,
                        const CString& sName) const;
  int ChildCount(ENodeType eType, const CString& sNamespaceURI, const CString& sName) const;
  bool HasChild(ENodeType eType, const CString& sNamespaceURI, const CString& sName) const;
  IXMLDOMNodePtr GetChildAt(ENodeType eType, const CString& sNamespaceURI, const CString& sName,
                            int nIndex) const;
  ///@}
  /// GetChildAt(...)->text(), with the same failures; a loaded element's simple children are
  /// read without making a node for each.
  CString GetChildTextAt(ENodeType eType, const CString& sNamespaceURI, const CString& sName,
                         int nIndex) const;

  /// Child editing of simple children (text elements and attributes).
  IXMLDOMNodePtr CreateNode(ENodeType eType, const CString& sNamespaceURI, const char* szName);
  ///@{
  /// Declares the prefix (empty: the default namespace) on the root element of the handle's
  /// document; nothing for an empty URI.
  void DeclareNamespace(const CString& sPrefix, const CString& sURI);
  IXMLDOMNodePtr AppendChild(ENodeType eType, const CString& sNamespaceURI, const CString& sName,
                             const CString& sValue);
  ///@}
  /// Inserts before the nIndex-th matching element (the index is ignored for attributes).
  IXMLDOMNodePtr InsertChildAt(ENodeType eType, const CString& sNamespaceURI, const CString& sName,
                               int nIndex, const CString& sValue);
  /// Returns the replaced element, or the attribute that took the value.
  IXMLDOMNodePtr ReplaceChildAt(ENodeType eType, const CString& sNamespaceURI, const CString& sName,
                                int nIndex, const CString& sValue);
  /// Returns the removed child; for an absent attribute an empty reference.
  IXMLDOMNodePtr RemoveChildAt(ENodeType eType, const CString& sNamespaceURI, const CString& sName,
                               int nIndex);
  /// Replaces the first matching child if there is one, else appends.
  IXMLDOMNodePtr SetChild(ENodeType eType, const CString& sNamespaceURI, const CString& sName,
                          const CString& sValue);

  /// Element subtree transfer: creates the element in this handle's document, moves every child
  /// and attribute of rNode's element into it and points rNode at it.
  /// Appends the new element to spAppendTo, or to this handle's node when that is empty.
  IXMLDOMNodePtr AppendChildElement(const CString& sNamespaceURI, const CString& sName,
                                    CNode& rNode, IXMLDOMNodePtr spAppendTo);
  /// Inserts it before the nIndex-th matching element. An index that fails is found before
  /// anything moves: every tree and rNode stay as they were, and rNode can be handed again.
  IXMLDOMNodePtr InsertChildElementAt(const CString& sNamespaceURI, const CString& sName,
                                      int nIndex, CNode& rNode);
  /// Puts it in place of the nIndex-th matching element, which is returned; an index that fails
  /// changes nothing, as for InsertChildElementAt.
  IXMLDOMNodePtr ReplaceChildElementAt(const CString& sNamespaceURI, const CString& sName,
                                       int nIndex, CNode& rNode);

  /// Puts this element's children in rOrder's sequence and, down the tree, the children of each
  /// child that rOrder gives an order of its own (see PutInSchemaOrder of the generated classes).
  /// A child is placed by its namespace URI and local name, so one written with a prefix goes
  /// where the schema expects it, though the lookups above, which compare the qualified name, do
  /// not find it. Children rOrder does not name keep their relative place after those it names; a
  /// node that is not an element goes with the element after it, and those after the last element
  /// stay last. Handles keep their nodes. Linear in the size of the tree; E_POINTER for an empty
  /// handle.
  void PutChildrenInOrder(const CChildOrder& rOrder);

  ///@{
  /// The child operations above for the child that a key names (see CChildKey), as the
  /// generated classes call them: the same results and failures as with the key's kind,
  /// namespace URI and name, without reading or checking those on each call.
  int ChildCount(const CChildKey& rKey) const;
  bool HasChild(const CChildKey& rKey) const;
  IXMLDOMNodePtr GetChildAt(const CChildKey& rKey, int nIndex) const;
  CString GetChildTextAt(const CChildKey& rKey, int nIndex) const;
  IXMLDOMNodePtr AppendChild(const CChildKey& rKey, const CString& sValue);
  IXMLDOMNodePtr InsertChildAt(const CChildKey& rKey, int nIndex, const CString& sValue);
  IXMLDOMNodePtr ReplaceChildAt(const CChildKey& rKey, int nIndex, const CString& sValue);
  IXMLDOMNodePtr RemoveChildAt(const CChildKey& rKey, int nIndex);
  /// AppendChildElement with spAppendTo empty: the new element goes under this handle's node.
  IXMLDOMNodePtr AppendChildElement(const CChildKey& rKey, CNode& rNode);
  IXMLDOMNodePtr InsertChildElementAt(const CChildKey& rKey, int nIndex, CNode& rNode);
  IXMLDOMNodePtr ReplaceChildElementAt(const CChildKey& rKey, int nIndex, CNode& rNode);
  ///@}

  IXMLDOMDocumentPtr m_spDocument;  ///< the document that creates nodes for this handle
  IXMLDOMNodePtr m_spNode;          ///< the node; empty for an empty handle

 private:
  friend class CDoc;
  template <typename V>
  friend class CChildRange;
  /// How a key's name is found once and read after (node.cpp).
  class KeyName;
  /// The references and the cycle check of a transfer of rNode's element into spTarget, made
  /// before anything moves (and, by InsertChildElementAt and ReplaceChildElementAt, before the
  /// index is looked up).
  void CheckTransfer(const CNode& rNode, const IXMLDOMNodePtr& spTarget) const;
  /// Steps shared by the three transfers, once CheckTransfer has passed: the new element
  /// holding rNode's former content, named by pKey when it is given, else by the strings.
  IXMLDOMNodePtr TransferInto(const CChildKey* pKey, const CString& sNamespaceURI,
                              const CString& sName, CNode& rNode);
};

/// A child named once, for the child operations of CNode that take it: its kind, namespace URI
/// and name, and the runtime's interned form of that name, found on the first call and kept
/// here, so that later calls compare names without reading them. The generated classes make one
/// per child at namespace scope; the constructor is constexpr, so such a key is ready before any
/// static constructor runs. Keys may be used from any thread at once. The strings must outlive
/// the key (string literals do), and a key is for a name the program itself names: the runtime
/// keeps the names of keys for the life of the process. Holds its three arguments and one
/// pointer, nothing more.
class CChildKey {
 public:
  /// A key for the child of that kind, namespace URI (empty: none) and name.
  constexpr CChildKey(CNode::ENodeType eType, const char* szNamespaceURI,
                      const char* szName) noexcept
      : m_eType(eType), m_szNamespaceURI(szNamespaceURI), m_szName(szName) {}
  CChildKey(const CChildKey&) = delete;
  CChildKey& operator=(const CChildKey&) = delete;

  ///@{
  /// What the key was made with.
  CNode::ENodeType GetType() const noexcept { return m_eType; }
  const char* GetNamespaceURI() const noexcept { return m_szNamespaceURI; }
  const char* GetName() const noexcept { return m_szName; }
  ///@}

 private:
  friend class CNode;
  CNode::ENodeType m_eType;
  const char* m_szNamespaceURI;
  const char* m_szName;
  /// The interned name, or a mark that the name is used as text; null until the first call.
  mutable std::atomic<const void*> m_pFound{nullptr};
};

}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_NODE_H_
