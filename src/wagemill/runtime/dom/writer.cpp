// Serialisation: UTF-8, no layout of its own, namespace declarations written where the names
// need them, iterative so that trees of any depth are written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/uri.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "wagemill/runtime/dom/impl.h"
#include "wagemill/runtime/dom/limits.h"
#include "wagemill/runtime/dom/save.h"

namespace nexloS {
namespace dom {
namespace {

// A system call's failure inside the file writing steps, caught where the message is made.
struct SystemError {
  int err;
};

// Bytes that are text as they stand, in content and in attributes: printable ASCII but for
// what needs a reference there.
struct PlainBytes {
  bool plain[256] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c < 0x7F; ++c) plain[c] = c != '&' && c != '<' && c != '>' && c != '"';
  }
};
constexpr PlainBytes kPlain{};

// Whether each of the eight bytes of word is plain (kPlain), tested on all of them at once. Each
// test below is exact on whether any byte matches: a borrow or carry between bytes can only start
// at a byte that matches.
constexpr bool IsPlainWord(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t control = (word - 0x20 * kOnes) & ~word;  // a byte below 0x20
  const std::uint64_t high = (word + kOnes) | word;             // a byte above 0x7E
  // '"' and '&' are the bytes that, with 0x04 set, are '&'; '<' and '>' those that, with 0x02
  // set, are '>'.
  const std::uint64_t quote_amp = has_zero((word | 0x04 * kOnes) ^ ('&' * kOnes));
  const std::uint64_t angle = has_zero((word | 0x02 * kOnes) ^ ('>' * kOnes));
  return !(((control | high) & kHighs) | quote_amp | angle);
}

bool IsPlain(const char* s, std::size_t n) {
  for (; n >= 8; n -= 8, s += 8) {
    std::uint64_t word;
    std::memcpy(&word, s, 8);
    if (!IsPlainWord(word)) break;
  }
  for (; n; --n, ++s)
    if (!kPlain.plain[static_cast<unsigned char>(*s)]) return false;
  return true;
}

// Most pieces written are a few bytes long: names, short values, markup. Those are copied in
// place, with two moves that may overlap, instead of through a call.
__attribute__((always_inline)) inline void Copy(char* to, const char* from, std::size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// Collects output in a buffer and, when writing a file, hands it on in large blocks.
class Sink {
 public:
  explicit Sink(int fd = -1) : m_fd(fd) { Reset(0); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  // The bytes go straight into room the buffer already has; only a put that does not fit takes
  // the call that grows the buffer or hands it on.
  __attribute__((always_inline)) void Put(std::string_view s) {
    if (s.size() > m_room) return PutLarge(s);
    Copy(m_at, s.data(), s.size());
    m_at += s.size();
    m_room -= s.size();
  }
  __attribute__((always_inline)) void Put(char c) {
    if (!m_room) return PutLarge(std::string_view(&c, 1));
    *m_at++ = c;
    --m_room;
  }
  // Puts s if it is plain text (IsPlain), in one pass that checks the bytes as it copies
  // them, and says whether it did; otherwise nothing is put.
  bool PutIfPlain(std::string_view s) {
    if (s.size() > m_room) {
      if (!IsPlain(s.data(), s.size())) return false;
      PutLarge(s);
      return true;
    }
    // Bytes copied before a byte that is not plain lie past the bytes put, unused.
    const char* from = s.data();
    char* to = m_at;
    std::size_t left = s.size();
    for (; left >= 8; left -= 8, from += 8, to += 8) {
      std::uint64_t word;
      std::memcpy(&word, from, 8);
      if (!IsPlainWord(word)) break;
      std::memcpy(to, &word, 8);
    }
    for (; left; --left) {
      if (!kPlain.plain[static_cast<unsigned char>(*from)]) return false;
      *to++ = *from++;
    }
    m_at = to;
    m_room -= s.size();
    return true;
  }
  void Flush() {
    const std::size_t used = Used();
    std::size_t done = 0;
    while (done < used) {
      const ssize_t n = ::write(m_fd, m_buffer.data() + done, used - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw SystemError{errno};
      done += static_cast<std::size_t>(n);
    }
    m_flushed += used;
    Reset(0);
  }
  std::string Take() {
    m_buffer.resize(Used());
    std::string out = std::move(m_buffer);
    m_buffer.clear();
    Reset(0);
    return out;
  }
  // Bytes put so far, flushed or not.
  std::size_t Count() const { return m_flushed + Used(); }

 private:
  static constexpr std::size_t kBlock = 1 << 16;

  std::size_t Used() const { return static_cast<std::size_t>(m_at - m_buffer.data()); }
  // Points the room at the buffer as it is now, the first used bytes kept.
  void Reset(std::size_t used) {
    m_at = m_buffer.data() + used;
    m_room = m_buffer.size() - used;
  }
  // A file's bytes are handed on once a block is full, so that its buffer stays a few blocks
  // long (a larger piece goes on in parts); a string's buffer grows to hold everything.
  __attribute__((noinline)) void PutLarge(std::string_view s) {
    for (;;) {
      const std::size_t used = Used();
      if (m_fd >= 0 && used >= kBlock) {
        Flush();
        continue;
      }
      const std::size_t fits = m_fd >= 0 ? std::min(s.size(), 2 * kBlock - used) : s.size();
      if (m_buffer.size() - used < fits) {
        std::size_t size = m_buffer.size() < 256 ? 256 : m_buffer.size();
        while (size - used < fits) size *= 2;
        m_buffer.resize(size);
        Reset(used);
      }
      std::memcpy(m_at, s.data(), fits);
      m_at += fits;
      m_room -= fits;
      s.remove_prefix(fits);
      if (s.empty()) return;
    }
  }

  int m_fd;
  std::string m_buffer;  // the bytes before m_at are what was put and not yet handed on
  char* m_at = nullptr;
  std::size_t m_room = 0;     // bytes free after m_at
  std::size_t m_flushed = 0;  // bytes handed on
};

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";

// PutEscaped for text that is not plain, kept out of line.
__attribute__((noinline)) void PutWithReferences(Sink& out, std::string_view s, bool in_attribute) {
  std::uint32_t bad;
  if (!IsXmlText(s, &bad)) FailCharacter(bad);
  std::size_t from = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const std::string_view ref = ReferenceFor(s[i], in_attribute);
    if (!ref.empty()) {
      out.Put(s.substr(from, i - from));
      out.Put(ref);
      from = i + 1;
    }
  }
  out.Put(s.substr(from));
}

// Escapes for text content or, when in_attribute, for a double-quoted attribute value.
// Carriage returns, and in attributes tabs and line feeds, are written as references so that
// they read back as they are.
inline void PutEscaped(Sink& out, std::string_view s, bool in_attribute) {
  // Most values are plain: they are written as they stand, without the checks.
  if (!out.PutIfPlain(s)) PutWithReferences(out, s, in_attribute);
}

// Text written as it is, in a comment, an instruction or a CDATA section, where no reference
// can stand. A reader turns a carriage return there into a line feed, so what (a description)
// holding one is refused.
void PutRaw(Sink& out, std::string_view s, const char* what = nullptr) {
  std::uint32_t bad;
  if (!IsXmlText(s, &bad)) FailCharacter(bad);
  if (what && s.find('\r') != std::string_view::npos)
    Fail(E_FAIL, std::string("Cannot write ") + what +
                     " that holds a carriage return: it would read back as a line feed");
  out.Put(s);
}

// Hashes for Table: short strings (prefixes, names, namespace URIs) in a few multiplications.
inline std::size_t Mixed(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  return static_cast<std::size_t>(h ^ (h >> 33));
}

inline std::size_t HashOf(std::string_view s) {
  constexpr std::uint64_t kOdd = 0x9E3779B97F4A7C15ull;
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t h = n * kOdd;
  const auto add = [&h](std::uint64_t word) { h = ((h ^ word) * kOdd) ^ (h >> 29); };
  std::uint64_t word = 0;
  if (n >= 8) {
    for (; n > 8; n -= 8, p += 8) {
      std::memcpy(&word, p, 8);
      add(word);
    }
    std::memcpy(&word, p + n - 8, 8);  // the last eight, some hashed already
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    word = head | static_cast<std::uint64_t>(tail) << 32;
  } else if (n) {
    word = static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[n / 2]) << 8 |
           static_cast<unsigned char>(p[n - 1]) << 16;
  }
  add(word);
  return Mixed(h);
}

inline std::size_t HashOf(const void* p) {
  return Mixed(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)));
}

