// The indented form of a file, made as the file is read: what load, RemoveVocabularyPrefixes
// and IndentedXML give, without the tree. Those build the tree, rename the prefixed elements,
// write it (the DOM's writer), read that text back, lay out each element whose content is
// elements only and write it again, each node beside the root on a line of its own. Here the
// same happens to each piece of the file as libxml2 reports it:
//
// - The reading is load's reading by libxml2 (dom/driver.h), with its secure settings, its
//   guards and its messages; load's own reader builds the same tree.
// - Writing follows the DOM's writer (writer.cpp, Writer) for what a loaded tree holds: its
//   escapes, the namespace declarations where the names need them, and the checks that make
//   xml() throw, with their messages. What reading the text back changes is done here too: a
//   declaration the writer adds becomes an attribute, so every start tag lists its declarations
//   before its other attributes.
// - Whether an element's content is laid out depends on all of it (text beside elements keeps
//   the layout as it is), so the file is read twice: the first reading finds, for each element
//   in document order, whether its content is elements only, and everything load or the writer
//   would refuse; the second writes.
//
// One case is left to the tree: a start tag that the declarations the writer adds take beyond
// the cap of kMaxNamespaces, which IndentedXML refuses when it reads its text back (with
// libxml2's position in that text).
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/xmlerror.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "wagemill/check/internal/descriptors.h"
#include "wagemill/check/rewrite.h"
#include "wagemill/runtime/dom/driver.h"
#include "wagemill/runtime/dom/impl.h"
#include "wagemill/runtime/dom/libxml.h"

namespace nexloS {
namespace check {
namespace {

using dom::kXmlNamespace;
using dom::kXmlnsNamespace;

// load's chunks: libxml2's limits are met at chunk boundaries, so the same chunks give the same
// refusals.
using dom::kReadChunk;
constexpr std::size_t kOutBlock = 64 * 1024;
// Text is written on in pieces of about this size, not held whole.
constexpr std::size_t kTextPiece = 64 * 1024;
using dom::kMaxDictionary;
using dom::kMaxName;
using dom::kMaxPiece;
constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";

const char* Chars(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

bool IsVocabulary(std::string_view uri) { return internal::ByNamespace(uri) != Vocabulary::kAuto; }

bool IsBlank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == s.npos; }

using dom::Unescaped;

// --- The writer's rules ----------------------------------------------------------------------

using dom::Bytes;
using dom::FailCharacter;
using dom::ReadableUri;
using dom::Shown;

bool IsPlainByte(unsigned char c) {
  return c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>' && c != '"';
}

// Appends s to *to (when given) with the references XML needs there; checks it either way.
void PutEscaped(std::string* to, std::string_view s, bool bAttribute) {
  std::size_t plain = 0;
  while (plain < s.size() && IsPlainByte(static_cast<unsigned char>(s[plain]))) ++plain;
  if (plain == s.size()) {
    if (to) to->append(s);
    return;
  }
  std::uint32_t bad;
  if (!dom::IsXmlText(s, &bad)) FailCharacter(bad);
  if (!to) return;
  std::size_t from = 0;
  for (std::size_t i = plain; i < s.size(); ++i) {
    const std::string_view ref = dom::ReferenceFor(s[i], bAttribute);
    if (!ref.empty()) {
      to->append(s, from, i - from);
      to->append(ref);
      from = i + 1;
    }
  }
  to->append(s, from, s.npos);
}

void PutRaw(std::string* to, std::string_view s, const char* szWhat = nullptr) {
  std::uint32_t bad;
  if (!dom::IsXmlText(s, &bad)) FailCharacter(bad);
  if (szWhat && s.find('\r') != std::string_view::npos)
    dom::Fail(E_FAIL, std::string("Cannot write ") + szWhat +
                          " that holds a carriage return: it would read back as a line feed");
  if (to) to->append(s);
}

void CheckPiece(std::size_t size, const std::string& what) {
  if (size > kMaxPiece)
    dom::Fail(E_FAIL, "Cannot write " + what + " of " + Bytes(size) +
                          ": a reader accepts at most " + Bytes(kMaxPiece) + " in one piece");
}

void CheckName(std::string_view name, const char* szWhat) {
  if (name.size() > kMaxName)
    dom::Fail(E_FAIL, std::string("Cannot write the ") + szWhat + " '" + Shown(name) + "' of " +
                          Bytes(name.size()) + ": a reader accepts names of at most " +
                          Bytes(kMaxName));
}

// A name as the renamed tree holds it: an element of a vocabulary has lost its prefix.
struct Name {
  std::string prefix;
  std::string local;
  std::string uri;
  std::string qname;
  std::string written;  // in tags
  bool bChecked = false;
};

Name MakeName(std::string prefix, std::string local, std::string uri) {
  Name n;
  n.prefix = std::move(prefix);
  n.local = std::move(local);
  n.uri = std::move(uri);
  n.qname = n.prefix.empty() ? n.local : n.prefix + ":" + n.local;
  // The XML namespace is bound to xml and to nothing else.
  n.written = n.uri == kXmlNamespace && n.prefix != "xml" ? "xml:" + n.local : n.qname;
  return n;
}

std::string_view WrittenPrefix(const Name& n) {
  return n.uri == kXmlNamespace ? std::string_view("xml") : std::string_view(n.prefix);
}

struct Attribute {
  const Name* name;
  std::string value;
  bool bDeclaration;
  std::string_view declared;  // the prefix a declaration binds
};

using dom::NameKey;
using dom::NameKeyHash;

// What the first reading learns, for the second.
struct Plan {
  std::vector<bool> elementOnly;  // per element in document order
  bool bToTree = false;           // the case left to the tree (see above)
};

// The output, in blocks; without a sink only the checks are made.
class Output {
 public:
  explicit Output(TextSink* pSink) : m_pSink(pSink) {}
  std::string* Buffer() { return m_pSink ? &m_buffer : nullptr; }
  void Put(std::string_view s) {
    if (!m_pSink) return;
    m_buffer.append(s);
    Settle();
  }
  void Settle() {
    if (m_buffer.size() >= kOutBlock) Flush();
  }
  void Flush() {
    if (!m_pSink || m_buffer.empty()) return;
    m_pSink->Write(m_buffer);
    m_buffer.clear();
  }

