// The checker's schema verdict against two validators of their own, libxml2's and Xerces-C's
// (tests/support/schema_verdicts.h), over mutations of a small valid document of either
// vocabulary. The first byte picks the vocabulary; the bytes after it are read as a few
// mutations in turn, each an operation and its choices: a new value (edge texts of every value
// class, in every way XML may write them), an element removed, doubled, swapped with its next
// sibling, or inserted where none is declared, an attribute nobody declares, an element moved to
// another namespace or written with a prefix, xsi:nil, xsi:type or a schema location hint, and
// comments, instructions, white space and text in element-only content; last, raw bytes spliced
// into the text, which mostly leave it unreadable. Every verdict must be the oracles' but where
// tests/support/oracle_faults.h knows an oracle to be wrong; a document none can read must be
// unreadable to all three.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "oracle_faults.h"
#include "schema_verdicts.h"
#include "xml_escape.h"

namespace {

using wagemill_testing::Vocabulary;

constexpr char kW2Namespace[] = "http://www.wagemill.com/W2Batch";
constexpr char kPfiNamespace[] = "http://www.wagemill.com/PayrollFormInfo/2004";

// One of each value class of the vocabulary, an attribute among them.
constexpr char kW2Sample[] = R"(<W2Batch xmlns="http://www.wagemill.com/W2Batch" Version="1.0">
  <W3Form>
    <EIN>123456789</EIN>
    <OtherEIN>987654321</OtherEIN>
    <TaxPeriodEnd>2026-12-31</TaxPeriodEnd>
    <KindOfPayer>R</KindOfPayer>
    <FinalReturnInd>false</FinalReturnInd>
  </W3Form>
  <W2Member>
    <SSN>123456789</SSN>
    <RecNum>1</RecNum>
  </W2Member>
  <W2Member>
    <SSN>223456789</SSN>
    <RecNum>2</RecNum>
  </W2Member>
</W2Batch>)";

