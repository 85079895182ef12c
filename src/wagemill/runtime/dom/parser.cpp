// Loading: load and loadXML, our own reader first (reader.cpp) and libxml2's SAX2 push parser,
// building our nodes through the same Builder, for everything ours declines.
//
// Secure defaults: a DOCTYPE is refused as soon as the parser reports it (so no DTD, no entity
// declaration and no external subset is ever read), only the predefined entities exist, nothing
// is fetched, nesting deeper than kMaxDepth elements is refused, and so is an element with more
// than kMaxAttributes attributes or kMaxNamespaces namespace declarations. libxml2 reports its
// errors to us alone and we keep the first one, which is the one that explains the failure.
// Our reader refuses nothing itself: whatever it does not read, libxml2 reads and words.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "wagemill/runtime/dom/guards.h"
#include "wagemill/runtime/dom/impl.h"
#include "wagemill/runtime/dom/libxml.h"
#include "wagemill/runtime/dom/reader.h"

namespace nexloS {
namespace dom {

// Off only in tests (internal::SetPacking).
thread_local bool t_pack = true;

Builder::Builder() : m_pack(t_pack), m_holder(Impl::NewFragment()) {
  m_current = m_holder.GetInterfacePtr();
}

Builder::~Builder() {
  for (Level& level : m_levels)
    for (Level::Leaf& leaf : level.leaves)
      if (leaf.name) ReleaseName(leaf.name);  // null: a node took it before memory ran out
  for (auto& entry : m_names) ReleaseName(entry.second);
}

void Builder::Fail(long code, std::string message, long line, long column) {
  if (m_failed) return;
  m_failed = true;
  m_code = code;
  m_line = line;
  m_column = column;
  m_reason = std::move(message);
}

const QName* Builder::Name(std::string_view uri, std::string_view qname) {
  m_key.assign(uri);
  m_key += '\0';
  m_key.append(qname);
  auto it = m_names.find(m_key);
  if (it == m_names.end()) it = m_names.emplace(m_key, InternName(uri, qname)).first;
  return it->second;
}

const QName* Builder::DeclarationName(std::string_view prefix) {
  if (prefix.empty()) return Name(kXmlnsNamespace, "xmlns");
  std::string qname = "xmlns:";
  qname.append(prefix);
  return Name(kXmlnsNamespace, qname);
}

void Builder::OpenLevel() {
  if (++m_level == m_levels.size()) m_levels.emplace_back();
  Level& level = m_levels[m_level];
  level.packable = m_pack;
  level.leaves.clear();
  level.text.clear();
}

void Builder::UnpackLevel() {
  Level& level = m_levels[m_level];
  level.packable = false;
  if (level.leaves.empty()) return;
  IXMLDOMElement* parent = Impl::AsElement(m_current);
  std::size_t offset = 0;
  for (Level::Leaf& leaf : level.leaves) {
    IXMLDOMElement* e = Impl::NewElement(std::exchange(leaf.name, nullptr));
    Impl::LinkPrivate(parent, e, nullptr);
    Impl::SetEmbedded(e, std::string_view(level.text).substr(offset, leaf.size));
    Impl::SetAfter(e, leaf.after);
    offset += leaf.size;
  }
  level.leaves.clear();
  level.text.clear();
}

void Builder::MakeLeaf() {
  const QName* name = std::exchange(m_leaf, nullptr);
  UnpackLevel();
  RetainName(name);
  IXMLDOMElement* e = Impl::NewElement(name);
  Impl::LinkPrivate(m_current, e, nullptr);
  m_current = e;
  OpenLevel();
}

bool Builder::HasChildren() {
  return !m_levels[m_level].leaves.empty() || Impl::PeekFirstChild(m_current);
}

void Builder::StartElement(const QName* name, const NsEvent* ns, std::size_t ns_count,
                           const AttrEvent* attrs, std::size_t attr_count) {
  if (m_failed) return;
  if (m_leaf) MakeLeaf();
  Flush(false, true);
  m_sawElement = true;
  if (ns_count == 0 && attr_count == 0 && m_levels[m_level].packable) {
    m_leaf = name;
    ++m_depth;
    return;
  }
  if (Impl::Type(m_current) == NODE_ELEMENT) UnpackLevel();
  RetainName(name);
  IXMLDOMElement* e = Impl::NewElement(name);
  Impl::LinkPrivate(m_current, e, nullptr);
  for (std::size_t i = 0; i < ns_count; ++i) {
    RetainName(ns[i].name);
    Impl::LinkPrivate(e, Impl::NewAttr(ns[i].name, ns[i].uri), nullptr);
  }
  for (std::size_t i = 0; i < attr_count; ++i) {
    RetainName(attrs[i].name);
    Impl::LinkPrivate(e, Impl::NewAttr(attrs[i].name, attrs[i].value), nullptr);
  }
  m_current = e;
  OpenLevel();
  ++m_depth;
}

void Builder::EndElement() {
  if (m_failed) return;
  if (m_leaf) {
    Level& level = m_levels[m_level];
    // A CDATA section, even an empty one, is a child node: the element is no leaf.
    if (!m_pendingCdata && level.leaves.size() < kMaxPacked &&
        level.text.size() + m_pending.size() <= kMaxPackedText) {
      RetainName(m_leaf);
      level.leaves.push_back(
          {std::exchange(m_leaf, nullptr), static_cast<std::uint16_t>(m_pending.size()), 0});
      level.text.append(m_pending);
      m_pending.clear();
      --m_depth;
      return;
    }
    MakeLeaf();
  }
  Flush(true);
  Level& level = m_levels[m_level];
  if (level.packable && !level.leaves.empty()) {
    Packed* block = Impl::NewPacked(level.leaves.size(), level.text.size());
    for (std::size_t i = 0; i < level.leaves.size(); ++i) {
      Level::Leaf& leaf = level.leaves[i];
      block->SetLeaf(i, std::exchange(leaf.name, nullptr), leaf.size, leaf.after);
    }
    if (!level.text.empty()) std::memcpy(block->text(), level.text.data(), level.text.size());
    level.leaves.clear();
    Impl::SetPacked(Impl::AsElement(m_current), block);
  }
  --m_level;
  m_current = Impl::Parent(m_current);
  --m_depth;
}

void Builder::Characters(std::string_view text, bool cdata) {
  if (m_failed) return;
  // An empty CDATA section is a node, as in libxml2's tree; empty text is nothing.
  if (text.empty() && !cdata) return;
  if (HasPending() && m_pendingCdata != cdata) {
    if (m_leaf) MakeLeaf();
    Flush(false);
  }
  m_pendingCdata = cdata;
  m_pending.append(text);
}

void Builder::Comment(std::string_view value) {
  if (m_failed) return;
  if (m_leaf) MakeLeaf();
  Flush(false, true);
  if (Impl::Type(m_current) == NODE_ELEMENT) UnpackLevel();
  Impl::LinkPrivate(m_current, Impl::NewCharData(NODE_COMMENT, value), nullptr);
}

void Builder::ProcessingInstruction(std::string_view target, std::string_view data) {
  if (m_failed) return;
  if (m_leaf) MakeLeaf();
  Flush(false, true);
  if (Impl::Type(m_current) == NODE_ELEMENT) UnpackLevel();
  Impl::LinkPrivate(m_current, Impl::NewProcInstr(InternName({}, target), data), nullptr);
}

void Builder::Declaration(std::string_view data) {
  if (m_failed) return;
  Impl::LinkPrivate(m_current, Impl::NewProcInstr(InternName({}, "xml"), data), nullptr);
}

// Text becomes a node of its own, the embedded text of an element that has no other child,
// or layout text kept in the elements beside it (see Fold).
void Builder::Flush(bool closing, bool child_follows) {
  if (!HasPending()) return;
  const bool element = Impl::Type(m_current) == NODE_ELEMENT;
  if (closing && !m_pendingCdata && element && !HasChildren()) {
    Impl::SetEmbedded(Impl::AsElement(m_current), m_pending);
  } else if (!Fold(child_follows)) {
    if (element) UnpackLevel();
    Impl::LinkPrivate(m_current,
                      Impl::NewCharData(m_pendingCdata ? NODE_CDATA_SECTION : NODE_TEXT, m_pending),
                      nullptr);
  }
  m_pending.clear();
  m_pendingCdata = false;
}

// Layout text after an element, or before the first child of one when child_follows says a
// child comes next, is kept in the elements.
bool Builder::Fold(bool child_follows) {
  if (m_pendingCdata || Impl::Type(m_current) != NODE_ELEMENT) return false;
  const std::uint16_t code = LayoutCode(m_pending);
  if (!code) return false;
  IXMLDOMElement* e = Impl::AsElement(m_current);
  Level& level = m_levels[m_level];
  if (!level.leaves.empty()) {
    if (level.leaves.back().after) return false;
    level.leaves.back().after = code;
    Impl::SetFolded(e);
    return true;
  }
  if (Impl::PeekFirstChild(e)) return Impl::FoldAfterLast(e, code);
  if (!child_follows) return false;
  Impl::FoldLead(e, code);
  return true;
}

namespace {

// kMaxDepth, kMaxAttributes and kMaxNamespaces are in guards.h, shared with the checker.
constexpr std::size_t kReadChunk = 256 * 1024;
// How much of an over-wide tag's name a refusal quotes.
constexpr std::size_t kShownName = 200;

// Our own failures, told apart from libxml2's error codes by their sign.
constexpr long kErrFile = -1;
constexpr long kErrDoctype = -2;
constexpr long kErrDepth = -3;
constexpr long kErrWidth = -4;
constexpr long kErrDeclined = -5;  // only when our reader is told to read alone

// Without entity substitution libxml2 hands back every '&' of an attribute value, a namespace
// declaration included, re-escaped as "&#38;"; with DTDs refused nothing else can leave an '&'.
std::string Unescaped(std::string_view value) {
  std::string out;
  if (value.find('&') == std::string_view::npos) return std::string(value);
  out.reserve(value.size());
  for (std::size_t k = 0; k < value.size(); ++k) {
    if (value.compare(k, 5, "&#38;") == 0) {
      out += '&';
      k += 4;
    } else {
      out += value[k];
    }
  }
  return out;
}

// How the bytes of the input encode characters, as far as finding markup needs to know.
enum class Units { kBytes, kUtf16Le, kUtf16Be, kUtf32Be, kUnscanned };

// The encoding the first bytes of a file show, or the reason it cannot be read. libxml2 reads
// UTF-16 only with a byte order mark or a declaration, and UTF-32 only big-endian without one;
// what it misreads is refused here, by name, rather than left to its "Document is empty".
Units DetectUnits(std::string_view head, std::string* refused) {
  using namespace std::string_view_literals;
  const auto starts = [&](std::string_view p) { return head.substr(0, p.size()) == p; };
  const auto unsupported = [&](const char* name) {
    *refused = std::string("The document is in an unsupported encoding (") + name + ")";
    return Units::kUnscanned;
  };
  if (starts("\xFF\xFE\0\0"sv) || starts("<\0\0\0"sv)) return unsupported("UTF-32LE");
  if (starts("\0\0\xFE\xFF"sv)) return unsupported("UTF-32BE with a byte order mark");
  if (starts("\0\0\0<"sv)) return Units::kUtf32Be;
  if (starts("\xFF\xFE") || starts("<\0?\0"sv)) return Units::kUtf16Le;
  if (starts("\xFE\xFF") || starts("\0<\0?"sv)) return Units::kUtf16Be;
  if (starts("<\0"sv)) return unsupported("UTF-16LE without a byte order mark");
  if (starts("\0<"sv)) return unsupported("UTF-16BE without a byte order mark");
  // EBCDIC spells markup with other bytes; the builder's own count still bounds its elements.
  if (starts("\x4C\x6F\xA7\x94")) return Units::kUnscanned;
  return Units::kBytes;
}

// The bytes of content that the scan below must look at: '<' and line ends.
struct ContentStops {
  bool stop[256] = {};
  constexpr ContentStops() {
    for (const unsigned char c : {'<', '\n', '\r'}) stop[c] = true;
  }
  constexpr bool operator[](unsigned char c) const { return stop[c]; }
};
constexpr ContentStops kContentStop{};

// The first of those bytes in [i, end), or end.
std::size_t NextContentStop(const unsigned char* b, std::size_t i, std::size_t end) {
#ifdef __SSE2__
  const __m128i lt = _mm_set1_epi8('<'), lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  for (; i + 16 <= end; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, lt),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    if (const int mask = _mm_movemask_epi8(hit))
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  while (i < end && !kContentStop[b[i]]) ++i;
  return i;
}

// Finds, in the raw input and before libxml2 is given it, the start tag whose attributes or
// namespace declarations go over the caps. libxml2 checks each attribute of a tag against all
// the earlier ones before it reports the tag to us, so by the time the builder could count them
// the cost (quadratic in their number) is spent. Only the syntax that decides where a start tag
// begins and ends is followed: comments, CDATA sections, processing instructions, end tags and
// quoted values. At a DOCTYPE or any other "<!" the scan stops: libxml2 refuses the document
// there, before it reads a tag beyond it.
class TagScanner {
 public:
  explicit TagScanner(Units units) : m_units(units) {}