 private:
  TextSink* m_pSink;
  std::string m_buffer;
};

// One reading's events, written as IndentedXML would write the renamed tree. With bLearn (the
// first reading) nothing is laid out and the plan is made; otherwise the plan lays it out.
class Formatter {
 public:
  Formatter(int nIndent, TextSink* pSink, Plan& rPlan, bool bLearn)
      : m_nIndent(nIndent), m_out(pSink), m_plan(rPlan), m_bLearn(bLearn) {}

  // Whether a check of the writer failed (the first reading goes on, for load's refusals come
  // first); Rethrow throws that failure.
  bool Refused() const { return static_cast<bool>(m_refusal); }
  void Rethrow() const { std::rethrow_exception(m_refusal); }
  // The number of elements read.
  std::size_t Elements() const { return m_nElements; }
  // Whether text or CDATA stood where the plan has only elements: the file changed.
  bool Mismatched() const { return m_bMismatch; }
  void Finish() { m_out.Flush(); }

  void Declaration(int nStandalone) {
    Guard([&] {
      // The text is UTF-8 whatever the declaration named.
      m_out.Put("<?xml version=\"1.0\" encoding=\"UTF-8\"");
      if (nStandalone == 1) m_out.Put(" standalone=\"yes\"");
      if (nStandalone == 0) m_out.Put(" standalone=\"no\"");
      m_out.Put("?>\n");
    });
  }

  void StartElement(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                    int nb_namespaces, const xmlChar** namespaces, int nb_attributes,
                    const xmlChar** attributes) {
    const std::size_t nOrdinal = m_nElements++;
    if (m_bLearn) m_plan.elementOnly.push_back(false);
    Guard([&] {
      FlushText();
      Open* pParent = m_open.empty() ? nullptr : &m_open.back();
      if (pParent) pParent->bElement = true;
      BeforeChild();
      bool bElementOnly = false;
      if (!m_bLearn) {
        if (nOrdinal >= m_plan.elementOnly.size()) {
          m_bMismatch = true;
        } else {
          bElementOnly = m_plan.elementOnly[nOrdinal];
        }
      }
      const Name& name = ElementName(local, prefix, uri);
      m_attributes.resize(static_cast<std::size_t>(nb_namespaces + nb_attributes));
      for (int i = 0; i < nb_namespaces; ++i) {
        Attribute& a = m_attributes[static_cast<std::size_t>(i)];
        a.name = &DeclarationName(namespaces[2 * i]);
        a.value = Unescaped(namespaces[2 * i + 1] ? Chars(namespaces[2 * i + 1]) : "");
        a.bDeclaration = true;
        a.declared = a.name->prefix.empty() ? std::string_view() : a.name->local;
      }
      for (int i = 0; i < nb_attributes; ++i) {
        const xmlChar** p = attributes + 5 * i;
        Attribute& a = m_attributes[static_cast<std::size_t>(nb_namespaces + i)];
        a.name = &AttributeName(p[0], p[1], p[2]);
        a.value = Unescaped(std::string_view(Chars(p[3]), static_cast<std::size_t>(p[4] - p[3])));
        a.bDeclaration = false;
        a.declared = std::string_view();
      }
      const std::size_t nMark = m_scope.size();
      OpenElement(name, nMark);
      m_open.push_back(Open{&name, nMark, (!pParent || pParent->bIndent) && bElementOnly, nOrdinal,
                            false, false});
    });
  }

