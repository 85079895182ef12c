// The known faults of the schema oracles (schema_verdicts.h), in one table: each row names the
// oracle, recognises the case in a document, and says what XML Schema 1.1 makes of the case and
// by which rule. Unexplained() holds the checker's verdict to the oracles' but for what the
// table explains; check_diff_fuzzer.cpp and tests/oracle/oracle_faults_test.cpp both judge by it.
//
// A row's verdict is XML Schema's on the case itself. When an oracle's verdict differs from it,
// the oracle's verdict on that document is no evidence (it may be wrong for the case, whatever
// the rest of the document holds). A row whose verdict is invalid also decides the document:
// the vocabularies' schemas hold no wildcard, so the case makes the document invalid wherever
// it stands, in its place or out of it.
//
// The cases are recognised on libxml2's tree of the document, with the types that the
// vocabulary's schema file declares: every element name of a vocabulary has one type (State's
// two are both unrestricted strings), so a name tells the type, and an xsi:type naming a simple
// type stands for it.
#ifndef WAGEMILL_TESTS_ORACLE_FAULTS_H_
#define WAGEMILL_TESTS_ORACLE_FAULTS_H_

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/uri.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "schema_verdicts.h"

namespace wagemill_testing {

constexpr char kXsdNamespace[] = "http://www.w3.org/2001/XMLSchema";
constexpr char kXsiNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";

// What a type of the schema is, as far as the table asks: a complex type, or a simple type with
// its built-in base and its length facets (-1 for none).
struct TypeFacts {
  bool complex = false;
  bool ofSchema = false;  // a type the schema defines, not a built-in one
  std::string builtin;    // the local name of the built-in type it restricts, "" when complex
  long length = -1, minLength = -1, maxLength = -1;
};

namespace faults_detail {

inline std::string Chars(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

inline std::string Attr(xmlNodePtr node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string out = Chars(value);
  xmlFree(value);
  return out;
}

inline bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A QName as {namespace, local}, resolved among the namespaces in scope at the node; false for
// a prefix that nothing binds, or a text of no QName's form.
inline bool Resolve(xmlDocPtr doc, xmlNodePtr node, const std::string& qname, std::string& ns,
                    std::string& local) {
  const std::size_t colon = qname.find(':');
  if (qname.empty() || colon == 0 || colon + 1 == qname.size() ||
      (colon != std::string::npos && qname.find(':', colon + 1) != std::string::npos))
    return false;
  const std::string prefix = colon == std::string::npos ? "" : qname.substr(0, colon);
  local = colon == std::string::npos ? qname : qname.substr(colon + 1);
  xmlNsPtr found = xmlSearchNs(
      doc, node, prefix.empty() ? nullptr : reinterpret_cast<const xmlChar*>(prefix.c_str()));
  if (!found && !prefix.empty()) return false;
  ns = found ? Chars(found->href) : "";
  return true;
}

inline std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> Read(const std::string& xml, bool* refused) {
  verdicts_detail::ParseErrors errors;
  const xmlStructuredErrorFunc before = xmlStructuredError;
  void* const beforeContext = xmlStructuredErrorContext;
  xmlSetStructuredErrorFunc(&errors, verdicts_detail::ParseErrors::Take);
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
      xmlReadMemory(
          xml.data(), static_cast<int>(xml.size()), "view.xml", "UTF-8",
          XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
      xmlFreeDoc);
  xmlSetStructuredErrorFunc(beforeContext, before);
  *refused = errors.refused;
  return doc;
}

}  // namespace faults_detail

// XML Schema's whiteSpace="collapse".
inline std::string Collapsed(const std::string& text) {
  std::string out;
  bool space = false;
  for (const char c : text) {
    if (faults_detail::IsXmlSpace(c)) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// The types of one vocabulary's schema file, read with libxml2, independently of the checker.
class SchemaTypes {
 public:
  explicit SchemaTypes(Vocabulary v) {
    bool refused = false;
    std::string text;
    {
      std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(SchemaFile(v).c_str(), "rb"), fclose);
      char buffer[4096];
      for (std::size_t n; file && (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;)
        text.append(buffer, n);
    }
    auto doc = faults_detail::Read(text, &refused);
    if (!doc || refused) throw std::runtime_error("cannot read " + SchemaFile(v));
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    m_namespace = faults_detail::Attr(root, "targetNamespace");
    Walk(doc.get(), root);
    for (auto& [name, facts] : m_named) Complete(name, facts, 0);
    for (auto& [name, type] : m_elementTypes) m_elements[name] = NamedOrBuiltin(type);
    for (auto& [name, type] : m_attributeTypes) m_attributes[name] = NamedOrBuiltin(type);
  }

  const std::string& Namespace() const { return m_namespace; }
  // The declared type of the element or unqualified attribute of that name, null for none.
  const TypeFacts* Element(const std::string& local) const { return Find(m_elements, local); }
  const TypeFacts* Attribute(const std::string& local) const { return Find(m_attributes, local); }
  // Whether a global element declaration, a validation root, has the name.
  bool Global(const std::string& local) const { return m_globals.count(local) > 0; }
  // The type a QName names: a type of the schema or a built-in type, null for a name of the
  // schema's namespace that it does not define or of any other namespace. A name of XML
  // Schema's namespace is taken for a built-in type, one that XML Schema lacks too: no case of
  // the table turns on that.
  const TypeFacts* Type(const std::string& ns, const std::string& local) const {
    if (ns == m_namespace) return Find(m_named, local);
    if (ns != kXsdNamespace) return nullptr;
    static const TypeFacts kAnyType{true, false, "", -1, -1, -1};
    if (local == "anyType") return &kAnyType;
    m_builtins[local].builtin = local;
    return &m_builtins[local];
  }

 private:
  static const TypeFacts* Find(const std::map<std::string, TypeFacts>& table,
                               const std::string& name) {
    const auto found = table.find(name);
    return found == table.end() ? nullptr : &found->second;
  }

  // {ns}local of a type attribute, or of a restriction's base.
  struct QName {
    std::string ns, local;
  };

  void Walk(xmlDocPtr doc, xmlNodePtr node) {
    for (xmlNodePtr child = node->children; child; child = child->next) {
      if (child->type != XML_ELEMENT_NODE) continue;
      const std::string kind = faults_detail::Chars(child->name);
      const std::string name = faults_detail::Attr(child, "name");
      QName type;
      const std::string sType = faults_detail::Attr(child, "type");
      if (!sType.empty()) faults_detail::Resolve(doc, child, sType, type.ns, type.local);
      if (kind == "element" && !name.empty() && !type.local.empty()) m_elementTypes[name] = type;
      if (kind == "element" && !name.empty() && node->parent &&
          node->parent->type == XML_DOCUMENT_NODE)
        m_globals.insert(name);
      if (kind == "attribute" && !name.empty() && !type.local.empty())
        m_attributeTypes[name] = type;
      if (kind == "complexType" && !name.empty())
        m_named[name] = TypeFacts{true, true, "", -1, -1, -1};
      if (kind == "simpleType" && !name.empty()) {
        m_current = name;
        m_named[name].ofSchema = true;
      }
      if (kind == "restriction" && !m_current.empty()) {
        QName base;
        faults_detail::Resolve(doc, child, faults_detail::Attr(child, "base"), base.ns, base.local);
        m_bases[m_current] = base;
      }
      const std::string value = faults_detail::Attr(child, "value");
      TypeFacts* facts = m_current.empty() ? nullptr : &m_named[m_current];
      if (facts && kind == "length") facts->length = std::stol(value);
      if (facts && kind == "minLength") facts->minLength = std::stol(value);
      if (facts && kind == "maxLength") facts->maxLength = std::stol(value);
      Walk(doc, child);
      if (kind == "simpleType") m_current.clear();
    }
  }

  // The built-in base of a named simple type, and the facets its bases add where it has none.
  void Complete(const std::string& name, TypeFacts& facts, int depth) {
    const auto base = m_bases.find(name);
    if (facts.complex || base == m_bases.end() || depth > 32) return;
    if (base->second.ns == kXsdNamespace) {
      facts.builtin = base->second.local;
      return;
    }
    TypeFacts& of = m_named[base->second.local];
    Complete(base->second.local, of, depth + 1);
    facts.builtin = of.builtin;
    if (facts.length < 0) facts.length = of.length;
    if (facts.minLength < 0) facts.minLength = of.minLength;
    if (facts.maxLength < 0) facts.maxLength = of.maxLength;
  }

  TypeFacts NamedOrBuiltin(const QName& type) const {
    const TypeFacts* facts = Type(type.ns, type.local);
    return facts ? *facts : TypeFacts{};
  }

  std::string m_namespace;
  std::string m_current;  // the named simple type being read
  std::map<std::string, QName> m_elementTypes, m_attributeTypes, m_bases;
  std::map<std::string, TypeFacts> m_named, m_elements, m_attributes;
  std::set<std::string> m_globals;
  mutable std::map<std::string, TypeFacts> m_builtins;
};

inline const SchemaTypes& TypesOf(Vocabulary v) {
  static const SchemaTypes w2(Vocabulary::kW2Batch);
  static const SchemaTypes pfi(Vocabulary::kPayrollFormInfo);
  return v == Vocabulary::kW2Batch ? w2 : pfi;
}

// What the table looks at in a document: every element with its attributes, and every simple
// value (an element's text, an attribute's value) with the type it is validated against.
struct DocumentView {
  struct Attribute {
    std::string ns, local, value;
  };
  struct Element {
    std::string ns, local, path;
    const TypeFacts* declared = nullptr;  // by its name, in the vocabulary's namespace
    std::vector<Attribute> attributes;
    bool spaceCdata = false;                  // a CDATA section of white space alone is a child
    bool xsiType = false;                     // it carries xsi:type
    bool xsiTypeUnbound = false;              // whose prefix no declaration binds, or no QName
    const TypeFacts* xsiTypeNames = nullptr;  // the type that xsi:type names, when it names one
    bool xsiTypeOfSchema = false;             // which is one of the vocabulary's schema
  };
  struct Value {
    std::string where;  // the element's path, "/@name" added for an attribute
    const TypeFacts* type = nullptr;
    std::string text;
  };
  std::string text;           // the document as it stands
  bool readable = false;      // by libxml2, as the checker reads; else only the text is looked at
  bool rootDeclared = false;  // the root has a global declaration
  std::vector<Element> elements;
  std::vector<Value> values;
};

inline DocumentView ViewOf(const std::string& xml, Vocabulary v) {
  using faults_detail::Chars;
  DocumentView view;
  view.text = xml;
  bool refused = false;
  auto doc = faults_detail::Read(xml, &refused);
  if (!doc || refused) return view;
  view.readable = true;
  const SchemaTypes& types = TypesOf(v);
  struct Walker {
    xmlDocPtr doc;
    const SchemaTypes& types;
    DocumentView& view;
    void Visit(xmlNodePtr node, const std::string& parentPath, int index) {
      DocumentView::Element e;
      e.ns = node->ns ? Chars(node->ns->href) : "";
      e.local = Chars(node->name);
      e.path = parentPath + "/" + e.local + (index > 1 ? "[" + std::to_string(index) + "]" : "");
      if (e.ns == types.Namespace()) e.declared = types.Element(e.local);
      for (xmlAttrPtr a = node->properties; a; a = a->next) {
        xmlChar* value = xmlNodeListGetString(doc, a->children, 1);
        DocumentView::Attribute attribute{a->ns ? Chars(a->ns->href) : "", Chars(a->name),
                                          Chars(value)};
        xmlFree(value);
        if (attribute.ns == kXsiNamespace && attribute.local == "type") {
          e.xsiType = true;
          std::string ns, local;
          if (faults_detail::Resolve(doc, node, Collapsed(attribute.value), ns, local)) {
            e.xsiTypeNames = types.Type(ns, local);
            e.xsiTypeOfSchema = ns == types.Namespace();
          } else {
            e.xsiTypeUnbound = true;
          }
        }
        if (attribute.ns.empty() && e.ns == types.Namespace()) {
          if (const TypeFacts* type = types.Attribute(attribute.local))
            view.values.push_back({e.path + "/@" + attribute.local, type, attribute.value});
        }
        e.attributes.push_back(std::move(attribute));
      }
      std::string text;
      bool hasElements = false;
      std::map<std::string, int> seen;
      for (xmlNodePtr child = node->children; child; child = child->next) {
        if (child->type == XML_CDATA_SECTION_NODE &&
            Chars(child->content).find_first_not_of(" \t\n\r") == std::string::npos)
          e.spaceCdata = true;
      }
      view.elements.push_back(e);
      for (xmlNodePtr child = node->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
          text += Chars(child->content);
        if (child->type != XML_ELEMENT_NODE) continue;
        hasElements = true;
        Visit(child, e.path, ++seen[Chars(child->name)]);
      }
      // An xsi:type naming a simple type is the type the text is validated against.
      const TypeFacts* type =
          e.xsiTypeNames && !e.xsiTypeNames->complex ? e.xsiTypeNames : e.declared;
      if (type && !type->complex && !hasElements) view.values.push_back({e.path, type, text});
    }
  };
  Walker{doc.get(), types, view}.Visit(xmlDocGetRootElement(doc.get()), "", 1);
  view.rootDeclared =
      view.elements[0].ns == types.Namespace() && types.Global(view.elements[0].local);
  return view;
}

namespace faults_detail {

inline bool IsDecimalType(const TypeFacts& t) {
  static const std::set<std::string> kDecimals = {"decimal",
                                                  "integer",
                                                  "long",
                                                  "int",
                                                  "short",
                                                  "byte",
                                                  "nonNegativeInteger",
                                                  "positiveInteger",
                                                  "unsignedLong",
                                                  "unsignedInt",
                                                  "unsignedShort",
                                                  "unsignedByte",
                                                  "nonPositiveInteger",
                                                  "negativeInteger"};
  return !t.complex && kDecimals.count(t.builtin) > 0;
}
inline bool IsIntegerType(const TypeFacts& t) { return IsDecimalType(t) && t.builtin != "decimal"; }
inline bool IsUnsignedType(const TypeFacts& t) {
  return t.builtin == "nonNegativeInteger" || t.builtin == "positiveInteger" ||
         t.builtin.compare(0, 8, "unsigned") == 0;
}
inline bool HasLengthFacet(const TypeFacts& t) {
  return t.length >= 0 || t.minLength >= 0 || t.maxLength >= 0;
}
inline bool LengthFits(const TypeFacts& t, long n) {
  return (t.length < 0 || n == t.length) && (t.minLength < 0 || n >= t.minLength) &&
         (t.maxLength < 0 || n <= t.maxLength);
}
// Characters, as XML Schema counts a string's length, and UTF-16 code units.
inline long Characters(const std::string& s) {
  long n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}
inline long Utf16Units(const std::string& s) {
  long n = Characters(s);
  for (const char c : s) n += static_cast<unsigned char>(c) >= 0xF0;
  return n;
}

// Each case's matcher: where in the document it stands, "" when nowhere.
using Matcher = std::string (*)(const DocumentView&);

inline std::string DecimalOfPointAlone(const DocumentView& view) {
  for (const DocumentView::Value& v : view.values) {
    const std::string c = Collapsed(v.text);
    if (IsDecimalType(*v.type) && (c == "." || c == "+." || c == "-.")) return v.where;
  }
  return "";
}

inline std::string SimpleXsiTypeOnComplex(const DocumentView& view) {
  for (const DocumentView::Element& e : view.elements)
    if (e.declared && e.declared->complex && e.xsiTypeOfSchema && e.xsiTypeNames &&
        !e.xsiTypeNames->complex)
      return e.path;
  return "";
}

inline std::string UndeclaredRootByXsiType(const DocumentView& view) {
  return view.readable && !view.rootDeclared && view.elements[0].xsiType ? view.elements[0].path
                                                                         : "";
}

inline std::string UnboundXsiType(const DocumentView& view) {
  for (const DocumentView::Element& e : view.elements)
    if (e.xsiTypeUnbound) return e.path;
  return "";
}

// A value beyond the BMP whose length in characters meets its facets and its count of UTF-16
// units does not (kCharactersFit: Xerces-C refuses it), or the other way round (Xerces-C takes
// a value too short).
template <bool kCharactersFit>
std::string BeyondBmpInLength(const DocumentView& view) {
  for (const DocumentView::Value& v : view.values) {
    if (!HasLengthFacet(*v.type) || Characters(v.text) == Utf16Units(v.text)) continue;
    if (LengthFits(*v.type, Characters(v.text)) == kCharactersFit &&
        LengthFits(*v.type, Utf16Units(v.text)) != kCharactersFit)
      return v.where;
  }
  return "";
}

inline std::string OddSchemaLocation(const DocumentView& view) {
  for (const DocumentView::Element& e : view.elements) {
    for (const DocumentView::Attribute& a : e.attributes) {
      if (a.ns != kXsiNamespace || a.local != "schemaLocation") continue;
      const std::string c = Collapsed(a.value);
      std::size_t tokens = c.empty() ? 0 : 1;
      for (const char ch : c) tokens += ch == ' ';
      if (tokens % 2 == 1) return e.path;
    }
  }
  return "";
}

inline std::string UnknownXsiAttribute(const DocumentView& view) {
  for (const DocumentView::Element& e : view.elements) {
    for (const DocumentView::Attribute& a : e.attributes) {
      if (a.ns == kXsiNamespace && a.local != "type" && a.local != "nil" &&
          a.local != "schemaLocation" && a.local != "noNamespaceSchemaLocation")
        return e.path + "/@xsi:" + a.local;
    }
  }
  return "";
}

inline std::string SpaceCdataInElementOnly(const DocumentView& view) {
  for (const DocumentView::Element& e : view.elements)
    if (e.declared && e.declared->complex && e.spaceCdata) return e.path;
  return "";
}

// The value of each namespace declaration in the text, its references decoded, read from the
// text itself, as libxml2 may refuse the document for it.
inline std::vector<std::string> DeclaredNamespaces(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t at = text.find("xmlns"); at != std::string::npos;
       at = text.find("xmlns", at + 1)) {
    std::size_t k = at + 5;
    if (k < text.size() && text[k] == ':')
      while (k < text.size() && !IsXmlSpace(text[k]) && text[k] != '=') ++k;
    while (k < text.size() && IsXmlSpace(text[k])) ++k;
    if (k >= text.size() || text[k] != '=') continue;
    ++k;
    while (k < text.size() && IsXmlSpace(text[k])) ++k;
    if (k >= text.size() || (text[k] != '"' && text[k] != '\'')) continue;
    const std::size_t end = text.find(text[k], k + 1);
    if (end == std::string::npos) continue;
    const std::string raw = text.substr(k + 1, end - k - 1);
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const std::size_t semi = raw.find(';', i);
      if (raw[i] != '&' || semi == std::string::npos) {
        value += IsXmlSpace(raw[i]) ? ' ' : raw[i];  // as attribute values are normalised
        continue;
      }
      const std::string ref = raw.substr(i + 1, semi - i - 1);
      i = semi;
      if (ref.size() > 1 && ref[0] == '#') {
        // Only whether it is ASCII and which ASCII character matters here.
        const unsigned long c = ref[1] == 'x' ? std::strtoul(ref.c_str() + 2, nullptr, 16)
                                              : std::strtoul(ref.c_str() + 1, nullptr, 10);
        value += c < 0x80 ? static_cast<char>(c) : '\x80';
      } else {
        value += ref == "amp"    ? '&'
                 : ref == "lt"   ? '<'
                 : ref == "gt"   ? '>'
                 : ref == "quot" ? '"'
                                 : '\'';
      }
    }
    out.push_back(value);
  }
  return out;
}

// The version of the XML declaration the text opens with, if it opens with one: what stands
// between the quotes after "version".
inline std::string DeclarationVersion(const DocumentView& view) {
  const std::string& t = view.text;
  if (t.compare(0, 5, "<?xml") != 0 || t.size() < 6 || !IsXmlSpace(t[5])) return "";
  const std::size_t end = t.find("?>");
  std::size_t k = t.find("version", 5);
  if (k == std::string::npos || k > end) return "";
  k += 7;
  while (k < t.size() && (IsXmlSpace(t[k]) || t[k] == '=')) ++k;
  if (k >= t.size() || (t[k] != '"' && t[k] != '\'')) return "";
  const std::size_t close = t.find(t[k], k + 1);
  if (close == std::string::npos) return "";
  const std::string version = t.substr(k + 1, close - k - 1);
  const bool number = version.size() > 2 && version.compare(0, 2, "1.") == 0 &&
                      version.find_first_not_of("0123456789", 2) == std::string::npos;
  return number ? "" : "the XML declaration's version '" + version + "'";
}

// Where the first byte sequence that is no UTF-8 starts, npos when there is none.
inline std::size_t FirstNonUtf8(const std::string& s) {
  for (std::size_t k = 0; k < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    const std::size_t n = c < 0x80                ? 1
                          : c >= 0xC2 && c < 0xE0 ? 2
                          : c >= 0xE0 && c < 0xF0 ? 3
                          : c >= 0xF0 && c < 0xF5 ? 4
                                                  : 0;
    if (n == 0 || k + n > s.size()) return k;
    unsigned long cp = n == 1 ? c : c & (0x7Fu >> n);
    for (std::size_t i = 1; i < n; ++i) {
      const unsigned char t = static_cast<unsigned char>(s[k + i]);
      if ((t & 0xC0) != 0x80) return k;
      cp = (cp << 6) | (t & 0x3Fu);
    }
    static const unsigned long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return k;
    k += n;
  }
  return std::string::npos;
}

inline std::string NonUtf8AfterRoot(const DocumentView& view) {
  const std::size_t bad = FirstNonUtf8(view.text);
  const std::size_t end = view.text.rfind('>');
  if (bad == std::string::npos || end == std::string::npos || bad < end) return "";
  return "the byte at offset " + std::to_string(bad);
}

// libxml2's parser refuses the declaration of a name that its URI parser refuses, and so does
// every reading of ours; that parser is the test here too.
inline std::string NamespaceNotUri(const DocumentView& view) {
  for (const std::string& name : DeclaredNamespaces(view.text)) {
    if (name.empty()) continue;
    xmlURIPtr uri = xmlParseURI(name.c_str());
    if (!uri) return "a namespace declaration '" + name + "'";
    xmlFreeURI(uri);
  }
  return "";
}

inline std::string SpaceAroundDateOrInteger(const DocumentView& view) {
  for (const DocumentView::Value& v : view.values) {
    if (!IsIntegerType(*v.type) && v.type->builtin != "date") continue;
    if (!v.text.empty() && (IsXmlSpace(v.text.front()) || IsXmlSpace(v.text.back())))
      return v.where;
  }
  return "";
}

inline std::string SignOnUnsigned(const DocumentView& view) {
  for (const DocumentView::Value& v : view.values) {
    const std::string c = Collapsed(v.text);
    if (!IsUnsignedType(*v.type) || c.empty()) continue;
    if (c[0] == '+' || (c[0] == '-' && c.size() > 1 && c.find_first_not_of('0', 1) == c.npos))
      return v.where;
  }
  return "";
}

inline std::string SignAloneBeforeSpace(const DocumentView& view) {
  for (const DocumentView::Value& v : view.values) {
    const std::string c = Collapsed(v.text);
    if (v.type->builtin == "decimal" && (c == "+" || c == "-") && IsXmlSpace(v.text.back()))
      return v.where;
  }
  return "";
}

// libxml2 2.9 keeps a decimal in three words of 8 digits: the integer digits after leading
// zeros and every fraction digit, trailing zeros too, must fit in 24.
inline std::string DecimalBeyond24Digits(const DocumentView& view) {
  for (const DocumentView::Value& v : view.values) {
    if (!IsDecimalType(*v.type)) continue;
    const std::string c = Collapsed(v.text);
    std::size_t k = c.empty() || (c[0] != '+' && c[0] != '-') ? 0 : 1;
    const std::size_t point = c.find('.');
    const std::string integer = c.substr(k, point == c.npos ? c.npos : point - k);
    const std::string fraction = point == c.npos ? "" : c.substr(point + 1);
    if (integer.find_first_not_of("0123456789") != c.npos ||
        fraction.find_first_not_of("0123456789") != c.npos || integer.size() + fraction.size() == 0)
      continue;
    const std::size_t lead = std::min(integer.find_first_not_of('0'), integer.size());
    if (integer.size() - lead + fraction.size() > 24) return v.where;
  }
  return "";
}

}  // namespace faults_detail

// One known fault of an oracle.
struct OracleFault {
  Oracle oracle;
  const char* what;  // the case, in a phrase
  faults_detail::Matcher matcher;
  Verdict xmlSchema;  // XML Schema's verdict on the case
  const char* rule;
};

inline const OracleFault kOracleFaults[] = {
    {Oracle::kXerces, "'.' (or '+.', '-.') taken for a decimal", faults_detail::DecimalOfPointAlone,
     Verdict::kInvalid,
     "XSD 1.1 Datatypes 3.3.3 decimal: decimalLexicalRep needs at least one digit"},
    {Oracle::kXerces,
     "an xsi:type naming a simple type of the schema (a built-in one is refused) taken on an "
     "element of complex type",
     faults_detail::SimpleXsiTypeOnComplex, Verdict::kInvalid,
     "XSD 1.1 Structures 3.3.4.4 Element Locally Valid (Element) 4.3 (cvc-elt.4.3): the local "
     "type must derive from the declared one, and no simple type derives from a complex type"},
    {Oracle::kXerces, "a root that no global declaration names assessed by its xsi:type alone",
     faults_detail::UndeclaredRootByXsiType, Verdict::kInvalid,
     "XSD 1.1 Structures 5.2 and 3.3.4.3 (cvc-elt.1): the check is element-driven, from the "
     "vocabulary's global element; a root that matches no global declaration is not valid, "
     "whatever its xsi:type (Xerces-C assesses it laxly by that type)"},
    {Oracle::kXerces, "an xsi:type of an undeclared prefix, or no QName, refused as unreadable",
     faults_detail::UnboundXsiType, Verdict::kInvalid,
     "XSD 1.1 Datatypes 3.3.18 QName and Structures 3.3.4.4 (cvc-elt.4.1): the value does "
     "not resolve, so it is no valid QName and the element is invalid; a prefix in an "
     "attribute's value is no namespace constraint (Namespaces in XML 1.0, 5)"},
    {Oracle::kXerces,
     "a character beyond the BMP counted as two: a length within its facets refused",
     faults_detail::BeyondBmpInLength<true>, Verdict::kValid,
     "XSD 1.1 Datatypes 3.3.1 string, 4.3.1-4.3.3 length, minLength, maxLength: a string's "
     "length is its number of characters (code points)"},
    {Oracle::kXerces,
     "a character beyond the BMP counted as two: a length short of its facets taken",
     faults_detail::BeyondBmpInLength<false>, Verdict::kInvalid,
     "XSD 1.1 Datatypes 3.3.1 string, 4.3.1-4.3.3 length, minLength, maxLength: a string's "
     "length is its number of characters (code points)"},
    {Oracle::kXerces, "an xsi:schemaLocation of an odd number of URIs refused",
     faults_detail::OddSchemaLocation, Verdict::kValid,
     "XSD 1.1 Structures 3.2.7 (xsi:schemaLocation is a list of anyURI) and 4.3.2: the "
     "attribute is a hint, which a processor may ignore; it is no validity constraint"},
    {Oracle::kXerces, "an XML declaration whose version is not '1.' and digits read",
     faults_detail::DeclarationVersion, Verdict::kUnreadable,
     "XML 1.0 (fifth edition) 2.8, productions 24 and 26: VersionNum is '1.' [0-9]+, and the "
     "declaration, where given, must match them"},
    {Oracle::kXerces, "bytes that are no UTF-8 after the root element read (left unread)",
     faults_detail::NonUtf8AfterRoot, Verdict::kUnreadable,
     "XML 1.0 (fifth edition) 4.3.3: a byte sequence not legal in the entity's encoding is a "
     "fatal error, wherever it stands"},
    {Oracle::kXerces, "a namespace name that is no URI reference read",
     faults_detail::NamespaceNotUri, Verdict::kUnreadable,
     "Namespaces in XML 1.0, 2.2: a namespace name MUST be a URI reference (RFC 3986); the "
     "checker, as every reading of ours, refuses a document that is not namespace-well-formed"},
    {Oracle::kXerces,
     "an attribute of the xsi namespace beyond its four refused as given twice (unreadable)",
     faults_detail::UnknownXsiAttribute, Verdict::kInvalid,
     "XSD 1.1 Structures 3.2.7: xsi has type, nil, schemaLocation and noNamespaceSchemaLocation; "
     "any other attribute must be declared (cvc-complex-type.3.2.2); given once, it is "
     "well-formed (Namespaces in XML 1.0, 6.3)"},
    {Oracle::kXerces,
     "a CDATA section of white space alone (or empty) refused in element-only content",
     faults_detail::SpaceCdataInElementOnly, Verdict::kValid,
     "XSD 1.1 Structures 3.4.4.2 Element Locally Valid (Complex Type) 1.3: element-only "
     "content may hold white space characters, and a CDATA section's bounds are not in the "
     "infoset (XML Information Set, appendix D)"},
    {Oracle::kLibxml2,
     "a CDATA section of white space alone (or empty) refused in element-only content",
     faults_detail::SpaceCdataInElementOnly, Verdict::kValid,
     "XSD 1.1 Structures 3.4.4.2 Element Locally Valid (Complex Type) 1.3: element-only "
     "content may hold white space characters, and a CDATA section's bounds are not in the "
     "infoset (XML Information Set, appendix D)"},
    {Oracle::kLibxml2, "white space around a date or an integer refused (not collapsed)",
     faults_detail::SpaceAroundDateOrInteger, Verdict::kValid,
     "XSD 1.1 Datatypes 4.3.6 whiteSpace: every built-in type but string and normalizedString "
     "has whiteSpace=collapse, applied before the lexical space is consulted"},
    {Oracle::kLibxml2, "a sign on an unsigned integer refused ('+5', '-0')",
     faults_detail::SignOnUnsigned, Verdict::kValid,
     "XSD 1.1 Datatypes 3.4.20 nonNegativeInteger and its derivations: an optional sign "
     "followed by digits; '-0' is zero"},
    {Oracle::kLibxml2, "a sign alone, white space after it, taken for a decimal",
     faults_detail::SignAloneBeforeSpace, Verdict::kInvalid,
     "XSD 1.1 Datatypes 3.3.3 decimal: decimalLexicalRep needs at least one digit"},
    {Oracle::kLibxml2, "a decimal of more than 24 digits refused",
     faults_detail::DecimalBeyond24Digits, Verdict::kValid,
     "XSD 1.1 Datatypes 3.3.3 decimal: the lexical space has no bound on digits (a partial "
     "implementation may bound them, 5.4, but must then not call the value invalid)"},
};

// A row that recognises its case in the document, and where.
struct MatchedFault {
  const OracleFault* fault;
  std::string where;
};

inline std::vector<MatchedFault> MatchFaults(const DocumentView& view) {
  std::vector<MatchedFault> matched;
  for (const OracleFault& fault : kOracleFaults) {
    std::string where = fault.matcher(view);
    if (!where.empty()) matched.push_back({&fault, std::move(where)});
  }
  return matched;
}

inline std::string Describe(const Verdicts& v, const std::vector<MatchedFault>& matched) {
  std::string out;
  const auto one = [&](const char* who, const Judgement& j) {
    out += std::string(who) + ": " + VerdictName(j.verdict) + "\n" + j.findings;
  };
  one("ours", v.ours);
  one("libxml2", v.libxml2);
  one("Xerces-C", v.xerces);
  for (const MatchedFault& m : matched)
    out += std::string("known fault of ") + OracleName(m.fault->oracle) + " at " + m.where + ": " +
           m.fault->what + "\n";
  return out;
}

// "" when the checker's verdict is the oracles' but for what the table explains; else why not,
// with the verdicts and the faults recognised.
inline std::string Unexplained(const Verdicts& v, const DocumentView& view) {
  const std::vector<MatchedFault> matched = MatchFaults(view);
  const auto fail = [&](const std::string& why) { return why + "\n" + Describe(v, matched); };
  bool trusted[] = {true, true};  // libxml2, Xerces-C
  bool invalid = false;
  for (const MatchedFault& m : matched) {
    if (v.Of(m.fault->oracle).verdict != m.fault->xmlSchema)
      trusted[m.fault->oracle == Oracle::kLibxml2 ? 0 : 1] = false;
    invalid = invalid || m.fault->xmlSchema == Verdict::kInvalid;
  }
  if (invalid && v.ours.verdict != Verdict::kInvalid)
    return fail("the document holds a case that XML Schema refuses, and ours does not say invalid");
  for (const Oracle o : {Oracle::kLibxml2, Oracle::kXerces}) {
    if (trusted[o == Oracle::kLibxml2 ? 0 : 1] && v.Of(o).verdict != v.ours.verdict)
      return fail(std::string("ours differs from ") + OracleName(o) +
                  ", and no known fault of it explains that");
  }
  return "";
}

}  // namespace wagemill_testing

#endif  // WAGEMILL_TESTS_ORACLE_FAULTS_H_
