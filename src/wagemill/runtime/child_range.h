// CChildRange: the children of one name under one element, for range-for and indexing; and
// COptional: a child that may be absent, as the FindX() accessors return it.
//
//   for (W2BATCH::CW2MemberType member : batch.GetW2MemberRange()) ...
//
// Each complex-type class returns one from GetXRange() for each child X. The range holds its own
// handle on the element, so it may outlive the object it came from, and it reads the tree
// whenever it is used: a walk sees the children as they are then. Walking every child in order
// costs linear time in all (the runtime remembers where the previous lookup stopped).
// Iterators refer to their range and are valid while it lives.
#ifndef WAGEMILL_RUNTIME_CHILD_RANGE_H_
#define WAGEMILL_RUNTIME_CHILD_RANGE_H_

#include <cstddef>
#include <iterator>
#include <new>
#include <type_traits>

#include "wagemill/platform/cstring.h"
#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/node.h"

namespace nexloS {

// V is the child's class: a value class, made from the child's text, or a complex-type class,
// a handle on the child element.
template <typename V>
class CChildRange {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = V;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = V;

    iterator() = default;
    V operator*() const { return (*m_pRange)[m_nIndex]; }
    iterator& operator++() {
      ++m_nIndex;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++m_nIndex;
      return old;
    }
    bool operator==(const iterator& other) const { return m_nIndex == other.m_nIndex; }
    bool operator!=(const iterator& other) const { return m_nIndex != other.m_nIndex; }

   private:
    friend class CChildRange;
    iterator(const CChildRange* pRange, int nIndex) : m_pRange(pRange), m_nIndex(nIndex) {}

    const CChildRange* m_pRange = nullptr;
    int m_nIndex = 0;
  };
  using const_iterator = iterator;
  using value_type = V;

  // The children of rParent designated as CNode's child lookup designates them.
  CChildRange(const CNode& rParent, CNode::ENodeType eType, const CString& sNamespaceURI,
              const CString& sName)
      : m_parent(rParent), m_eType(eType), m_sNamespaceURI(sNamespaceURI), m_sName(sName) {}

  // The number of children now; _com_error E_POINTER for an empty handle.
  int size() const { return m_parent.ChildCount(m_eType, m_sNamespaceURI, m_sName); }
  bool empty() const { return !m_parent.HasChild(m_eType, m_sNamespaceURI, m_sName); }
  // The nIndex-th child; throws CXmlException "Index out of range" (or "Not found" when there
  // is none), with where it looked.
  V operator[](int nIndex) const {
    IXMLDOMNodePtr node = m_parent.GetChildAt(m_eType, m_sNamespaceURI, m_sName, nIndex);
    if constexpr (std::is_base_of_v<CNode, V>) {
      return V(m_parent, node);
    } else {
      return V(node->text());
    }
  }
  // The end is fixed when begin() or end() is called: a child added during a walk is not
  // visited, and removing children during a walk makes it throw "Index out of range".
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, size()); }

 private:
  CNode m_parent;
  CNode::ENodeType m_eType;
  CString m_sNamespaceURI;
  CString m_sName;
};

// A value of class V or nothing, with the members of std::optional that a reader needs.
// std::optional would do, but destroying one of a value class (virtual members and a
// non-virtual destructor) draws Clang's -Wdelete-non-abstract-non-virtual-dtor in every host
// that builds with -Wall; the qualified destructor call here is the exact one and draws none.
template <typename V>
class COptional {
 public:
  COptional() noexcept {}
  COptional(const V& value) : m_bHas(true) { new (&m_value) V(value); }
  COptional(const COptional& other) : m_bHas(other.m_bHas) {
    if (m_bHas) new (&m_value) V(other.m_value);
  }
  COptional& operator=(const COptional& other) {
    if (this != &other) {
      Reset();
      if (other.m_bHas) {
        new (&m_value) V(other.m_value);
        m_bHas = true;
      }
    }
    return *this;
  }
  ~COptional() { Reset(); }

  bool has_value() const noexcept { return m_bHas; }
  explicit operator bool() const noexcept { return m_bHas; }
  // The value; undefined without one, as for std::optional.
  const V& operator*() const { return m_value; }
  V& operator*() { return m_value; }
  const V* operator->() const { return &m_value; }
  V* operator->() { return &m_value; }
  V value_or(const V& fallback) const { return m_bHas ? m_value : fallback; }

 private:
  void Reset() noexcept {
    if (m_bHas) {
      m_value.V::~V();
      m_bHas = false;
    }
  }

  union {
    V m_value;
  };
  bool m_bHas = false;
};

}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_CHILD_RANGE_H_
