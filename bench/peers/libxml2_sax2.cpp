// libxml2's SAX2 push parser with namespace-aware callbacks (startElementNs, endElementNs,
// characters), fed from read() in 256 KiB chunks, nothing fetched. It keeps no tree: each
// element's place is tracked on a small stack and the values wanted are collected as they
// pass. Read only: SAX does not write.
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <vector>

#include "common.h"

namespace {

using namespace peers;

// Where an element sits, as far as the values wanted go.
enum Place {
  // This marks every element whose content is not wanted. Its whole subtree gets the same mark,
  // because Classify finds no match below it.
  kOther,
  kRoot,
  kW3Form,
  kEIN,
  kMember,
  kSSN,
  kRecNum,
  kEmployee,
  kEmployeeSSN,
  kFederal,
  kFederalAmount,
  kTaxItem,
  kTaxAmount
};

// One State serves the whole parse and is reached by the callbacks through the parser context's
// _private. The stack holds one entry per open element: StartElement pushes it and EndElement pops
// it.
struct State {
  bool w2 = true;
  // StartElement compares each element's namespace with this, so it must be set before the first
  // chunk is parsed.
  const char* ns = nullptr;
  std::vector<Place> stack;
  std::string text;
  // This is true only from the start tag of a wanted leaf to the next start or end tag, which
  // keeps Characters from storing text nobody needs.
  bool collecting = false;
  // PayrollFormInfo gives SSN after the federal totals; the employee's values are kept until
  // its end so that the checksum sees them in the checksum's order.
  std::string ssn;
  // These hold cents in document order and are emptied at the start of each employee.
  std::vector<long long> federal, tax;
  Checksum sum;
};

// The parent's place tells equal names apart. SSN is kSSN under a member but kEmployeeSSN under an
// employee, and FederalTotals under CompanyInfo is ignored because CompanyInfo itself is kOther.
Place Classify(const State& s, Place parent, const char* name) {
  // The caller pushes the new element only after this call, so depth 0 means the root element.
  const size_t depth = s.stack.size();
  if (depth == 0)
    return std::strcmp(name, s.w2 ? "W2Batch" : "PayrollFormInfo") == 0 ? kRoot : kOther;
  switch (parent) {
    case kRoot:
      if (s.w2) {
        if (std::strcmp(name, "W3Form") == 0) return kW3Form;
        if (std::strcmp(name, "W2Member") == 0) return kMember;
      } else if (std::strcmp(name, "EmployeeInfo") == 0) {
        return kEmployee;
      }
      return kOther;
    case kW3Form:
      return std::strcmp(name, "EIN") == 0 ? kEIN : kOther;
    case kMember:
      if (std::strcmp(name, "SSN") == 0) return kSSN;
      if (std::strcmp(name, "RecNum") == 0) return kRecNum;
      return kOther;
    case kEmployee:
      if (std::strcmp(name, "SSN") == 0) return kEmployeeSSN;
      if (std::strcmp(name, "FederalTotals") == 0) return kFederal;
      if (std::strcmp(name, "TaxItemTotals") == 0) return kTaxItem;
      return kOther;
    case kFederal:
      for (const char* amount : kFederalNames)
        if (std::strcmp(name, amount) == 0) return kFederalAmount;
      return kOther;
    case kTaxItem:
      return std::strcmp(name, "TaxAmount") == 0 ? kTaxAmount : kOther;
    default:
      return kOther;
  }
}

void StartElement(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar* uri, int,
                  const xmlChar**, int, int, const xmlChar**) {
  State& s = *static_cast<State*>(static_cast<xmlParserCtxt*>(ctx)->_private);
  Place parent = s.stack.empty() ? kOther : s.stack.back();
  Place place = kOther;
  // uri is null for an element in no namespace. The local name comes without its prefix, so the
  // prefix used in the file does not matter.
  if (uri && std::strcmp((const char*)uri, s.ns) == 0)
    place = Classify(s, parent, (const char*)localname);
  if (!s.stack.empty() && parent == kOther) place = kOther;
  s.stack.push_back(place);
  s.collecting = place == kEIN || place == kSSN || place == kRecNum || place == kEmployeeSSN ||
                 place == kFederalAmount || place == kTaxAmount;
  s.text.clear();
  // A member is counted at its start tag, because its SSN and RecNum go into the sum as soon as
  // they close. An employee is counted at its end tag.
  if (place == kMember) s.sum.Record();
  if (place == kEmployee) {
    s.ssn.clear();
    s.federal.clear();
    s.tax.clear();
  }
}

void EndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  State& s = *static_cast<State*>(static_cast<xmlParserCtxt*>(ctx)->_private);
  const Place place = s.stack.back();
  s.stack.pop_back();
  s.collecting = false;
  switch (place) {
    case kEIN:
    case kSSN:
      s.sum.Text(s.text);
      break;
    case kRecNum:
      s.sum.Number(static_cast<long long>(Unsigned(s.text.c_str())));
      break;
    case kEmployeeSSN:
      s.ssn = s.text;
      break;
    case kFederalAmount:
      s.federal.push_back(Cents(s.text.c_str()));
      break;
    case kTaxAmount:
      s.tax.push_back(Cents(s.text.c_str()));
      break;
    // The held values are released here as record, SSN, federal amounts, then tax amounts.
    case kEmployee:
      s.sum.Record();
      s.sum.Text(s.ssn);
      for (long long v : s.federal) s.sum.Number(v);
      for (long long v : s.tax) s.sum.Number(v);
      break;
    default:
      break;
  }
}

// The parser may deliver one text in several pieces, for example at a chunk boundary, so pieces
// are appended: "12" and then "34.50" give "1234.50". ch is not zero-terminated, hence the length.
void Characters(void* ctx, const xmlChar* ch, int len) {
  State& s = *static_cast<State*>(static_cast<xmlParserCtxt*>(ctx)->_private);
  if (s.collecting) s.text.append((const char*)ch, static_cast<size_t>(len));
}

}  // namespace

int main(int argc, char** argv) {
  const Args a = ParseArgs(argc, argv, true, true);
  if (a.write) Fail("SAX2 only reads");
  xmlInitParser();
  Probe p;
  State s;
  s.w2 = a.w2;
  s.ns = a.w2 ? kW2Namespace : kPfiNamespace;
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  // Without this value libxml2 would ignore the two namespace-aware element callbacks.
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = StartElement;
  sax.endElementNs = EndElement;
  sax.characters = Characters;
  const int fd = open(a.file, O_RDONLY);
  if (fd < 0) Fail("cannot open");
  std::vector<char> buffer(256 * 1024);
  // With no user data given, libxml2 passes the parser context itself to the callbacks, which is
  // why they cast ctx to xmlParserCtxt.
  xmlParserCtxt* ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, a.file);
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET);
  ctxt->_private = &s;
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0) Fail("cannot read");
    // A read of 0 bytes is still passed on, with the terminate flag set, so that the parser can
    // finish the document. The loop must therefore end after this call and not before it.
    if (xmlParseChunk(ctxt, buffer.data(), static_cast<int>(got), got == 0) != 0)
      Fail("cannot parse");
    if (got == 0) break;
  }
  if (!ctxt->wellFormed) Fail("not well-formed");
  close(fd);
  ReportRead(p, s.sum);
}
