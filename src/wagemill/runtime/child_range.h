/// \file
/// CChildRange: the children of one name under one element, for range-for and indexing; and
/// COptional: a child that may be absent, as the FindX() accessors return it.
///
///   for (W2BATCH::CW2MemberType member : batch.GetW2MemberRange()) ...
///
/// Each complex-type class returns one from GetXRange() for each child X. The range holds its own
/// handle on the element, so it may outlive the object it came from, and it reads the tree
/// whenever it is used: a walk sees the children as they are then. Walking every child in order
/// costs linear time in all (the runtime remembers where the previous lookup stopped).
/// Iterators refer to their range and are valid while it lives.
#ifndef WAGEMILL_RUNTIME_CHILD_RANGE_H_
#define WAGEMILL_RUNTIME_CHILD_RANGE_H_

#include <cstddef>
#include <iterator>
#include <new>
#include <optional>
#include <ostream>
#include <type_traits>
#include <utility>

#include "wagemill/platform/cstring.h"
#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/node.h"

namespace nexloS {

/// V is the child's class: a value class, made from the child's text, or a complex-type class,
/// a handle on the child element.
template <typename V>
class CChildRange {
 public:
  /// Random access by index: it + n reads the child n places on when dereferenced. Dereferencing
  /// gives the child by value (a handle or a value object), so operator-> holds the child it
  /// reads, and the iterator is a random-access iterator of C++20 (std::random_access_iterator)
  /// whose reference is that value, as std::views::iota's is.
  class iterator {
   public:
    ///@{
    /// The iterator's traits: random access, the child by value as its reference.
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = V;
    using difference_type = std::ptrdiff_t;
    using reference = V;
    ///@}
    /// What operator-> returns: the child read, for the one member call made through it.
    class pointer {
     public:
      /// The child held.
      V* operator->() noexcept { return &m_value; }

     private:
      friend class iterator;
      explicit pointer(V value) : m_value(std::move(value)) {}
      V m_value;
    };

    /// An iterator of no range, to be assigned.
    iterator() = default;
    /// The child at the iterator's place, read now.
    V operator*() const { return (*m_pRange)[m_nIndex]; }
    /// The child at the iterator's place, held for one member call.
    pointer operator->() const { return pointer(**this); }
    /// The child n places on.
    V operator[](difference_type n) const { return *(*this + n); }

    ///@{
    /// Moves by places among the children, as a pointer moves in an array.
    iterator& operator++() {
      ++m_nIndex;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++m_nIndex;
      return old;
    }
    iterator& operator--() {
      --m_nIndex;
      return *this;
    }
    iterator operator--(int) {
      iterator old = *this;
      --m_nIndex;
      return old;
    }
    iterator& operator+=(difference_type n) {
      m_nIndex = static_cast<int>(m_nIndex + n);
      return *this;
    }
    iterator& operator-=(difference_type n) {
      m_nIndex = static_cast<int>(m_nIndex - n);
      return *this;
    }
    friend iterator operator+(iterator it, difference_type n) { return it += n; }
    friend iterator operator+(difference_type n, iterator it) { return it += n; }
    friend iterator operator-(iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const iterator& a, const iterator& b) {
      return static_cast<difference_type>(a.m_nIndex) - b.m_nIndex;
    }
    ///@}

    ///@{
    /// Iterators of one range compare by position.
    bool operator==(const iterator& other) const { return m_nIndex == other.m_nIndex; }
    bool operator!=(const iterator& other) const { return m_nIndex != other.m_nIndex; }
    bool operator<(const iterator& other) const { return m_nIndex < other.m_nIndex; }
    bool operator>(const iterator& other) const { return m_nIndex > other.m_nIndex; }
    bool operator<=(const iterator& other) const { return m_nIndex <= other.m_nIndex; }
    bool operator>=(const iterator& other) const { return m_nIndex >= other.m_nIndex; }
    ///@}

   private:
    friend class CChildRange;
    iterator(const CChildRange* pRange, int nIndex) : m_pRange(pRange), m_nIndex(nIndex) {}

    const CChildRange* m_pRange = nullptr;
    int m_nIndex = 0;
  };
  ///@{
  /// The range's traits: every iterator reads only.
  using const_iterator = iterator;
  using value_type = V;
  ///@}

  /// The children of rParent designated as CNode's child lookup designates them.
  CChildRange(const CNode& rParent, CNode::ENodeType eType, const CString& sNamespaceURI,
              const CString& sName)
      : m_parent(rParent), m_eType(eType), m_sNamespaceURI(sNamespaceURI), m_sName(sName) {}
  /// The same for the child that rKey names (see CChildKey), which must outlive the range (the
  /// generated classes' keys live as long as the program).
  CChildRange(const CNode& rParent, const CChildKey& rKey)
      : m_parent(rParent), m_eType(rKey.GetType()), m_pKey(&rKey) {}

