// The streaming forms against the forms that hold everything: CheckFile with a sink against the
// CheckResult, and WriteIndentedFile and SaveIndentedFile against loading, RemoveVocabularyPrefixes
// and IndentedXML. Each pair must agree exactly: the same problems in the same order, the same
// bytes, the same refusal.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"
#include "wagemill/check/check.h"
#include "wagemill/check/internal/problem_queue.h"
#include "wagemill/check/rewrite.h"
#include "wagemill/runtime/dom.h"

namespace {

namespace fs = std::filesystem;
using nexloS::check::CheckSummary;
using nexloS::check::Problem;
using nexloS::check::Vocabulary;
using nexloS::internal::QueueLimits;
using nexloS::internal::SetQueueLimits;
using wagemill_testing::TempDir;

// Batch writes kW2 as the default namespace and Prefixed binds it to a prefix; RandomDocuments
// mixes both vocabularies with URIs that belong to neither.
const char kW2[] = "http://www.wagemill.com/W2Batch";
const char kPayroll[] = "http://www.wagemill.com/PayrollFormInfo/2004";
// Batch puts this form first unless a case passes its own, so that what is found comes from the
// members and not from a missing form.
const char kW3[] =
    "<W3Form><EIN>123456789</EIN><OtherEIN>987654321</OtherEIN><TaxPeriodEnd>2026-12-31"
    "</TaxPeriodEnd><KindOfPayer>R</KindOfPayer></W3Form>";

// Binary mode keeps bytes such as \r\n and NUL as they are given. The stream is a temporary,
// closed at the end of the statement, so the file is complete before a test reads it; an existing
// file is cut to nothing first.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One line of text per problem with its kind, place, path and message, so a single string
// comparison catches a difference in any of these, in the order and in the number, and a failure
// prints both lists.
std::string Shown(const std::vector<Problem>& problems) {
  std::string out;
  for (const Problem& p : problems)
    out += std::to_string(p.eKind) + " " + std::to_string(p.nLine) + ":" +
           std::to_string(p.nColumn) + " " + p.sPath + ": " + p.sMessage + "\n";
  return out;
}

// Keeps a copy of each problem in the order it is handed on, so the comparison afterwards does not
// depend on how long the checker's own object lives.
class Collector final : public nexloS::check::ProblemSink {
 public:
  void Found(const Problem& p) override { problems.push_back(p); }
  std::vector<Problem> problems;
};

// Sets this thread's queue limits while alive.
class Limits {
 public:
  // SetQueueLimits hands back the limits it replaces; the destructor puts those back, also when a
  // failed ASSERT or an exception leaves the scope early. Copying is deleted because a second
  // object would restore them a second time.
  explicit Limits(QueueLimits limits) : m_before(SetQueueLimits(limits)) {}
  ~Limits() { SetQueueLimits(m_before); }
  Limits(const Limits&) = delete;
  Limits& operator=(const Limits&) = delete;