  void EndElement() {
    Guard([&] {
      FlushText();
      const Open e = m_open.back();
      m_open.pop_back();
      if (m_bLearn) m_plan.elementOnly[e.nOrdinal] = e.bElement && !e.bNonBlank;
      if (m_bTagOpen) {
        CloseTag("/>");
      } else {
        if (e.bIndent) PutLineBreak(m_open.size());
        m_out.Put("</");
        m_out.Put(e.pName->written);
        m_out.Put(">");
      }
      m_scope.resize(e.nMark);
      if (m_open.empty()) m_out.Put("\n");
      m_out.Settle();
    });
  }

  void Characters(std::string_view text, bool bCdata) {
    Guard([&] {
      // As the tree's builder gathers text: empty text is nothing, a CDATA section (even an
      // empty one) a node, and a change between text and CDATA ends a node.
      if (m_open.empty() || (text.empty() && !bCdata)) return;
      Open& e = m_open.back();
      if (bCdata || !IsBlank(text)) e.bNonBlank = true;
      if (m_bPending && m_bPendingCdata != bCdata) FlushText();
      m_bPendingCdata = bCdata;
      if (e.bIndent) {
        // Laid out: only blank text stands here, and it goes.
        if (e.bNonBlank) m_bMismatch = true;
        return;
      }
      m_bPending = true;
      m_pending.append(text);
      if (!bCdata && m_pending.size() >= kTextPiece) WriteTextPiece();
    });
  }

  void Comment(const xmlChar* value) {
    Guard([&] {
      FlushText();
      const std::string_view s = value ? Chars(value) : "";
      BeforeChild();
      if (s.find("--") != std::string_view::npos || (!s.empty() && s.back() == '-'))
        dom::Fail(E_FAIL, "A comment cannot hold '--' or end with '-'");
      CheckPiece(7 + s.size(), "a comment");
      std::string* to = m_out.Buffer();
      if (to) to->append("<!--");
      PutRaw(to, s, "a comment");
      if (to) to->append("-->");
      AfterTopLevel();
    });
  }

  void ProcessingInstruction(const xmlChar* target, const xmlChar* data) {
    Guard([&] {
      FlushText();
      const std::string_view t = Chars(target);
      const std::string_view d = data ? Chars(data) : "";
      BeforeChild();
      if (t == "xml")
        dom::Fail(E_FAIL, "The XML declaration can only stand at the start of a document");
      if (t.size() == 3 && (t[0] | 0x20) == 'x' && (t[1] | 0x20) == 'm' && (t[2] | 0x20) == 'l')
        dom::Fail(E_FAIL, "Cannot write a processing instruction named '" + std::string(t) +
                              "': names that are a case of 'xml' are reserved");
      CheckName(t, "processing instruction target");
      if (d.find("?>") != std::string_view::npos)
        dom::Fail(E_FAIL, "The data of a processing instruction cannot hold '?>'");
      if (!d.empty() && (d.front() == ' ' || d.front() == '\t' || d.front() == '\n'))
        dom::Fail(E_FAIL, "Cannot write the processing instruction '" + Shown(t) +
                              "': its data starts with white space, which would not read back");
      CheckPiece(5 + t.size() + d.size(), "a processing instruction");
      const std::size_t colon = t.find(':');
      if (colon != std::string_view::npos) Tally(t.substr(0, colon));
      Tally(colon == std::string_view::npos ? t : t.substr(colon + 1));
      std::string* to = m_out.Buffer();
      if (to) {
        to->append("<?");
        to->append(t);
      }
      if (!d.empty()) {
        if (to) to->push_back(' ');
        PutRaw(to, d, "a processing instruction");
      }
      if (to) to->append("?>");
      AfterTopLevel();
    });
  }

