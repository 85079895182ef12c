// Interned names, as the storage, the lookups and the node handles share them: the name of a
// node, a child key's resolved name, and how names are counted. Never installed.
#ifndef WAGEMILL_RUNTIME_DOM_NAMES_H_
#define WAGEMILL_RUNTIME_DOM_NAMES_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "wagemill/runtime/dom.h"

namespace nexloS {

namespace internal {

// For the tests of names past the cap of the process's name table: sets the number of names
// below which names read or made get ids (at most dom::kMaxNameIds) and returns the one before.
// Names already in the table keep their ids.
std::uint32_t SetNameIdCap(std::uint32_t cap) noexcept;
// The names that have ids now.
std::uint32_t NameIdCount() noexcept;
// The id of the name of n (an element, attribute or processing instruction); 0 for a counted
// name or a node without a name.
std::uint32_t NameIdOf(const IXMLDOMNode* n) noexcept;

}  // namespace internal

namespace dom {

// An interned (namespace URI, qualified name) pair, shared by every node of that name in the
// process. Most names have an id in the process-wide table (names.cpp): those live as long as
// the process, are never counted, and two of them are the same name exactly when they are the
// same object. The rest (names met once the table is full, and private names) are counted
// atomically, so that documents on different threads may share them, and compare by their text.
struct QName {
  std::atomic<std::uint32_t> refs{1};
  std::uint32_t prefix_len = 0;  // 0 when there is no prefix
  std::size_t uri_len = 0;
  std::uint32_t id = 0;  // 0: a counted name, in no process table
  std::string key;       // uri + '\0' + qname
  std::string_view uri() const noexcept { return std::string_view(key.data(), uri_len); }
  std::string_view qname() const noexcept {
    return std::string_view(key.data() + uri_len + 1, key.size() - uri_len - 1);
  }
  std::string_view prefix() const noexcept { return qname().substr(0, prefix_len); }
  std::string_view local() const noexcept {
    return prefix_len ? qname().substr(prefix_len + 1) : qname();
  }
};

// Whether a and b are one namespace URI and qualified name. Two names with ids are one only when
// they are one object; a counted name may have the text of any other.
inline bool SameName(const QName* a, const QName* b) noexcept {
  if (a == b) return true;
  if (a->id && b->id) return false;
  return a->key == b->key && a->uri_len == b->uri_len;
}
// Whether name is exactly (uri, qname), by its text.
inline bool NameText(const QName* name, std::string_view uri, std::string_view qname) noexcept {
  return name->qname() == qname && name->uri() == uri;
}

// A new reference to the interned name. The strings must be valid (see names.cpp).
const QName* InternName(std::string_view uri, std::string_view qname);
// The same for a name the program names in its code: it may take the ids kept for those.
const QName* InternKeyName(std::string_view uri, std::string_view qname);
// The name with an id that has that text, or null when there is none; takes no lock and no
// reference (none is needed: such a name is never freed).
const QName* FindNameWithId(std::string_view uri, std::string_view qname) noexcept;
// For the tree checker: what is wrong with name's place in the process table, or null.
const char* BrokenNameId(const QName* name) noexcept;
// A new name of its own for an element in no namespace, never shared and never in a table
// (the temporary elements' "tmpN", each used once). The name must be valid.
const QName* MakePrivateName(std::string_view qname);
// Whether name was made by MakePrivateName.
bool IsPrivateName(const QName* name) noexcept;
// A new reference to the name that createNode would give a node of that type (NODE_ELEMENT
// or NODE_ATTRIBUTE), with the same checks and failures. Names the thread has used before are
// remembered, and then neither checked nor looked up again.
const QName* CheckedName(int type, std::string_view uri, std::string_view qname);
// The same for a name the program names in its code (InternKeyName).
const QName* CheckedKeyName(int type, std::string_view uri, std::string_view qname);
// Names with an id are not counted: these do nothing for them.
void RetainNamesCounted(const QName* name, std::uint32_t count) noexcept;
void ReleaseNameCounted(const QName* name) noexcept;
inline void RetainName(const QName* name) noexcept {
  if (!name->id) RetainNamesCounted(name, 1);
}
inline void ReleaseName(const QName* name) noexcept {
  if (!name->id) ReleaseNameCounted(name);
}
// What count calls of RetainName, or of ReleaseName, do, in one step on the count.
inline void RetainNames(const QName* name, std::uint32_t count) noexcept {
  if (!name->id) RetainNamesCounted(name, count);
}
void ReleaseNames(const QName* name, std::uint32_t count) noexcept;

// Releases names in batches, each at the latest when the batch goes: freeing a tree lets many
// nodes of few names go, and each release is an atomic step on a count other threads may share.
// Names with ids are passed over.
class NameReleases {
 public:
  NameReleases() = default;
  NameReleases(const NameReleases&) = delete;
  NameReleases& operator=(const NameReleases&) = delete;
  ~NameReleases() {
    for (int i = 0; i < kSlots; ++i)
      if (m_names[i]) ReleaseNames(m_names[i], m_counts[i]);
  }
  void Add(const QName* name) noexcept {
    if (name->id) return;
    const int slot = static_cast<int>((reinterpret_cast<std::uintptr_t>(name) >> 6) % kSlots);
    if (m_names[slot] != name) {
      if (m_names[slot]) ReleaseNames(m_names[slot], m_counts[slot]);
      m_names[slot] = name;
      m_counts[slot] = 0;
    }
    ++m_counts[slot];
  }

 private:
  static constexpr int kSlots = 8;
  const QName* m_names[kSlots] = {};
  std::uint32_t m_counts[kSlots] = {};
};

}  // namespace dom
}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_DOM_NAMES_H_