  ///@{
  /// The number of children now; _com_error E_POINTER for an empty handle.
  int size() const {
    return m_pKey ? m_parent.ChildCount(*m_pKey)
                  : m_parent.ChildCount(m_eType, m_sNamespaceURI, m_sName);
  }
  bool empty() const {
    return !(m_pKey ? m_parent.HasChild(*m_pKey)
                    : m_parent.HasChild(m_eType, m_sNamespaceURI, m_sName));
  }
  ///@}
  /// The nIndex-th child; throws CXmlException "Index out of range" (or "Not found" when there
  /// is none), with where it looked.
  V operator[](int nIndex) const {
    if constexpr (std::is_base_of_v<CNode, V>) {
      return V(m_parent, m_pKey ? m_parent.GetChildAt(*m_pKey, nIndex)
                                : m_parent.GetChildAt(m_eType, m_sNamespaceURI, m_sName, nIndex));
    } else {
      return V(m_pKey ? m_parent.GetChildTextAt(*m_pKey, nIndex)
                      : m_parent.GetChildTextAt(m_eType, m_sNamespaceURI, m_sName, nIndex));
    }
  }
  ///@{
  /// The end is fixed when begin() or end() is called: a child added during a walk is not
  /// visited, and removing children during a walk makes it throw "Index out of range".
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, size()); }
  ///@}

 private:
  CNode m_parent;
  CNode::ENodeType m_eType;
  CString m_sNamespaceURI;
  CString m_sName;
  const CChildKey* m_pKey = nullptr;  // when set, the child it names, and the strings are empty
};

/// A value of class V or nothing, with the members of std::optional that a reader needs, and a
/// conversion to std::optional<V> for code that wants one.
/// std::optional would do, but destroying one of a value class (virtual members and a
/// non-virtual destructor) draws Clang's -Wdelete-non-abstract-non-virtual-dtor in every host
/// that builds with -Wall; the qualified destructor call here is the exact one and draws none.
template <typename V>
class COptional {
 public:
  COptional() noexcept {}
  /// Nothing, as the default.
  COptional(std::nullopt_t) noexcept {}
  /// A copy of the value.
  COptional(const V& value) : m_bHas(true) { new (&m_value) V(value); }
  /// The value, moved in.
  COptional(V&& value) noexcept(std::is_nothrow_move_constructible_v<V>) : m_bHas(true) {
    new (&m_value) V(std::move(value));
  }
  /// A copy of the other's value, if it has one.
  COptional(const COptional& other) : m_bHas(other.m_bHas) {
    if (m_bHas) new (&m_value) V(other.m_value);
  }
  /// Takes the other's value, moved; the other keeps a moved-from value, as std::optional does.
  COptional(COptional&& other) noexcept(std::is_nothrow_move_constructible_v<V>)
      : m_bHas(other.m_bHas) {
    if (m_bHas) new (&m_value) V(std::move(other.m_value));
  }
  /// Drops the value held, then copies the other's.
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
  /// Drops the value held, then takes the other's, moved.
  COptional& operator=(COptional&& other) noexcept(std::is_nothrow_move_constructible_v<V>) {
    if (this != &other) {
      Reset();
      if (other.m_bHas) {
        new (&m_value) V(std::move(other.m_value));
        m_bHas = true;
      }
    }
    return *this;
  }
  ~COptional() { Reset(); }

  ///@{
  /// Whether there is a value.
  bool has_value() const noexcept { return m_bHas; }
  explicit operator bool() const noexcept { return m_bHas; }
  ///@}
  ///@{
  /// The value; undefined without one, as for std::optional.
  const V& operator*() const { return m_value; }
  V& operator*() { return m_value; }
  const V* operator->() const { return &m_value; }
  V* operator->() { return &m_value; }
  ///@}
  ///@{
  /// The value; throws std::bad_optional_access without one.
  const V& value() const {
    if (!m_bHas) throw std::bad_optional_access();
    return m_value;
  }
  V& value() {
    if (!m_bHas) throw std::bad_optional_access();
    return m_value;
  }
  V value_or(const V& fallback) const { return m_bHas ? m_value : fallback; }
  void reset() noexcept { Reset(); }
  ///@}

  /// A std::optional holding a copy of the value, or nothing.
  operator std::optional<V>() const {
    return m_bHas ? std::optional<V>(m_value) : std::optional<V>();
  }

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

/// Writes the value as V writes itself, or nothing when there is none: std::cout <<
/// batch.FindVersion() prints the version or an empty text.
template <typename V,
          typename = decltype(std::declval<std::ostream&>() << std::declval<const V&>())>
std::ostream& operator<<(std::ostream& os, const COptional<V>& optional) {
  if (optional) os << *optional;
  return os;
}

}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_CHILD_RANGE_H_