 private:
  struct Open {
    const Name* pName;
    std::size_t nMark;  // the bindings in scope before it
    bool bIndent;       // its content is laid out
    std::size_t nOrdinal;
    bool bElement;   // it holds an element
    bool bNonBlank;  // it holds text other than white space, or CDATA
  };
  struct Binding {
    std::string prefix;
    std::string uri;
  };

  // The writer's checks refuse by throwing: the first reading notes the first refusal and goes
  // on reading, the second lets it through (the file changed).
  template <class Fn>
  void Guard(Fn&& fn) {
    if (m_refusal) return;
    if (!m_bLearn) return fn();
    try {
      fn();
    } catch (const _com_error&) {
      m_refusal = std::current_exception();
    }
  }

  const Name& ElementName(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) {
    auto it = m_elementNames.find(NameKey{local, prefix, uri});
    if (it != m_elementNames.end()) return *it->second;
    std::string sUri = Unescaped(uri ? Chars(uri) : "");
    // RemoveVocabularyPrefixes: the element in its namespace, under its local name.
    std::string sPrefix = prefix && !IsVocabulary(sUri) ? Chars(prefix) : "";
    auto name = std::make_unique<Name>(MakeName(std::move(sPrefix), Chars(local), std::move(sUri)));
    return *m_elementNames.emplace(NameKey{local, prefix, uri}, std::move(name)).first->second;
  }
  const Name& AttributeName(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri) {
    auto it = m_attributeNames.find(NameKey{local, prefix, uri});
    if (it != m_attributeNames.end()) return *it->second;
    auto name = std::make_unique<Name>(
        MakeName(prefix ? Chars(prefix) : "", Chars(local), Unescaped(uri ? Chars(uri) : "")));
    return *m_attributeNames.emplace(NameKey{local, prefix, uri}, std::move(name)).first->second;
  }
  const Name& DeclarationName(const xmlChar* prefix) {
    auto it = m_declarationNames.find(prefix);
    if (it != m_declarationNames.end()) return *it->second;
    auto name = std::make_unique<Name>(
        prefix ? MakeName("xmlns", Chars(prefix), std::string(kXmlnsNamespace))
               : MakeName("", "xmlns", std::string(kXmlnsNamespace)));
    return *m_declarationNames.emplace(prefix, std::move(name)).first->second;
  }

  // Before a node in an element's content: the start tag ends, and in laid-out content the node
  // goes on a line of its own.
  void BeforeChild() {
    if (m_open.empty()) return;
    if (m_bTagOpen) CloseTag(">");
    if (m_open.back().bIndent) PutLineBreak(m_open.size());
  }
  // Each node beside the root stands on a line of its own.
  void AfterTopLevel() {
    if (m_open.empty()) m_out.Put("\n");
    m_out.Settle();
  }

  void PutLineBreak(std::size_t nLevel) {
    std::string* to = m_out.Buffer();
    if (!to) return;
    to->push_back('\n');
    to->append(nLevel * static_cast<std::size_t>(m_nIndent), ' ');
  }

  // The gathered text becomes a node, as in the tree.
  void FlushText() {
    if (!m_bPending) return;
    if (m_bTagOpen) CloseTag(">");
    if (m_bPendingCdata)
      PutCdata(m_pending);
    else
      PutEscaped(m_out.Buffer(), m_pending, false);
    m_pending.clear();
    m_bPending = false;
    m_out.Settle();
  }

  // Writes on the text gathered so far, up to its last whole character.
  void WriteTextPiece() {
    std::size_t cut = m_pending.size();
    std::size_t lead = cut - 1;
    while (lead > 0 && (static_cast<unsigned char>(m_pending[lead]) & 0xC0) == 0x80) --lead;
    const auto c = static_cast<unsigned char>(m_pending[lead]);
    const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (lead + length > cut) cut = lead;
    if (cut == 0) return;
    if (m_bTagOpen) CloseTag(">");
    PutEscaped(m_out.Buffer(), std::string_view(m_pending).substr(0, cut), false);
    m_pending.erase(0, cut);
    m_out.Settle();
  }