constexpr char kPfiSample[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<PayrollFormInfo xmlns="http://www.wagemill.com/PayrollFormInfo/2004">
 <FormInfo>
  <ExportDataVersion>3.0</ExportDataVersion>
  <LedraVersion>2.1</LedraVersion>
  <FormSetID>941</FormSetID>
  <FormID>941</FormID>
  <FormDesc>Quarterly Return</FormDesc>
  <FormFilingPeriod>Q4 2026</FormFilingPeriod>
  <TotalsBreakoutBy>Quarter</TotalsBreakoutBy>
  <BeginDate>2026-10-01</BeginDate>
  <EndDate>2026-12-31</EndDate>
  <EFYes>true</EFYes>
 </FormInfo>
 <CompanyInfo>
  <CompanyName>Sample Payroll Co</CompanyName>
  <EmployerID>309818767</EmployerID>
  <CompanyGUID>00000000-0000-4000-8000-349247874886</CompanyGUID>
  <OSPW2Count>3</OSPW2Count>
  <NumberOfEmployees>1</NumberOfEmployees>
  <FederalTotals>
   <PeriodBeginDate>2026-10-01</PeriodBeginDate>
   <PeriodEndDate>2026-12-31</PeriodEndDate>
   <GrossPay>8825.03</GrossPay>
   <NetPay>7267.42</NetPay>
   <SocialSecurityWages>8825.03</SocialSecurityWages>
   <SocialSecurityLiability>547.15</SocialSecurityLiability>
   <MedicareWages>8825.03</MedicareWages>
   <MedicareLiability>127.96</MedicareLiability>
   <FederalWages>8825.03</FederalWages>
   <FederalWithholding>882.50</FederalWithholding>
   <TaxableFUTAWages>7000.00</TaxableFUTAWages>
   <TotalFUTAWages>8825.03</TotalFUTAWages>
   <FUTALiability>42.00</FUTALiability>
   <EIC>0.00</EIC>
   <SocialSecurityTips>0.00</SocialSecurityTips>
   <SocialSecurityWagesCompany>8825.03</SocialSecurityWagesCompany>
  </FederalTotals>
  <TaxItemTotals>
   <TotalWagesAndTips>0</TotalWagesAndTips>
   <TaxableWagesAndTips>0</TaxableWagesAndTips>
   <TaxAmount>0</TaxAmount>
   <TaxRate>0.5</TaxRate>
   <PeriodBeginDate>a</PeriodBeginDate>
   <PeriodEndDate>b</PeriodEndDate>
   <TaxTableID>1</TaxTableID>
   <W2Code>12</W2Code>
  </TaxItemTotals>
 </CompanyInfo>
 <EmployeeInfo>
  <EmployeeListNumber>1</EmployeeListNumber>
  <NumberOfExemptions>2</NumberOfExemptions>
  <Gender>M</Gender>
  <TotalGrossPay>8825.03</TotalGrossPay>
  <EmployeeID>E1</EmployeeID>
  <EmployeeType>Regular</EmployeeType>
  <FederalTotals>
   <PeriodBeginDate>2026-10-01</PeriodBeginDate>
   <PeriodEndDate>2026-12-31</PeriodEndDate>
   <GrossPay>8825.03</GrossPay>
   <NetPay>7267.42</NetPay>
   <SocialSecurityWages>8825.03</SocialSecurityWages>
   <SocialSecurityLiability>547.15</SocialSecurityLiability>
   <MedicareWages>8825.03</MedicareWages>
   <MedicareLiability>127.96</MedicareLiability>
   <FederalWages>8825.03</FederalWages>
   <FederalWithholding>882.50</FederalWithholding>
   <TaxableFUTAWages>7000.00</TaxableFUTAWages>
   <TotalFUTAWages>8825.03</TotalFUTAWages>
   <FUTALiability>42.00</FUTALiability>
   <EIC>0.00</EIC>
   <SocialSecurityTips>0.00</SocialSecurityTips>
   <SocialSecurityWagesCompany>8825.03</SocialSecurityWagesCompany>
  </FederalTotals>
  <FirstName>Given1</FirstName>
  <HasPensionPlan>false</HasPensionPlan>
  <IsStatutory>1</IsStatutory>
  <LastName>Family1</LastName>
  <SSN>362099590</SSN>
 </EmployeeInfo>
 <PaidPreparerInfo>
  <FEIN>1234567890</FEIN>
 </PaidPreparerInfo>
</PayrollFormInfo>)";

// Documents beyond this are left alone: doubling elements again and again would make them large
// and slow, and size finds nothing here.
constexpr std::size_t kMaxDocument = 64 * 1024;
constexpr int kMaxMutations = 8;

struct Node {
  enum Kind { kElement, kText, kCData, kComment, kPI, kMarkup };
  Kind kind = kElement;
  std::string name;  // an element's qualified name, an instruction's target
  std::vector<std::pair<std::string, std::string>> attributes;  // as written, xmlns ones too
  std::vector<Node> children;
  std::string text;  // text, CDATA, comment or instruction; markup is written as it stands
};

Node Leaf(Node::Kind kind, std::string text, std::string name = "") {
  Node n;
  n.kind = kind;
  n.text = std::move(text);
  n.name = std::move(name);
  return n;
}

std::string Chars(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

Node FromLibxml(xmlNodePtr e) {
  Node n;
  n.name = e->ns && e->ns->prefix ? Chars(e->ns->prefix) + ":" + Chars(e->name) : Chars(e->name);
  for (xmlNsPtr ns = e->nsDef; ns; ns = ns->next)
    n.attributes.emplace_back(ns->prefix ? "xmlns:" + Chars(ns->prefix) : "xmlns", Chars(ns->href));
  for (xmlAttrPtr a = e->properties; a; a = a->next) {
    xmlChar* value = xmlNodeListGetString(e->doc, a->children, 1);
    n.attributes.emplace_back(Chars(a->name), Chars(value));
    xmlFree(value);
  }
  for (xmlNodePtr c = e->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) n.children.push_back(FromLibxml(c));
    if (c->type == XML_TEXT_NODE) n.children.push_back(Leaf(Node::kText, Chars(c->content)));
  }
  return n;
}