  // Scans the next chunk. Returns false when a start tag goes over a cap; then *feed is how much
  // of the chunk comes before that tag and is still to be parsed.
  bool Scan(std::string_view chunk, std::size_t* feed) {
    *feed = chunk.size();
    if (m_units == Units::kUnscanned || m_state == kStopped) return true;
    const std::size_t width = m_units == Units::kBytes ? 1 : m_units == Units::kUtf32Be ? 4 : 2;
    m_tagInChunk = false;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      if (width == 1 && !m_first) {
        i = m_state == kText ? SkipContent(chunk, i) : SkipPlain(chunk, i);
        if (i == chunk.size()) break;
      }
      m_unit = m_unit << 8 | static_cast<unsigned char>(chunk[i]);
      if (++m_pending < width) continue;
      std::uint32_t c = m_unit;
      if (m_units == Units::kUtf16Le) c = (c >> 8 | c << 8) & 0xFFFF;
      m_unit = 0;
      m_pending = 0;
      const std::size_t at = i + 1 - width;  // where this unit began, if in this chunk
      if (!Step(c, chunk.size() > at ? at : 0)) {
        *feed = m_tagInChunk ? m_tagStart : 0;
        return false;
      }
      if (m_state == kStopped) break;
    }
    return true;
  }

  const std::string& Message() const { return m_message; }
  long Line() const { return m_overLine; }
  long Column() const { return m_overColumn; }