 private:
  QueueLimits m_before;
};

// W2Batch members, each as member(i) gives it, one per line after the root's.
template <class Member>
std::string Batch(int nMembers, Member&& member, const std::string& sW3 = kW3) {
  std::string xml = "<W2Batch xmlns='" + std::string(kW2) + "' Version='1.0'>" + sW3 + "\n";
  // The conversion lets a member function return a literal as well as a string; a plain pointer
  // could not be joined to the line feed.
  for (int i = 1; i <= nMembers; ++i) xml += std::string(member(i)) + "\n";
  return xml + "</W2Batch>\n";
}

// Documents whose problems come in every order the checker finds them in: one per member; an
// element's own problems found at its end, after those of what it holds (the root's last of
// all); repeated findings folded; all on one line; a fatal one after many.
std::vector<std::pair<std::string, std::string>> ManyProblems() {
  std::vector<std::pair<std::string, std::string>> docs;
  // An SSN of two digits where nine are needed: one problem for each of the 3000 members, on its
  // own line.
  docs.emplace_back("a bad SSN in each member", Batch(3000, [](int i) {
                      return "<W2Member><SSN>12</SSN><RecNum>" + std::to_string(i) +
                             "</RecNum></W2Member>";
                    }));
  // The SSN has eight digits, the last of them i % 10, so that the values differ from member to
  // member: member 12 has 12345672. The x after each member is text directly in the root.
  docs.emplace_back("text after each member, found at the root's end", Batch(2000, [](int i) {
                      return "<W2Member><SSN>1234567" + std::to_string(i % 10) +
                             "</SSN><RecNum>1</RecNum></W2Member>x";
                    }));
  const auto twice = [](int) {
    return std::string("<W2Member><RecNum>x</RecNum><RecNum>y</RecNum></W2Member>");
  };
  // The empty last argument leaves out the W3Form, which adds a problem of the root's own to those
  // of the members.
  docs.emplace_back("no W3Form, each member missing its SSN", Batch(1500, twice, ""));
  // 300 bad RecNum values in one member, in 12 members, give 3600 in all, so that much is pending
  // while a single element is still open.
  const auto many = [](int) {
    std::string m = "<W2Member>";
    for (int k = 0; k < 300; ++k) m += "<RecNum>x" + std::to_string(k) + "</RecNum>";
    return m + "</W2Member>";
  };
  docs.emplace_back("members holding many problems each", Batch(12, many, ""));
  std::string line =
      Batch(1500, [](int) { return "<W2Member><SSN> 1 </SSN><RecNum>-1</RecNum></W2Member>"; });
  for (char& c : line)
    if (c == '\n') c = ' ';
  docs.emplace_back("all on one line", line);
  std::string cut = Batch(2000, [](int) { return "<W2Member><SSN>1</SSN></W2Member>"; });
  // Dropping the last four characters leaves the root's end tag as </W2Bat, so the parse fails
  // only after the problems of all 2000 members have been found.
  docs.emplace_back("not well-formed at its end", cut.substr(0, cut.size() - 4));
  docs.emplace_back("payroll", "<PayrollFormInfo xmlns='" + std::string(kPayroll) + "'>" +
                                   std::string(800, ' ') + "<x/></PayrollFormInfo>");
  docs.emplace_back("a DOCTYPE", "<!DOCTYPE W2Batch><W2Batch/>");
  docs.emplace_back("empty", "");
  return docs;
}

TEST(CheckStream, HandsOnWhatTheResultHolds) {
  TempDir dir;
  // The default budget; one that spills at once and merges two runs at a time; one between.
  const QueueLimits kLimits[] = {{0, 0}, {1, 2}, {4096, 3}};
  for (const auto& [what, xml] : ManyProblems()) {
    SCOPED_TRACE(what);
    const fs::path path = dir / "doc.xml";
    WriteFile(path, xml);
    // Computed before the loop sets any limits, so each setting below is compared with the same
    // result.
    const nexloS::check::CheckResult whole = nexloS::check::CheckFile(path.string());
    const nexloS::check::CheckResult text = nexloS::check::CheckXML(xml);
    // The text and the file must agree before either serves as a reference; a mismatch ends the
    // test here instead of repeating itself for each of the limits.
    ASSERT_EQ(Shown(text.problems), Shown(whole.problems));
    for (const QueueLimits& limits : kLimits) {
      SCOPED_TRACE(std::to_string(limits.nBudget) + " bytes, " + std::to_string(limits.nFanIn));
      Limits set(limits);
      // New sinks for each setting, since a Collector only ever adds to its list.
      Collector file, string;
      const CheckSummary summary = nexloS::check::CheckFile(path.string(), Vocabulary::kAuto, file);
      EXPECT_EQ(Shown(file.problems), Shown(whole.problems));
      EXPECT_EQ(summary.nProblems, whole.problems.size());
      EXPECT_EQ(summary.bReadable, whole.Readable());
      EXPECT_EQ(summary.eVocabulary, whole.eVocabulary);
      // A fixed vocabulary instead of kAuto: most of the documents are W2Batch ones, so this also
      // compares what is found when the root belongs to another vocabulary than the one asked for.
      nexloS::check::CheckXML(xml, Vocabulary::kPayrollFormInfo, string);
      EXPECT_EQ(Shown(string.problems),
                Shown(nexloS::check::CheckXML(xml, Vocabulary::kPayrollFormInfo).problems));
    }
  }
}

TEST(CheckStream, FilesThatCannotBeRead) {
  // A path that does not exist and one that is a directory: two different ways for reading to
  // fail.
  for (const char* szPath : {"/nonexistent/w2.xml", "/"}) {
    SCOPED_TRACE(szPath);
    Collector sink;
    const CheckSummary summary = nexloS::check::CheckFile(szPath, Vocabulary::kAuto, sink);
    EXPECT_EQ(Shown(sink.problems), Shown(nexloS::check::CheckFile(szPath).problems));
    // The failure itself is handed to the sink as the one problem, so a caller that looks only at
    // the count does not take the file for a good one.
    EXPECT_EQ(summary.nProblems, 1u);
    EXPECT_FALSE(summary.bReadable);
  }
}

// Where no temporary file can be made, the problems wait in memory: the same problems.
TEST(CheckStream, WithoutATemporaryFile) {
  const std::string xml = ManyProblems()[0].second;
  const char* szBefore = std::getenv("TMPDIR");
  // Copied before setenv, which may invalidate the pointer that getenv returned. After this line
  // szBefore serves only to tell an unset variable from an empty one.
  const std::string before = szBefore ? szBefore : "";
  ::setenv("TMPDIR", "/nonexistent/tmp", 1);
  Collector sink;
  {
    // A budget of one byte makes the queue spill at once, so that it does ask for a temporary
    // file; under the default limits the test might never get that far. The block ends the limits
    // before the comparison.
    Limits set({1, 2});
    nexloS::check::CheckXML(xml, Vocabulary::kAuto, sink);
  }
  // A variable that was unset has to be removed again, because an empty TMPDIR is not the same as
  // none.
  if (szBefore)
    ::setenv("TMPDIR", before.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  // The reference is made with TMPDIR restored and the limits back at what they were.
  EXPECT_EQ(Shown(sink.problems), Shown(nexloS::check::CheckXML(xml).problems));
}

TEST(CheckStream, ASinkThatThrowsEndsTheCheck) {
  // Counts a call before it throws, so n also shows whether the checker calls again after the
  // exception: it stays at 5 only if the fifth call was the last.
  class Refuser final : public nexloS::check::ProblemSink {
   public:
    void Found(const Problem&) override {
      if (++n == 5) throw std::runtime_error("enough");
    }
    int n = 0;
  };
  const std::string xml = ManyProblems()[0].second;
  // Once with the default budget and once spilling, since the problems reach the sink by different
  // routes in the two.
  for (const QueueLimits limits : {QueueLimits{0, 0}, QueueLimits{1, 2}}) {
    Limits set(limits);
    Refuser sink;
    EXPECT_THROW(nexloS::check::CheckXML(xml, Vocabulary::kAuto, sink), std::runtime_error);
    EXPECT_EQ(sink.n, 5);
  }
}

// --- Formatting ------------------------------------------------------------------------------

class TextCollector final : public nexloS::check::TextSink {
 public:
  // The view need only be valid during the call, so its characters are copied.
  void Write(std::string_view s) override { text.append(s); }
  std::string text;
};

// What a form gives for a file: its text, or why it refused (load's reason, or what it threw).
struct Outcome {
  bool bWritten = false;
  std::string sText;
  std::string sRefusal;
};
// The leading word keeps a written empty text apart from a refusal without a reason, and "throws "
// in sRefusal keeps an exception apart from a false return. Two outcomes are equal only if they
// ended in the same way.
std::string Shown(const Outcome& o) {
  return o.bWritten ? "text:\n" + o.sText : "refused: " + o.sRefusal;
}

// The reference form: load, rename, indent, with the whole tree in memory. What load refuses gives
// its reason; what cannot be written gives the description of the exception.
Outcome ByTree(const fs::path& path, int nIndent) {
  Outcome o;
  nexloS::IXMLDOMDocumentPtr doc = nexloS::CreateXMLDOMDocument();
  if (!doc->load(path.string())) {
    o.sRefusal = doc->parseError()->reason();
    return o;
  }
  try {
    // The renaming comes before the layout, because WriteIndentedFile promises the text of the
    // renamed document.
    nexloS::check::RemoveVocabularyPrefixes(doc);
    o.sText = nexloS::check::IndentedXML(doc, nIndent);
    // Set last, so that an exception from either call above leaves the outcome a refusal.
    o.bWritten = true;
  } catch (const nexloS::_com_error& e) {
    o.sRefusal = "throws " + e.Description();
  }
  return o;
}

// Runs the streaming form on the same file and sorts its end into the same three kinds as ByTree:
// written, refused with a reason, or thrown.
Outcome Streamed(const fs::path& path, int nIndent) {
  Outcome o;
  TextCollector sink;
  try {
    nexloS::CString sReason;
    o.bWritten = nexloS::check::WriteIndentedFile(path.string(), sink, nIndent, &sReason);
    if (o.bWritten)
      o.sText = sink.text;
    else
      o.sRefusal = sReason;
    // A refusal writes nothing.
    if (!o.bWritten && !sink.text.empty()) o.sRefusal += " (and wrote " + sink.text + ")";
  } catch (const nexloS::_com_error& e) {
    o.sRefusal = "throws " + e.Description();
  }
  return o;
}

void ExpectSameFormat(const fs::path& path, const std::string& what) {
  // 2 is the default; 0 still breaks the lines but adds no blanks; 5 is a width that neither of
  // the others could produce by chance.
  for (const int nIndent : {2, 0, 5}) {
    SCOPED_TRACE(what + ", indent " + std::to_string(nIndent));
    EXPECT_EQ(Shown(Streamed(path, nIndent)), Shown(ByTree(path, nIndent)));
  }
}

// A W2Batch wrapped in the elements given, with the vocabulary written with a prefix.
std::string Prefixed(const std::string& sInner) {
  // Only the root's tag is prefixed here. The caller writes w2: on the inner elements that are to
  // belong to the vocabulary; an unprefixed one is in no namespace, as the root declares no
  // default.
  return "<w2:W2Batch xmlns:w2='" + std::string(kW2) + "' Version='1'>" + sInner + "</w2:W2Batch>";
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(FormatStream, TheSameBytesAsTheTree) {
  struct Case {
    const char* szWhat;
    std::string sXML;
  };
  // The é is the single byte E9 here, which is not valid UTF-8 by itself, so the declared encoding
  // must be followed to read it.
  std::string latin1 = "<?xml version='1.0' encoding='ISO-8859-1'?><a> <b>\xE9t\xE9</b> </a>";
  const std::string utf16("\xFF\xFE<\0a\0>\0 \0<\0b\0>\0\xE9\0<\0/\0b\0>\0<\0/\0a\0>\0", 28);
  // These 999 declarations and the root's own xmlns:w2 make 1000. Renaming the root adds a default
  // one, the 1001st, so the tag as written has more than the tag as read.
  std::string declarations;
  for (int i = 0; i < 999; ++i)
    declarations += " xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "'";
  // The cases state no expected text: each is run through both forms, and either a text or a
  // refusal will do if both give the same. Several stand in pairs at a limit, such as 256 and 257
  // levels. The unit of the long text is 17 bytes, an odd length, so that pieces of a power-of-two
  // size would end at a different point of it each time. Strings that hold NUL bytes need their
  // length given, as a plain literal would end at the first one.
  const Case kCases[] = {
      {"prefixed W2Batch",
       Prefixed("<w2:W3Form w2:a='1'><w2:EIN>1<![CDATA[2]]></w2:EIN><o:x xmlns:o='urn:o'>"
                "<w2:SSN>9</w2:SSN></o:x></w2:W3Form>")},
      {"prefixed payroll", "<p:PayrollFormInfo xmlns:p='" + std::string(kPayroll) +
                               "'>\n  <p:FormInfo>\n</p:FormInfo></p:PayrollFormInfo>"},
      {"a default namespace the renamed root contradicts",
       "<w2:W2Batch xmlns:w2='" + std::string(kW2) +
           "' xmlns='urn:other'><Foo/><w2:W3Form><Bar xmlns=''/></w2:W3Form></w2:W2Batch>"},
      {"children in no namespace", "<a xmlns='urn:x'><b xmlns=''><c/></b><d/></a>"},
      {"text beside elements, early and late",
       "<a>\n<b> x </b>  <c><d/></c><e>t<f/>u</e><g><h/>late<i><j/></i></g></a>"},
      {"CDATA beside elements", "<a> <b/> <![CDATA[ ]]> <c><d/></c></a>"},
      {"empty CDATA between text", "<a>x<![CDATA[]]>y<b/></a><!--after-->"},
      {"empty CDATA among layout", "<a> <![CDATA[]]> <b/></a>"},
      {"CDATA holding its end", "<a><![CDATA[a]]]]><![CDATA[>b]]><![CDATA[c]]></a>"},
      {"comments and instructions in laid-out content",
       "<?xml version='1.0' standalone='yes'?><!--top--><?top x?><a>\n<!--c-->\n<?p d?>\n<b/>"
       "\n</a>\n<?after?><!--end-->"},
      {"standalone no and a byte order mark",
       "\xEF\xBB\xBF<?xml version=\"1.0\" standalone=\"no\"?>\n<a><b/></a>"},
      {"escapes", "<a x='&lt;&amp;&gt;&quot;&#9;&#10;&#13;'>&lt;&amp;&gt;\"'&#13;\r\n<b/></a>"},
      {"only white space", "<a>   <b>  </b></a>"},
      {"the XML namespace", "<a xml:lang='en'><b xml:space='preserve'> </b></a>"},
      {"a relative namespace URI", "<a xmlns='foo'><b/></a>"},
      {"two prefixes for one namespace",
       "<a xmlns:p='urn:x' xmlns:q='urn:x' p:x='1'><q:b q:y='2'/></a>"},
      {"Latin-1", latin1},
      {"UTF-16", utf16},
      {"long text in pieces",
       "<a><b>" + Repeat("\xC3\xA9\xE6\x97\xA5x&lt;&amp;\r\n", 30000) + "</b><c/></a>"},
      {"long text beside an element",
       "<a>" + std::string(70000, 'x') + "\xC3\xA9" + std::string(70000, 'y') + "<b/></a>"},
      {"CDATA longer than one section", "<a><![CDATA[" + std::string(5000000, 'x') +
                                            "]]><![CDATA[" + Repeat("\xC3\xA9", 2600000) +
                                            "]]></a>"},
      {"256 levels", Repeat("<a>", 256) + Repeat("</a>", 256)},
      {"257 levels", Repeat("<a>", 257) + Repeat("</a>", 257)},
      {"a start tag too long to write", "<a><b x='" + std::string(2000000, '"') + "'/></a>"},
      {"a comment too long to write", "<a><!--" + std::string(9500000, 'c') + "--></a>"},
      {"a start tag that the added declaration takes over the cap",
       "<w2:W2Batch xmlns:w2='" + std::string(kW2) + "'" + declarations +
           "><w2:W3Form/></w2:W2Batch>"},
      {"not well-formed at the end", Repeat("<a><b>text</b>", 3000) + "</b>"},
      {"a DOCTYPE", "<!DOCTYPE a><a/>"},
      {"empty", ""},
      {"white space only", " \n"},
      {"UTF-32LE", std::string("<\0\0\0a\0\0\0/\0\0\0>\0\0\0", 16)},
      {"a NUL", std::string("<a>\0</a>", 8)},
      {"an undeclared prefix", "<a><p:b/></a>"},
      {"content after the root", "<a/><b/>"},
  };
  TempDir dir;
  for (const Case& c : kCases) {
    const fs::path path = dir / "doc.xml";
    WriteFile(path, c.sXML);
    ExpectSameFormat(path, c.szWhat);
  }
}

TEST(FormatStream, TheSameBytesForTheTestFiles) {
  std::vector<fs::path> files;
  // The directory macros must be string literals, since the corpus paths are joined to them by the
  // compiler.
  for (const char* szDir : {WAGEMILL_TESTDATA_DIR, WAGEMILL_SOURCE_DIR "/fuzz/corpus/reader_diff",
                            WAGEMILL_SOURCE_DIR "/fuzz/corpus/dom"})
    for (const auto& entry : fs::recursive_directory_iterator(szDir))
      if (entry.is_regular_file()) files.push_back(entry.path());
  // Guards against a nearly empty directory, with which the loop below would pass having compared
  // almost nothing.
  ASSERT_GT(files.size(), 100u);
  for (const fs::path& path : files) ExpectSameFormat(path, path.string());
}

// Random documents: prefixes and declarations of every kind, text, CDATA, comments and
// instructions beside elements or among layout, and now and then a byte broken.
class RandomDocuments {
 public:
  // The sequence depends on the seed alone, so a document that fails comes up again in the next
  // run. The arithmetic is unsigned and wraps.
  explicit RandomDocuments(std::uint32_t seed) : m_state(seed * 2654435761u + 1) {}

  std::string Next() {
    std::string xml;
    // Two of the six values write an XML declaration; the other four leave it out.
    switch (Below(6)) {
      case 0:
        xml = "<?xml version='1.0'?>\n";
        break;
      case 1:
        xml = "<?xml version=\"1.0\" standalone=\"yes\"?>";
        break;
      default:
        break;
    }
    if (Below(4) == 0) xml += "<!-- top -->";
    xml += Element({}, 0);
    if (Below(4) == 0) xml += "\n<?after x?>";
    // One document in twelve on average has a byte replaced by one of five markup characters. That
    // often breaks it but need not: a slash put inside text leaves it well-formed.
    if (Below(12) == 0 && !xml.empty())
      xml[Below(static_cast<unsigned>(xml.size()))] = "<&>\"/"[Below(5)];
    return xml;
  }

 private:
  // A linear congruential step. The low bits of such a state repeat after short periods, the
  // lowest simply alternating, so the shift drops eight of them. n must not be zero.
  unsigned Below(unsigned n) {
    m_state = m_state * 1103515245u + 12345u;
    return (m_state >> 8) % n;
  }
  template <std::size_t N>
  const char* Pick(const char* const (&choices)[N]) {
    return choices[Below(N)];
  }

  struct Binding {
    std::string prefix, uri;
  };

  // The scope is taken by value: the binding this element adds reaches its attributes and
  // descendants but not its siblings, as in XML itself.
  std::string Element(std::vector<Binding> scope, int depth) {
    static const char* const kUris[] = {kW2, kPayroll, "urn:o", "urn:p", ""};
    static const char* const kPrefixes[] = {"w2", "pf", "o", "p"};
    static const char* const kNames[] = {"W2Batch",  "W3Form", "SSN", "W2Member",
                                         "FormInfo", "a",      "b",   "Foo"};
    static const char* const kValues[] = {"v",  "a b",      "&amp;x", "&lt;",     "\t",
                                          "\n", "\xC3\xA9", "&#10;",  "it&apos;s"};
    std::string tag;
    if (Below(3) == 0) {
      const std::string p = Pick(kPrefixes), u = Pick(kUris);
      // A prefix cannot be bound to the empty URI in Namespaces in XML 1.0, so that pick adds no
      // declaration. The default namespace below may be empty, which takes it away for the
      // element.
      if (!u.empty()) {
        tag += " xmlns:" + p + "='" + u + "'";
        scope.push_back({p, u});
      }
    }
    if (Below(6) == 0) tag += std::string(" xmlns='") + Pick(kUris) + "'";
    std::string prefix;
    // Chosen only from prefixes in scope, this element's own included, so an undeclared prefix can
    // come only from the byte that Next replaces.
    if (!scope.empty() && Below(2))
      prefix = scope[Below(static_cast<unsigned>(scope.size()))].prefix;
    const std::string name = (prefix.empty() ? "" : prefix + ":") + Pick(kNames);
    if (Below(3) == 0) tag += std::string(" x='") + Pick(kValues) + "'";
    if (!prefix.empty() && Below(3) == 0) tag += " " + prefix + ":y='" + Pick(kValues) + "'";
    std::string content;
    // Decides for the whole element whether text may occur: content of elements and layout alone
    // gets laid out, while text or CDATA makes both forms keep it as it is.
    const bool bElementsOnly = Below(2);
    // Up to four pieces, and none from depth 5 on, which ends the recursion: at most six elements
    // are nested.
    for (unsigned k = depth < 5 ? Below(5) : 0; k > 0; --k) {
      static const char* const kLayout[] = {"", "\n", "\n  ", " \t ", "\r\n"};
      static const char* const kText[] = {"x",        " 1 2 ", "&amp;&lt;&gt;", "&#13;",
                                          "\xC3\xA9", "\"'",   "&#233;"};
      static const char* const kCdata[] = {"x", "", "]]", "a]]b", "<&>", "\r\n"};
      // With elements only, the draw stops below 5, so the text, CDATA and bare layout cases
      // cannot come up. Three values lead to a child, which makes children the likeliest piece in
      // both modes.
      switch (Below(bElementsOnly ? 5 : 8)) {
        case 0:
        case 1:
        case 2:
          content += Element(scope, depth + 1);
          break;
        case 3:
          content += Below(2) ? "<!--c-->" : "<?pi d?>";
          break;
        case 4:
          // Adds nothing itself; in elements-only content, the layout after the switch still
          // follows.
          break;
        case 5:
          content += Pick(kText);
          break;
        case 6:
          // None of the choices holds the closing ]]> itself, so the section ends where it is
          // meant to. The choice ]] puts two brackets right before that end.
          content += std::string("<![CDATA[") + Pick(kCdata) + "]]>";
          break;
        default:
          content += Pick(kLayout);
          break;
      }
      if (bElementsOnly) content += Pick(kLayout);
    }
    // Empty content is written in both ways XML allows, as one empty-element tag or as a start and
    // an end tag.
    if (content.empty() && Below(2)) return "<" + name + tag + "/>";
    return "<" + name + tag + ">" + content + "</" + name + ">";
  }

  std::uint32_t m_state;
};

TEST(FormatStream, TheSameBytesForRandomDocuments) {
  TempDir dir;
  // The fixed seed also fixes how many documents are refused, on which the two bounds at the end
  // rely.
  RandomDocuments docs(7);
  int nWritten = 0;
  for (int i = 0; i < 600; ++i) {
    const fs::path path = dir / "doc.xml";
    const std::string xml = docs.Next();
    WriteFile(path, xml);
    // Kept in a variable because it is used twice, for the count and as the reference.
    const Outcome tree = ByTree(path, 2);
    nWritten += tree.bWritten;
    EXPECT_EQ(Shown(Streamed(path, 2)), Shown(tree)) << xml;
  }
  // Most are written, some refused.
  EXPECT_GT(nWritten, 300);
  // With all 600 written, the comparison of refusals would have gone untested.
  EXPECT_LT(nWritten, 600);
}

TEST(FormatStream, SavesWhatSaveIndentedSaves) {
  TempDir dir;
  const fs::path in = dir / "in.xml";
  WriteFile(in, Prefixed("<w2:W3Form><w2:EIN>123456789</w2:EIN></w2:W3Form>\n"
                         "<w2:W2Member><w2:SSN>123456789</w2:SSN> </w2:W2Member>"));
  for (const int nIndent : {2, 4}) {
    nexloS::IXMLDOMDocumentPtr doc = nexloS::CreateXMLDOMDocument();
    ASSERT_TRUE(doc->load(in.string()));
    nexloS::check::RemoveVocabularyPrefixes(doc);
    nexloS::check::SaveIndented(doc, (dir / "tree.xml").string(), nIndent);
    nexloS::CString sReason;
    ASSERT_TRUE(nexloS::check::SaveIndentedFile(in.string(), (dir / "streamed.xml").string(),
                                                nIndent, &sReason))
        << sReason;
    EXPECT_EQ(ReadFile(dir / "streamed.xml"), ReadFile(dir / "tree.xml"));
  }
  // In place: the file is read before it is replaced.
  const std::string sExpected = ReadFile(dir / "streamed.xml");
  // Indent 4, because the last pass of the loop left the text of that width in streamed.xml, from
  // which sExpected was read.
  ASSERT_TRUE(nexloS::check::SaveIndentedFile(in.string(), in.string(), 4));
  EXPECT_EQ(ReadFile(in), sExpected);
}

// A file that load refuses, or that cannot be written, saves nothing: the target stays as it
// was, a new one is not made, and no temporary file is left.
TEST(FormatStream, ARefusedFileSavesNothing) {
  TempDir dir;
  const fs::path target = dir / "target.xml";
  WriteFile(target, "<old/>");
  struct Case {
    const char* szWhat;
    std::string sXML;
    // Tells the two kinds of failure apart: false with a reason for what load refuses, an
    // exception for what loads but cannot be written.
    bool bThrows;
  };
  const Case kCases[] = {
      {"broken at its end", Repeat("<a><b>text</b>", 30000) + "</b>", false},
      {"a start tag too long to write", "<a><b/><b x='" + std::string(2000000, '"') + "'/></a>",
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szWhat);
    const fs::path in = dir / "in.xml";
    WriteFile(in, c.sXML);
    // Once over a file that exists and once to a name that does not, as either could be left wrong
    // by a failed save.
    for (const fs::path& out : {target, dir / "new.xml"}) {
      nexloS::CString sReason;
      if (c.bThrows) {
        EXPECT_THROW(nexloS::check::SaveIndentedFile(in.string(), out.string(), 2, &sReason),
                     nexloS::_com_error);
      } else {
        EXPECT_FALSE(nexloS::check::SaveIndentedFile(in.string(), out.string(), 2, &sReason));
        // The reason must be the one that load gives for the same file, so it is taken from a real
        // load and not spelled out.
        nexloS::IXMLDOMDocumentPtr doc = nexloS::CreateXMLDOMDocument();
        EXPECT_FALSE(doc->load(in.string()));
        EXPECT_EQ(sReason, doc->parseError()->reason());
      }
      EXPECT_EQ(ReadFile(target), "<old/>");
      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
      // A directory is listed in no particular order. The exact list rules out both new.xml and a
      // leftover temporary file under any name.
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"in.xml", "target.xml"}));
    }
  }
  nexloS::CString sReason;
  // An input that is not there counts as refused by load: false with a reason, not an exception.
  EXPECT_FALSE(
      nexloS::check::SaveIndentedFile((dir / "none.xml").string(), target.string(), 2, &sReason));
  EXPECT_EQ(sReason,
            "Cannot open '" + (dir / "none.xml").string() + "': No such file or directory.");
  // 17 is the first indent above the range. The input is a readable document, so the indent is the
  // only thing to object to.
  EXPECT_THROW(nexloS::check::SaveIndentedFile(target.string(), (dir / "x.xml").string(), 17),
               nexloS::_com_error);
}

}  // namespace