const Node& Sample(Vocabulary v) {
  static const auto load = [](const char* text) {
    xmlDocPtr doc = xmlReadMemory(text, static_cast<int>(std::char_traits<char>::length(text)),
                                  "sample.xml", nullptr, XML_PARSE_NONET);
    FUZZ_CHECK(doc, "a sample does not parse");
    Node root = FromLibxml(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
    return root;
  };
  static const Node w2 = load(kW2Sample), pfi = load(kPfiSample);
  return v == Vocabulary::kW2Batch ? w2 : pfi;
}

using wagemill_testing::Escaped;

void Write(const Node& n, std::string& out) {
  switch (n.kind) {
    case Node::kElement:
      out += "<" + n.name;
      for (const auto& [name, value] : n.attributes)
        out += " " + name + "=\"" + Escaped(value, true) + "\"";
      if (n.children.empty()) {
        out += "/>";
        return;
      }
      out += ">";
      for (const Node& c : n.children) Write(c, out);
      out += "</" + n.name + ">";
      return;
    case Node::kText:
      out += Escaped(n.text, false);
      return;
    case Node::kCData:
      out += "<![CDATA[" + n.text + "]]>";
      return;
    case Node::kComment:
      out += "<!--" + n.text + "-->";
      return;
    case Node::kPI:
      out += "<?" + n.name + " " + n.text + "?>";
      return;
    case Node::kMarkup:
      out += n.text;
      return;
  }
}

// The input, a byte at a time; zeros once it is used up.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  bool Empty() const { return m_at >= m_size; }
  unsigned Next() { return m_at < m_size ? m_data[m_at++] : 0; }
  std::size_t Pick(std::size_t count) { return count ? Next() % count : 0; }
  template <class T, std::size_t N>
  const T& From(const T (&table)[N]) {
    return table[Pick(N)];
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
};

// An element, where it stands: parent null for the root.
struct Place {
  Node* parent;
  std::size_t index;
  Node* node;
};

void Collect(Node& n, Node* parent, std::size_t index, std::vector<Place>& out) {
  out.push_back({parent, index, &n});
  for (std::size_t k = 0; k < n.children.size(); ++k)
    if (n.children[k].kind == Node::kElement) Collect(n.children[k], &n, k, out);
}

bool HasElementChildren(const Node& n) {
  for (const Node& c : n.children)
    if (c.kind == Node::kElement) return true;
  return false;
}

std::string LocalName(const std::string& qname) {
  const std::size_t colon = qname.find(':');
  return colon == std::string::npos ? qname : qname.substr(colon + 1);
}

void SetAttribute(Node& n, const std::string& name, const std::string& value) {
  for (auto& [existing, old] : n.attributes) {
    if (existing == name) {
      old = value;
      return;
    }
  }
  n.attributes.emplace_back(name, value);
}

const char kNonBmp[] = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

// The edge texts of the value classes of both vocabularies.
const char* const kValues[] = {
    "",
    " ",
    "0",
    "1",
    "-1",
    "+1",
    "-0",
    "+0",
    ".",
    "+.",
    "-.",
    ".5",
    "5.",
    "1.5",
    "1.50",
    "1.500",
    "1.505",
    "007",
    "4294967295",
    "4294967296",
    "-4294967296",
    "9223372036854775807",
    "9223372036854775808",
    "-9223372036854775809",
    "1e2",
    "INF",
    "NaN",
    "1,5",
    "1 2",
    "true",
    "false",
    "TRUE",
    "2026-12-31",
    "2026-02-30",
    "2024-02-29",
    "2023-02-29",
    "1900-02-29",
    "2000-02-29",
    "0000-01-01",
    "-0001-01-01",
    "12026-01-01",
    "02026-01-01",
    "2026-12-31Z",
    "2026-12-31+14:00",
    "2026-12-31+14:01",
    "2026-12-31-00:00",
    "2026-1-31",
    "2026-13-01",
    "2026-12-31T00:00:00",
    "123456789",
    "12345678",
    "1234567890",
    "12345678901",
    "12345678a",
    "M",
    "MF",
    "x",
    "\xC3\x89",
    "\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89",
    kNonBmp,
    "1234567\xF0\x9F\x98\x80",
    "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F"
    "\x98\x80\xF0\x9F\x98\x80",
    "12345678\xF0\x9F\x98\x80",
    "123456789\xF0\x9F\x98\x80",
    "\xEF\xBC\x91"
    "23456789",
    "1.0",
    "xxxxxxxxxxxxxxxxxxxx",
    "xxxxxxxxxxxxxxxxxxx\xF0\x9F\x98\x80",
};

// A run of digits: how many, which digit, and an optional fraction of another.
std::string Digits(Bytes& in) {
  const unsigned shape = in.Next();
  std::string out(1 + shape % 40, static_cast<char>('0' + in.Next() % 10));
  if (shape & 0x40) out += "." + std::string(1 + in.Next() % 30, (shape & 0x80) ? '0' : '5');
  return out;
}

// The text of a value: a base, signs, zeros and white space around it.
std::string ValueText(Bytes& in) {
  std::string text = in.Pick(4) == 0 ? Digits(in) : in.From(kValues);
  const unsigned decor = in.Next();
  if (decor & 0x01) text = "00" + text;
  if (decor & 0x02) text += "000";
  if (decor & 0x04) text = "+" + text;
  if (decor & 0x08) text = "-" + text;
  if (decor & 0x10) text = ((decor & 0x40) ? "\n\t" : " ") + text;
  if (decor & 0x20) text += (decor & 0x80) ? "\r\n" : " ";
  return text;
}

// A character as a reference.
std::string Reference(const std::string& s, std::size_t& k) {
  unsigned c = static_cast<unsigned char>(s[k]);
  int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  c &= more == 3 ? 0x07u : more == 2 ? 0x0Fu : more == 1 ? 0x1Fu : 0x7Fu;
  for (; more > 0 && k + 1 < s.size(); --more) c = (c << 6) | (s[++k] & 0x3Fu);
  return "&#x" + [](unsigned v) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string h;
    do h.insert(h.begin(), kHex[v % 16]), v /= 16;
    while (v);
    return h;
  }(c) + ";";
}