 private:
  enum State {
    kText,
    kOpen,
    kBang,
    kComment,
    kCdata,
    kPi,
    kEndTag,
    kName,
    kInTag,
    kValue,
    kStopped
  };

  static bool IsSpace(std::uint32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // Content from i on, in bytes and in the text state, up to the first construct the state
  // machine must follow; returns where that is, with the line and column brought up to it.
  // A start tag holds no '<', so one followed by another '<' within kShortTag bytes cannot
  // carry enough attributes to matter and is passed over like text; so are end tags. Comments,
  // CDATA sections, processing instructions, tags that may be long and the chunk's last tag,
  // which may still be open, go to the state machine from their '<'.
  std::size_t SkipContent(std::string_view chunk, std::size_t i) {
    // Fewer bytes than the fewest that kMaxNamespaces + 1 declarations (" xmlns:a=''") take.
    constexpr std::size_t kShortTag = 10 * kMaxNamespaces;
    static_assert(kShortTag < 5 * kMaxAttributes, "the attribute cap needs longer tags");
    constexpr std::size_t kNone = std::string_view::npos;
    const auto* b = reinterpret_cast<const unsigned char*>(chunk.data());
    const std::size_t n = chunk.size();
    // The column of a byte at or after `from` on the same line: m_column plus the characters
    // from `from` to it.
    std::size_t from = i;
    // Just after the "\r" that ended the last line, so that a "\n" there ends none.
    std::size_t after_cr = m_afterCr ? i : kNone;
    const auto hand_over = [&](std::size_t at) {
      for (std::size_t k = from; k < at; ++k) m_column += (b[k] & 0xC0) != 0x80;
      m_afterCr = after_cr == at;
      return at;
    };
    // The '<' of the tag being passed over, and the position as it stood there.
    std::size_t tag = kNone, limit = kNone, tag_from = 0, tag_after_cr = kNone;
    long tag_line = 0, tag_column = 0;
    for (;; ++i) {
      // Most bytes are none of '<', '\n' and '\r': pass over them in a tight loop.
      i = NextContentStop(b, i, std::min(n, limit));
      if (i == n || i == limit) break;  // the tag may be long
      const unsigned char c = b[i];
      if (c == '<') {
        if (i + 1 == n || b[i + 1] == '!' || b[i + 1] == '?') return hand_over(i);
        tag = i;
        limit = i + kShortTag;
        tag_line = m_line;
        tag_column = m_column;
        tag_from = from;
        tag_after_cr = after_cr;
      } else if (c == '\n' && after_cr == i) {
        from = after_cr = i + 1;
      } else if (c == '\n' || c == '\r') {
        ++m_line;
        m_column = 1;
        from = i + 1;
        after_cr = c == '\r' ? i + 1 : kNone;
      }
    }
    // The last tag may still be open at the chunk's end, and one that ran long may be wide.
    if (tag == kNone) return hand_over(n);
    m_line = tag_line;
    m_column = tag_column;
    from = tag_from;
    after_cr = tag_after_cr;
    return hand_over(tag);
  }

  // Bytes from i on that Step would only count: in text, an end tag, a quoted value or a tag's
  // name, up to the next byte that changes the state or ends a line. Returns where that run
  // ends. Most of a document is such runs, so they are passed over without the state machine.
  std::size_t SkipPlain(std::string_view chunk, std::size_t i) {
    unsigned char stop;
    switch (m_state) {
      case kEndTag:
        stop = '>';
        break;
      case kValue:
        stop = static_cast<unsigned char>(m_quote);
        break;
      case kName:
        return SkipName(chunk, i);
      default:
        return i;
    }
    const std::size_t start = i;
    long columns = 0;
    for (; i < chunk.size(); ++i) {
      const auto b = static_cast<unsigned char>(chunk[i]);
      if (b == stop || b == '\n' || b == '\r') break;
      columns += (b & 0xC0) != 0x80;
    }
    if (i != start) {
      m_column += columns;
      m_afterCr = false;
    }
    return i;
  }

  std::size_t SkipName(std::string_view chunk, std::size_t i) {
    const std::size_t start = i;
    long columns = 0;
    for (; i < chunk.size(); ++i) {
      const auto b = static_cast<unsigned char>(chunk[i]);
      if (b == '>' || b == '/' || IsSpace(b)) break;
      columns += (b & 0xC0) != 0x80;
    }
    if (i == start) return i;
    m_column += columns;
    m_afterCr = false;
    if (m_name.size() < kShownName)
      m_name.append(chunk.data() + start, std::min(i - start, kShownName - m_name.size()));
    return i;
  }

  // One character (or, in bytes, one byte of one); false when it goes over a cap.
  bool Step(std::uint32_t c, std::size_t offset) {
    Advance(c);
    switch (m_state) {
      case kText:
        if (c == '<') {
          m_state = kOpen;
          m_tagStart = offset;
          m_tagInChunk = true;
        }
        return true;
      case kOpen:
        Enter(c == '!' ? kBang : c == '?' ? kPi : c == '/' ? kEndTag : kName);
        if (m_state == kName) {
          m_name.clear();
          m_attributes = m_namespaces = 0;
          m_inToken = false;
          AppendToName(c);
        }
        return true;
      case kBang: {
        // "<!--" or "<![CDATA["; anything else stops the scan (see above).
        static constexpr std::string_view kCommentOpen = "--", kCdataOpen = "[CDATA[";
        m_bang += static_cast<char>(c < 0x80 ? c : 0);
        if (m_bang == kCommentOpen) {
          Enter(kComment);
        } else if (m_bang == kCdataOpen) {
          Enter(kCdata);
        } else if (kCommentOpen.substr(0, m_bang.size()) != m_bang &&
                   kCdataOpen.substr(0, m_bang.size()) != m_bang) {
          m_state = kStopped;
        }
        return true;
      }
      case kComment:
      case kCdata:
        // Ended by "-->" or "]]>".
        if (c == '>' && m_run >= 2) {
          Enter(kText);
        } else {
          m_run = c == (m_state == kComment ? '-' : ']') ? m_run + 1 : 0;
        }
        return true;
      case kPi:
        if (c == '>' && m_run) Enter(kText);
        m_run = c == '?';
        return true;
      case kEndTag:
        if (c == '>') Enter(kText);
        return true;
      case kName:
        if (c == '>') {
          Enter(kText);
        } else if (IsSpace(c) || c == '/') {
          m_state = kInTag;
        } else {
          AppendToName(c);
        }
        return true;
      case kInTag:
        return InTag(c);
      case kValue:
        if (c == m_quote) {
          m_state = kInTag;
          m_inToken = false;
        }
        return true;
      case kStopped:
        return true;
    }
    return true;
  }

  // Inside a start tag, outside quotes: names, '=', the quote that opens each value, the end.
  bool InTag(std::uint32_t c) {
    if (c == '>') {
      Enter(kText);
      return true;
    }
    if (c == '"' || c == '\'') {
      const bool declaration = (m_xmlns == 5 && m_token == kMatching) || m_token == kDeclaration;
      m_state = kValue;
      m_quote = c;
      if (declaration ? ++m_namespaces > kMaxNamespaces : ++m_attributes > kMaxAttributes) {
        m_message = "Element '" + ToUtf8(m_name) + "' has more than " +
                    (declaration ? std::to_string(kMaxNamespaces) + " namespace declarations"
                                 : std::to_string(kMaxAttributes) + " attributes");
        return false;
      }
      m_token = kOther;
      return true;
    }
    if (IsSpace(c) || c == '=' || c == '/') {
      m_inToken = false;
      return true;
    }
    if (!m_inToken) {
      m_inToken = true;
      m_token = kMatching;
      m_xmlns = 0;
      m_overLine = m_line;
      m_overColumn = m_column - 1;
    }
    static constexpr std::string_view kXmlns = "xmlns";
    if (m_token == kMatching && m_xmlns < 5 && c == static_cast<unsigned char>(kXmlns[m_xmlns]))
      ++m_xmlns;
    else if (m_token == kMatching && m_xmlns == 5 && c == ':')
      m_token = kDeclaration;
    else if (m_token == kMatching)
      m_token = kOther;
    return true;
  }

  void Enter(State s) {
    m_state = s;
    m_run = 0;
    m_bang.clear();
  }

  // Lines and columns as libxml2 counts them: characters, with "\r\n" and a lone "\r" ending
  // one line each, and no column for a leading byte order mark.
  void Advance(std::uint32_t c) {
    const bool first = m_first;
    m_first = false;
    if (c == '\n' && m_afterCr) {
      m_afterCr = false;
      return;
    }
    m_afterCr = c == '\r';
    if (c == '\n' || c == '\r') {
      ++m_line;
      m_column = 1;
      return;
    }
    // A byte order mark takes no column (in UTF-8 its other bytes are continuation bytes), nor
    // does the continuation of a character.
    if (first && (c == 0xFEFF || (m_units == Units::kBytes && c == 0xEF))) return;
    if (m_units == Units::kBytes ? (c & 0xC0) == 0x80 : c >= 0xDC00 && c <= 0xDFFF) return;
    ++m_column;
  }

  void AppendToName(std::uint32_t c) {
    if (m_name.size() >= kShownName) return;
    if (m_units == Units::kBytes || c < 0x80) {
      m_name += static_cast<char>(c);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      m_name += "\xEF\xBF\xBD";  // pairs are not worth joining in a name only shown
    } else if (c < 0x800) {
      m_name += static_cast<char>(0xC0 | c >> 6);
      m_name += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      m_name += static_cast<char>(0xE0 | c >> 12);
      m_name += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      m_name += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      m_name += "\xEF\xBF\xBD";
    }
  }

  enum Token { kMatching, kDeclaration, kOther };

  Units m_units;
  State m_state = kText;
  std::uint32_t m_unit = 0;
  std::size_t m_pending = 0;
  std::size_t m_tagStart = 0;
  bool m_tagInChunk = false;
  std::size_t m_run = 0;  // the "-", "]" or "?" just before, towards the end of a construct
  std::string m_bang;     // what follows "<!", while it may still open a comment or CDATA
  std::uint32_t m_quote = 0;
  std::string m_name;
  int m_attributes = 0, m_namespaces = 0;
  bool m_inToken = false;
  Token m_token = kOther;
  std::size_t m_xmlns = 0;
  long m_line = 1, m_column = 1;
  bool m_first = true, m_afterCr = false;
  std::string m_message;
  long m_overLine = 0, m_overColumn = 0;
};

// libxml2's events, turned into the Builder's. libxml2 interns names in its dictionary, so their
// addresses identify them within one parse and are cached here.
class SaxReader {
 public:
  explicit SaxReader(Builder& b) : m_b(b) {}