  void PutCdata(std::string_view s) {
    // "]]>" cannot stand inside a section, nor can more than a piece: the writer splits there.
    constexpr std::size_t kMost = kMaxPiece - kCdataOpen.size() - kCdataClose.size();
    std::string* to = m_out.Buffer();
    if (to) to->append(kCdataOpen);
    std::size_t from = 0;
    for (;;) {
      const std::size_t at = s.find("]]>", from);
      std::size_t till = at == std::string_view::npos ? s.size() : at + 2;
      if (till - from > kMost) {
        till = from + kMost;
        while ((static_cast<unsigned char>(s[till]) & 0xC0) == 0x80) --till;
      } else if (at == std::string_view::npos) {
        break;
      }
      PutRaw(to, s.substr(from, till - from));
      if (to) {
        to->append(kCdataClose);
        to->append(kCdataOpen);
      }
      from = till;
    }
    PutRaw(to, s.substr(from));
    if (to) to->append(kCdataClose);
  }

  void CloseTag(std::string_view end) {
    m_bTagOpen = false;
    m_tag.append(end);
    if (m_tag.size() > kMaxPiece)
      FailAt(*m_pTagName, "its start tag takes " + Bytes(m_tag.size()) +
                              ", and a reader accepts at most " + Bytes(kMaxPiece) +
                              " in one piece");
    m_out.Put(m_tag);
  }

  // Counts a string a reader interns, once.
  void Tally(std::string_view s) {
    if (s.empty() || !m_interned.insert(std::string(s)).second) return;
    m_nDictionary += s.size() + 1;
    if (m_nDictionary > kMaxDictionary)
      dom::Fail(E_FAIL,
                "Cannot write the document: its distinct names and namespace URIs take more "
                "than the " +
                    Bytes(kMaxDictionary) + " a reader is sure to accept");
  }

  [[noreturn]] static void FailAt(const Name& element, const std::string& why) {
    dom::Fail(E_FAIL, "Cannot write the element '" + Shown(element.qname) + "': " + why);
  }