// A table of keys (strings, each a view of text that outlives it, or pointers) with a value
// each, that only grows: open addressing in one block, so that a table that grows with the
// document costs no allocation per key, and a lookup mostly one cache line.
template <class Key, class Value>
class Table {
 public:
  // The value of key, or null.
  Value* Find(Key key) {
    if (m_slots.empty()) return nullptr;
    const std::uint32_t hash = Hash(key);
    for (std::size_t i = hash & Mask();; i = (i + 1) & Mask()) {
      Slot& slot = m_slots[i];
      if (!slot.hash) return nullptr;
      if (slot.hash == hash && slot.key == key) return &slot.value;
    }
  }
  const Value* Find(Key key) const { return const_cast<Table*>(this)->Find(key); }

  // Adds key with value unless it is there; returns its value and whether it was added.
  std::pair<Value*, bool> Insert(Key key, Value value) {
    if (4 * (m_count + 1) > 3 * m_slots.size()) Grow();
    const std::uint32_t hash = Hash(key);
    for (std::size_t i = hash & Mask();; i = (i + 1) & Mask()) {
      Slot& slot = m_slots[i];
      if (!slot.hash) {
        slot = Slot{key, hash, value};
        ++m_count;
        return {&slot.value, true};
      }
      if (slot.hash == hash && slot.key == key) return {&slot.value, false};
    }
  }

 private:
  struct Slot {
    Key key{};
    std::uint32_t hash = 0;  // 0: the slot is free
    Value value{};
  };

  static std::uint32_t Hash(Key key) {
    const auto h = static_cast<std::uint32_t>(HashOf(key));
    return h ? h : 1;
  }
  std::size_t Mask() const { return m_slots.size() - 1; }

  void Grow() {
    std::vector<Slot> old(m_slots.empty() ? 16 : 2 * m_slots.size());
    old.swap(m_slots);
    for (const Slot& slot : old) {
      if (!slot.hash) continue;
      std::size_t i = slot.hash & Mask();
      while (m_slots[i].hash) i = (i + 1) & Mask();
      m_slots[i] = slot;
    }
  }

  std::vector<Slot> m_slots;  // a power of two of them, at most three quarters used
  std::size_t m_count = 0;
};

class Writer {
 public:
  // A save (for_file) also refuses what the parser's caps would refuse; xml() writes such trees,
  // so that a host can still see them.
  Writer(Sink& out, bool for_file) : m_out(out), m_forFile(for_file) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() {
    if (!m_leaf) return;
    Impl::Lend(m_leaf, m_leafName, {});
    Impl::Destroy(m_leaf);
  }

  void Write(const IXMLDOMNode* root) {
    const IXMLDOMNode* cur = root;
    for (;;) {
      if (const IXMLDOMNode* child = Open(cur)) {
        cur = child;
        continue;
      }
      for (;;) {
        if (cur == root) return;
        // The layout text after a node belongs to its parent, which is being written.
        m_out.Put(Impl::After(cur));
        if (const IXMLDOMNode* next = Impl::Next(cur)) {
          cur = next;
          break;
        }
        cur = Impl::Parent(cur);
        Close(cur);
      }
    }
  }