  Builder& Out() { return m_b; }
  void SetContext(xmlParserCtxtPtr ctxt) { m_ctxt = ctxt; }
  bool HasDeclaration() const { return m_hasDeclaration; }
  void SetDeclaration(bool has) { m_hasDeclaration = has; }

  // Records the first failure and stops the parser.
  void Fail(long code, std::string message, long line, long column) {
    m_b.Fail(code, std::move(message), line, column);
    if (m_ctxt) xmlStopParser(m_ctxt);
  }
  void FailHere(long code, std::string message) {
    long line = m_ctxt ? xmlSAX2GetLineNumber(m_ctxt) : 0;
    long column = m_ctxt ? xmlSAX2GetColumnNumber(m_ctxt) : 0;
    Fail(code, std::move(message), line, column);
  }

  void StartElement(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                    int nb_namespaces, const xmlChar** namespaces, int nb_attributes,
                    const xmlChar** attributes) {
    if (m_b.Failed()) return;
    if (m_b.Depth() >= kMaxDepth) {
      FailHere(kErrDepth, "The document nests elements more than " + std::to_string(kMaxDepth) +
                              " levels deep");
      return;
    }
    // The scan of the raw input refuses such tags before libxml2 reads them; this holds where
    // that scan cannot look (EBCDIC).
    if (nb_attributes > kMaxAttributes || nb_namespaces > kMaxNamespaces) {
      const bool too_many_attributes = nb_attributes > kMaxAttributes;
      std::string qname = prefix ? std::string(Chars(prefix)) + ":" + Chars(local) : Chars(local);
      FailHere(kErrWidth, "Element '" + qname + "' has more than " +
                              (too_many_attributes
                                   ? std::to_string(kMaxAttributes) + " attributes"
                                   : std::to_string(kMaxNamespaces) + " namespace declarations"));
      return;
    }
    const QName* name = Name(local, prefix, uri);
    // The decoded values first, then the views of them: the strings do not move once made.
    m_values.resize(static_cast<std::size_t>(nb_namespaces + nb_attributes));
    m_ns.clear();
    m_attrs.clear();
    for (int i = 0; i < nb_namespaces; ++i) {
      const xmlChar* p = namespaces[2 * i];
      const xmlChar* u = namespaces[2 * i + 1];
      m_values[static_cast<std::size_t>(i)] = Unescaped(u ? Chars(u) : "");
      m_ns.push_back({m_b.DeclarationName(p ? Chars(p) : ""), {}});
    }
    for (int i = 0; i < nb_attributes; ++i) {
      const xmlChar** a = attributes + 5 * i;
      m_values[static_cast<std::size_t>(nb_namespaces + i)] =
          Unescaped(std::string_view(Chars(a[3]), static_cast<std::size_t>(a[4] - a[3])));
      m_attrs.push_back({Name(a[0], a[1], a[2]), {}});
    }
    for (std::size_t i = 0; i < m_ns.size(); ++i) m_ns[i].uri = m_values[i];
    for (std::size_t i = 0; i < m_attrs.size(); ++i) m_attrs[i].value = m_values[m_ns.size() + i];
    m_b.StartElement(name, m_ns.data(), m_ns.size(), m_attrs.data(), m_attrs.size());
  }