  bool Lookup(std::string_view prefix, std::string_view* uri) const {
    for (auto it = m_scope.rbegin(); it != m_scope.rend(); ++it) {
      if (it->prefix == prefix) {
        *uri = it->uri;
        return true;
      }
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
  bool BoundHere(std::string_view prefix, std::size_t nMark) const {
    for (std::size_t i = nMark; i < m_scope.size(); ++i)
      if (m_scope[i].prefix == prefix) return true;
    return false;
  }
  void Bind(std::string_view prefix, std::string_view uri) {
    m_scope.push_back({std::string(prefix), std::string(uri)});
  }

  void PutDeclaration(std::string& to, std::string_view prefix, std::string_view uri) {
    Tally(uri);
    ++m_nDeclarations;
    to.append(prefix.empty() ? " xmlns=\"" : " xmlns:");
    if (!prefix.empty()) {
      to.append(prefix);
      to.append("=\"");
    }
    PutEscaped(&to, uri, true);
    to.push_back('"');
  }

  static void CheckBindable(const Name& element, std::string_view uri) {
    if (!ReadableUri(uri))
      FailAt(element, "its namespace URI '" + Shown(uri) + "' is not one a reader accepts");
  }

  static void CheckDeclaration(const Name& element, const Attribute& a) {
    const std::string why =
        dom::DeclarationRefusal(a.name->qname, a.name->prefix, a.declared, a.value);
    if (!why.empty()) FailAt(element, why);
  }

  // A declaration that binds the element's own prefix to another namespace is not written.
  static bool Contradicts(const Attribute& a, const Name& element) {
    return a.declared == WrittenPrefix(element) && a.value != element.uri;
  }

  std::string_view ChoosePrefix(const Name& element, std::string_view uri) {
    for (auto it = m_scope.rbegin(); it != m_scope.rend(); ++it)
      if (!it->prefix.empty() && it->uri == uri && Bound(it->prefix, uri)) return it->prefix;
    for (std::size_t i = 0;; ++i) {
      while (m_generated.size() <= i) m_generated.push_back("ns" + std::to_string(i + 1));
      const std::string_view p = m_generated[i];
      std::string_view ignored;
      bool used = Lookup(p, &ignored) || element.prefix == p;
      for (const Attribute& a : m_attributes) used = used || a.name->prefix == p;
      if (!used) return p;
    }
  }

  void CheckElementName(const Name& name) {
    CheckName(name.prefix, "prefix");
    CheckName(name.local, "element name");
    Tally(name.prefix);
    Tally(name.local);
    if (name.uri == kXmlnsNamespace)
      FailAt(name, "it is in the namespace " + std::string(kXmlnsNamespace) +
                       ", which only declarations may use");
    if (name.uri.empty() && !name.prefix.empty())
      FailAt(name, "it has the prefix '" + name.prefix + "' but no namespace");
  }

  void CheckAttributes(const Name& element) {
    std::size_t count = 0;
    for (const Attribute& a : m_attributes) {
      const Name& an = *a.name;
      if (!an.bChecked) {
        CheckName(an.prefix, "prefix");
        CheckName(an.local, "attribute name");
        Tally(an.prefix);
        Tally(an.local);
        const_cast<Name&>(an).bChecked = true;
      }
      if (an.uri == kXmlnsNamespace) continue;
      ++count;
      if (an.uri.empty() && !an.prefix.empty())
        FailAt(element, "its attribute '" + Shown(an.qname) + "' has the prefix '" + an.prefix +
                            "' but no namespace (was it set before '" + an.prefix +
                            "' was declared?)");
    }
    if (count < 2) return;
    m_sorted.clear();
    for (const Attribute& a : m_attributes)
      if (a.name->uri != kXmlnsNamespace) m_sorted.push_back(a.name);
    std::sort(m_sorted.begin(), m_sorted.end(), [](const Name* x, const Name* y) {
      return x->uri != y->uri ? x->uri < y->uri : x->local < y->local;
    });
    for (std::size_t i = 1; i < m_sorted.size(); ++i) {
      const Name* x = m_sorted[i - 1];
      const Name* y = m_sorted[i];
      if (x->uri == y->uri && x->local == y->local)
        FailAt(element, "its attributes '" + Shown(x->qname) + "' and '" + Shown(y->qname) +
                            "' are one name, {" + Shown(x->uri) + "}" + Shown(x->local));
    }
  }

  // The writer's OpenElement, into m_tag; the tag ends at the next event, with "/>" when the
  // element is empty.
  void OpenElement(const Name& name, std::size_t nMark) {
    if (!name.bChecked) {
      CheckElementName(name);
      const_cast<Name&>(name).bChecked = true;
    }
    if (!m_attributes.empty()) CheckAttributes(name);
    const std::string_view prefix = WrittenPrefix(name);
    m_nDeclarations = 0;
    m_tag.assign("<");
    m_tag.append(name.written);
    m_declarations.clear();
    m_others.clear();
    for (const Attribute& a : m_attributes) {
      if (!a.bDeclaration || Contradicts(a, name)) continue;
      CheckDeclaration(name, a);
      Bind(a.declared, a.value);
    }
    if (prefix != "xml" && !Bound(prefix, name.uri)) {
      if (!name.uri.empty()) CheckBindable(name, name.uri);
      PutDeclaration(m_declarations, prefix, name.uri);
      Bind(prefix, name.uri);
    }
    for (const Attribute& a : m_attributes) {
      const Name& an = *a.name;
      std::string_view written = an.prefix;
      if (a.bDeclaration) {
        if (Contradicts(a, name)) continue;
        Tally(a.value);
        ++m_nDeclarations;
      } else if (!an.uri.empty()) {
        written = WrittenPrefix(an);
        if (written != "xml" && !Bound(written, an.uri)) {
          if (written.empty() || written == prefix || BoundHere(written, nMark))
            written = ChoosePrefix(name, an.uri);
          if (!Bound(written, an.uri)) {
            CheckBindable(name, an.uri);
            Tally(written);
            PutDeclaration(m_declarations, written, an.uri);
            Bind(written, an.uri);
          }
        }
        if (written != "xml" && !BoundHere(written, nMark)) Bind(written, an.uri);
      }
      // Read back, a declaration the writer wrote is one more: the declarations come first.
      std::string& to = a.bDeclaration ? m_declarations : m_others;
      to.push_back(' ');
      if (written == an.prefix) {
        to.append(an.qname);
      } else {
        to.append(written);
        to.push_back(':');
        to.append(an.local);
      }
      to.append("=\"");
      PutEscaped(&to, a.value, true);
      to.push_back('"');
    }
    // Read back, such a start tag is refused; the tree says so, where the text has it.
    if (m_nDeclarations > static_cast<std::size_t>(dom::kMaxNamespaces)) m_plan.bToTree = true;
    m_tag.append(m_declarations);
    m_tag.append(m_others);
    m_bTagOpen = true;
    m_pTagName = &name;
  }

  const int m_nIndent;
  Output m_out;
  Plan& m_plan;
  const bool m_bLearn;
  std::exception_ptr m_refusal;
  bool m_bMismatch = false;
  std::size_t m_nElements = 0;
  std::vector<Open> m_open;
  std::vector<Binding> m_scope;
  std::vector<Attribute> m_attributes;  // of the start tag being read
  std::vector<const Name*> m_sorted;
  std::string m_tag;  // the start tag not yet ended
  bool m_bTagOpen = false;
  const Name* m_pTagName = nullptr;
  std::string m_declarations, m_others;  // of the start tag being made
  std::size_t m_nDeclarations = 0;
  std::string m_pending;    // text not yet written
  bool m_bPending = false;  // a node not yet written: m_pending, or an empty CDATA section
  bool m_bPendingCdata = false;
  std::vector<std::string> m_generated;  // "ns1", "ns2", ...
  std::unordered_set<std::string> m_interned;
  std::size_t m_nDictionary = 0;
  std::unordered_map<NameKey, std::unique_ptr<Name>, NameKeyHash> m_elementNames;
  std::unordered_map<NameKey, std::unique_ptr<Name>, NameKeyHash> m_attributeNames;
  std::unordered_map<const xmlChar*, std::unique_ptr<Name>> m_declarationNames;
};

// --- Reading as load reads -------------------------------------------------------------------

// load's reason for refusing a file, as parseError()->reason() gives it.
std::string Where(const std::string& reason, long line, long column) {
  return dom::Where(dom::ParseFailure{0, reason, line, column});
}

// One reading of the file, as load's by libxml2, handing its events on to the formatter.
class Reading final : public dom::SaxSink {
 public:
  explicit Reading(Formatter& rFormatter) : m_f(rFormatter) {}

  void SetContext(xmlParserCtxtPtr) override {}
  void Declaration(xmlParserCtxtPtr ctxt) override { m_f.Declaration(ctxt->standalone); }
  void StartElement(const xmlChar* local, const xmlChar* prefix, const xmlChar* uri,
                    int nb_namespaces, const xmlChar** namespaces, int nb_attributes, int,
                    const xmlChar** attributes) override {
    m_f.StartElement(local, prefix, uri, nb_namespaces, namespaces, nb_attributes, attributes);
  }
  void EndElement(const xmlChar*, const xmlChar*, const xmlChar*) override { m_f.EndElement(); }
  void Characters(std::string_view text, bool cdata) override { m_f.Characters(text, cdata); }
  void Comment(const xmlChar* value) override { m_f.Comment(value); }
  void ProcessingInstruction(const xmlChar* target, const xmlChar* data) override {
    m_f.ProcessingInstruction(target, data);
  }
  void Failed(const dom::ParseFailure&) override {}

 private:
  Formatter& m_f;
};

// Reads the open file from its start as load reads it, handing the events to rFormatter.
// Returns false with load's reason when load refuses the file; throws what rFormatter threw.
bool Read(int fd, const std::string& sPath, Formatter& rFormatter, std::string* pReason) {
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    *pReason = Where("Cannot read '" + sPath + "': " + std::strerror(errno), 0, 0);
    return false;
  }
  std::string head(kReadChunk, '\0');
  int nReadError = 0;
  head.resize(dom::ReadFull(fd, head.data(), head.size(), &nReadError));
  if (nReadError && head.empty()) {
    *pReason = Where("Cannot read '" + sPath + "': " + std::strerror(nReadError), 0, 0);
    return false;
  }
  const std::string sRefused = dom::EncodingRefusal(head);
  if (!sRefused.empty()) {
    *pReason = Where(sRefused, 1, 1);
    return false;
  }
  bool bEnded = head.size() < kReadChunk;
  int nReachedError = 0;
  std::string piece;
  const auto next = [&]() -> std::string_view {
    std::size_t n = 0;
    if (!bEnded) {
      piece.resize(kReadChunk);
      n = dom::ReadFull(fd, piece.data(), piece.size(), &nReadError);
      bEnded = n < piece.size();
    }
    if (n == 0) nReachedError = nReadError;
    return std::string_view(piece.data(), n);
  };
  // What the formatter throws (a write that failed) ends the reading and is thrown again here.
  Reading reading(rFormatter);
  dom::SaxDriver driver(reading);
  driver.Run(head, next, false);
  if (nReachedError) {
    *pReason = Where("Cannot read '" + sPath + "': " + std::strerror(nReachedError), 0, 0);
    return false;
  }
  if (driver.HasFailed()) {
    *pReason = dom::Where(driver.Failure());
    return false;
  }
  return true;
}

// Opens the file as load does, with its refusals; -1 when refused.
int OpenAsLoad(const std::string& sPath, struct stat* pStat, std::string* pReason) {
  dom::FileRefusal why;
  const int fd = dom::OpenToRead(sPath, pStat, &why);
  if (fd < 0) *pReason = Where(dom::LoadWords(sPath, why), 0, 0);
  return fd;
}

// The file being formatted, open, and what its first reading found.
class Source {
 public:
  Source(const CString& sPath, int nIndent) : m_sPath(sPath), m_nIndent(nIndent) {}