 private:
  // A binding in scope, linked to the one of its prefix it hides and to the one before it of a
  // prefix (other than the default) to its namespace, so that neither lookup walks the scope.
  static constexpr std::size_t kNoBinding = ~std::size_t{0};
  struct Binding {
    std::string_view prefix;
    std::string_view uri;
    std::size_t hidden;     // the binding of prefix it hides, or kNoBinding
    std::size_t sameUri;    // the binding before it of another prefix to uri, or kNoBinding
    std::size_t generated;  // the index of prefix as GeneratedPrefix's, or kNoBinding
  };

  // Writes the start of n (all of it when n has no children) and returns the first child to
  // descend into, or null.
  const IXMLDOMNode* Open(const IXMLDOMNode* n) {
    switch (Impl::Type(n)) {
      case NODE_ELEMENT:
        return OpenElement(Impl::AsElement(n));
      case NODE_TEXT:
        PutEscaped(m_out, Impl::Str(n), false);
        return nullptr;
      case NODE_CDATA_SECTION:
        PutCdata(Impl::Str(n));
        return nullptr;
      case NODE_COMMENT: {
        const std::string_view s = Impl::Str(n);
        if (s.find("--") != std::string_view::npos || (!s.empty() && s.back() == '-'))
          Fail(E_FAIL, "A comment cannot hold '--' or end with '-'");
        CheckPiece(7 + s.size(), "a comment");
        m_out.Put("<!--");
        PutRaw(m_out, s, "a comment");
        m_out.Put("-->");
        return nullptr;
      }
      case NODE_PROCESSING_INSTRUCTION:
        PutInstruction(n);
        return nullptr;
      case NODE_ATTRIBUTE:
        m_out.Put(Impl::Name(n)->qname());
        m_out.Put("=\"");
        PutEscaped(m_out, Impl::Str(n), true);
        m_out.Put('"');
        return nullptr;
      case NODE_DOCUMENT: {
        const IXMLDOMNode* first = Impl::PeekFirstChild(n);
        if (first && IsDeclaration(first)) {
          PutXmlDeclaration(first);
          first = Impl::Next(first);
        }
        return first;
      }
      default:
        return Impl::PeekFirstChild(n);
    }
  }

  static bool IsDeclaration(const IXMLDOMNode* n) {
    return Impl::Type(n) == NODE_PROCESSING_INSTRUCTION && Impl::Name(n)->qname() == "xml";
  }

  static void CheckPiece(std::size_t size, const std::string& what) {
    if (size > kMaxPiece)
      Fail(E_FAIL, "Cannot write " + what + " of " + Bytes(size) + ": a reader accepts at most " +
                       Bytes(kMaxPiece) + " in one piece");
  }

  static void CheckName(std::string_view name, const char* what) {
    if (name.size() > kMaxName)
      Fail(E_FAIL, std::string("Cannot write the ") + what + " '" + Shown(name) + "' of " +
                       Bytes(name.size()) + ": a reader accepts names of at most " +
                       Bytes(kMaxName));
  }

  // Counts a string the reader will intern, once per distinct string. Until the strings,
  // repeats and all, could pass the bound, none needs telling apart: they are only kept in
  // order, and counted once each when they might (hashing every namespace URI of a large tree
  // made its writing slower than linear, its table outgrowing the caches).
  void Tally(std::string_view s) {
    if (s.empty()) return;
    if (!m_distinct) {
      m_tallied += s.size() + 1;
      if (m_tallied <= kMaxDictionary) {
        m_untold.push_back(s);
        return;
      }
      m_distinct = true;
      for (const std::string_view earlier : m_untold) TallyDistinct(earlier);
      m_untold = {};
    }
    TallyDistinct(s);
  }
  void TallyDistinct(std::string_view s) {
    if (!m_interned.Insert(s, true).second) return;
    m_dictionary += s.size() + 1;
    if (m_dictionary > kMaxDictionary)
      Fail(E_FAIL,
           "Cannot write the document: its distinct names and namespace URIs take more "
           "than the " +
               Bytes(kMaxDictionary) + " a reader is sure to accept");
  }

  void TallyName(const QName* name) {
    // Documents use few names, over and over: the last ones are remembered before the set.
    const std::size_t slot = (reinterpret_cast<std::uintptr_t>(name) >> 4) % kRecentNames;
    if (m_recentNames[slot] == name) return;
    m_recentNames[slot] = name;
    if (!m_names.Insert(name, true).second) return;
    Tally(name->prefix());
    Tally(name->local());
  }

  void PutXmlDeclaration(const IXMLDOMNode* pi) {
    // The text is written as UTF-8 whatever encoding the declaration named when it was read.
    m_out.Put("<?xml version=\"1.0\" encoding=\"UTF-8\"");
    const std::string_view data = Impl::Str(pi);
    const std::size_t sd = data.find("standalone");
    if (sd != std::string_view::npos)
      m_out.Put(data.find("yes", sd) != std::string_view::npos ? " standalone=\"yes\""
                                                               : " standalone=\"no\"");
    m_out.Put("?>\n");
  }