  void EndElement() { m_b.EndElement(); }
  void Characters(const xmlChar* ch, int len) {
    m_b.Characters(std::string_view(Chars(ch), static_cast<std::size_t>(len)), false);
  }
  void Cdata(const xmlChar* ch, int len) {
    std::string_view piece;
    if (!m_cdata.Take(m_ctxt, ch, len, &piece)) {
      FailHere(XML_ERR_INVALID_CHAR, kCdataNotUtf8);
      return;
    }
    m_b.Characters(piece, true);
  }
  void Comment(const xmlChar* value) { m_b.Comment(value ? Chars(value) : ""); }
  void ProcessingInstruction(const xmlChar* target, const xmlChar* data) {
    m_b.ProcessingInstruction(Chars(target), data ? Chars(data) : "");
  }

 private:
  static const char* Chars(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

  const QName* Name(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) {
    auto it = m_names.find(NameKey{local, prefix, uri});
    if (it == m_names.end()) {
      std::string qname = prefix ? std::string(Chars(prefix)) + ":" + Chars(local) : Chars(local);
      const QName* name = m_b.Name(Unescaped(uri ? Chars(uri) : ""), qname);
      it = m_names.emplace(NameKey{local, prefix, uri}, name).first;
    }
    return it->second;
  }

  Builder& m_b;
  xmlParserCtxtPtr m_ctxt = nullptr;
  std::unordered_map<NameKey, const QName*, NameKeyHash> m_names;
  std::vector<std::string> m_values;
  std::vector<NsEvent> m_ns;
  std::vector<AttrEvent> m_attrs;
  bool m_hasDeclaration = false;
  CdataPieces m_cdata;
};

SaxReader* Of(void* ctx) {
  return static_cast<SaxReader*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

// libxml2 calls us from C: no exception may cross it, so a failure inside a callback is
// recorded and stops the parser.
template <class Fn>
void Guarded(void* ctx, Fn&& fn) {
  SaxReader* r = Of(ctx);
  try {
    fn(r);
  } catch (const _com_error& e) {
    r->FailHere(E_OUTOFMEMORY, e.Description());
  } catch (const std::bad_alloc&) {
    r->FailHere(E_OUTOFMEMORY, "Out of memory");
  }
}

void OnStartElement(void* ctx, const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                    int nb_namespaces, const xmlChar** namespaces, int nb_attributes, int,
                    const xmlChar** attributes) {
  Guarded(ctx, [&](SaxReader* r) {
    r->StartElement(local, prefix, uri, nb_namespaces, namespaces, nb_attributes, attributes);
  });
}
void OnEndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  Guarded(ctx, [&](SaxReader* r) { r->EndElement(); });
}
void OnCharacters(void* ctx, const xmlChar* ch, int len) {
  Guarded(ctx, [&](SaxReader* r) { r->Characters(ch, len); });
}
void OnCdata(void* ctx, const xmlChar* ch, int len) {
  Guarded(ctx, [&](SaxReader* r) { r->Cdata(ch, len); });
}
void OnComment(void* ctx, const xmlChar* value) {
  Guarded(ctx, [&](SaxReader* r) { r->Comment(value); });
}
void OnProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
  Guarded(ctx, [&](SaxReader* r) { r->ProcessingInstruction(target, data); });
}
void OnDoctype(void* ctx, const xmlChar* name, const xmlChar*, const xmlChar*) {
  Of(ctx)->FailHere(kErrDoctype,
                    std::string("Document type declarations are not allowed (DOCTYPE ") +
                        reinterpret_cast<const char*>(name) + ")");
}
xmlEntityPtr OnGetEntity(void*, const xmlChar* name) { return xmlGetPredefinedEntity(name); }

void OnStartDocument(void* ctx) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  SaxReader* r = Of(ctx);
  if (!r->HasDeclaration()) return;
  // libxml2 has read the declaration by now.
  const auto str = [](const xmlChar* s) { return std::string(reinterpret_cast<const char*>(s)); };
  std::string data = "version=\"" + (ctxt->version ? str(ctxt->version) : "1.0") + "\"";
  const xmlChar* encoding = ctxt->input ? ctxt->input->encoding : nullptr;
  if (!encoding) encoding = ctxt->encoding;
  if (encoding) data += " encoding=\"" + str(encoding) + "\"";
  if (ctxt->standalone == 1) data += " standalone=\"yes\"";
  if (ctxt->standalone == 0) data += " standalone=\"no\"";
  Guarded(ctx, [&](SaxReader* reader) { reader->Out().Declaration(data); });
}

// Why the parser found no root element, from what stands at its position.
std::string BeforeRoot(xmlParserCtxtPtr ctxt, long* code) {
  const xmlParserInputPtr in = ctxt->input;
  if (!in || !in->cur || !in->end || in->cur >= in->end) return "Document is empty";
  const auto* cur = reinterpret_cast<const unsigned char*>(in->cur);
  const std::size_t left = static_cast<std::size_t>(in->end - in->cur);
  if (*cur == 0) {
    *code = XML_ERR_INVALID_CHAR;
    return "The document holds a NUL character";
  }
  // libxml2 has decoded any other encoding into UTF-8 by now, so bad bytes are raw input.
  bool valid = false;
  for (std::size_t len = 1; len <= 4 && len <= left && !valid; ++len)
    valid = IsValidUtf8(std::string_view(reinterpret_cast<const char*>(cur), len));
  if (!valid) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", *cur);
    *code = XML_ERR_INVALID_ENCODING;
    return std::string("The document is not UTF-8 (it holds the byte ") + byte +
           ") and declares no other encoding";
  }
  return "Start tag expected, '<' not found";
}

void OnError(void* ctx, xmlErrorPtr error) {
  if (!error || error->level == XML_ERR_WARNING) return;
  SaxReader* r = Of(ctx);
  // libxml2 calls whatever stands where the root element should start an empty document, or
  // extra content at its end: say what it is.
  if ((error->code == XML_ERR_DOCUMENT_END || error->code == XML_ERR_DOCUMENT_EMPTY) &&
      !r->Out().SawElement()) {
    long code = XML_ERR_DOCUMENT_EMPTY;
    const std::string what = BeforeRoot(static_cast<xmlParserCtxtPtr>(ctx), &code);
    r->Fail(code, what, error->line, error->int2);
    return;
  }
  r->Fail(error->code, Sentence(error->message), error->line, error->int2);
}

// Whether the input opens with an XML declaration, in UTF-8 (with or without a byte order
// mark) or UTF-16.
bool OpensWithDeclaration(std::string_view head) {
  const auto starts = [&](std::string_view p) { return head.substr(0, p.size()) == p; };
  if (starts("\xEF\xBB\xBF")) head.remove_prefix(3);
  using namespace std::string_view_literals;
  if (starts("<?xml") && head.size() > 5 && std::strchr(" \t\r\n", head[5])) return true;
  return starts("\xFF\xFE<\0?\0x\0m\0l\0"sv) || starts("\xFE\xFF\0<\0?\0x\0m\0l"sv) ||
         starts("<\0?\0x\0m\0l\0"sv) || starts("\0<\0?\0x\0m\0l"sv);
}

xmlSAXHandler MakeHandler() {
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startDocument = OnStartDocument;
  sax.startElementNs = OnStartElement;
  sax.endElementNs = OnEndElement;
  sax.characters = OnCharacters;
  sax.ignorableWhitespace = OnCharacters;
  sax.cdataBlock = OnCdata;
  sax.comment = OnComment;
  sax.processingInstruction = OnProcessingInstruction;
  sax.internalSubset = OnDoctype;
  sax.externalSubset = OnDoctype;
  sax.getEntity = OnGetEntity;
  sax.serror = OnError;
  return sax;
}

struct ParserFree {
  void operator()(xmlParserCtxtPtr ctxt) const { xmlFreeParserCtxt(ctxt); }
};

// Feeds the input, as chunks from next(), to a push parser that builds into out. units says how
// the raw input encodes its characters.
template <class Next>
void RunLibxml(Builder& out, std::string_view first, Next&& next, bool from_string, Units units) {
  InitLibxml();
  ErrorCapture quiet;  // nothing may reach stderr
  xmlSAXHandler sax = MakeHandler();
  SaxReader b(out);
  b.SetDeclaration(OpensWithDeclaration(first));
  std::unique_ptr<xmlParserCtxt, ParserFree> ctxt(
      xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr));
  if (!ctxt) {
    b.Fail(E_OUTOFMEMORY, "Out of memory", 0, 0);
    return;
  }
  ctxt->_private = &b;
  b.SetContext(ctxt.get());
  // Never NOENT, DTDLOAD or HUGE: with them libxml2 would expand and fetch entities and lift
  // its limits. A string is already UTF-8 whatever its declaration says.
  xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | (from_string ? XML_PARSE_IGNORE_ENC : 0));
  if (from_string) xmlSwitchEncoding(ctxt.get(), XML_CHAR_ENCODING_UTF8);
  if (first.empty()) {
    b.Fail(XML_ERR_DOCUMENT_EMPTY, "Document is empty", 1, 1);
    return;
  }
  TagScanner scanner(units);
  std::string_view chunk = first;
  while (!out.Failed()) {
    const bool last = chunk.empty();
    std::size_t feed = 0;
    const bool within = scanner.Scan(chunk, &feed);
    // What comes before an over-wide tag is parsed first, so that an earlier error is the one
    // reported.
    if (feed > 0 || (last && within))
      xmlParseChunk(ctxt.get(), chunk.data(), static_cast<int>(feed), last && within ? 1 : 0);
    if (!within) {
      b.Fail(kErrWidth, scanner.Message(), scanner.Line(), scanner.Column());
      break;
    }
    if (last) break;
    chunk = next();
  }
  if (!out.Failed() && !ctxt->wellFormed)
    b.Fail(XML_ERR_INTERNAL_ERROR, "The document is not well-formed", 0, 0);
  b.SetContext(nullptr);
}