// The same text written as XML may write it: plain, a CDATA section, cut by a comment or an
// instruction, or with its white space and non-ASCII characters as references.
std::vector<Node> ValueNodes(const std::string& text, Bytes& in) {
  std::vector<Node> out;
  switch (in.Pick(5)) {
    case 0:
      if (!text.empty()) out.push_back(Leaf(Node::kText, text));
      break;
    case 1:
      out.push_back(Leaf(Node::kCData, text));
      break;
    case 2:
    case 3: {
      const std::size_t cut = text.empty() ? 0 : in.Pick(text.size() + 1);
      // Never inside a character's bytes.
      std::size_t at = cut;
      while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
      if (at > 0) out.push_back(Leaf(Node::kText, text.substr(0, at)));
      out.push_back(in.Pick(2) ? Leaf(Node::kComment, "cut") : Leaf(Node::kPI, "cut", "pi"));
      if (at < text.size()) out.push_back(Leaf(Node::kText, text.substr(at)));
      break;
    }
    default: {
      std::string markup;
      for (std::size_t k = 0; k < text.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c >= 0x80)
          markup += Reference(text, k);
        else
          markup += Escaped(std::string(1, text[k]), false);
      }
      out.push_back(Leaf(Node::kMarkup, markup));
    }
  }
  return out;
}

// Raw bytes for the text: markup out of place, broken references, bytes that are not UTF-8 or
// not XML characters, and a few that leave it well-formed.
const char* const kFragments[] = {
    "<",
    ">",
    "&",
    "&bogus;",
    "&#0;",
    "&#xD800;",
    "&#x1F600;",
    "]]>",
    "\xFF",
    "\xC3",
    "\xC3\xA9",
    "\xF0\x9F\x98\x80",
    "\x01",
    "\x7F",
    "\xEF\xBF\xBE",
    "<!--a--b-->",
    "<!---->",
    "<?pi x?>",
    "<?xml version='1.0'?>",
    "<![CDATA[x]]>",
    "</x>",
    "<x>",
    "<p:x/>",
    " xmlns:p='urn:p'",
    " a='1'",
    " a='1' a='2'",
    "\"",
    "'",
    "=",
    " ",
    "\n",
    "\r",
    "x",
    ":",
    "&#x10FFFF;",
};