  void PutInstruction(const IXMLDOMNode* n) {
    if (IsDeclaration(n))
      Fail(E_FAIL, "The XML declaration can only stand at the start of a document");
    const std::string_view target = Impl::Name(n)->qname();
    // Any other case of "xml" is reserved, and a reader refuses it.
    if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
        (target[2] | 0x20) == 'l')
      Fail(E_FAIL, "Cannot write a processing instruction named '" + std::string(target) +
                       "': names that are a case of 'xml' are reserved");
    CheckName(target, "processing instruction target");
    const std::string_view data = Impl::Str(n);
    if (data.find("?>") != std::string_view::npos)
      Fail(E_FAIL, "The data of a processing instruction cannot hold '?>'");
    // The reader takes the white space after the target as the separator.
    if (!data.empty() && (data.front() == ' ' || data.front() == '\t' || data.front() == '\n'))
      Fail(E_FAIL, "Cannot write the processing instruction '" + Shown(target) +
                       "': its data starts with white space, which would not read back");
    CheckPiece(5 + target.size() + data.size(), "a processing instruction");
    TallyName(Impl::Name(n));
    m_out.Put("<?");
    m_out.Put(target);
    if (!data.empty()) {
      m_out.Put(' ');
      PutRaw(m_out, data, "a processing instruction");
    }
    m_out.Put("?>");
  }

  void PutCdata(std::string_view s) {
    // "]]>" cannot stand inside a section: it is split over two, keeping the text. So is text
    // too long for one section; the reader joins adjacent sections into one node.
    constexpr std::size_t kMost = kMaxPiece - kCdataOpen.size() - kCdataClose.size();
    if (s.find('\r') != std::string_view::npos) PutRaw(m_out, s, "a CDATA section");
    m_out.Put(kCdataOpen);
    std::size_t from = 0;
    for (;;) {
      const std::size_t at = s.find("]]>", from);
      std::size_t to = at == std::string_view::npos ? s.size() : at + 2;
      if (to - from > kMost) {
        to = from + kMost;
        while ((static_cast<unsigned char>(s[to]) & 0xC0) == 0x80) --to;
      } else if (at == std::string_view::npos) {
        break;
      }
      PutRaw(m_out, s.substr(from, to - from));
      m_out.Put(kCdataClose);
      m_out.Put(kCdataOpen);
      from = to;
    }
    PutRaw(m_out, s.substr(from));
    m_out.Put(kCdataClose);
  }

  // Every change to the bindings in scope takes a new state, one never used before, so that a
  // state names one content of m_scope.
  void Bind(std::string_view prefix, std::string_view uri) {
    const std::size_t at = m_scope.size();
    Binding b{prefix, uri, kNoBinding, kNoBinding, GeneratedIndex(prefix)};
    // A prefix stays in m_innermost once met, with no binding when none is in scope: like every
    // string the writer keeps, it is a view of the tree, which is not changed while it is
    // written, or of m_generated.
    const auto inner = m_innermost.Insert(prefix, at);
    if (!inner.second) b.hidden = std::exchange(*inner.first, at);
    m_scope.push_back(b);
    if (m_choosing) AddChoice(at);
    ++m_scopeState;
  }

  // Ends the bindings of the element being closed.
  void EndScope() {
    if (m_scope.size() != m_marks.back()) {
      UnbindTo(m_marks.back());
      ++m_scopeState;
    }
    m_marks.pop_back();
  }

  // Out of line: most elements bind nothing, and their close is to stay short.
  __attribute__((noinline)) void UnbindTo(std::size_t mark) {
    while (m_scope.size() != mark) Unbind(m_scope.back());
  }

  void Unbind(const Binding& b) {
    Restore(m_innermost, b.prefix, b.hidden);
    if (m_choosing && !b.prefix.empty()) Restore(m_innermostForUri, b.uri, b.sameUri);
    if (m_choosing && b.generated != kNoBinding) {
      const auto count = m_generatedInScope.find(b.generated);
      if (--count->second == 0) {
        m_generatedInScope.erase(count);
        if (b.generated < m_generatedSeen) m_freeGenerated.insert(b.generated);
      }
    }
    m_scope.pop_back();
  }

  using Innermost = Table<std::string_view, std::size_t>;
  static void Restore(Innermost& map, std::string_view key, std::size_t before) {
    *map.Find(key) = before;
  }
  // The innermost binding in scope of key, or kNoBinding.
  static std::size_t InnermostOf(const Innermost& map, std::string_view key) {
    const std::size_t* at = map.Find(key);
    return at ? *at : kNoBinding;
  }

  // What only ChoosePrefix needs is kept from its first call on, starting from the bindings in
  // scope then: the innermost binding of each namespace, and the generated prefixes in use.
  void StartChoosing() {
    m_choosing = true;
    for (std::size_t at = 0; at < m_scope.size(); ++at) AddChoice(at);
  }

  void AddChoice(std::size_t at) {
    Binding& b = m_scope[at];
    if (!b.prefix.empty()) {
      const auto by_uri = m_innermostForUri.Insert(b.uri, at);
      if (!by_uri.second) b.sameUri = std::exchange(*by_uri.first, at);
    }
    if (b.generated != kNoBinding && ++m_generatedInScope[b.generated] == 1)
      m_freeGenerated.erase(b.generated);
  }

  // i for the prefix "ns" + (i + 1) in decimal, the form GeneratedPrefix gives, else kNoBinding.
  static std::size_t GeneratedIndex(std::string_view prefix) {
    constexpr std::size_t kMostDigits = 18;  // within size_t
    if (prefix.size() < 3 || prefix.size() > 2 + kMostDigits || prefix[0] != 'n' ||
        prefix[1] != 's' || prefix[2] == '0')
      return kNoBinding;
    std::size_t n = 0;
    for (const char c : prefix.substr(2)) {
      if (c < '0' || c > '9') return kNoBinding;
      n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n - 1;
  }

  // The first i at or after from for which GeneratedPrefix(i) is bound nowhere in scope.
  std::size_t FirstFreeGenerated(std::size_t from) {
    const auto free = m_freeGenerated.lower_bound(from);
    if (free != m_freeGenerated.end()) return *free;
    // Each index is passed here once over the whole writing: behind m_generatedSeen, the set
    // holds those that are free.
    for (std::size_t i = m_generatedSeen;; ++i) {
      m_generatedSeen = i + 1;
      if (m_generatedInScope.count(i)) continue;
      m_freeGenerated.insert(i);
      if (i >= from) return i;
    }
  }

  // An element name this writer has met: it passed CheckElementName, and when scope is
  // m_scopeState, its prefix is bound to its namespace in the bindings in scope now (or needs no
  // binding), as Bound would find. Most documents use few element names, each under one set
  // of bindings, so that most elements are opened without either. It also keeps its tags,
  // "<name>" and "</name>", when the name is written as its qualified name and is not long.
  // Each hash of a name picks a set of a few entries; a name met anew takes the place of the one
  // that came into the set first, and a name that loses its entry is only checked again.
  static constexpr std::size_t kLongestTagged = 200;
  struct KnownName {
    const QName* name = nullptr;
    std::uint64_t scope = 0;
    std::size_t length = 0;  // of the name in tags; 0: no tags kept
    std::string tags;
    std::string_view Start() const { return std::string_view(tags.data(), length + 2); }
    std::string_view End() const { return std::string_view(tags.data() + length + 2, length + 3); }
  };
  static constexpr int kKnownSetBits = 6;
  static constexpr std::size_t kKnownWays = 4;

  KnownName* KnownSet(const QName* name) {
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(name));
    return &m_known[((bits * 0x9E3779B97F4A7C15ull) >> (64 - kKnownSetBits)) * kKnownWays];
  }

  // The entry of name; on a miss, the set's oldest entry, put last and emptied, for CheckNames
  // to fill.
  KnownName& Known(const QName* name) {
    KnownName* set = KnownSet(name);
    for (std::size_t i = 0; i < kKnownWays; ++i)
      if (set[i].name == name) return set[i];
    std::rotate(set, set + 1, set + kKnownWays);
    set[kKnownWays - 1].name = nullptr;
    return set[kKnownWays - 1];
  }

  // The entry of name, or null, changing nothing.
  const KnownName* FindKnown(const QName* name) {
    const KnownName* set = KnownSet(name);
    for (std::size_t i = 0; i < kKnownWays; ++i)
      if (set[i].name == name) return &set[i];
    return nullptr;
  }

  bool Lookup(std::string_view prefix, std::string_view* uri) const {
    const std::size_t at = InnermostOf(m_innermost, prefix);
    if (at != kNoBinding) {
      *uri = m_scope[at].uri;
      return true;
    }
    if (prefix.empty()) {
      *uri = std::string_view();
      return true;
    }
    if (prefix == "xml") {
      *uri = kXmlNamespace;
      return true;
    }
    return false;
  }

  bool Bound(std::string_view prefix, std::string_view uri) const {
    std::string_view current;
    return Lookup(prefix, &current) && current == uri;
  }

  // Whether the element being opened binds prefix itself, by a declaration or by its name.
  bool BoundHere(std::string_view prefix) const {
    const std::size_t at = InnermostOf(m_innermost, prefix);
    return at != kNoBinding && at >= m_marks.back();
  }

  void PutNamespaceDeclaration(std::string_view prefix, std::string_view uri) {
    Tally(uri);
    ++m_declarations;
    m_out.Put(prefix.empty() ? " xmlns=\"" : " xmlns:");
    if (!prefix.empty()) {
      m_out.Put(prefix);
      m_out.Put("=\"");
    }
    PutEscaped(m_out, uri, true);
    m_out.Put('"');
  }

  [[noreturn]] static void FailAt(const QName* element, const std::string& why) {
    Fail(E_FAIL, "Cannot write the element '" + Shown(element->qname()) + "': " + why);
  }

  // A namespace that a generated declaration is to bind.
  static void CheckBindable(const QName* element, std::string_view uri) {
    if (!ReadableUri(uri))
      FailAt(element, "its namespace URI '" + Shown(uri) + "' is not one a reader accepts");
  }

  // The prefix an element or attribute is written with: the XML namespace is bound to xml and
  // to nothing else, so a name in it is written with that prefix whatever it has.
  static std::string_view WrittenPrefix(const QName* name) {
    return name->uri() == kXmlNamespace ? std::string_view("xml") : name->prefix();
  }

  // A declaration attribute on element: refused where a reader would refuse it or read it as
  // another binding than the one it holds.
  void CheckDeclaration(const QName* element, const IXMLDOMNode* declaration,
                        std::string_view prefix) const {
    const QName* name = Impl::Name(declaration);
    const std::string why =
        DeclarationRefusal(name->qname(), name->prefix(), prefix, Impl::Str(declaration));
    if (!why.empty()) FailAt(element, why);
  }

  // A declaration attribute that binds the element's own prefix to another namespace: writing
  // it would move the element out of its namespace on reading back.
  static bool Contradicts(const IXMLDOMNode* declaration, std::string_view declared,
                          const QName* element) {
    return declared == WrittenPrefix(element) && Impl::Str(declaration) != element->uri();
  }

  std::string_view GeneratedPrefix(std::size_t i) {
    while (m_generated.size() <= i)
      m_generated.push_back("ns" + std::to_string(m_generated.size() + 1));
    return m_generated[i];
  }

  // A prefix for an attribute in uri whose own prefix cannot be used on e: one already bound
  // to uri, else a new one that nothing in scope or on e uses.
  std::string_view ChoosePrefix(const IXMLDOMElement* e, std::string_view uri) {
    if (!m_choosing) StartChoosing();
    for (std::size_t i = InnermostOf(m_innermostForUri, uri); i != kNoBinding;
         i = m_scope[i].sameUri)
      if (Bound(m_scope[i].prefix, uri)) return m_scope[i].prefix;
    // While an element's start tag is written, bindings are only added: a prefix that was no
    // choice for one of its attributes is none for the next.
    if (m_choosingFor != e) {
      m_choosingFor = e;
      m_nextChoice = 0;
      m_usedOnElement.clear();
      m_usedOnElement.insert(GeneratedIndex(Impl::Name(e)->prefix()));
      for (const IXMLDOMNode* a = Impl::FirstAttr(e); a; a = Impl::Next(a))
        m_usedOnElement.insert(GeneratedIndex(Impl::Name(a)->prefix()));
    }
    std::size_t i = FirstFreeGenerated(m_nextChoice);
    while (m_usedOnElement.count(i)) i = FirstFreeGenerated(i + 1);
    m_nextChoice = i;
    return GeneratedPrefix(i);
  }

  // Refuses what no choice of prefixes can write: names in no namespace that carry a prefix,
  // names in the namespace of declarations, names too long, and two attributes of one name.
  // What depends on the element's name alone is checked once per name (KnownName).
  void CheckNames(const IXMLDOMElement* e, KnownName& known) {
    const QName* name = Impl::Name(e);
    if (known.name != name) {
      CheckElementName(name);
      known.name = name;
      known.scope = 0;
      known.length = 0;
      const std::string_view qname = name->qname();
      const bool renamed = name->uri() == kXmlNamespace && name->prefix() != "xml";
      if (!renamed && qname.size() <= kLongestTagged) {
        known.tags.assign(1, '<');
        known.tags.append(qname);
        known.tags.append("></");
        known.tags.append(qname);
        known.tags.push_back('>');
        known.length = qname.size();
      }
    }
    if (Impl::FirstAttr(e)) CheckAttributes(e, name);
  }

  void CheckElementName(const QName* name) {
    CheckName(name->prefix(), "prefix");
    CheckName(name->local(), "element name");
    TallyName(name);
    if (name->uri() == kXmlnsNamespace)
      FailAt(name, "it is in the namespace " + std::string(kXmlnsNamespace) +
                       ", which only declarations may use");
    if (name->uri().empty() && !name->prefix().empty())
      FailAt(name, "it has the prefix '" + std::string(name->prefix()) + "' but no namespace");
  }

  void CheckAttributes(const IXMLDOMElement* e, const QName* name) {
    std::size_t count = 0;
    for (const IXMLDOMNode* a = Impl::FirstAttr(e); a; a = Impl::Next(a)) {
      const QName* an = Impl::Name(a);
      CheckName(an->prefix(), "prefix");
      CheckName(an->local(), "attribute name");
      TallyName(an);
      if (an->uri() == kXmlnsNamespace) continue;
      ++count;
      if (an->uri().empty() && !an->prefix().empty())
        FailAt(name, "its attribute '" + Shown(an->qname()) + "' has the prefix '" +
                         std::string(an->prefix()) + "' but no namespace (was it set before '" +
                         std::string(an->prefix()) + "' was declared?)");
    }
    if (m_forFile && count > static_cast<std::size_t>(kMaxAttributes))
      FailAt(name, "it has " + std::to_string(count) +
                       " attributes, and a reader accepts at most " +
                       std::to_string(kMaxAttributes));
    if (count < 2) return;
    m_attributes.clear();
    for (const IXMLDOMNode* a = Impl::FirstAttr(e); a; a = Impl::Next(a))
      if (Impl::Name(a)->uri() != kXmlnsNamespace) m_attributes.push_back(Impl::Name(a));
    std::sort(m_attributes.begin(), m_attributes.end(), [](const QName* x, const QName* y) {
      return x->uri() != y->uri() ? x->uri() < y->uri() : x->local() < y->local();
    });
    for (std::size_t i = 1; i < m_attributes.size(); ++i) {
      const QName* x = m_attributes[i - 1];
      const QName* y = m_attributes[i];
      if (x->uri() == y->uri() && x->local() == y->local())
        FailAt(name, "its attributes '" + Shown(x->qname()) + "' and '" + Shown(y->qname()) +
                         "' are one name, {" + Shown(x->uri()) + "}" + Shown(x->local()));
    }
  }

  void PutName(const QName* name) {
    if (name->uri() == kXmlNamespace && name->prefix() != "xml") {
      m_out.Put("xml:");
      m_out.Put(name->local());
    } else {
      m_out.Put(name->qname());
    }
  }

  const IXMLDOMNode* OpenElement(const IXMLDOMElement* e) {
    const QName* name = Impl::Name(e);
    KnownName& known = Known(name);
    if (known.name == name && known.scope == m_scopeState && known.length && !Impl::FirstAttr(e))
      return OpenKnown(e, known);
    CheckNames(e, known);
    const std::string_view prefix = WrittenPrefix(name);
    const std::size_t start = m_out.Count();
    m_marks.push_back(m_scope.size());
    // m_marks holds one mark for each element open, this one included.
    if (m_forFile && m_marks.size() > static_cast<std::size_t>(kMaxDepth))
      FailAt(name, "it lies " + std::to_string(m_marks.size()) +
                       " elements deep, and a reader accepts at most " + std::to_string(kMaxDepth));
    m_declarations = 0;
    m_out.Put('<');
    PutName(name);
    // Declarations written as attributes bind first, except one that would contradict the
    // element's own namespace: the element's name wins, so that it reads back as it is.
    std::string_view declared;
    for (const IXMLDOMNode* a = Impl::FirstAttr(e); a; a = Impl::Next(a)) {
      if (!DeclaredPrefix(Impl::Name(a), &declared) || Contradicts(a, declared, name)) continue;
      CheckDeclaration(name, a, declared);
      Bind(declared, Impl::Str(a));
    }
    if (known.scope != m_scopeState) {
      if (prefix != "xml" && !Bound(prefix, name->uri())) {
        if (!name->uri().empty()) CheckBindable(name, name->uri());
        PutNamespaceDeclaration(prefix, name->uri());
        Bind(prefix, name->uri());
      } else {
        known.scope = m_scopeState;
      }
    }
    for (const IXMLDOMNode* a = Impl::FirstAttr(e); a; a = Impl::Next(a)) {
      const QName* an = Impl::Name(a);
      std::string_view written = an->prefix();
      if (DeclaredPrefix(an, &declared)) {
        if (Contradicts(a, declared, name)) continue;
        Tally(Impl::Str(a));
        ++m_declarations;
      } else if (!an->uri().empty()) {
        written = WrittenPrefix(an);
        if (written != "xml" && !Bound(written, an->uri())) {
          // The attribute's prefix is already bound otherwise on this element (by a declaration,
          // the element's name or another attribute): it is written with another.
          if (written.empty() || written == prefix || BoundHere(written))
            written = ChoosePrefix(e, an->uri());
          if (!Bound(written, an->uri())) {
            CheckBindable(name, an->uri());
            Tally(written);
            PutNamespaceDeclaration(written, an->uri());
            Bind(written, an->uri());
          }
        }
        // A binding the element inherits and uses here cannot be redeclared here for another
        // attribute.
        if (written != "xml" && !BoundHere(written)) Bind(written, an->uri());
      }
      m_out.Put(' ');
      if (written == an->prefix()) {
        m_out.Put(an->qname());
      } else {
        m_out.Put(written);
        m_out.Put(':');
        m_out.Put(an->local());
      }
      m_out.Put("=\"");
      PutEscaped(m_out, Impl::Str(a), true);
      m_out.Put('"');
    }
    if (m_forFile && m_declarations > static_cast<std::size_t>(kMaxNamespaces))
      FailAt(name, "it is written with " + std::to_string(m_declarations) +
                       " namespace declarations, and a reader accepts at most " +
                       std::to_string(kMaxNamespaces));
    const Packed* packed = Impl::PackedOf(e);
    const IXMLDOMNode* first =
        Impl::HasEmbeddedText(e) || packed ? nullptr : Impl::PeekFirstChild(e);
    const bool empty = !first && !Impl::HasEmbeddedText(e) && !packed;
    m_out.Put(empty ? "/>" : ">");
    if (m_out.Count() - start > kMaxPiece)
      FailAt(name, "its start tag takes " + Bytes(m_out.Count() - start) +
                       ", and a reader accepts at most " + Bytes(kMaxPiece) + " in one piece");
    if (packed) {
      m_out.Put(Impl::Lead(e));
      PutLeaves(packed);
      CloseElement(e);
      return nullptr;
    }
    if (Impl::HasEmbeddedText(e)) {
      PutEscaped(m_out, Impl::Str(e), false);
      CloseElement(e);
      return nullptr;
    }
    m_out.Put(Impl::Lead(e));
    if (first) return first;
    EndScope();
    return nullptr;
  }

  // What OpenElement does for an element without attributes whose name is known, with its
  // tags, and bound in the scope as it is: of its checks only the depth can fail, its start tag
  // is far below the cap on a piece, and it binds nothing, so that a leaf needs no mark of its
  // own.
  const IXMLDOMNode* OpenKnown(const IXMLDOMElement* e, const KnownName& known) {
    static_assert(2 * kMaxName + 4 < kMaxPiece, "a start tag of a checked name fits in a piece");
    if (m_forFile && m_marks.size() >= static_cast<std::size_t>(kMaxDepth))
      FailAt(known.name, "it lies " + std::to_string(m_marks.size() + 1) +
                             " elements deep, and a reader accepts at most " +
                             std::to_string(kMaxDepth));
    const std::string_view start = known.Start();
    if (const Packed* packed = Impl::PackedOf(e)) {
      m_out.Put(start);
      m_out.Put(Impl::Lead(e));
      m_marks.push_back(m_scope.size());
      PutLeaves(packed);
      CloseElement(e);
      return nullptr;
    }
    if (Impl::HasEmbeddedText(e)) {
      m_out.Put(start);
      PutEscaped(m_out, Impl::Str(e), false);
      m_out.Put(known.End());
      return nullptr;
    }
    const IXMLDOMNode* first = Impl::PeekFirstChild(e);
    if (!first) {
      m_out.Put(start.substr(0, start.size() - 1));
      m_out.Put("/>");
      return nullptr;
    }
    m_out.Put(start);
    m_out.Put(Impl::Lead(e));
    m_marks.push_back(m_scope.size());
    return first;
  }

  // Packed leaves, each written as the element it stands for, with the layout after it: through
  // an element of the writer's own that takes the leaf's name and value (Impl::Lend), so that
  // every check and every byte is what that node would give.
  void PutLeaves(const Packed* packed) {
    for (PackedCursor leaf(packed); leaf.More(); leaf.Next()) {
      if (!m_leaf) {
        RetainName(leaf.Name());
        m_leafName = leaf.Name();
        m_leaf = Impl::NewElement(leaf.Name());
      }
      Impl::Lend(m_leaf, leaf.Name(), leaf.Value());
      OpenElement(m_leaf);
      m_out.Put(LayoutText(leaf.After()));
    }
  }

  void CloseElement(const IXMLDOMNode* e) {
    const QName* name = Impl::Name(e);
    const KnownName* known = FindKnown(name);
    if (known && known->length) {
      m_out.Put(known->End());
    } else {
      m_out.Put("</");
      PutName(name);
      m_out.Put('>');
    }
    EndScope();
  }

  void Close(const IXMLDOMNode* n) {
    if (Impl::Type(n) == NODE_ELEMENT) CloseElement(n);
  }

  Sink& m_out;
  IXMLDOMElement* m_leaf = nullptr;   // writes packed leaves (PutLeaves)
  const QName* m_leafName = nullptr;  // the name it holds a reference to
  const bool m_forFile;
  std::size_t m_declarations = 0;  // written on the start tag being written
  std::vector<Binding> m_scope;
  std::uint64_t m_scopeState = 1;  // 0 is no state: a KnownName's scope before it is found
  std::vector<std::size_t> m_marks;
  KnownName m_known[kKnownWays << kKnownSetBits];
  std::deque<std::string> m_generated;  // "ns1", "ns2", ...; a deque keeps them in place
  std::vector<const QName*> m_attributes;
  Table<const QName*, bool> m_names;
  static constexpr std::size_t kRecentNames = 64;
  const QName* m_recentNames[kRecentNames] = {};
  std::vector<std::string_view> m_untold;  // what Tally met while m_tallied stays in bounds
  std::size_t m_tallied = 0;
  bool m_distinct = false;
  Table<std::string_view, bool> m_interned;
  std::size_t m_dictionary = 0;
  Innermost m_innermost;  // each prefix in scope: its binding that nothing hides
  // From the first call of ChoosePrefix on (StartChoosing): each namespace bound to a prefix,
  // with its innermost such binding; the generated prefixes in scope, by index, with how many
  // bindings each has; and those that have none among the indices below m_generatedSeen.
  bool m_choosing = false;
  Innermost m_innermostForUri;
  std::unordered_map<std::size_t, std::uint32_t> m_generatedInScope;
  std::set<std::size_t> m_freeGenerated;
  std::size_t m_generatedSeen = 0;
  // The element ChoosePrefix last chose for, the generated prefixes its names use, and its last
  // choice.
  const IXMLDOMElement* m_choosingFor = nullptr;
  std::unordered_set<std::size_t> m_usedOnElement;
  std::size_t m_nextChoice = 0;
};

}  // namespace