std::string Where(const Builder& b) {
  if (b.Line() <= 0) return b.Reason() + ".";
  return b.Reason() + ", at line " + std::to_string(b.Line()) + ", column " +
         std::to_string(b.Column()) + ".";
}

bool Finish(IXMLDOMDocument* doc, Builder& b) {
  IXMLDOMParseErrorPtr error(Impl::NewParseError());
  if (b.Failed()) {
    Impl::SetParseError(error.GetInterfacePtr(), b.Code(), b.Line(), b.Column(), Where(b));
  } else {
    Impl::AdoptParsed(doc, b.Holder());
  }
  Impl::State(doc)->error = error;
  return !b.Failed();
}

thread_local internal::ReaderChoice t_choice = internal::ReaderChoice::kBoth;
thread_local std::uint64_t t_ownBuilds = 0;
thread_local std::size_t t_chunk = 0;   // SetReaderChunk
thread_local std::size_t t_window = 0;  // OwnReaderWindow

// Reads up to size bytes at into: as many as the file gives before its end or a failure
// (*error, left alone when there is none).
std::size_t ReadFull(int fd, char* into, std::size_t size, int* error) {
  std::size_t used = 0;
  while (used < size) {
    const ssize_t n = ::read(fd, into + used, size - used);
    if (n > 0) {
      used += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    *error = errno;
    break;
  }
  return used;
}

// A file for our reader: the head that load read already, then the rest, read on from there.
class FileSource final : public InputSource {
 public:
  FileSource(int fd, std::string_view head) : m_fd(fd), m_head(head) {}
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Whether it has read the file beyond the head.
  bool ReadOn() const { return m_readOn; }

  std::ptrdiff_t Read(char* into, std::size_t room) override {
    if (!m_head.empty()) {
      const std::size_t n = std::min(room, m_head.size());
      std::memcpy(into, m_head.data(), n);
      m_head.remove_prefix(n);
      return static_cast<std::ptrdiff_t>(n);
    }
    m_readOn = true;
    for (;;) {
      const ssize_t n = ::read(m_fd, into, room);
      if (n >= 0) return n;
      if (errno != EINTR) return -1;
    }
  }

 private:
  int m_fd;
  std::string_view m_head;
  bool m_readOn = false;
};

// loadXML's text in pieces, for the tests (SetReaderChunk).
class TextSource final : public InputSource {
 public:
  explicit TextSource(std::string_view text) : m_rest(text) {}
  std::ptrdiff_t Read(char* into, std::size_t room) override {
    const std::size_t n = std::min(room, m_rest.size());
    std::memcpy(into, m_rest.data(), n);
    m_rest.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  std::string_view m_rest;
};

// Loads the whole input into doc: our own reader first where it may read the input
// (read_own(b), true when it read it), libxml2's from the start when ours declines (its tree
// is dropped first, so that only one is held). first is the input's first chunk and next()
// gives libxml2 the rest, chunk by chunk; after libxml2's reading, failed(b) may put another
// failure in place of its outcome (true when it did).
template <class ReadOwnFn, class Next, class Failed>
bool Load(IXMLDOMDocument* doc, bool own_may_read, ReadOwnFn&& read_own, std::string_view first,
          Next&& next, bool from_string, Units units, Failed&& failed) {
  t_window = 0;
  const bool eligible = own_may_read && units == Units::kBytes;
  if (t_choice != internal::ReaderChoice::kLibxmlOnly && eligible) {
    Builder own;
    bool built = false;
    try {
      built = read_own(own) && !own.Failed();
    } catch (const _com_error&) {
      built = false;  // libxml2's reading says what failed
    } catch (const std::bad_alloc&) {
      built = false;
    }
    if (built) {
      ++t_ownBuilds;
      return Finish(doc, own);
    }
  }
  if (t_choice == internal::ReaderChoice::kOwnOnly) {
    Builder declined;
    declined.Fail(kErrDeclined, internal::kDeclinedReason, 0, 0);
    return Finish(doc, declined);
  }
  Builder b;
  RunLibxml(b, first, next, from_string, units);
  Builder other;
  if (failed(other)) return Finish(doc, other);
  return Finish(doc, b);
}

}  // namespace

// What the checker shares of the guards above.

std::string RefusedEncoding(std::string_view head, bool text_only) {
  std::string refused;
  const Units units = DetectUnits(head, &refused);
  if (refused.empty() && text_only &&
      (units == Units::kUtf16Le || units == Units::kUtf16Be || units == Units::kUtf32Be)) {
    refused = std::string("The document is in an unsupported encoding (") +
              (units == Units::kUtf16Le   ? "UTF-16LE"
               : units == Units::kUtf16Be ? "UTF-16BE"
                                          : "UTF-32BE") +
              ")";
  }
  return refused;
}

struct WidthGuard::State {
  TagScanner scanner;
};

WidthGuard::WidthGuard(std::string_view head, bool text_only) {
  std::string refused;
  const Units units = text_only ? Units::kBytes : DetectUnits(head, &refused);
  m_state.reset(new State{TagScanner(units)});
}
WidthGuard::~WidthGuard() = default;
bool WidthGuard::Scan(std::string_view chunk, std::size_t* feed) {
  return m_state->scanner.Scan(chunk, feed);
}
const std::string& WidthGuard::Message() const { return m_state->scanner.Message(); }
long WidthGuard::Line() const { return m_state->scanner.Line(); }
long WidthGuard::Column() const { return m_state->scanner.Column(); }

namespace {

// Where p stands in the parser's (decoded) input, counted from its start; -1 when p is not in
// the input's buffer.
std::int64_t InputOffset(xmlParserCtxtPtr ctxt, const xmlChar* p) {
  const xmlParserInputPtr in = ctxt ? ctxt->input : nullptr;
  if (!in || !in->base || !in->end) return -1;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const auto base = reinterpret_cast<std::uintptr_t>(in->base);
  if (at < base || at > reinterpret_cast<std::uintptr_t>(in->end)) return -1;
  return static_cast<std::int64_t>(in->consumed) + static_cast<std::int64_t>(at - base);
}

}  // namespace

bool CdataPieces::Take(xmlParserCtxtPtr ctxt, const xmlChar* ch, int len, std::string_view* piece) {
  std::string_view in(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len));
  if (!IsValidUtf8(in)) return false;
  const std::int64_t at = InputOffset(ctxt, ch);
  const bool goes_on = at >= 0 && at == m_end;
  m_end = at >= 0 ? at + len : -1;
  if (goes_on && m_cr && !in.empty() && in[0] == '\n') in.remove_prefix(1);
  m_cr = !in.empty() && in.back() == '\r';
  if (in.find('\r') == std::string_view::npos) {
    *piece = in;
    return true;
  }
  m_mended.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\r') {
      m_mended += in[i];
      continue;
    }
    m_mended += '\n';
    if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
  }
  *piece = m_mended;
  return true;
}