// The names and types that the mutations use, of each vocabulary.
struct Words {
  const char* ns;
  const char* other;  // the other vocabulary's namespace
  std::vector<const char*> elements, types;
};

const Words& WordsOf(Vocabulary v) {
  static const Words w2{kW2Namespace,
                        kPfiNamespace,
                        {"W2Batch", "W3Form", "W2Member", "SSN", "RecNum", "EIN", "FinalReturnInd",
                         "Unknown", "FederalTotals"},
                        {"W2BatchType", "W3FormType", "W2MemberType", "EINType", "SSNType",
                         "AmountType", "DateType", "BooleanType", "VersionType", "NoSuchType"}};
  static const Words pfi{
      kPfiNamespace,
      kW2Namespace,
      {"PayrollFormInfo", "FormInfo", "EmployeeInfo", "FederalTotals", "TaxRate", "Gender",
       "GrossPay", "EFYes", "Unknown", "W2Member", "PaidPreparerInfo"},
      {"PayrollFormInfoType", "CompanyInfoType", "FederalTotalsType", "EINType", "GenderType",
       "AmountType", "BooleanType", "PayrollDateType", "NoSuchType"}};
  return v == Vocabulary::kW2Batch ? w2 : pfi;
}

struct RawEdit {
  std::size_t fragment, offset, cut;
};

class Mutator {
 public:
  Mutator(Vocabulary v, Bytes& in) : m_v(v), m_words(WordsOf(v)), m_in(in), m_root(Sample(v)) {}

  void Run() {
    for (int n = 0; n < kMaxMutations && !m_in.Empty(); ++n) {
      std::vector<Place> places;
      Collect(m_root, nullptr, 0, places);
      // A quarter of the bytes take the element of the mutation before, so that a value and an
      // attribute (an xsi:type, say) meet on one element more often than chance would have it.
      const unsigned where = m_in.Next();
      m_last = where >= 0xC0 ? std::min(m_last, places.size() - 1) : where % places.size();
      const Place place = places[m_last];
      switch (m_in.Pick(10)) {
        case 0:
          SetValue(place);
          break;
        case 1:
          if (place.parent)
            place.parent->children.erase(place.parent->children.begin() +
                                         static_cast<std::ptrdiff_t>(place.index));
          break;
        case 2:
          if (place.parent) {
            Node copy = *place.node;  // the insertion may move the original
            place.parent->children.insert(
                place.parent->children.begin() + static_cast<std::ptrdiff_t>(place.index) + 1,
                std::move(copy));
          }
          break;
        case 3:
          Swap(place);
          break;
        case 4:
          InsertElement(*place.node);
          break;
        case 5:
          AddAttribute(*place.node);
          break;
        case 6:
          MoveNamespace(*place.node);
          break;
        case 7:
          AddXsi(*place.node);
          break;
        case 8:
          InsertInContent(*place.node);
          break;
        default: {
          RawEdit edit;
          edit.fragment = m_in.Pick(std::size(kFragments));
          edit.offset = m_in.Next() * 256;
          edit.offset += m_in.Next();
          edit.cut = m_in.Pick(4);
          m_raw.push_back(edit);
        }
      }
    }
  }

  std::string Text() const {
    std::string out;
    if (m_words.ns == std::string(kPfiNamespace))
      out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    Write(m_root, out);
    out += "\n";
    for (const RawEdit& edit : m_raw) {
      const std::size_t at = edit.offset % (out.size() + 1);
      out.erase(at, edit.cut);
      out.insert(at, kFragments[edit.fragment]);
    }
    return out;
  }

 private:
  void SetValue(const Place& place) {
    Node& n = *place.node;
    if (m_in.Pick(8) == 0 || HasElementChildren(n)) {
      // An attribute's value instead, declared or not.
      if (!n.attributes.empty()) {
        auto& attribute = n.attributes[m_in.Pick(n.attributes.size())];
        if (attribute.first.compare(0, 5, "xmlns") != 0) attribute.second = ValueText(m_in);
      }
      return;
    }
    const std::string text = ValueText(m_in);
    n.children = ValueNodes(text, m_in);
  }