[[noreturn]] void FailCharacter(std::uint32_t cp) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
  Fail(E_FAIL, std::string("The document holds the character ") + code +
                   ", which XML 1.0 cannot represent");
}

// A name or URI for a message: long ones are cut, at a character boundary.
std::string Shown(std::string_view s) {
  constexpr std::size_t kShown = 60;
  if (s.size() <= kShown + 3) return std::string(s);
  std::size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return std::string(s.substr(0, cut)) + "...";
}

std::string Bytes(std::size_t n) { return std::to_string(n) + " bytes"; }

// Whether libxml2 takes uri as a namespace name. It refuses what its URI parser cannot parse
// (spaces, characters beyond ASCII, stray '%', ...), and it sees each '&' of a declaration as
// "&#38;", as it hands declarations over without entity substitution.
bool ReadableUri(std::string_view uri) {
  std::string seen;
  seen.reserve(uri.size());
  for (const char c : uri) {
    if (c == '&') {
      seen += "&#38;";
    } else {
      seen += c;
    }
  }
  xmlURIPtr parsed = xmlParseURI(seen.c_str());
  if (!parsed) return false;
  xmlFreeURI(parsed);
  return true;
}

std::string DeclarationRefusal(std::string_view qname, std::string_view name_prefix,
                               std::string_view prefix, std::string_view uri) {
  const std::string shown = "the declaration " + Shown(qname) + "=\"" + Shown(uri) + "\"";
  if (qname != "xmlns" && name_prefix != "xmlns")
    return "its attribute '" + Shown(qname) + "' is in the namespace " +
           std::string(kXmlnsNamespace) + ", which only declarations may use";
  if (prefix == "xmlns") return shown + " rebinds the reserved prefix xmlns";
  if (prefix == "xml") {
    if (uri != kXmlNamespace)
      return shown + " binds the prefix xml to another namespace than " +
             std::string(kXmlNamespace);
    return {};
  }
  if (uri == kXmlNamespace)
    return shown + " binds the XML namespace, which belongs to the prefix xml alone";
  if (uri == kXmlnsNamespace) return shown + " binds the namespace reserved for declarations";
  if (uri.empty()) {
    if (prefix.empty()) return {};
    return shown + " undeclares a prefix, which XML 1.0 namespaces do not allow";
  }
  std::uint32_t bad;
  if (IsXmlText(uri, &bad) && !ReadableUri(uri))
    return shown + " binds a namespace URI that a reader does not accept";
  return {};
}

std::string_view ReferenceFor(char c, bool in_attribute) noexcept {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '\r':
      return "&#13;";
    case '"':
      return in_attribute ? "&quot;" : std::string_view();
    case '\n':
      return in_attribute ? "&#10;" : std::string_view();
    case '\t':
      return in_attribute ? "&#9;" : std::string_view();
    default:
      return {};
  }
}

std::string Serialise(const IXMLDOMNode* n) {
  Sink sink;
  Writer(sink, false).Write(n);
  return sink.Take();
}

int WriteDocument(int fd, const IXMLDOMNode* doc, const std::string* text,
                  const std::function<void(const SavePut&)>* produce) {
  try {
    Sink sink(fd);
    if (text)
      sink.Put(*text);
    else if (produce)
      (*produce)([&sink](std::string_view s) { sink.Put(s); });
    else
      Writer(sink, true).Write(doc);
    sink.Flush();
  } catch (const SystemError& e) {
    return e.err;
  }
  return 0;
}

}  // namespace dom

CString IXMLDOMNode::xml() const { return dom::Serialise(this); }

}  // namespace nexloS
