// The width guard: a scan of the raw input that finds a start tag with more attributes or
// namespace declarations than the caps before libxml2 is given it, and the encodings that the
// first bytes of an input show.
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstdint>
#include <string>
#include <string_view>

#include "wagemill/runtime/dom/impl.h"
#include "wagemill/runtime/dom/width.h"

namespace nexloS {
namespace dom {
namespace {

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
        m_message = WidthRefusal(ToUtf8(m_name), declaration);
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

}  // namespace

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

struct WidthGuard::State {
  TagScanner scanner;
};

WidthGuard::WidthGuard(Units units) : m_state(new State{TagScanner(units)}) {}
WidthGuard::~WidthGuard() = default;
bool WidthGuard::Scan(std::string_view chunk, std::size_t* feed) {
  return m_state->scanner.Scan(chunk, feed);
}
const std::string& WidthGuard::Message() const { return m_state->scanner.Message(); }
long WidthGuard::Line() const { return m_state->scanner.Line(); }
long WidthGuard::Column() const { return m_state->scanner.Column(); }

std::string WidthRefusal(const std::string& qname, bool declarations) {
  return "Element '" + qname + "' has more than " +
         (declarations ? std::to_string(kMaxNamespaces) + " namespace declarations"
                       : std::to_string(kMaxAttributes) + " attributes");
}

}  // namespace dom
}  // namespace nexloS