  void Swap(const Place& place) {
    if (!place.parent) return;
    std::vector<Node>& siblings = place.parent->children;
    for (std::size_t k = place.index + 1; k < siblings.size(); ++k) {
      if (siblings[k].kind == Node::kElement) {
        std::swap(siblings[place.index], siblings[k]);
        return;
      }
    }
  }

  void InsertElement(Node& parent) {
    Node e;
    e.name = m_words.elements[m_in.Pick(m_words.elements.size())];
    if (m_in.Pick(2)) e.children.push_back(Leaf(Node::kText, "1"));
    parent.children.insert(parent.children.begin() +
                               static_cast<std::ptrdiff_t>(m_in.Pick(parent.children.size() + 1)),
                           e);
  }

  void AddAttribute(Node& n) {
    static const std::pair<const char*, const char*> kAttributes[] = {
        {"foo", "1"},         {"Version", "1.0"},
        {"xml:lang", "en"},   {"xml:space", "preserve"},
        {"p:foo", "1"},       {"xsi:foo", "1"},
        {"xmlns:q", "urn:q"}, {"xmlns:xsi", wagemill_testing::kXsiNamespace}};
    const auto& [name, value] = m_in.From(kAttributes);
    const std::string sName = name;
    for (const auto& existing : n.attributes)
      if (existing.first == sName) return;
    if (sName == "p:foo") SetAttribute(n, "xmlns:p", "urn:p");
    if (sName == "xsi:foo") SetAttribute(n, "xmlns:xsi", wagemill_testing::kXsiNamespace);
    n.attributes.emplace_back(sName, value);
  }

  void MoveNamespace(Node& n) {
    const std::string others[] = {"urn:other", m_words.other, "", std::string(m_words.ns) + "/",
                                  "HTTP://www.wagemill.com/W2Batch"};
    switch (m_in.Pick(6)) {
      case 0:  // the element and its unprefixed descendants into another namespace
        SetAttribute(n, "xmlns", m_in.From(others));
        break;
      case 1:  // the element alone
        SetAttribute(n, "xmlns:o", m_in.From(others));
        n.name = "o:" + LocalName(n.name);
        break;
      case 2:  // the same namespace through a prefix
        SetAttribute(n, "xmlns:v", m_words.ns);
        n.name = "v:" + LocalName(n.name);
        break;
      case 3:  // the same namespace declared again
        SetAttribute(n, "xmlns", m_words.ns);
        break;
      case 4:  // the prefix dropped, if any
        n.name = LocalName(n.name);
        break;
      default:  // the whole document written with a prefix
        SetAttribute(m_root, "xmlns:v", m_words.ns);
        Prefix(m_root);
    }
  }

  void Prefix(Node& n) {
    if (n.kind != Node::kElement) return;
    if (n.name.find(':') == std::string::npos) n.name = "v:" + n.name;
    for (Node& c : n.children) Prefix(c);
  }