  // The first reading. Returns false with load's reason; throws the writer's refusal.
  bool Learn(std::string* pReason) {
    if (m_nIndent < 0 || m_nIndent > 16)
      throw _com_error(E_INVALIDARG, "The indent must be 0 to 16");
    m_fd = OpenAsLoad(m_sPath, &m_stat, pReason);
    if (m_fd < 0) return false;
    Formatter learner(m_nIndent, nullptr, m_plan, true);
    if (!Read(m_fd, m_sPath, learner, pReason)) return false;
    if (learner.Refused()) learner.Rethrow();
    m_nElements = learner.Elements();
    return true;
  }
  bool ToTree() const { return m_plan.bToTree; }

  // The second reading, written to rOut. Returns false when the file is no longer what the
  // first reading found.
  bool Write(TextSink& rOut, std::string* pReason) {
    Formatter writer(m_nIndent, &rOut, m_plan, false);
    struct stat after;
    if (!Read(m_fd, m_sPath, writer, pReason)) return false;
    if (writer.Mismatched() || writer.Elements() != m_nElements || ::fstat(m_fd, &after) != 0 ||
        after.st_size != m_stat.st_size || after.st_mtim.tv_sec != m_stat.st_mtim.tv_sec ||
        after.st_mtim.tv_nsec != m_stat.st_mtim.tv_nsec) {
      *pReason = Where("Cannot read '" + m_sPath + "': The file changed while it was read", 0, 0);
      return false;
    }
    writer.Finish();
    return true;
  }