std::string WidthRefusal(const std::string& qname, int nb_attributes, int nb_namespaces) {
  if (nb_attributes > kMaxAttributes)
    return "Element '" + qname + "' has more than " + std::to_string(kMaxAttributes) +
           " attributes";
  if (nb_namespaces > kMaxNamespaces)
    return "Element '" + qname + "' has more than " + std::to_string(kMaxNamespaces) +
           " namespace declarations";
  return "";
}

std::string NoRootReason(xmlParserCtxtPtr ctxt, long* code) { return BeforeRoot(ctxt, code); }

}  // namespace dom

bool IXMLDOMDocument::loadXML(const CString& sXML) {
  // Text in another encoding would otherwise be read as UTF-8 and refused for its NULs.
  std::string refused;
  const dom::Units units = dom::DetectUnits(sXML, &refused);
  if (units == dom::Units::kUtf16Le || units == dom::Units::kUtf16Be ||
      units == dom::Units::kUtf32Be) {
    refused = std::string("The document is in an unsupported encoding (") +
              (units == dom::Units::kUtf16Le   ? "UTF-16LE"
               : units == dom::Units::kUtf16Be ? "UTF-16BE"
                                               : "UTF-32BE") +
              ")";
  }
  if (!refused.empty()) {
    dom::Builder b;
    b.Fail(XML_ERR_UNSUPPORTED_ENCODING, refused + ": loadXML takes UTF-8 text", 1, 1);
    return dom::Finish(this, b);
  }
  // Bytes that are not UTF-8 are refused as a file's are, not mended: a mended text would read
  // as something else than what was handed in.
  // Fed in pieces like a file: libxml2 refuses a single chunk beyond its lookup limit.
  std::string_view rest = sXML;
  const auto next = [&rest] {
    const std::string_view piece = rest.substr(0, dom::kReadChunk);
    rest.remove_prefix(piece.size());
    return piece;
  };
  const std::string_view first = next();
  // The text is held whole by the host; the tests have it read in pieces.
  const auto read_own = [&sXML](dom::Builder& own) {
    if (!dom::t_chunk) return dom::ReadOwn(sXML, true, own);
    dom::TextSource source(sXML);
    return dom::ReadOwn(source, dom::t_chunk, true, own, &dom::t_window);
  };
  return dom::Load(this, true, read_own, first, next, true, dom::Units::kBytes,
                   [](dom::Builder&) { return false; });
}