  void AddXsi(Node& n) {
    const std::string prefix = m_in.Pick(4) ? "xsi" : "i";
    SetAttribute(m_in.Pick(2) ? n : m_root, "xmlns:" + prefix, wagemill_testing::kXsiNamespace);
    const std::string ns = m_words.ns;
    switch (m_in.Pick(4)) {
      case 0: {
        static const char* const kNil[] = {"true", "false", "1", "0", " true ", "maybe"};
        SetAttribute(n, prefix + ":nil", m_in.From(kNil));
        break;
      }
      case 1: {
        static const char* const kBuiltins[] = {
            "string",  "decimal", "integer", "long",    "unsignedShort", "unsignedInt",
            "boolean", "date",    "token",   "anyType", "anySimpleType", "nosuch"};
        std::string type;
        bool narrowed = false;
        switch (m_in.Pick(4)) {
          case 0:
            type = std::string("xs:") + m_in.From(kBuiltins);
            if (m_in.Pick(4)) SetAttribute(n, "xmlns:xs", wagemill_testing::kXsdNamespace);
            break;
          case 1: {
            // A built-in type derived from the declared one, which the element then validates
            // against, where there is one.
            const std::vector<const char*>& derived = Derived(n);
            type = std::string("xs:") +
                   (derived.empty() ? m_in.From(kBuiltins) : derived[m_in.Pick(derived.size())]);
            SetAttribute(n, "xmlns:xs", wagemill_testing::kXsdNamespace);
            narrowed = true;
            break;
          }
          case 2:
            type = std::string("t:") + m_words.types[m_in.Pick(m_words.types.size())];
            SetAttribute(n, "xmlns:t", ns);
            break;
          default:  // in the default namespace, or through a prefix nobody declares
            type = m_in.Pick(2) ? "" : "q:";
            type += m_words.types[m_in.Pick(m_words.types.size())];
        }
        SetAttribute(n, prefix + ":type", type);
        // And a value for the type: always for a derived one, whose values are those the
        // declared type's would hide; now and then for the others.
        if ((narrowed || m_in.Pick(2)) && !HasElementChildren(n))
          n.children = ValueNodes(ValueText(m_in), m_in);
        break;
      }
      case 2: {
        const std::string kLocations[] = {ns + " W2Batch.xsd", ns,         "", "a b c",
                                          "urn:x urn:y",       ns + " %zz"};
        SetAttribute(n, prefix + ":schemaLocation", m_in.From(kLocations));
        break;
      }
      default:
        SetAttribute(n, prefix + ":noNamespaceSchemaLocation", m_in.Pick(2) ? "x.xsd" : "");
    }
  }

  // The built-in types derived from the built-in type the element is declared with.
  const std::vector<const char*>& Derived(const Node& n) const {
    static const std::map<std::string, std::vector<const char*>> kDerived = {
        {"decimal",
         {"integer", "long", "int", "unsignedInt", "unsignedShort", "nonNegativeInteger", "byte"}},
        {"long", {"int", "short", "byte"}},
        {"unsignedInt", {"unsignedShort", "unsignedByte"}},
        {"string", {"normalizedString", "token"}}};
    static const std::vector<const char*> kNone;
    const wagemill_testing::TypeFacts* declared =
        wagemill_testing::TypesOf(m_v).Element(LocalName(n.name));
    // A type of the schema's own (an amount, say) has none of them below it.
    if (!declared || declared->complex || declared->ofSchema) return kNone;
    const auto found = kDerived.find(declared->builtin);
    return found == kDerived.end() ? kNone : found->second;
  }

  void InsertInContent(Node& n) {
    static const std::pair<Node::Kind, const char*> kPieces[] = {
        {Node::kComment, " note "}, {Node::kPI, "x"},          {Node::kText, " \n\t"},
        {Node::kMarkup, "&#32;"},   {Node::kMarkup, "&#10;"},  {Node::kText, "x"},
        {Node::kMarkup, "&#160;"},  {Node::kCData, " "},       {Node::kCData, "x"},
        {Node::kMarkup, "&amp;"},   {Node::kText, "\xC2\xA0"}, {Node::kCData, ""}};
    const auto& [kind, text] = m_in.From(kPieces);
    n.children.insert(
        n.children.begin() + static_cast<std::ptrdiff_t>(m_in.Pick(n.children.size() + 1)),
        Leaf(kind, text, kind == Node::kPI ? "pi" : ""));
  }

  Vocabulary m_v;
  const Words& m_words;
  Bytes& m_in;
  Node m_root;
  std::vector<RawEdit> m_raw;
  std::size_t m_last = 0;  // the element of the last mutation, in document order
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  const Vocabulary v = in.Next() % 2 ? Vocabulary::kPayrollFormInfo : Vocabulary::kW2Batch;
  Mutator mutator(v, in);
  mutator.Run();
  const std::string xml = mutator.Text();
  if (xml.size() > kMaxDocument) return 0;
  const wagemill_testing::Verdicts verdicts = wagemill_testing::JudgeAll(xml, v);
  const std::string why = wagemill_testing::Unexplained(verdicts, wagemill_testing::ViewOf(xml, v));
  FUZZ_CHECK(why.empty(), std::string(v == Vocabulary::kW2Batch ? "W2Batch" : "PayrollFormInfo") +
                              ": " + why + "document:\n" + xml);
  return 0;
}