  ~Source() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

 private:
  const std::string m_sPath;
  const int m_nIndent;
  int m_fd = -1;
  struct stat m_stat {};
  Plan m_plan;
  std::size_t m_nElements = 0;
};

// The tree's way, for the case left to it.
IXMLDOMDocumentPtr LoadRenamed(const CString& sPath, CString* pReason) {
  IXMLDOMDocumentPtr spDoc = CreateXMLDOMDocument();
  if (!spDoc) throw _com_error(E_OUTOFMEMORY);
  if (!spDoc->load(sPath)) {
    *pReason = spDoc->parseError()->reason();
    return nullptr;
  }
  RemoveVocabularyPrefixes(spDoc);
  return spDoc;
}

// Hands a save's bytes on to the save.
class PutSink final : public TextSink {
 public:
  explicit PutSink(const dom::SavePut& put) : m_put(put) {}
  void Write(std::string_view sText) override { m_put(sText); }

 private:
  const dom::SavePut& m_put;
};

// The file changed between the readings: the save is given up.
struct Changed {
  std::string sReason;
};

}  // namespace

bool WriteIndentedFile(const CString& sPath, TextSink& rOut, int nIndent, CString* pReason) {
  CString sIgnored;
  CString& sReason = pReason ? *pReason : sIgnored;
  Source source(sPath, nIndent);
  if (!source.Learn(&sReason)) return false;
  if (source.ToTree()) {
    const IXMLDOMDocumentPtr spDoc = LoadRenamed(sPath, &sReason);
    if (!spDoc) return false;
    rOut.Write(IndentedXML(spDoc, nIndent));
    return true;
  }
  return source.Write(rOut, &sReason);
}

bool SaveIndentedFile(const CString& sPath, const CString& sOutPath, int nIndent, CString* pReason,
                      bool bAllowOwnerChange) {
  CString sIgnored;
  CString& sReason = pReason ? *pReason : sIgnored;
  Source source(sPath, nIndent);
  if (!source.Learn(&sReason)) return false;
  if (source.ToTree()) {
    const IXMLDOMDocumentPtr spDoc = LoadRenamed(sPath, &sReason);
    if (!spDoc) return false;
    spDoc->setAllowOwnerChange(bAllowOwnerChange);
    SaveIndented(spDoc, sOutPath, nIndent);
    return true;
  }
  try {
    dom::SaveProduced(sOutPath, bAllowOwnerChange, [&](const dom::SavePut& put) {
      PutSink sink(put);
      std::string sWhy;
      if (!source.Write(sink, &sWhy)) throw Changed{std::move(sWhy)};
    });
  } catch (const Changed& e) {
    sReason = e.sReason;
    return false;
  }
  return true;
}

}  // namespace check
}  // namespace nexloS