bool IXMLDOMDocument::load(const CString& sPath) {
  dom::Builder b;
  // The system would read the path only up to the NUL: another file than the one named.
  if (sPath.find('\0') != std::string::npos) {
    std::string shown;
    for (const char c : sPath) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    b.Fail(dom::kErrFile, "Cannot open '" + shown + "': The path holds a NUL character", 0, 0);
    return dom::Finish(this, b);
  }
  const auto refuse = [&](const std::string& what, const std::string& reason) {
    b.Fail(dom::kErrFile, what + " '" + sPath + "': " + reason, 0, 0);
    return dom::Finish(this, b);
  };
  const auto fail = [&](const std::string& what, int err) {
    return refuse(what, std::strerror(err));
  };
  // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come.
  const int fd = ::open(sPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail("Cannot open", errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail("Cannot read", errno);
  if (S_ISDIR(st.st_mode)) return fail("Cannot read", EISDIR);
  if (!S_ISREG(st.st_mode)) {
    const char* kind = S_ISFIFO(st.st_mode)   ? "a FIFO"
                       : S_ISCHR(st.st_mode)  ? "a character device"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "of an unknown kind";
    return refuse("Cannot read", std::string("Not a regular file (") + kind + ")");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return fail("Cannot read", errno);
  // Neither reader holds the whole file. The first chunk is read here, to tell the encoding
  // by; our reader takes it and the rest through a window of a few chunks, and when it
  // declines, libxml2 reads the file again from the start, chunk by chunk. A read that fails
  // part way leaves what came before it: our reader declines there (and is not tried when the
  // first chunk met it), and libxml2 is told of the failure where it reaches that point, as
  // when it read the file itself.
  std::string head(dom::kReadChunk, '\0');
  int read_error = 0;
  head.resize(dom::ReadFull(fd, head.data(), head.size(), &read_error));
  if (read_error && head.empty()) return fail("Cannot read", read_error);
  std::string refused;
  const dom::Units units = dom::DetectUnits(head, &refused);
  if (!refused.empty()) {
    b.Fail(XML_ERR_UNSUPPORTED_ENCODING, refused, 1, 1);
    return dom::Finish(this, b);
  }
  dom::FileSource source(fd, head);
  const auto read_own = [&source](dom::Builder& own) {
    return dom::ReadOwn(source, dom::t_chunk ? dom::t_chunk : dom::kOwnChunk, false, own,
                        &dom::t_window);
  };
  bool ended = head.size() < dom::kReadChunk;  // the first read met the end or a failure
  bool rewound = false;
  std::string piece;
  int reached_error = 0;
  const auto next = [&]() -> std::string_view {
    std::size_t n = 0;
    if (!ended && source.ReadOn() && !rewound) {
      // Our reader read on from the head: libxml2 reads the same bytes again.
      rewound = true;
      if (::lseek(fd, static_cast<off_t>(head.size()), SEEK_SET) < 0) {
        read_error = errno;
        ended = true;
      }
    }
    if (!ended) {
      piece.resize(dom::kReadChunk);
      n = dom::ReadFull(fd, piece.data(), piece.size(), &read_error);
      ended = n < piece.size();
    }
    if (n == 0) reached_error = read_error;
    return std::string_view(piece.data(), n);
  };
  return dom::Load(
      this, read_error == 0, read_own, head, next, false, units, [&](dom::Builder& failed) {
        if (!reached_error) return false;
        failed.Fail(dom::kErrFile, "Cannot read '" + sPath + "': " + std::strerror(reached_error),
                    0, 0);
        return true;
      });
}

namespace internal {

ReaderChoice SetReaderChoice(ReaderChoice choice) noexcept {
  const ReaderChoice before = dom::t_choice;
  dom::t_choice = choice;
  return before;
}

std::uint64_t OwnReaderBuilds() noexcept { return dom::t_ownBuilds; }

bool SetPacking(bool pack) noexcept { return std::exchange(dom::t_pack, pack); }

std::size_t SetReaderChunk(std::size_t bytes) noexcept {
  const std::size_t before = dom::t_chunk;
  dom::t_chunk = bytes;
  return before;
}

std::size_t OwnReaderWindow() noexcept { return dom::t_window; }

}  // namespace internal

}  // namespace nexloS
