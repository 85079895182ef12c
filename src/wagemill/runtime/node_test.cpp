/*
 * Exercises CNode's child lookup, editing and subtree transfer, and the way CDoc loads, finalises
 * and saves, through two subclasses that open protected members. A test parses or builds a small
 * tree, changes it through handles and compares serialised text, node identity or the thrown error
 * with what is expected. The randomised tests take their expected answers from a plain walk over
 * the public DOM, or from a list kept beside the document, and run CheckTree on what they edited.
 * The fixture then checks that the shared document and fragment are gone, so no handle or
 * reference to them may outlive its test.
 */
#include "wagemill/runtime/node.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "test_support.h"
#include "wagemill/runtime/doc.h"
#include "wagemill/runtime/dom/lookup.h"

namespace nexloS {
namespace {

namespace fs = std::filesystem;

// The fixtures declare this URI as a default namespace, so that their unprefixed children match
// lookups made with it. A fixture without that declaration puts its children in no namespace,
// where these lookups must not find them.
const char kNs[] = "urn:w2";
const char kXsi[] = "http://www.w3.org/2001/XMLSchema-instance";

// Opens the protected child operations to the tests.
class TestNode : public CNode {
 public:
  // Makes a new temporary element in the shared fragment, as host code does for an object under
  // construction. It also creates the shared document if there is none, so the handle must be gone
  // before the fixture's TearDown.
  TestNode() = default;
  TestNode(CNode& rParent, IXMLDOMNodePtr spNode) : CNode(rParent, spNode) {}
  // Takes the reference by value because CNode's constructor wants a non-const lvalue; the
  // temporary returned by LoadXML or Load can then be passed straight in.
  explicit TestNode(IXMLDOMDocumentPtr spDocument) : CNode(spDocument) {}
  using CNode::AppendChild;
  using CNode::AppendChildElement;
  using CNode::ChildCount;
  using CNode::CompareChildName;
  using CNode::CreateNode;
  using CNode::DeclareNamespace;
  using CNode::GetChildAt;
  using CNode::HasChild;
  using CNode::InsertChildAt;
  using CNode::InsertChildElementAt;
  using CNode::m_spDocument;
  using CNode::m_spNode;
  using CNode::RemoveChildAt;
  using CNode::ReplaceChildAt;
  using CNode::ReplaceChildElementAt;
  using CNode::SetChild;
};

// Opens CDoc's static shared state to the tests and counts the calls of the DeclareNamespaces
// hook, which shows how often a root was finalised.
class TestDoc : public CDoc {
 public:
  using CDoc::DeclareNamespace;
  using CDoc::InternalSetSchemaLocation;
  // Returned by reference, so looking at the shared document adds no reference to it and cannot
  // itself delay its release. A test that wants to hold it has to copy the result.
  static const IXMLDOMDocumentPtr& Shared() { return m_spDocument; }
  static const IXMLDOMDocumentFragmentPtr& Fragment() { return m_spFragment; }
  static int Counter() { return m_nTmpNameCounter; }
  int m_nDeclared = 0;

 protected:
  // Declares nothing, so the expected files hold only the declarations that the runtime itself
  // adds. The count must stay at 1 when the same root is saved twice.
  void DeclareNamespaces(CNode&) override { ++m_nDeclared; }
};

using wagemill_testing::ExpectComError;
using wagemill_testing::ExpectXmlError;
using wagemill_testing::ReadFile;

// Every test leaves the shared document freed once its handles are gone.
class Runtime : public ::testing::Test {
 protected:
  // Runs after the test body has returned and its locals are destroyed, so whatever is still there
  // was leaked or is held elsewhere. The accessors show the state of the thread that runs the
  // test.
  void TearDown() override {
    EXPECT_FALSE(TestDoc::Shared()) << "the shared document outlived every handle";
    EXPECT_FALSE(TestDoc::Fragment());
  }

  // A handle on the root of a parsed document.
  static TestNode Root(const std::string& xml) {
    // The TestDoc goes away on return, while the parsed document lives on through the reference in
    // the returned handle. LoadXML makes no shared document, so a test that uses only such roots
    // leaves nothing for TearDown to find.
    TestDoc doc;
    return TestNode(doc.LoadXML(xml));
  }

  fs::path TempPath(const std::string& name) { return m_dir / name; }

 private:
  wagemill_testing::TempDir m_dir;
};

// ------------------------------------------------------------------------------------------
// Handles and the shared document

TEST_F(Runtime, TemporaryNamesCountFromZeroInAFreshProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // re-runs the program: fresh statics
  const auto first_two = [] {
    TestNode a;
    TestNode b;
    // The exit code is all that reaches the parent process: 0 when the two names are tmp0 and
    // tmp1, else 1. std::exit does not unwind the stack, so a and b are never destroyed here, and
    // the fixture's TearDown does not run in the child.
    std::exit(a.GetNodeName() == "tmp0" && b.GetNodeName() == "tmp1" ? 0 : 1);
  };
  EXPECT_EXIT(first_two(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Runtime, SharedDocumentIsFreedWithTheLastHandleAndMadeAgain) {
  int first;
  {
    TestNode a;
    // The counter holds the next number to give out. If it reads 5 after a was made, a is tmp4 and
    // first is 4, so b must be tmp5. Starting from the current value keeps the test independent of
    // the handles that earlier tests made in this process.
    first = TestDoc::Counter() - 1;
    EXPECT_EQ(a.GetNodeName(), "tmp" + std::to_string(first));
    TestNode b;
    EXPECT_EQ(b.GetNodeName(), "tmp" + std::to_string(first + 1));
    EXPECT_EQ(a.m_spDocument, b.m_spDocument);
    EXPECT_EQ(a.GetDOMNode()->parentNode(), TestDoc::Fragment());
    // A plain reference to the shared document, declared after a and b and therefore destroyed
    // before them. That order matters: the document is freed by a handle's destructor that finds
    // nothing else referring to it, so a reference outliving the last handle would keep it alive
    // past the checks below.
    IXMLDOMDocumentPtr held = TestDoc::Shared();
    {
      TestNode c(a);  // a copy, destroyed while others remain
    }
    EXPECT_TRUE(TestDoc::Shared());
  }
  EXPECT_FALSE(TestDoc::Shared());
  EXPECT_FALSE(TestDoc::Fragment());
  TestNode again;
  // Freeing and remaking the shared document does not restart the numbering: with first equal to
  // 4, a took 4, b took 5 and this one gets tmp6. The copy c used no number, since copying shares
  // the node.
  EXPECT_EQ(again.GetNodeName(), "tmp" + std::to_string(first + 2));
  EXPECT_TRUE(TestDoc::Shared());
}

TEST_F(Runtime, CopiesShareTheNode) {
  TestNode a = Root("<r><v>1</v></r>");
  TestNode b(a);
  // Setting the text of r through one copy replaces its v child by a text node, which is why the
  // other copy later serialises as r with bare text and no v inside.
  b.GetDOMNode()->setText("changed");
  EXPECT_EQ(a.GetNodeText(), "changed");
  TestNode c = Root("<other/>");
  // The target already designates a node of another document; assignment has to replace both its
  // document and its node.
  c = a;
  EXPECT_EQ(c.GetNodeName(), "r");
  { TestNode d(a); }
  EXPECT_EQ(a.ToXMLString(), "<r>changed</r>");
}

TEST_F(Runtime, EmptyHandlesRaisePointerErrors) {
  // A document without a root gives a handle that has a document but no node. The calls below
  // therefore fail on the missing node, not on a missing document.
  IXMLDOMDocumentPtr no_root = CreateXMLDOMDocument();
  TestNode empty(no_root);
  EXPECT_FALSE(empty.GetDOMNode());
  IXMLDOMDocumentPtr none;
  // With no document at all the constructor itself throws, so no handle comes into being.
  ExpectComError([&] { TestNode n(none); }, E_POINTER);
  TestDoc doc;
  TestNode other = Root("<r/>");
  // One closure per operation, so that the throw of one does not keep the others from running. The
  // handle other serves both as the object handed to an empty target and as the target for an
  // empty object; neither may change it.
  const std::vector<std::function<void()>> calls = {
      [&] { empty.GetNodeName(); },
      [&] { empty.GetNodeText(); },
      [&] { empty.ToXMLString(); },
      [&] { empty.Transform("/nonexistent.xsl"); },
      [&] { empty.ChildCount(CNode::Element, kNs, "A"); },
      [&] { empty.ChildCount(CNode::Attribute, "", "A"); },
      [&] { empty.HasChild(CNode::Element, kNs, "A"); },
      [&] { empty.GetChildAt(CNode::Element, kNs, "A", 0); },
      [&] { empty.GetChildAt(CNode::Attribute, "", "A", 0); },
      [&] { empty.CompareChildName(IXMLDOMNodePtr(), kNs, "A"); },
      [&] { empty.AppendChild(CNode::Element, kNs, "A", "v"); },
      [&] { empty.AppendChild(CNode::Attribute, "", "A", "v"); },
      [&] { empty.InsertChildAt(CNode::Element, kNs, "A", 0, "v"); },
      [&] { empty.ReplaceChildAt(CNode::Element, kNs, "A", 0, "v"); },
      [&] { empty.ReplaceChildAt(CNode::Attribute, "", "A", 0, "v"); },
      [&] { empty.RemoveChildAt(CNode::Element, kNs, "A", 0); },
      [&] { empty.RemoveChildAt(CNode::Attribute, "", "A", 0); },
      [&] { empty.SetChild(CNode::Element, kNs, "A", "v"); },
      [&] { empty.DeclareNamespace("p", "urn:p"); },  // document without a root
      [&] { empty.AppendChildElement(kNs, "A", other, IXMLDOMNodePtr()); },
      [&] { other.AppendChildElement(kNs, "A", empty, IXMLDOMNodePtr()); },
      [&] { empty.InsertChildElementAt(kNs, "A", 0, other); },
      [&] { empty.ReplaceChildElementAt(kNs, "A", 0, other); },
      [&] { doc.Save("/tmp/never.xml", empty); },
      [&] { doc.Validate(empty); },
  };
  // The index in the trace is the position in the list above, counted from 0, and is the only
  // thing that tells a failing closure from its neighbours.
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    ExpectComError(calls[i], E_POINTER);
  }
  // Text nodes have no attribute map.
  TestNode text(other, Root("<r>t</r>").GetDOMNode()->firstChild());
  ExpectComError([&] { text.ChildCount(CNode::Attribute, "", "A"); }, E_POINTER);
  // Both roles of this handle in the transfers above failed before anything moved: no child was
  // added when it was the target, and it was not renamed or placed when it was the object handed
  // over.
  EXPECT_EQ(other.ToXMLString(), "<r/>");
}

TEST_F(Runtime, TransformReportsUnreadableStylesheets) {
  TestNode r = Root("<r><v>1</v></r>");
  const fs::path bad = TempPath("bad.xsl");
  // The stream is a temporary, destroyed at the end of the statement, which flushes and closes the
  // file before Transform opens it.
  std::ofstream(bad) << "<xsl:stylesheet";
  ExpectXmlError([&] { r.Transform(bad.string()); },
                 "Namespace prefix xsl on stylesheet is not defined, at line 1, column 16.");
  ExpectXmlError(
      [&] { r.Transform(TempPath("missing.xsl").string()); },
      "Cannot open '" + TempPath("missing.xsl").string() + "': No such file or directory.");
  const fs::path good = TempPath("good.xsl");
  std::ofstream(good) << "<xsl:stylesheet version='1.0' "
                         "xmlns:xsl='http://www.w3.org/1999/XSL/Transform'><xsl:output "
                         "method='text'/><xsl:template match='/'>v=<xsl:value-of "
                         "select='r/v'/></xsl:template></xsl:stylesheet>";
  // The template matches the document node and selects r/v from there. The match works although
  // Transform is called on a handle for r itself.
  EXPECT_EQ(r.Transform(good.string()), "v=1");
}

TEST_F(Runtime, ExceptionsCopyBothMembers) {
  CXmlException a(0, "Not found");
  CXmlException b(a);
  // Starts with a code and a message that both differ from those of a, so finding a's message in c
  // afterwards proves that the assignment replaced it. The copy b covers the code.
  CXmlException c(7, "x");
  c = a;
  EXPECT_EQ(b.GetCode(), 0);
  EXPECT_EQ(c.GetMessage(), "Not found");
}

// ------------------------------------------------------------------------------------------
// Lookup

TEST_F(Runtime, ElementIndicesCountOnlyMatchingChildren) {
  // Between the matching elements stand other elements, a text node reading A and a comment
  // reading A. Index 2 must still be the third A element, so none of these may be counted.
  TestNode r = Root("<r xmlns='urn:w2'><A>0</A><x/>A<A>1</A><y/><!--A--><A>2</A></r>");
  EXPECT_EQ(r.ChildCount(CNode::Element, kNs, "A"), 3);
  EXPECT_TRUE(r.HasChild(CNode::Element, kNs, "A"));
  EXPECT_EQ(r.GetChildAt(CNode::Element, kNs, "A", 2)->text(), "2");
  EXPECT_EQ(r.GetChildAt(CNode::Element, kNs, "A", 0)->text(), "0");
  ExpectXmlError([&] { r.GetChildAt(CNode::Element, kNs, "A", 3); }, "Index out of range");
  ExpectXmlError([&] { r.GetChildAt(CNode::Element, kNs, "A", -1); }, "Index out of range");
  // With no match at all the answer is "Not found" whatever the index, while an index past
  // existing matches, or a negative one, gives "Index out of range". Callers can tell an absent
  // child from a bad index by this message.
  ExpectXmlError([&] { r.GetChildAt(CNode::Element, kNs, "B", 5); }, "Not found");
  // The name that the DOM reports for a comment node does not make comments reachable through an
  // element lookup, although the fixture contains one.
  ExpectXmlError([&] { r.GetChildAt(CNode::Element, kNs, "#comment", 0); }, "Not found");
  TestNode leaf = Root("<r/>");
  EXPECT_EQ(leaf.ChildCount(CNode::Element, kNs, "A"), 0);
  EXPECT_FALSE(leaf.HasChild(CNode::Element, kNs, "A"));
  ExpectXmlError([&] { leaf.GetChildAt(CNode::Element, kNs, "A", 0); }, "Not found");
}

TEST_F(Runtime, NamesAndNamespacesMatchExactly) {
  // The expected count is 0 or 1, because each document has at most one node that could match. The
  // same number then serves as the expected answer of the single-node comparison.
  struct Case {
    const char* xml;
    const char* ns;
    int count;
  };
  const Case cases[] = {
      {"<r><EIN xmlns='urn:w2'/></r>", kNs, 1},
      {"<r xmlns:p='urn:w2'><p:EIN/></r>", kNs, 0},  // prefixed: never matched
      {"<r><EIN/></r>", kNs, 0},
      {"<r xmlns='urn:w2'><EIN/></r>", "", 0},
      {"<r><ein xmlns='urn:w2'/></r>", kNs, 0},
      {"<r><EIN xmlns='URN:W2'/></r>", kNs, 0},
      {"<r><EIN xmlns='urn:w2/'/></r>", kNs, 0},
      {"<r>EIN<!--EIN--></r>", "", 0},
      {"<r><?EIN data?></r>", "", 1},  // a PI's target is its name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    TestNode r = Root(c.xml);
    EXPECT_EQ(r.ChildCount(CNode::Element, c.ns, "EIN"), c.count);
    // The candidate is the first child in every row, so comparing that one node must agree with
    // the count. In the row with text and a comment the first child is the text node, which must
    // not match.
    IXMLDOMNodePtr first = r.GetDOMNode()->firstChild();
    EXPECT_EQ(r.CompareChildName(first, c.ns, "EIN"), c.count == 1);
  }
}

TEST_F(Runtime, AttributesAreFoundByLocalNameAndNamespace) {
  TestNode r = Root("<r xmlns:p='urn:p' Version='1' p:a='2'/>");
  EXPECT_EQ(r.ChildCount(CNode::Attribute, "", "Version"), 1);
  EXPECT_EQ(r.GetChildAt(CNode::Attribute, "", "Version", 0)->text(), "1");
  // For an attribute a negative index is accepted and read as the only one there is; just an index
  // above zero is refused. Elements refuse both ends.
  EXPECT_EQ(r.GetChildAt(CNode::Attribute, "", "Version", -1)->text(), "1");
  EXPECT_EQ(r.GetChildAt(CNode::Attribute, "urn:p", "a", 0)->text(), "2");
  // The attribute p:a has the local name a but lives in urn:p, so asking for a in no namespace
  // finds nothing. Attributes are matched by local name, elements by the qualified name.
  EXPECT_FALSE(r.HasChild(CNode::Attribute, "", "a"));
  EXPECT_FALSE(r.HasChild(CNode::Element, "", "Version"));
  ExpectXmlError([&] { r.GetChildAt(CNode::Attribute, "", "Version", 1); }, "Index must be zero");
  ExpectXmlError([&] { r.GetChildAt(CNode::Attribute, "", "Missing", 0); }, "Index out of range");
  // The index is checked before the attribute is looked up: a missing attribute with index 1
  // reports the index, and only with index 0 does it report that nothing was found.
  ExpectXmlError([&] { r.GetChildAt(CNode::Attribute, "", "Missing", 1); }, "Index must be zero");
  // Every kind but Element takes the attribute path.
  EXPECT_EQ(r.ChildCount(static_cast<CNode::ENodeType>(7), "", "Version"), 1);
}

TEST_F(Runtime, ReadingWhileEditingMatchesAFreshWalk) {
  TestNode r = Root("<r xmlns='urn:w2'/>");
  // Every third child, from the first on, is a B: 17 of the 50, which leaves 33 matches for A with
  // gaps between them.
  for (int i = 0; i < 50; ++i) r.AppendChild(CNode::Element, kNs, i % 3 ? "A" : "B", "v");
  // A fixed seed makes the same sequence on each run, so a failing step number can be reproduced.
  std::mt19937 random(7);
  // Counts along the siblings without using the lookups under test, and returns a bare pointer.
  // That is enough for comparing identity, as the tree itself keeps the node alive.
  const auto fresh = [&](int index) -> IXMLDOMNode* {
    int seen = 0;
    for (IXMLDOMNodePtr c = r.GetDOMNode()->firstChild(); c; c = c->nextSibling())
      if (c->nodeName() == "A" && seen++ == index) return c.GetInterfacePtr();
    return nullptr;
  };
  for (int step = 0; step < 2000; ++step) {
    const int count = r.ChildCount(CNode::Element, kNs, "A");
    // Ranges from -1 to count, both included: with 33 matches the remainder runs from 0 to 34 and
    // the index from -1 to 33. Both ends are bad indices, which the cases below skip for edits but
    // the last check uses.
    const int index = static_cast<int>(random() % (count + 2)) - 1;
    switch (random() % 5) {
      case 0:
        if (index >= 0 && index < count)
          r.InsertChildAt(CNode::Element, kNs, "A", index, std::to_string(step));
        break;
      case 1:
        // Removal stops at five matches. Inserting and replacing need an existing match to aim at,
        // so the list must never run empty.
        if (index >= 0 && index < count && count > 5)
          r.RemoveChildAt(CNode::Element, kNs, "A", index);
        break;
      case 2:
        if (index >= 0 && index < count)
          r.ReplaceChildAt(CNode::Element, kNs, "A", index, std::to_string(step));
        break;
      default:
        break;
    }
    const int now = r.ChildCount(CNode::Element, kNs, "A");
    // Looks at the matches from one before the edited index to two after it, cut to the valid
    // range. These are the ones whose position a wrong update of remembered matches would shift.
    for (int k = std::max(0, index - 1); k < std::min(now, index + 3); ++k) {
      SCOPED_TRACE("step " + std::to_string(step) + " index " + std::to_string(k));
      EXPECT_EQ(r.GetChildAt(CNode::Element, kNs, "A", k).GetInterfacePtr(), fresh(k));
    }
    // Also true when the last match was just removed: with 33 matches and index 32 there are now
    // 32, so the index that was valid before the edit must fail.
    if (index >= now) {
      ExpectXmlError([&] { r.GetChildAt(CNode::Element, kNs, "A", index); }, "Index out of range");
    }
  }
}

// What the operations must answer, found by a plain walk over the public DOM.
std::vector<IXMLDOMNode*> MatchesByWalk(const IXMLDOMNodePtr& parent, const std::string& ns,
                                        const std::string& name) {
  // Compares the namespace and the qualified name, as element lookups are specified to. The
  // returned pointers hold no references, so a result is valid only until the next edit that may
  // free one of these nodes.
  std::vector<IXMLDOMNode*> out;
  for (IXMLDOMNodePtr c = parent->firstChild(); c; c = c->nextSibling())
    if (c->namespaceURI() == ns && c->nodeName() == name) out.push_back(c.GetInterfacePtr());
  return out;
}

// A lookup's outcome as text, so that nodes and messages compare alike.
std::string Outcome(const std::function<IXMLDOMNodePtr()>& fn) {
  // A found node is described by its address, a failure by its code and message, so one string
  // comparison covers both. Only CXmlException is caught: a _com_error leaves the function and
  // fails the test.
  try {
    std::ostringstream out;
    out << "node " << fn().GetInterfacePtr();
    return out.str();
  } catch (const CXmlException& e) {
    return "error " + std::to_string(e.GetCode()) + " " + e.GetMessage();
  }
}

// States the rule for the two messages. With three matches, index 3 or -1 gives "Index out of
// range"; with none, each index gives "Not found", index 0 included.
std::string ExpectedOutcome(const std::vector<IXMLDOMNode*>& matches, int index) {
  if (index >= 0 && index < static_cast<int>(matches.size())) {
    std::ostringstream out;
    out << "node " << matches[index];
    return out.str();
  }
  return matches.empty() ? "error 0 Not found" : "error 0 Index out of range";
}

// Compares every element lookup on one handle with a walk.
void ExpectLookupsAsWalk(TestNode& h, const std::string& name, const std::vector<int>& indices) {
  const std::vector<IXMLDOMNode*> want = MatchesByWalk(h.GetDOMNode(), kNs, name);
  // A failed ASSERT leaves only this helper, not the test that called it. Callers in long loops
  // therefore ask HasFailure after each step, or they would go on and bury the first failure under
  // later ones.
  ASSERT_EQ(h.ChildCount(CNode::Element, kNs, name), static_cast<int>(want.size()));
  ASSERT_EQ(h.HasChild(CNode::Element, kNs, name), !want.empty());
  for (int index : indices) {
    SCOPED_TRACE("index " + std::to_string(index));
    ASSERT_EQ(Outcome([&] { return h.GetChildAt(CNode::Element, kNs, name, index); }),
              ExpectedOutcome(want, index));
  }
}

// Reading patterns of hosts (nested loops, two parents in turn, descending and random indices)
// mixed with edits of the same parent, of other parents, of another document, and with parents
// freed and new ones made, each result compared with a walk.
TEST_F(Runtime, LookupsInEveryReadingPatternMatchAFreshWalk) {
  std::mt19937 random(11);
  const char* const names[] = {"A", "B"};
  // Gives a parent n children named A or B at random. About a third are followed by an x in no
  // namespace, and about half get zero to three C children of their own, so that nested reading
  // has something to find.
  const auto make = [&](TestNode& into, int n) {
    for (int i = 0; i < n; ++i) {
      IXMLDOMNodePtr c = into.AppendChild(CNode::Element, kNs, names[random() % 2], "v");
      if (random() % 3 == 0)
        into.GetDOMNode()->appendChild(into.CreateNode(CNode::Element, "", "x"));
      if (random() % 2 == 0) {
        TestNode child(into, c);
        for (int k = random() % 4; k > 0; --k) child.AppendChild(CNode::Element, kNs, "C", "c");
      }
    }
  };
  TestNode docs[2] = {Root("<r xmlns='urn:w2'/>"), Root("<r xmlns='urn:w2'/>")};
  std::vector<TestNode> parents;
  for (int i = 0; i < 4; ++i) {
    // Parents 0 and 2 belong to the first document and 1 and 3 to the second, so picking two
    // parents at random gives pairs within one document as well as across two.
    TestNode& doc = docs[i % 2];
    parents.emplace_back(doc, doc.AppendChild(CNode::Element, kNs, "P", ""));
    make(parents.back(), 20);
  }
  // Pattern 0 rises, 1 falls and 2 is shuffled. The two bad indices are added after the shuffle,
  // so they come last: three matches read with pattern 1 give 2, 1, 0, 3, -1.
  const auto indices_of = [&](int count, int pattern) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(pattern == 0 ? i : count - 1 - i);
    if (pattern == 2) std::shuffle(out.begin(), out.end(), random);
    out.push_back(count);
    out.push_back(-1);
    return out;
  };
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    TestNode& p = parents[random() % parents.size()];
    TestNode& q = parents[random() % parents.size()];
    const char* name = names[random() % 2];
    const int count = static_cast<int>(MatchesByWalk(p.GetDOMNode(), kNs, name).size());
    // Zero stands in when there is no match, to avoid a remainder by zero. The edits below test
    // count first, so this 0 is never used on an empty list.
    const int index = count ? static_cast<int>(random() % count) : 0;
    switch (random() % 10) {
      case 0:  // a nested loop: each match, and inside it its own children
        for (int i : indices_of(count, static_cast<int>(random() % 3))) {
          if (i < 0 || i >= count) continue;
          TestNode child(p, p.GetChildAt(CNode::Element, kNs, name, i));
          ExpectLookupsAsWalk(child, "C", {0, 1, 2, 5, -1});
          // Goes back to the outer list right after reading the inner one. What the lookups know
          // of p must have survived the reading of its child.
          ExpectLookupsAsWalk(p, name, {i, i + 1, count});
        }
        break;
      case 1:  // two parents read in turn
        // The bound is the count of p, one index past its end. The indices may lie outside the
        // list of q, which is fine: the expected outcome is then an error, worked out from q's own
        // walk.
        for (int i = 0; i < count + 1; ++i) {
          ExpectLookupsAsWalk(p, name, {i});
          ExpectLookupsAsWalk(q, name, {i, count - i});
        }
        break;
      case 2:
        p.AppendChild(CNode::Element, kNs, name, "new");
        // There are now count + 1 matches, so index count is the appended one and count + 1 has to
        // fail. With 4 matches before, 4 is the new one and 5 is past the end.
        ExpectLookupsAsWalk(p, name, {count, count - 1, count + 1});
        break;
      case 3:
        if (count) p.InsertChildAt(CNode::Element, kNs, name, index, "ins");
        break;
      case 4:
        if (count) p.RemoveChildAt(CNode::Element, kNs, name, random() % 2 ? index : count - 1);
        break;
      case 5:
        if (count) p.ReplaceChildAt(CNode::Element, kNs, name, index, "rep");
        break;
      case 6:  // a layout node, or one of another name, among the matches
        if (count) {
          IXMLDOMNodePtr ref = p.GetChildAt(CNode::Element, kNs, name, index);
          IXMLDOMNodePtr added = p.CreateNode(CNode::Element, kNs, "x");
          if (random() % 2) {
            added = p.m_spDocument->createNode(NODE_TEXT, "", "");
            added->setText("\n");
          }
          // With an empty reference insertBefore appends, so the extra node lands either just
          // before a match or behind the whole list.
          p.GetDOMNode()->insertBefore(added, random() % 2 ? ref : IXMLDOMNodePtr());
          // Half of the time one of the two goes again through the plain DOM call: the node just
          // added, or the match itself. The lookups must notice edits that did not go through the
          // child operations.
          if (random() % 2) p.GetDOMNode()->removeChild(random() % 2 ? added : ref);
        }
        break;
      case 7: {  // the parent leaves its tree and is freed; a new one takes its place
        // Keeps the old parent alive while it is unhooked and while its replacement is being
        // created, so the two cannot share an address at that point.
        IXMLDOMNodePtr old = p.GetDOMNode();
        old->parentNode()->removeChild(old);
        TestNode& doc = docs[random() % 2];
        p = TestNode(doc, doc.AppendChild(CNode::Element, kNs, "P", ""));
        // Drops the last reference held here, now that p designates the new parent. The children
        // made on the next line are then created after the old parent was let go.
        old = IXMLDOMNodePtr();
        make(p, static_cast<int>(random() % 8));
        break;
      }
      case 8:  // all children replaced by text, then new ones
        p.GetDOMNode()->setText(random() % 2 ? "t" : "");
        make(p, static_cast<int>(random() % 6));
        break;
      default:
        break;
    }
    // Checks all four parents, not just the one edited, since a change to one list must not
    // disturb what is known of another. The count was taken from p before the edit; on other
    // lists, or after the edit, some of these indices may be bad ones.
    for (TestNode& r : parents)
      ExpectLookupsAsWalk(r, name, indices_of(count, static_cast<int>(random() % 3)));
    // The ASSERT checks return from their helper alone, so the loop has to stop here to leave the
    // first failing step as the last thing reported.
    if (HasFailure()) return;
  }
}

// A parent that is freed while lookups know its children: the node that takes its memory next
// must be read as itself.
TEST_F(Runtime, AFreedParentsMemoryReusedForANewNodeIsReadAfresh) {
  TestNode r = Root("<r xmlns='urn:w2'/>");
  // Each row pairs the number of children known under the old parent with the number under the new
  // one. A stale answer would show as too many matches, too few, some where there are none, or old
  // nodes with the right count.
  const struct {
    const char* what;
    int old_children, new_children;
  } cases[] = {{"fewer", 5, 2}, {"more", 2, 5}, {"none", 3, 0}, {"same", 3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IXMLDOMNodePtr parent = r.AppendChild(CNode::Element, kNs, "P", "");
    // Kept as a bare address, for comparison only: by the time it is compared, the node it came
    // from has been freed, and it is never dereferenced.
    const IXMLDOMNode* address = parent.GetInterfacePtr();
    {
      TestNode p(r, parent);
      for (int i = 0; i < c.old_children; ++i) p.AppendChild(CNode::Element, kNs, "A", "old");
      ExpectLookupsAsWalk(p, "A", {0, c.old_children - 1, c.old_children});
    }
    r.GetDOMNode()->removeChild(parent);
    parent = IXMLDOMNodePtr();  // freed; its slot is the next one handed out
    // Holding on to each created node forces the next one to take another slot, so the loop keeps
    // asking for new slots until the freed one comes up, or gives up after 64 tries.
    std::vector<IXMLDOMNodePtr> made;
    while (made.size() < 64 && (made.empty() || made.back().GetInterfacePtr() != address))
      made.push_back(r.CreateNode(CNode::Element, kNs, "P"));
    // Without this the case would prove nothing: a new parent at a different address never
    // collides with what was remembered about the old one.
    ASSERT_EQ(made.back().GetInterfacePtr(), address) << "the freed slot was not reused";
    TestNode p(r, made.back());
    for (int i = 0; i < c.new_children; ++i) p.AppendChild(CNode::Element, kNs, "A", "new");
    // The indices reach past the larger list of every row. In the row "fewer", index 2 was valid
    // under the old parent with five children and must fail under the new one with two.
    ExpectLookupsAsWalk(p, "A", {0, 1, 2, 3, 4, 5, -1});
    for (int i = 0; i < c.new_children; ++i)
      EXPECT_EQ(p.GetChildAt(CNode::Element, kNs, "A", i)->text(), "new");
  }
}

// A document handed to another thread and edited there, then read again on the first.
TEST_F(Runtime, EditsOnAnotherThreadAreSeen) {
  TestNode r = Root("<r xmlns='urn:w2'><A>0</A><A>1</A><A>2</A></r>");
  // Reading first makes the lookups of this thread learn the list; otherwise the later reads would
  // have nothing outdated to go wrong with.
  ExpectLookupsAsWalk(r, "A", {0, 1, 2, 3});
  // Applied one after the other to the same list. The matches go from 0,1,2 to 0,2, then 0,2,3,
  // then n,0,2,3, and the last edit leaves none, so the lengths are 2, 3, 4 and 0.
  const std::function<void(TestNode&)> edits[] = {
      [](TestNode& h) { h.RemoveChildAt(CNode::Element, kNs, "A", 1); },
      [](TestNode& h) { h.AppendChild(CNode::Element, kNs, "A", "3"); },
      [](TestNode& h) { h.InsertChildAt(CNode::Element, kNs, "A", 0, "n"); },
      [](TestNode& h) { h.GetDOMNode()->setText(""); },
  };
  for (const auto& edit : edits) {
    // The join comes before the next read, which keeps to the rule that a document is used by one
    // thread at a time.
    std::thread([&] { edit(r); }).join();
    ExpectLookupsAsWalk(r, "A", {0, 1, 2, 3, -1});
  }
}

// ------------------------------------------------------------------------------------------
// Editing

TEST_F(Runtime, AppendAndInsertPlaceNewElements) {
  TestNode r = Root("<r xmlns='urn:w2'><x/><A>0</A><A>1</A><A>2</A></r>");
  IXMLDOMNodePtr empty = r.AppendChild(CNode::Element, kNs, "Z", "");
  EXPECT_EQ(empty->xml(), "<Z xmlns=\"urn:w2\"/>");
  EXPECT_EQ(r.GetDOMNode()->lastChild(), empty);
  r.InsertChildAt(CNode::Element, kNs, "A", 0, "n0");
  // The first insertion already shifted the list to n0, 0, 1, 2, so index 3 is the element reading
  // 2 and the new one goes before it.
  r.InsertChildAt(CNode::Element, kNs, "A", 3, "n2");
  EXPECT_EQ(r.ToXMLString(),
            "<r xmlns=\"urn:w2\"><x/><A>n0</A><A>0</A><A>1</A><A>n2</A><A>2</A><Z/></r>");
  const std::string before = r.ToXMLString();
  // There are five matches by now, so 5 is one past the end. Inserting there is refused and does
  // not append; AppendChild is the call for the end of the list.
  ExpectXmlError([&] { r.InsertChildAt(CNode::Element, kNs, "A", 5, "v"); }, "Index out of range");
  ExpectXmlError([&] { r.InsertChildAt(CNode::Element, kNs, "B", 0, "v"); }, "Not found");
  EXPECT_EQ(r.ToXMLString(), before);
  const std::string big(300000, 'x');
  EXPECT_EQ(r.AppendChild(CNode::Element, kNs, "Big", big)->text(), big);
}

TEST_F(Runtime, ReplaceAndRemoveElements) {
  TestNode r = Root("<r xmlns='urn:w2'><A><k>0</k></A><A>1</A></r>");
  // The replaced element comes back whole, with its k child, so its text is still 0 after it has
  // left the tree.
  IXMLDOMNodePtr old = r.ReplaceChildAt(CNode::Element, kNs, "A", 0, "new");
  EXPECT_FALSE(old->parentNode());
  EXPECT_EQ(old->text(), "0");
  EXPECT_EQ(r.GetChildAt(CNode::Element, kNs, "A", 0)->text(), "new");
  ExpectXmlError([&] { r.ReplaceChildAt(CNode::Element, kNs, "A", 2, "v"); }, "Index out of range");
  ExpectXmlError([&] { r.ReplaceChildAt(CNode::Element, kNs, "B", 0, "v"); }, "Not found");
  IXMLDOMNodePtr removed = r.RemoveChildAt(CNode::Element, kNs, "A", 1);
  EXPECT_EQ(removed->text(), "1");
  ExpectXmlError([&] { r.RemoveChildAt(CNode::Element, kNs, "A", 1); }, "Index out of range");
  ExpectXmlError([&] { r.RemoveChildAt(CNode::Element, kNs, "B", 0); }, "Not found");
  r.AppendChild(CNode::Element, kNs, "A", "second");
  // Two matches exist at this point, new and second. Only the first is replaced, and the other
  // stays as it is.
  r.SetChild(CNode::Element, kNs, "A", "set");
  EXPECT_EQ(r.ToXMLString(), "<r xmlns=\"urn:w2\"><A>set</A><A>second</A></r>");
  r.SetChild(CNode::Element, kNs, "C", "appended");
  EXPECT_EQ(r.ChildCount(CNode::Element, kNs, "C"), 1);
}

TEST_F(Runtime, AttributeEditing) {
  TestNode r = Root("<r/>");
  r.AppendChild(CNode::Attribute, "", "Version", "1");
  // An element has at most one attribute of a name, so appending again overwrites the value and
  // the count stays at 1.
  r.AppendChild(CNode::Attribute, "", "Version", "2");
  EXPECT_EQ(r.ChildCount(CNode::Attribute, "", "Version"), 1);
  r.InsertChildAt(CNode::Attribute, "", "Version", 7, "3");
  EXPECT_EQ(r.ToXMLString(), "<r Version=\"3\"/>");
  ExpectXmlError([&] { r.ReplaceChildAt(CNode::Attribute, "", "Version", 1, "x"); },
                 "Index must be zero");
  // A missing attribute is "Not found" when replacing, whereas GetChildAt reports "Index out of
  // range" for it. The two messages differ and both are fixed by tests.
  ExpectXmlError([&] { r.ReplaceChildAt(CNode::Attribute, "", "Other", 0, "x"); }, "Not found");
  IXMLDOMNodePtr same = r.ReplaceChildAt(CNode::Attribute, "", "Version", 0, "4");
  EXPECT_EQ(same, r.GetChildAt(CNode::Attribute, "", "Version", 0));
  EXPECT_EQ(same->text(), "4");
  EXPECT_FALSE(r.RemoveChildAt(CNode::Attribute, "", "Other", 0));
  // Removing an attribute goes by its name alone here: neither the namespace, which does not
  // match, nor the index 9 keeps Version from being removed. An absent one gives an empty
  // reference, as the line before shows, and no exception.
  EXPECT_TRUE(r.RemoveChildAt(CNode::Attribute, "urn:ignored", "Version", 9));
  EXPECT_EQ(r.ToXMLString(), "<r/>");
  r.SetChild(CNode::Attribute, "", "V", "a");
  r.SetChild(CNode::Attribute, "", "V", "b");
  EXPECT_EQ(r.ToXMLString(), "<r V=\"b\"/>");
}

TEST_F(Runtime, DeclareNamespaceWritesOnTheDocumentElement) {
  TestNode r = Root("<r><c/></r>");
  TestNode c(r, r.GetDOMNode()->firstChild());
  // Called on the child handle, yet the declaration goes to the root r, because declaring works on
  // the handle's document and not on its node.
  c.DeclareNamespace("", "urn:d");
  c.DeclareNamespace("w", "urn:w");
  c.DeclareNamespace("e", "");
  // The default declaration is kept on the element but not written: it would move r, which is
  // in no namespace, into urn:d when read back.
  EXPECT_EQ(IXMLDOMElementPtr(r.GetDOMNode())->getAttribute("xmlns"), "urn:d");
  EXPECT_EQ(r.ToXMLString(), "<r xmlns:w=\"urn:w\"><c/></r>");
  // Declaring a prefix a second time replaces its URI and adds no second declaration.
  c.DeclareNamespace("w", "urn:w2");
  EXPECT_EQ(IXMLDOMElementPtr(r.GetDOMNode())->getAttribute("xmlns:w"), "urn:w2");
}

// ------------------------------------------------------------------------------------------
// Element subtree transfer

TEST_F(Runtime, AppendChildElementMovesAFreshObjectIntoTheTree) {
  TestNode root = Root("<Batch xmlns='urn:w2'><W3Form/></Batch>");
  TestNode member;
  // This extra reference decides which way the transfer goes. As something besides the handle
  // designates the temporary element, its content moves into a new element and the emptied one
  // stays behind. Without it the element itself would be placed, as the next test shows.
  IXMLDOMNodePtr former = member.GetDOMNode();
  member.AppendChild(CNode::Element, kNs, "SSN", "1");
  member.AppendChild(CNode::Element, kNs, "RecNum", "2");
  member.AppendChild(CNode::Element, kNs, "Extra", "3");
  member.AppendChild(CNode::Attribute, "", "id", "m1");
  root.AppendChildElement(kNs, "W2Member", member, IXMLDOMNodePtr());
  EXPECT_EQ(root.ToXMLString(),
            "<Batch xmlns=\"urn:w2\"><W3Form/><W2Member id=\"m1\"><SSN>1</SSN><RecNum>2</RecNum>"
            "<Extra>3</Extra></W2Member></Batch>");
  EXPECT_EQ(member.GetNodeName(), "W2Member");
  EXPECT_EQ(member.m_spDocument, root.m_spDocument);
  EXPECT_EQ(former->xml(), "<" + former->nodeName() + "/>");  // left behind, empty
  // Still referenced, so still free-standing in the shared fragment.
  EXPECT_EQ(former->parentNode(), TestDoc::Fragment());
  // After the transfer the handle designates the element in the tree, so what is appended through
  // it shows up under the root.
  member.AppendChild(CNode::Element, kNs, "Late", "4");
  EXPECT_EQ(root.GetChildAt(CNode::Element, kNs, "W2Member", 0)->lastChild()->nodeName(), "Late");
  TestNode bare;
  root.AppendChildElement(kNs, "W2Member", bare, IXMLDOMNodePtr());
  EXPECT_EQ(root.GetDOMNode()->lastChild()->xml(), "<W2Member xmlns=\"urn:w2\"/>");
}

// A fresh object that nothing but its handle designates is placed itself, renamed, by each of
// the three transfers: its content does not move, and the handle keeps its element.
TEST_F(Runtime, AFreshObjectHeldOnlyByItsHandleIsPlacedItself) {
  struct Fill {
    const char* what;
    std::function<void(TestNode&)> fill;
    const char* xml;
  };
  const Fill fills[] = {
      {"nothing", [](TestNode&) {}, "<W2Member xmlns=\"urn:w2\"/>"},
      {"text", [](TestNode& m) { m.GetDOMNode()->setText("t"); },
       "<W2Member xmlns=\"urn:w2\">t</W2Member>"},
      {"children and an attribute",
       [](TestNode& m) {
         m.AppendChild(CNode::Element, kNs, "SSN", "1");
         m.AppendChild(CNode::Attribute, "", "id", "m1");
         m.AppendChild(CNode::Element, kNs, "RecNum", "2");
       },
       "<W2Member xmlns=\"urn:w2\" id=\"m1\"><SSN>1</SSN><RecNum>2</RecNum></W2Member>"},
  };
  for (int transfer = 0; transfer < 3; ++transfer) {
    for (const Fill& f : fills) {
      SCOPED_TRACE(std::to_string(transfer) + " " + f.what);
      TestNode root = Root("<Batch xmlns='urn:w2'><W2Member/><W2Member/></Batch>");
      TestNode member;
      f.fill(member);
      // The reference returned by GetDOMNode is a temporary that is gone at the end of this
      // statement; only the address remains. Keeping the reference would make it a second holder,
      // and the element would no longer be placed itself.
      const IXMLDOMNode* element = member.GetDOMNode().GetInterfacePtr();
      if (transfer == 0) root.AppendChildElement(kNs, "W2Member", member, IXMLDOMNodePtr());
      if (transfer == 1) root.InsertChildElementAt(kNs, "W2Member", 1, member);
      if (transfer == 2) root.ReplaceChildElementAt(kNs, "W2Member", 0, member);
      EXPECT_EQ(member.GetDOMNode().GetInterfacePtr(), element);
      EXPECT_EQ(member.GetNodeName(), "W2Member");
      EXPECT_EQ(member.GetDOMNode()->parentNode(), root.GetDOMNode());
      EXPECT_EQ(member.ToXMLString(), f.xml);
      // Two members were loaded. Appending and inserting make three, and replacing keeps two.
      EXPECT_EQ(root.ChildCount(CNode::Element, kNs, "W2Member"), transfer == 2 ? 2 : 3);
      // Where the element must be found: appended behind the two loaded ones at index 2, inserted
      // at index 1, or in place of the one at index 0.
      EXPECT_EQ(root.GetChildAt(CNode::Element, kNs, "W2Member",
                                transfer == 1   ? 1
                                : transfer == 2 ? 0
                                                : 2),
                member.GetDOMNode());
      // The element itself was placed in the tree, so it left the shared fragment and no emptied
      // twin was left there.
      EXPECT_FALSE(TestDoc::Fragment()->hasChildNodes());
      // CheckTree answers with an empty string when it finds nothing wrong; any other text
      // describes the problem and appears in the failure message.
      EXPECT_EQ(CheckTree(root.GetDOMNode()), "");
    }
  }
}

// The child operations take shortcuts past the public DOM calls; each must leave the tree and
// raise the errors that those calls, made one by one, would.
std::string ErrorOf(const std::function<void()>& f) {
  // Joins the code and the message, so two failures compare equal only if both agree. Success
  // gives "none", which lets a call that should fail but did not show up in the same comparison.
  try {
    f();
  } catch (const _com_error& e) {
    return std::to_string(e.Error()) + " " + e.what();
  }
  return "none";
}

TEST_F(Runtime, AppendedElementsMatchThePublicCalls) {
  // Mixes acceptable pairs with doubtful ones: prefixes with and without a namespace, reserved
  // prefixes, names with a space or a leading digit, a stray byte and embedded zero bytes. The
  // strings with a zero byte need their length given, as the constructor would otherwise stop at
  // that byte.
  const std::vector<std::pair<std::string, std::string>> names = {{kNs, "SSN"},
                                                                  {"", "SSN"},
                                                                  {kNs, "w:SSN"},
                                                                  {"", "p:SSN"},
                                                                  {kNs, "1bad"},
                                                                  {kNs, "xmlns:x"},
                                                                  {kNs, "xml:lang"},
                                                                  {std::string("u\0v", 3), "A"},
                                                                  {kNs, "a b"},
                                                                  {"bad\xFFuri", "A"},
                                                                  {kNs, std::string("SS\0N", 4)}};
  const std::vector<std::string> values = {
      "", "1", "123456789", "long enough to be on the heap", "bad\xC3(utf8", "a<b&c"};
  for (int round = 0; round < 2; ++round) {  // the second round finds the names remembered
    for (const auto& entry : names) {
      const std::string& ns = entry.first;
      const std::string& name = entry.second;
      for (const std::string& value : values) {
        TestNode fast;
        TestNode slow;
        const std::string fast_error =
            ErrorOf([&] { fast.AppendChild(CNode::Element, ns, name, value); });
        const std::string slow_error = ErrorOf([&] {
          // The pointer from c_str() is read as ending at the first zero byte, so the name SS,
          // zero, N reaches the public call as SS. AppendChild is given the whole string and must
          // end up with the same node or the same error.
          IXMLDOMNodePtr n = slow.m_spDocument->createNode(NODE_ELEMENT, name.c_str(), ns);
          n->setText(value);
          slow.GetDOMNode()->appendChild(n);
        });
        EXPECT_EQ(fast_error, slow_error) << name;
        IXMLDOMNodePtr f = fast.GetDOMNode()->firstChild();
        IXMLDOMNodePtr s = slow.GetDOMNode()->firstChild();
        // Either both calls added an element or neither did. After a refusal there is nothing
        // further to compare, so the loop goes on with the next value.
        ASSERT_EQ(!f, !s) << name;
        if (!f) continue;
        EXPECT_EQ(f->nodeName(), s->nodeName());
        EXPECT_EQ(f->namespaceURI(), s->namespaceURI());
        EXPECT_EQ(f->text(), s->text());
        // Serialising may itself fail for some of these values, so the outcomes are compared as
        // errors; the content was compared just before, piece by piece.
        EXPECT_EQ(ErrorOf([&] { f->xml(); }), ErrorOf([&] { s->xml(); }));
        EXPECT_EQ(fast.ChildCount(CNode::Element, ns, name),
                  slow.ChildCount(CNode::Element, ns, name));
      }
    }
  }
  // An attribute name refused where the same element name is taken, in both orders.
  for (int round = 0; round < 2; ++round) {
    // Within a round the attribute is tried, then the element, then the attribute again. The
    // second round starts with the element name already used, so neither order may let an accepted
    // element name pass as an attribute name, or the refusal spoil the element.
    TestNode n;
    const std::string attribute_error =
        ErrorOf([&] { n.m_spDocument->createNode(NODE_ATTRIBUTE, "plain", kNs); });
    EXPECT_NE(attribute_error, "none");
    EXPECT_EQ(ErrorOf([&] { n.AppendChild(CNode::Element, kNs, "plain", "x"); }), "none");
    EXPECT_EQ(ErrorOf([&] { n.m_spDocument->createNode(NODE_ATTRIBUTE, "plain", kNs); }),
              attribute_error);
  }
}

TEST_F(Runtime, TransferredContentMatchesMovingItNodeByNode) {
  TestNode root = Root("<Batch xmlns='urn:w2'/>");
  // Called for two objects with the same kind, so that the runtime can transfer one while the test
  // moves the other by hand and the results can be compared.
  const auto fill = [](TestNode& member, int kind) {
    IXMLDOMNodePtr e = member.GetDOMNode();
    switch (kind) {
      case 0:  // text only
        e->setText("just text");
        break;
      case 1:  // children of more than one kind
        member.AppendChild(CNode::Element, kNs, "SSN", "1");
        e->appendChild(member.m_spDocument->createNode(NODE_TEXT, "", ""))->setText(" t ");
        member.AppendChild(CNode::Element, kNs, "RecNum", "2");
        break;
      case 2:  // many attributes, so that the element indexes them
        for (int i = 0; i < 40; ++i)
          member.AppendChild(CNode::Attribute, "", "a" + std::to_string(i), std::to_string(i));
        member.AppendChild(CNode::Element, kNs, "SSN", "1");
        IXMLDOMElementPtr(e)->getAttributeNode("a39");
        break;
      default:  // nothing
        break;
    }
  };
  for (int kind = 0; kind < 4; ++kind) {
    TestNode member;
    TestNode twin;
    fill(member, kind);
    fill(twin, kind);
    // Held on purpose: with a second reference the runtime has to move the content into a new
    // element, which is the path compared here with the move by hand.
    IXMLDOMNodePtr former = member.GetDOMNode();
    IXMLDOMNodePtr by_hand = root.m_spDocument->createNode(NODE_ELEMENT, "W2Member", kNs);
    IXMLDOMNodePtr source = twin.GetDOMNode();
    while (IXMLDOMNodePtr c = source->firstChild()) by_hand->appendChild(source->removeChild(c));
    // Takes the first attribute until none is left, so the attributes arrive in their former
    // order. The transferred element must have them in the same order for the serialised texts to
    // be equal.
    IXMLDOMNamedNodeMapPtr from_map = source->attributes();
    while (from_map->length() > 0)
      by_hand->attributes()->setNamedItem(from_map->removeNamedItem(from_map->item(0)->nodeName()));
    // Besides checking the fill, this lookup makes the runtime learn the list before it moves. The
    // same question is asked again after the transfer, when the answer must hold for the new
    // element.
    EXPECT_EQ(member.ChildCount(CNode::Element, kNs, "SSN"), kind == 1 || kind == 2 ? 1 : 0);
    const std::string old_name = former->nodeName();
    root.AppendChildElement(kNs, "W2Member", member, IXMLDOMNodePtr());
    IXMLDOMNodePtr moved = member.GetDOMNode();
    EXPECT_EQ(moved->xml(), by_hand->xml()) << kind;
    EXPECT_EQ(former->xml(), "<" + old_name + "/>");
    EXPECT_FALSE(former->hasChildNodes());
    EXPECT_EQ(former->attributes()->length(), 0);
    for (IXMLDOMNodePtr c = moved->firstChild(); c; c = c->nextSibling())
      EXPECT_EQ(c->parentNode(), moved);
    IXMLDOMNamedNodeMapPtr attributes = moved->attributes();
    // Only the kind with forty attributes enters this loop; for the others the map is empty. Each
    // attribute is checked by position and by name, because both ways of finding it have to
    // survive the move.
    for (long i = 0; i < attributes->length(); ++i) {
      EXPECT_EQ(attributes->item(i)->nodeName(), "a" + std::to_string(i));
      EXPECT_EQ(IXMLDOMElementPtr(moved)->getAttribute("a" + std::to_string(i)), std::to_string(i));
    }
    EXPECT_EQ(member.ChildCount(CNode::Element, kNs, "SSN"), kind == 1 || kind == 2 ? 1 : 0);
    if (kind == 0) {
      EXPECT_EQ(member.GetNodeText(), "just text");
    }
    // Appending after the move shows that the new element knows the end of its child list, and
    // that the handle follows the moved content.
    member.AppendChild(CNode::Element, kNs, "Late", "4");
    EXPECT_EQ(moved->lastChild()->nodeName(), "Late");
  }
}

TEST_F(Runtime, LookupsInListsOfEveryShortLengthMatchAWalk) {
  for (int length = 0; length < 20; ++length) {
    TestNode parent;
    // Indices with remainder 1 by three become B and the rest A: length 5 gives A, B, A, A, B. The
    // name C is never used, so it covers the empty answer at every length.
    for (int i = 0; i < length; ++i)
      parent.AppendChild(CNode::Element, kNs, i % 3 == 1 ? "B" : "A", std::to_string(i));
    for (const char* name : {"A", "B", "C"}) {
      std::vector<IXMLDOMNodePtr> walk;
      for (IXMLDOMNodePtr c = parent.GetDOMNode()->firstChild(); c; c = c->nextSibling())
        if (c->nodeName() == name) walk.push_back(c);
      EXPECT_EQ(parent.ChildCount(CNode::Element, kNs, name), static_cast<int>(walk.size()));
      EXPECT_EQ(parent.HasChild(CNode::Element, kNs, name), !walk.empty());
      // Runs from one below the first valid index to one past the last, so both bad ends are tried
      // even when there is no match at all.
      for (int i = -1; i <= static_cast<int>(walk.size()); ++i) {
        if (i >= 0 && i < static_cast<int>(walk.size())) {
          EXPECT_EQ(parent.GetChildAt(CNode::Element, kNs, name, i), walk[i]);
        } else {
          ExpectXmlError([&] { parent.GetChildAt(CNode::Element, kNs, name, i); },
                         walk.empty() ? "Not found" : "Index out of range");
        }
      }
    }
  }
}

// Where a failed lookup under element says it failed.
std::string FailurePath(TestNode& parent, const IXMLDOMNodePtr& element) {
  // Looks up a child that the fixtures never contain, just to read the path that the exception
  // carries. The fallback text matches no expected path, so a lookup that succeeds makes the
  // comparison fail.
  TestNode h(parent, element);
  try {
    h.GetChildAt(CNode::Element, kNs, "Missing", 0);
  } catch (const CXmlException& e) {
    return e.GetParentPath();
  }
  return "nothing thrown";
}

// A failed lookup names each element with its position among the element siblings of the same
// qualified name, in any namespace, in short lists and long ones, loaded with layout or built.
TEST_F(Runtime, FailurePathsCountElementSiblingsOfTheSameName) {
  // A position is given only when another element sibling has the same qualified name, and it
  // counts from 1. Two A elements around an x make the last one /r/A[2], and a single A is plain
  // /r/A. In "first of two" the A in urn:w2 comes before the one in urn:o, so it is [1].
  const struct {
    const char* what;
    const char* children;  // of the root; the failure is under the last A in urn:w2
    const char* path;
  } cases[] = {
      {"only child", "<A/>", "/r/A"},
      {"others of other names", "<x/><A/><!--A--><y/>", "/r/A"},
      {"second", "<A/><x/><A/>", "/r/A[2]"},
      {"first of two", "<A/><x/><A xmlns='urn:o'/>", "/r/A[1]"},
      {"another namespace counts", "<A xmlns='urn:o'/><A/>", "/r/A[2]"},
      {"a prefix makes another name", "<o:A xmlns:o='urn:o'/><A/>", "/r/A"},
      {"instructions do not count", "<?A d?><A/><?A e?>", "/r/A"},
      {"text does not count", "A<A/>A", "/r/A"},
  };
  for (const auto& c : cases) {
    for (const char* layout : {"", "\n  "}) {
      for (const int padding : {0, 12}) {
        SCOPED_TRACE(std::string(c.what) + (*layout ? ", laid out" : "") + ", padding " +
                     std::to_string(padding));
        std::string xml = "<r xmlns='urn:w2'>";
        for (int i = 0; i < padding; ++i) xml += std::string(layout) + "<pad/>";
        // The padding goes in front of the children, under a name of its own, so it lengthens the
        // list without changing an expected position.
        xml += std::string(layout) + c.children + layout + "</r>";
        TestNode r = Root(xml);
        // Found by lookup, which leaves the layout as loaded.
        IXMLDOMNodePtr element =
            r.GetChildAt(CNode::Element, kNs, "A", r.ChildCount(CNode::Element, kNs, "A") - 1);
        EXPECT_EQ(FailurePath(r, element), c.path);
        // Again, once the lookups know the list.
        EXPECT_EQ(FailurePath(r, element), c.path);
      }
    }
  }
}

// A host merging batches reads match i of each of many lists in turn, then match i + 1: from many
// documents, from many parents of one, and of several names of one parent, counting each turn or
// not. Each list keeps what its lookups found, however many are read in turn: the walks examine
// each child a few times in all, and a second pass examines none again.
TEST_F(Runtime, ListsReadInTurnAreEachWalkedOnce) {
  const struct {
    const char* what;
    int documents, parents, names;
    bool count;
  } cases[] = {
      {"17 documents", 17, 1, 1, false},
      {"64 documents, counted each turn", 64, 1, 1, true},
      {"40 parents of one document", 1, 40, 1, false},
      {"8 names of one parent, counted each turn", 1, 1, 8, true},
  };
  constexpr int kMatches = 150;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    struct List {
      TestNode parent;
      std::string name;
      // All children of the parent, those of other names included, because a walk has to examine
      // them too.
      std::uint64_t children;
    };
    std::vector<TestNode> roots;
    std::vector<List> lists;
    for (int d = 0; d < c.documents; ++d) {
      roots.push_back(Root("<r xmlns='urn:w2'/>"));
      for (int p = 0; p < c.parents; ++p) {
        TestNode parent(roots.back(), roots.back().AppendChild(CNode::Element, kNs, "P", ""));
        std::uint64_t children = 0;
        // Every round adds one child per name, and every fourth round an x. One name gives 150 +
        // 38 = 188 children, and eight names give 1200 + 38 = 1238.
        for (int i = 0; i < kMatches; ++i) {
          for (int n = 0; n < c.names; ++n, ++children)
            parent.AppendChild(CNode::Element, kNs, "N" + std::to_string(n), std::to_string(i));
          if (i % 4 == 0) {
            parent.AppendChild(CNode::Element, kNs, "x", "");
            ++children;
          }
        }
        // One entry per name, all sharing the same parent node through copies of its handle. In
        // the last case eight lists of matches therefore compete within one list of children.
        for (int n = 0; n < c.names; ++n)
          lists.push_back({parent, "N" + std::to_string(n), children});
      }
    }
    // Each list's walk examines its parent's children once, after a few short walks.
    std::uint64_t bound = 0;
    // For 188 children the allowance is 2 * 188 + 64 = 440 steps per list. Starting from the first
    // child on each of the 150 lookups would take about 14,000, so the bound separates the two
    // clearly while leaving room for short extra walks.
    for (const List& l : lists) bound += 2 * l.children + 64;
    for (int pass = 0; pass < 2; ++pass) {
      // The step counter is a running total, so only the difference over one pass says anything.
      const std::uint64_t before = internal::LookupSteps();
      // The index is the outer loop and the lists the inner one. Every lookup thus moves to
      // another list, and match i + 1 of a list is asked for only after all the other lists were
      // read.
      for (int i = 0; i < kMatches; ++i) {
        for (List& l : lists) {
          if (c.count) {
            ASSERT_EQ(l.parent.ChildCount(CNode::Element, kNs, l.name), kMatches);
          }
          ASSERT_EQ(l.parent.GetChildAt(CNode::Element, kNs, l.name, i)->text(), std::to_string(i));
        }
      }
      const std::uint64_t steps = internal::LookupSteps() - before;
      if (pass == 0) {
        EXPECT_LE(steps, bound);
      } else {
        // Allows one step per list at most: forty for the forty parents, compared with a first
        // pass that had to examine every child.
        EXPECT_LE(steps, lists.size()) << "a list read before was walked again";
      }
    }
  }
}

// Reads, edits and moves across more documents and lists than a fixed set of remembered lists
// would hold, in random order: every answer is a walk's, every failure path counts siblings as a
// walk does, and both trees touched keep their invariants, what their lists remember included,
// after each step.
TEST_F(Runtime, EditsInterleavedAcrossManyDocumentsKeepLookupsAsAWalk) {
  std::mt19937 random(23);
  const char* const names[] = {"A", "B", "C"};
  // More than a list keeps entries for, read in turn.
  const char* const many[] = {"A", "B", "C", "D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "D8"};
  // Each round adds one child of the three main names, sometimes one of the nine D names and
  // sometimes an A in another namespace. The last kind must be left out of the lookups and yet be
  // counted in the failure paths.
  const auto fill = [&](TestNode& p, int n) {
    for (int i = 0; i < n; ++i) {
      p.AppendChild(CNode::Element, kNs, names[random() % 3], "v" + std::to_string(i));
      if (random() % 3 == 0) p.AppendChild(CNode::Element, kNs, many[3 + random() % 9], "d");
      // Of a name that counts among the siblings of an A on a failure path, not for the lookups.
      if (random() % 6 == 0)
        p.GetDOMNode()->appendChild(p.CreateNode(CNode::Element, "urn:other", "A"));
    }
  };
  std::vector<TestNode> roots;
  std::vector<TestNode> parents;
  // Twenty documents with two parents each give forty lists, filled with at least 20 and at most
  // 59 rounds of children.
  for (int d = 0; d < 20; ++d) {
    roots.push_back(Root("<r xmlns='urn:w2'/>"));
    for (int k = 0; k < 2; ++k) {
      parents.emplace_back(roots.back(), roots.back().AppendChild(CNode::Element, kNs, "P", ""));
      fill(parents.back(), 20 + static_cast<int>(random() % 40));
    }
  }
  // What a failed lookup under n must name, from a walk of every level.
  const auto path_by_walk = [](IXMLDOMNodePtr n) {
    std::string path;
    // Climbs from the node to the root element and stops at the document node, which is not an
    // element. Each level is put in front of the path built so far.
    for (; n && n->nodeType() == NODE_ELEMENT; n = n->parentNode()) {
      // Counts the siblings of the same name that stand before the node, while others notes
      // whether there is any such sibling on either side. A second of three gives before = 1 and
      // [2]; an only one gets no number.
      int before = 0;
      bool others = false;
      bool passed = false;
      for (IXMLDOMNodePtr c = n->parentNode()->firstChild(); c; c = c->nextSibling()) {
        if (c == n) {
          passed = true;
        } else if (c->nodeType() == NODE_ELEMENT && c->nodeName() == n->nodeName()) {
          others = true;
          before += !passed;
        }
      }
      path = "/" + n->nodeName() + (others ? "[" + std::to_string(before + 1) + "]" : "") + path;
    }
    return path;
  };
  for (int step = 0; step < 1500; ++step) {
    TestNode& p = parents[random() % parents.size()];
    TestNode& q = parents[random() % parents.size()];
    const char* name = names[random() % 3];
    const int count = static_cast<int>(MatchesByWalk(p.GetDOMNode(), kNs, name).size());
    const int index = count ? static_cast<int>(random() % count) : 0;
    // Ten values with equal chances; 0 and 1 both only read, and 9 falls to the default case,
    // which replaces the parent.
    const int op = static_cast<int>(random() % 10);
    SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op) + " " + name + "[" +
                 std::to_string(index) + "] of " + std::to_string(count));
    switch (op) {
      case 0:
      case 1:
        ExpectLookupsAsWalk(p, name, {index, index + 1, index + 2, count - 1, count});
        break;
      case 2:
        if (count) p.InsertChildAt(CNode::Element, kNs, name, index, "ins");
        break;
      case 3:
        if (count) p.RemoveChildAt(CNode::Element, kNs, name, index);
        break;
      case 4:
        if (count) p.ReplaceChildAt(CNode::Element, kNs, name, index, "rep");
        break;
      case 5:  // a match moves to another list, often of another document
        // Skipped when both picks are the same list, since the match count expected for q after
        // the move would then be wrong.
        if (count && &p != &q) {
          const int theirs = static_cast<int>(MatchesByWalk(q.GetDOMNode(), kNs, name).size());
          IXMLDOMNodePtr ref;
          if (theirs && random() % 2)
            ref = q.GetChildAt(CNode::Element, kNs, name, static_cast<int>(random() % theirs));
          // Inserting a node that already has a parent takes it out there first, so this one DOM
          // call changes two lists. An empty reference appends.
          q.GetDOMNode()->insertBefore(p.GetChildAt(CNode::Element, kNs, name, index), ref);
          // The target now has theirs + 1 matches: index theirs is the last valid one and theirs +
          // 1 must fail.
          ExpectLookupsAsWalk(q, name, {0, theirs / 2, theirs, theirs + 1});
        }
        break;
      case 6:
        if (count) {
          IXMLDOMNodePtr match = p.GetChildAt(CNode::Element, kNs, name, index);
          EXPECT_EQ(FailurePath(p, match), path_by_walk(match));
        }
        break;
      case 7:  // the list replaced by text, then by new children
        p.GetDOMNode()->setText("t");
        fill(p, static_cast<int>(random() % 40));
        break;
      case 8:  // many names of one list in turn, twice
        // Twelve names read in turn are more than one list keeps entries for, so the second round
        // asks again for names whose entry may have given way to another.
        for (int round = 0; round < 2; ++round) {
          for (const char* n : many) {
            const int all = static_cast<int>(MatchesByWalk(p.GetDOMNode(), kNs, n).size());
            // With no match, the third index becomes -1 and all four must answer "Not found",
            // which ExpectedOutcome gives for an empty list.
            ExpectLookupsAsWalk(p, n, {0, 1, all - 1, all});
          }
        }
        break;
      default: {  // the parent freed, a new one in its place, perhaps in another document
        // The reference keeps the old parent alive until the new one exists; clearing it before
        // the fill lets the old subtree go before new children are made.
        IXMLDOMNodePtr old = p.GetDOMNode();
        old->parentNode()->removeChild(old);
        TestNode& root = roots[random() % roots.size()];
        p = TestNode(root, root.AppendChild(CNode::Element, kNs, "P", ""));
        old = IXMLDOMNodePtr();
        fill(p, static_cast<int>(random() % 60));
        break;
      }
    }
    ASSERT_EQ(CheckTree(p.GetDOMNode()), "");
    ASSERT_EQ(CheckTree(q.GetDOMNode()), "");
    // After every hundredth step all forty parents are read, which finds damage done to lists that
    // the step itself did not touch.
    if (step % 100 == 99) {
      for (TestNode& r : parents) {
        for (const char* n : names) {
          const int all = static_cast<int>(MatchesByWalk(r.GetDOMNode(), kNs, n).size());
          ExpectLookupsAsWalk(r, n, {0, all / 2, all - 1, all});
        }
      }
    }
    if (HasFailure()) return;
  }
}

// Edits at rising indices (replacing each match in turn, inserting before every other one,
// removing) and at random ones, of a long list loaded with layout, each followed by lookups
// around the edited index and failed lookups under matches, all compared with a plain list of
// the children kept beside the document. Half way the document is walked through the DOM, so
// that the second half edits a list whose layout is text nodes. CheckTree follows every step.
TEST_F(Runtime, EditsAtRisingAndRandomIndicesKeepLookupsAndPathsAsAPlainList) {
  const char kOther[] = "urn:other";
  struct Item {
    std::string ns, name, text;
  };
  // Mirrors the element children of the tested P in document order. Text, comments and processing
  // instructions are left out, so every edit of the document must be repeated here at the position
  // that counts elements only.
  std::vector<Item> model;
  std::string xml = "<r xmlns='urn:w2'>\n  <P/>\n  <P>";
  for (int i = 0; i < 160; ++i) {
    // The rules below are applied in order and later ones win. Item 1 stays an A in urn:w2, item 3
    // becomes an A in urn:other, item 5 is first a B and then an x, and item 6 ends as o:A.
    Item item{kNs, "A", "i" + std::to_string(i)};
    if (i % 5 == 0) item.name = "B";
    if (i % 7 == 3) item.ns = kOther;
    if (i % 11 == 5) item.name = "x";
    if (i % 13 == 6) item = {kOther, "o:A", item.text};
    std::string ns_attr;
    if (item.name == "o:A")
      ns_attr = " xmlns:o='urn:other'";
    else if (item.ns == kOther)
      ns_attr = " xmlns='urn:other'";
    xml += "\n    <" + item.name + ns_attr + ">" + item.text + "</" + item.name + ">";
    // Comments and an instruction named A stand between the elements. They are not in the model,
    // so a lookup or path that counted them would disagree with it.
    if (i % 17 == 0) xml += "\n    <!--c-->";
    if (i % 19 == 0) xml += "<?A pi?>";
    model.push_back(item);
  }
  xml += "\n  </P>\n  <P/>\n</r>";
  TestNode r = Root(xml);
  // The middle one of three P siblings, which is why the expected paths begin with /r/P[2].
  TestNode p(r, r.GetChildAt(CNode::Element, kNs, "P", 1));

  const struct {
    const char* ns;
    const char* name;
  } keys[] = {{kNs, "A"}, {kNs, "B"}, {kOther, "A"}};
  // Gives the positions in the model of the matches for one key. Entry i of the result ties the
  // i-th match of a lookup to its place among all the elements.
  const auto positions = [&](const std::string& ns, const std::string& name) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < model.size(); ++i)
      if (model[i].ns == ns && model[i].name == name) out.push_back(i);
    return out;
  };
  // Counts siblings by qualified name alone, whatever their namespace. For an A with two A
  // elements before it the path ends in A[3]; o:A is another name and does not count.
  const auto expected_path = [&](std::size_t at) {
    int before = 0;
    bool others = false;
    for (std::size_t i = 0; i < model.size(); ++i) {
      if (i == at || model[i].name != model[at].name) continue;
      others = true;
      before += i < at;
    }
    std::string path = "/r/P[2]/" + model[at].name;
    return others ? path + "[" + std::to_string(before + 1) + "]" : path;
  };
  // Compares by text, as the model has no nodes to compare with. This works because each element's
  // text is used only once.
  const auto outcome = [&](const char* ns, const char* name, int index) -> std::string {
    try {
      return "text " + std::string(p.GetChildAt(CNode::Element, ns, name, index)->text());
    } catch (const CXmlException& e) {
      return "error " + std::string(e.GetMessage());
    }
  };

  std::mt19937 random(16);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  // The next index of the rising run, one for each key, so that the runs of the three keys advance
  // independently of each other. A run starts again at 0 when it reaches the end of its matches.
  std::size_t rising[3] = {0, 0, 0};
  // Numbers the new elements n0, n1 and so on. The loaded ones read i0 to i159, so a text never
  // repeats and can serve to find an element in the model.
  int made = 0;
  // Nodes taken out stay alive, so that no new node takes a removed one's memory.
  std::vector<IXMLDOMNodePtr> taken;
  for (int step = 0; step < 2400; ++step) {
    if (step == 1200) {
      // The plain walk of the document, which also turns its layout into nodes.
      std::vector<Item> walked;
      for (IXMLDOMNodePtr c = p.GetDOMNode()->firstChild(); c; c = c->nextSibling())
        if (c->nodeType() == NODE_ELEMENT)
          walked.push_back({c->namespaceURI(), c->nodeName(), c->text()});
      ASSERT_EQ(walked.size(), model.size());
      for (std::size_t i = 0; i < model.size(); ++i)
        ASSERT_EQ(walked[i].ns + " " + walked[i].name + " " + walked[i].text,
                  model[i].ns + " " + model[i].name + " " + model[i].text);
    }
    const std::size_t k = below(3);
    const char* ns = keys[k].ns;
    const char* name = keys[k].name;
    const std::vector<std::size_t> matches = positions(ns, name);
    const std::size_t count = matches.size();
    if (count == 0) continue;
    const bool at_rising = random() % 4 != 0;
    if (rising[k] >= count) rising[k] = 0;
    // Now and then the last match, where removals take the matches' last entry.
    const std::size_t index = random() % 8 == 0 ? count - 1 : at_rising ? rising[k] : below(count);
    const int i = static_cast<int>(index);
    const std::string text = "n" + std::to_string(made++);
    std::string log = "step " + std::to_string(step) + " " + ns + " " + name + "[" +
                      std::to_string(index) + "] of " + std::to_string(count) + ": ";
    // Fewer matches make inserts likelier, more make removals likelier.
    const std::size_t op = count < 20 ? below(2) : count > 80 ? 2 + below(2) : below(5);
    IXMLDOMNodePtr touched;
    // Cases 0 and 1 insert, 2 removes, 3 and 4 replace. Below 20 matches only 0 and 1 are drawn,
    // above 80 only 2 and 3, and in between all five. Removals thus happen only at 20 or more
    // matches, which keeps the list from running empty.
    switch (op) {
      case 0:
        log += "insert";
        touched = p.InsertChildAt(CNode::Element, ns, name, i, text);
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(matches[index]), {ns, name, text});
        // The new element takes this index and the match it was put before moves up by one, so the
        // next match not yet visited is two further on: after inserting at 4, the run goes on at
        // 6.
        rising[k] = index + 2;
        break;
      case 1: {
        log += "insert another name";
        IXMLDOMNodePtr x = p.CreateNode(CNode::Element, kNs, "x");
        x->setText(text);
        p.GetDOMNode()->insertBefore(x, p.GetChildAt(CNode::Element, ns, name, i));
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(matches[index]), {kNs, "x", text});
        // An element of another name does not shift the matches, so the run simply goes on to the
        // next one.
        rising[k] = index + 1;
        break;
      }
      case 2:
        log += "remove";
        taken.push_back(p.RemoveChildAt(CNode::Element, ns, name, i));
        EXPECT_EQ(taken.back()->text(), model[matches[index]].text);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(matches[index]));
        // After a removal the following match slides into this index. Adding 0 takes that one
        // next, and adding 1 skips it.
        rising[k] = index + below(2);
        break;
      default:
        log += "replace";
        taken.push_back(p.ReplaceChildAt(CNode::Element, ns, name, i, text));
        EXPECT_EQ(taken.back()->text(), model[matches[index]].text);
        // Looked up again because ReplaceChildAt returns the element taken out, not the new one.
        touched = p.GetChildAt(CNode::Element, ns, name, i);
        model[matches[index]].text = text;
        rising[k] = index + 1;
        break;
    }
    SCOPED_TRACE(log);
    ASSERT_EQ(CheckTree(p.GetDOMNode()), "");
    // Cases 2 and up have just taken a node out. It must be a sound tree of its own, with nothing
    // left over from its former siblings.
    if (op >= 2) {
      ASSERT_EQ(CheckTree(taken.back()), "");
    }
    const std::vector<std::size_t> now = positions(ns, name);
    for (int j = i - 1; j <= i + 2; ++j) {
      SCOPED_TRACE("index " + std::to_string(j));
      const bool exists = j >= 0 && j < static_cast<int>(now.size());
      ASSERT_EQ(outcome(ns, name, j), exists        ? "text " + model[now[j]].text
                                      : now.empty() ? "error Not found"
                                                    : "error Index out of range");
      if (exists) {
        EXPECT_EQ(FailurePath(p, p.GetChildAt(CNode::Element, ns, name, j)), expected_path(now[j]));
      }
    }
    if (touched) {
      // Finds the new element in the model by its unique text. The position picked before the edit
      // is not relied on, so the path is checked against where the model now has it.
      std::size_t at = 0;
      while (at < model.size() && model[at].text != text) ++at;
      EXPECT_EQ(FailurePath(p, touched), expected_path(at));
    }
    // A match elsewhere, of another name, and at times the whole count.
    const auto& other = keys[below(3)];
    const std::vector<std::size_t> theirs = positions(other.ns, other.name);
    if (!theirs.empty()) {
      const std::size_t j = below(theirs.size());
      EXPECT_EQ(
          FailurePath(p, p.GetChildAt(CNode::Element, other.ns, other.name, static_cast<int>(j))),
          expected_path(theirs[j]));
    }
    if (random() % 8 == 0) {
      EXPECT_EQ(p.ChildCount(CNode::Element, ns, name), static_cast<int>(now.size()));
      EXPECT_EQ(p.HasChild(CNode::Element, ns, name), !now.empty());
    }
    // Again once the lookups have walked on.
    ASSERT_EQ(CheckTree(p.GetDOMNode()), "");
    if (HasFailure()) return;
  }
  // The nodes taken out lived through all the later edits; none of those may have reached into
  // them.
  for (const IXMLDOMNodePtr& n : taken) ASSERT_EQ(CheckTree(n), "");
}

// Edit sequences that take the remembered matches through their edge cases: a removal just after
// an insertion, at the last match, more insertions in one place than a gap holds, and so on.
// Indices below 0 count from the end (-1: the last match). Each step is checked with a walk and
// with CheckTree.
TEST_F(Runtime, EditSequencesAtTheEdgesOfTheKnownMatchesKeepLookupsAsAWalk) {
  enum Op { kInsert, kReplace, kRemove, kAppend, kCount };
  // One operation, repeated times over at the same index. A negative index is resolved afresh on
  // each repetition.
  struct Step {
    Op op;
    int index;
    int times;
  };
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"insert before the last, then remove from the end",
       {{kCount, 0, 1}, {kInsert, -1, 1}, {kRemove, -1, 4}, {kAppend, 0, 3}}},
      {"remove from the end, all known", {{kCount, 0, 1}, {kRemove, -1, 30}, {kAppend, 0, 2}}},
      {"more inserts at the front than a gap holds", {{kInsert, 0, 40}, {kRemove, 0, 50}}},
      {"inserts before the last, then replacements from the front",
       {{kCount, 0, 1}, {kInsert, -1, 20}, {kReplace, 0, 1}, {kReplace, 1, 1}, {kRemove, -2, 5}}},
      {"alternating ends",
       {{kInsert, 0, 3},
        {kInsert, -1, 3},
        {kRemove, 0, 2},
        {kRemove, -1, 2},
        {kReplace, -1, 1},
        {kInsert, 5, 2},
        {kRemove, 6, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestNode r = Root("<r xmlns='urn:w2'/>");
    // Thirty matches with an x after every fourth, starting with the first, which makes eight
    // elements of another name in between.
    for (int i = 0; i < 30; ++i) {
      r.AppendChild(CNode::Element, kNs, "A", std::to_string(i));
      if (i % 4 == 0) r.AppendChild(CNode::Element, kNs, "x", "");
    }
    int made = 0;
    // Nodes taken out stay alive, so that no new node takes a removed one's memory.
    std::vector<IXMLDOMNodePtr> taken;
    for (const Step& s : c.steps) {
      for (int t = 0; t < s.times; ++t) {
        // Counted by a walk on each repetition, so a negative index follows the list: with 31
        // matches -1 means 30, and after one removal it means 29. The count also gives the bad
        // indices for the checks that follow.
        const int count = static_cast<int>(MatchesByWalk(r.GetDOMNode(), kNs, "A").size());
        const int index = s.index < 0 ? count + s.index : s.index;
        if (index < 0 || index >= count) break;
        const std::string value = "n" + std::to_string(made++);
        switch (s.op) {
          case kInsert:
            r.InsertChildAt(CNode::Element, kNs, "A", index, value);
            break;
          case kReplace:
            taken.push_back(r.ReplaceChildAt(CNode::Element, kNs, "A", index, value));
            break;
          case kRemove:
            taken.push_back(r.RemoveChildAt(CNode::Element, kNs, "A", index));
            break;
          case kAppend:
            r.AppendChild(CNode::Element, kNs, "A", value);
            break;
          case kCount:
            EXPECT_EQ(r.ChildCount(CNode::Element, kNs, "A"), count);
            break;
        }
        ASSERT_EQ(CheckTree(r.GetDOMNode()), "");
        if (s.op == kReplace || s.op == kRemove) {
          ASSERT_EQ(CheckTree(taken.back()), "");
        }
        ExpectLookupsAsWalk(r, "A", {index - 1, index, index + 1, count - 2, count - 1, count});
        // Checked a second time because the lookups just made may have extended what the list
        // remembers, and that has to be consistent as well.
        ASSERT_EQ(CheckTree(r.GetDOMNode()), "");
      }
    }
    // One entry more than there are matches. After iota the last index equals the count, so the
    // final read also covers the index just past the end.
    std::vector<int> every(MatchesByWalk(r.GetDOMNode(), kNs, "A").size() + 1);
    std::iota(every.begin(), every.end(), 0);
    ExpectLookupsAsWalk(r, "A", every);
    ASSERT_EQ(CheckTree(r.GetDOMNode()), "");
  }
}

TEST_F(Runtime, HandingATreeElementAgainLeavesItEmpty) {
  TestNode root = Root("<r xmlns='urn:w2'><M><v>1</v></M><M><v>2</v></M></r>");
  // Designates an element that sits in a tree, not a temporary one. A transfer then moves only its
  // content and leaves the element at its old place.
  TestNode first(root, root.GetChildAt(CNode::Element, kNs, "M", 0));
  root.AppendChildElement(kNs, "M", first, IXMLDOMNodePtr());
  EXPECT_EQ(root.ToXMLString(), "<r xmlns=\"urn:w2\"><M/><M><v>2</v></M><M><v>1</v></M></r>");
  // Two were loaded, and the append added a third that holds the content of the first. The first
  // remains as an empty M and still counts as a match.
  EXPECT_EQ(root.ChildCount(CNode::Element, kNs, "M"), 3);

  TestNode again(root, root.GetChildAt(CNode::Element, kNs, "M", 0));
  again.AppendChild(CNode::Element, kNs, "w", "x");
  // At index 0 stands the very element being handed over. The new element goes before it and the
  // emptied one moves to index 1.
  root.InsertChildElementAt(kNs, "M", 0, again);
  EXPECT_EQ(root.ToXMLString(),
            "<r xmlns=\"urn:w2\"><M><w>x</w></M><M/><M><v>2</v></M><M><v>1</v></M></r>");
  EXPECT_EQ(root.GetChildAt(CNode::Element, kNs, "M", 0), again.GetDOMNode());

  TestNode fresh;
  fresh.AppendChild(CNode::Element, kNs, "n", "new");
  // What comes back is the element that held x, detached but with its content; the temporary
  // object takes its place in the tree.
  IXMLDOMNodePtr old = root.ReplaceChildElementAt(kNs, "M", 0, fresh);
  EXPECT_FALSE(old->parentNode());
  EXPECT_EQ(old->text(), "x");
  EXPECT_EQ(root.GetChildAt(CNode::Element, kNs, "M", 0)->text(), "new");
}

// A refused index is found before anything moves: whatever the handed object designates (a
// temporary element, or an element of another document) keeps its content, and can be handed
// again.
TEST_F(Runtime, FailedInsertOrReplaceChangesNothing) {
  TestNode source = Root("<s xmlns='urn:w2'><M a='1'><v>1</v></M></s>");
  struct Case {
    const char* what;
    bool from_tree;
  };
  for (const Case& c : {Case{"temporary", false}, Case{"element of another tree", true}}) {
    SCOPED_TRACE(c.what);
    TestNode root = Root("<r xmlns='urn:w2'><M/></r>");
    TestNode member;
    if (c.from_tree)
      member = TestNode(source, source.GetChildAt(CNode::Element, kNs, "M", 0));
    else
      member.AppendChild(CNode::Element, kNs, "v", "1");
    // Taken to show later that the refused calls left the handle on this very node, not merely on
    // one with equal content.
    const IXMLDOMNodePtr node = member.GetDOMNode();
    const std::string before = root.ToXMLString();
    const std::string source_before = source.ToXMLString();
    const std::string member_before = member.ToXMLString();
    // The root has a single M, so index 1 is just past the end and name Q has no match. Both
    // refusals are tried for inserting and for replacing.
    ExpectXmlError([&] { root.InsertChildElementAt(kNs, "M", 1, member); }, "Index out of range");
    ExpectXmlError([&] { root.InsertChildElementAt(kNs, "Q", 0, member); }, "Not found");
    ExpectXmlError([&] { root.ReplaceChildElementAt(kNs, "M", 1, member); }, "Index out of range");
    ExpectXmlError([&] { root.ReplaceChildElementAt(kNs, "Q", 0, member); }, "Not found");
    EXPECT_EQ(root.ToXMLString(), before);
    EXPECT_EQ(source.ToXMLString(), source_before);
    EXPECT_EQ(member.GetDOMNode(), node);
    EXPECT_EQ(member.ToXMLString(), member_before);
    root.AppendChildElement(kNs, "M", member, IXMLDOMNodePtr());
    // Index 0 is the M that was loaded, so the object handed over after four refusals is found at
    // 1, with its content complete.
    EXPECT_EQ(root.GetChildAt(CNode::Element, kNs, "M", 1)->text(), "1");
  }
}

// One long-lived default-constructed handle keeps the shared fragment alive; the temporary
// elements of every other handle must still leave it, or a process that builds batches grows
// without bound.
TEST_F(Runtime, TemporaryElementsLeaveTheFragmentWhenDoneWith) {
  TestNode long_lived;
  // Counts what is parked in the shared fragment right now. The fragment must exist, which
  // long_lived guarantees here.
  const auto temporaries = [] {
    int n = 0;
    for (IXMLDOMNodePtr c = TestDoc::Fragment()->firstChild(); c; c = c->nextSibling()) ++n;
    return n;
  };
  for (int i = 0; i < 100; ++i) {
    TestNode root = Root("<r xmlns='urn:w2'/>");
    TestNode member;
    member.AppendChild(CNode::Element, kNs, "v", std::to_string(i));
    root.AppendChildElement(kNs, "M", member, IXMLDOMNodePtr());
    TestNode dropped;  // never attached
    TestNode reassigned;
    // Assigning another node drops the only handle on the temporary element made one line above,
    // which must take that element out of the fragment.
    reassigned = root;
  }
  // Only the element of long_lived remains, although each of the hundred turns made three others:
  // one attached, one dropped and one given up by assignment.
  EXPECT_EQ(temporaries(), 1);

  // A copy taken before the transfer still designates the emptied element, which stays in the
  // fragment (free-standing, so it can still be finalised) until that copy goes too.
  TestNode root = Root("<r xmlns='urn:w2'/>");
  {
    TestNode member;
    member.AppendChild(CNode::Element, kNs, "v", "1");
    TestNode copy = member;
    root.AppendChildElement(kNs, "M", member, IXMLDOMNodePtr());
    EXPECT_EQ(copy.GetNodeText(), "");
    EXPECT_EQ(copy.GetDOMNode()->parentNode(), TestDoc::Fragment());
    EXPECT_EQ(temporaries(), 2);
  }
  EXPECT_EQ(temporaries(), 1);
  // While a second handle designates a temporary element, dropping the first keeps it.
  {
    TestNode a;
    TestNode b = a;
    a = long_lived;
    EXPECT_EQ(b.GetDOMNode()->parentNode(), TestDoc::Fragment());
    EXPECT_EQ(temporaries(), 2);
  }
  EXPECT_EQ(temporaries(), 1);
}

// A plain reference held to a temporary element across a transfer (GetDOMNode() of an object
// under construction), or while its handle goes, keeps it in the fragment only while it is held:
// a long-running host that does this must not grow. Each case builds many objects and lets
// every reference go; while held, the element is still where it was, emptied or not.
TEST_F(Runtime, TemporaryElementsLeaveTheFragmentWithTheirLastReferenceOfAnyKind) {
  // Its element accounts for one in every count below, so 1 means that nothing else is parked and
  // 2 that one more element is.
  TestNode long_lived;  // keeps the shared document and fragment alive throughout
  const auto temporaries = [] {
    int n = 0;
    for (IXMLDOMNodePtr c = TestDoc::Fragment()->firstChild(); c; c = c->nextSibling()) ++n;
    return n;
  };
  enum class Transfer { kNone, kAppend, kInsert, kReplace, kRefusedIndex, kRefusedName };
  enum class Release { kBeforeTransfer, kBeforeHandle, kAfterHandle, kAfterCopy };
  struct Case {
    const char* what;
    Transfer transfer;
    Release release;
  };
  const Case cases[] = {
      {"released before an append", Transfer::kAppend, Release::kBeforeTransfer},
      {"released after an append, before the handle", Transfer::kAppend, Release::kBeforeHandle},
      {"held past the handle over an append", Transfer::kAppend, Release::kAfterHandle},
      {"held with a copy over an append", Transfer::kAppend, Release::kAfterCopy},
      {"held past the handle over an insert", Transfer::kInsert, Release::kAfterHandle},
      {"held past the handle over a replace", Transfer::kReplace, Release::kAfterHandle},
      {"held over an insert refused on its index", Transfer::kRefusedIndex, Release::kAfterHandle},
      {"held over a replace refused on its name", Transfer::kRefusedName, Release::kAfterHandle},
      {"held past the handle, never handed", Transfer::kNone, Release::kAfterHandle},
      {"held with a copy, never handed", Transfer::kNone, Release::kAfterCopy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 20; ++i) {
      TestNode root = Root("<r xmlns='urn:w2'><M>0</M></r>");
      IXMLDOMNodePtr held;
      // Declared outside the inner block so that the copy can outlive member; emplace fills it
      // only in the cases that need a second handle.
      std::optional<TestNode> copy;
      {
        TestNode member;
        member.AppendChild(CNode::Element, kNs, "v", std::to_string(i));
        held = member.GetDOMNode();
        if (c.release == Release::kAfterCopy) copy.emplace(member);
        if (c.release == Release::kBeforeTransfer) held.Reset();
        // True for the three transfers that succeed. In the refused and untried cases the content
        // stays with the handle's own element, and the checks below turn around accordingly.
        const bool moves = c.transfer == Transfer::kAppend || c.transfer == Transfer::kInsert ||
                           c.transfer == Transfer::kReplace;
        switch (c.transfer) {
          case Transfer::kAppend:
            root.AppendChildElement(kNs, "M", member, IXMLDOMNodePtr());
            break;
          case Transfer::kInsert:
            root.InsertChildElementAt(kNs, "M", 0, member);
            break;
          case Transfer::kReplace:
            root.ReplaceChildElementAt(kNs, "M", 0, member);
            break;
          case Transfer::kRefusedIndex:
            ExpectXmlError([&] { root.InsertChildElementAt(kNs, "M", 1, member); },
                           "Index out of range");
            break;
          case Transfer::kRefusedName:
            ExpectXmlError([&] { root.ReplaceChildElementAt(kNs, "Q", 0, member); }, "Not found");
            break;
          case Transfer::kNone:
            break;
        }
        if (moves) {
          EXPECT_EQ(member.GetDOMNode()->text(), std::to_string(i));
        }
        // While a plain reference is held, a successful transfer leaves the element in the
        // fragment, emptied, and the handle designates a new one. Otherwise the held node and the
        // handle's node are still the same, with its content.
        if (held) {
          EXPECT_EQ(held->parentNode(), TestDoc::Fragment());
          EXPECT_EQ(held->hasChildNodes(), !moves);
          EXPECT_EQ(held == member.GetDOMNode(), !moves);
          EXPECT_EQ(CheckTree(held), "");
        }
        if (c.release == Release::kBeforeHandle) held.Reset();
      }
      // Held past its handle, the element is still usable, and still in the fragment.
      if (held) {
        EXPECT_EQ(held->parentNode(), TestDoc::Fragment());
        held->appendChild(TestDoc::Shared()->createElement("late"));
        EXPECT_EQ(held->lastChild()->nodeName(), "late");
        EXPECT_EQ(CheckTree(held), "");
        EXPECT_EQ(temporaries(), 2);
        held.Reset();
      }
      // A copy still designates the parked element after the plain reference has gone, so it stays
      // until the copy is reset as well.
      EXPECT_EQ(temporaries(), copy ? 2 : 1);
      copy.reset();
      EXPECT_EQ(temporaries(), 1);
    }
  }
  EXPECT_EQ(CheckTree(long_lived.GetDOMNode()), "");
}

// What hosts do with objects under construction and the nodes they take from them, in random
// order: handles made, copied and dropped, nodes taken and let go, transfers made and refused,
// temporary elements moved out of the fragment and back. After every step nothing but what
// something still references is parked in the shared fragment, and its tree is sound.
TEST_F(Runtime, TheSharedFragmentParksOnlyReferencedTemporaries) {
  std::mt19937 random(23);
  TestNode keeper;
  TestNode root = Root("<r xmlns='urn:w2'><M/></r>");
  // Reached through the parent of the keeper's element, which stays in the fragment throughout,
  // since no step hands the keeper over.
  const IXMLDOMNodePtr fragment = keeper.GetDOMNode()->parentNode();
  // A second fragment, belonging to another document. Moving references in and out of it covers
  // temporary elements that leave the shared fragment and may come back.
  const IXMLDOMNodePtr other = root.m_spDocument->createDocumentFragment();
  std::vector<TestNode> handles;
  std::vector<IXMLDOMNodePtr> refs;
  // The argument must not be zero. The first branch makes a handle whenever there is none, and the
  // branches that use refs test that it is not empty.
  const auto one = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int step = 0; step < 3000; ++step) {
    const std::size_t what = one(12);
    try {
      if (what == 0 || handles.empty()) {
        handles.emplace_back();
        handles.back().AppendChild(CNode::Element, kNs, "v", std::to_string(step));
      } else if (what == 1) {
        refs.push_back(handles[one(handles.size())].GetDOMNode());
      } else if (what == 2) {
        TestNode copy = handles[one(handles.size())];
        handles.push_back(std::move(copy));
      } else if (what == 3) {
        handles.erase(handles.begin() + static_cast<std::ptrdiff_t>(one(handles.size())));
      } else if (what == 4 && !refs.empty()) {
        refs.erase(refs.begin() + static_cast<std::ptrdiff_t>(one(refs.size())));
      } else if (what == 5) {
        root.AppendChildElement(kNs, "M", handles[one(handles.size())], IXMLDOMNodePtr());
      } else if (what == 6) {  // refused when the index is past the last
        root.InsertChildElementAt(kNs, "M", static_cast<int>(one(4)), handles[one(handles.size())]);
      } else if (what == 7) {
        root.ReplaceChildElementAt(kNs, "M", static_cast<int>(one(4)),
                                   handles[one(handles.size())]);
      } else if (what == 8 && !refs.empty()) {
        const IXMLDOMNodePtr& n = refs[one(refs.size())];
        if (IXMLDOMNodePtr parent = n->parentNode()) parent->removeChild(n);
      } else if (what == 9 && !refs.empty()) {
        (one(2) ? fragment : other)->appendChild(refs[one(refs.size())]);
      } else if (what == 10 && !refs.empty()) {
        refs[one(refs.size())]->setText("t");
      } else if (what == 11) {
        while (root.ChildCount(CNode::Element, kNs, "M") > 6)
          root.RemoveChildAt(CNode::Element, kNs, "M", 0);
      }
    } catch (const CXmlException&) {
      // a refused index
    } catch (const _com_error&) {
      // a cycle, or a node moved into its own subtree
    }
    ASSERT_EQ(CheckTree(fragment), "") << "step " << step;
    for (IXMLDOMNodePtr c = fragment->firstChild(); c; c = c->nextSibling()) {
      // Tests for the prefix tmp. Other nodes may be here as well, because a step can append any
      // held node to this fragment; those are not the runtime's to remove.
      if (c->nodeName().rfind("tmp", 0) != 0) continue;  // not parked by the runtime
      const bool held =
          c == keeper.GetDOMNode() ||
          std::any_of(handles.begin(), handles.end(),
                      [&](TestNode& h) { return h.GetDOMNode() == c; }) ||
          std::any_of(refs.begin(), refs.end(), [&](const IXMLDOMNodePtr& r) { return r == c; });
      ASSERT_TRUE(held) << "step " << step << ": " << c->nodeName() << " parked with nothing on it";
    }
  }
  // With the handles and references of the test gone, the keeper's element must be the only
  // temporary one left in the fragment.
  handles.clear();
  refs.clear();
  int parked = 0;
  for (IXMLDOMNodePtr c = fragment->firstChild(); c; c = c->nextSibling())
    parked += c->nodeName().rfind("tmp", 0) == 0;
  EXPECT_EQ(parked, 1);  // the keeper's
}

// Handing an element to a handle inside it would make a cycle: refused before anything moves.
TEST_F(Runtime, TransferIntoItsOwnDescendantMovesNothing) {
  TestNode root = Root("<r xmlns='urn:w2'><M><v>1</v></M><M/></r>");
  const std::string before = root.ToXMLString();
  // Designates a child of the root, so handing it the root would put the root below itself.
  TestNode inside(root, root.GetChildAt(CNode::Element, kNs, "M", 0));
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    ExpectComError(
        [&] {
          // Three ways to a cycle: appending the root below its own child, inserting it before an
          // element there, and appending it to itself.
          if (k == 0) inside.AppendChildElement(kNs, "M", root, IXMLDOMNodePtr());
          if (k == 1) inside.InsertChildElementAt(kNs, "v", 0, root);
          if (k == 2) root.AppendChildElement(kNs, "M", root, IXMLDOMNodePtr());
        },
        E_FAIL, "A node cannot be inserted into itself or its own descendant");
    EXPECT_EQ(root.ToXMLString(), before);
    EXPECT_EQ(root.GetNodeName(), "r");
  }
}

TEST_F(Runtime, TransferAcrossDocumentsEmptiesTheFormerElement) {
  TestNode source = Root("<s a='1' xmlns:p='urn:p'><p:x/>text<!--c--></s>");
  TestNode target = Root("<t/>");
  IXMLDOMNodePtr former = source.GetDOMNode();
  target.AppendChildElement(kNs, "moved", source, IXMLDOMNodePtr());
  // The namespace declaration moves along with the attributes and children, so the former element
  // is bare afterwards. It keeps its own name, since only the new element gets the name of the
  // transfer.
  EXPECT_EQ(former->xml(), "<s/>");
  EXPECT_EQ(target.ToXMLString(),
            "<t><moved xmlns=\"urn:w2\" xmlns:p=\"urn:p\" a=\"1\"><p:x/>text<!--c--></moved></t>");
  EXPECT_EQ(source.m_spDocument, target.m_spDocument);
  EXPECT_EQ(source.GetNodeName(), "moved");
}

// ------------------------------------------------------------------------------------------
// Loading, finalisation and saving

TEST_F(Runtime, LoadFailuresThrowTheReasonAndTouchNothing) {
  TestDoc doc;
  const fs::path bad = TempPath("bad.xml");
  std::ofstream(bad) << "<r>\n<a></b></r>";
  ExpectXmlError([&] { doc.Load(bad.string()); },
                 bad.string() +
                     ": Opening and ending tag mismatch: a line 2 and b, at line 2, "
                     "column 8.");
  const std::string none = TempPath("none.xml").string();
  ExpectXmlError([&] { doc.Load(none); },
                 none + ": Cannot open '" + none + "': No such file or directory.");
  ExpectXmlError([&] { doc.LoadXML("<!DOCTYPE r SYSTEM 'r.dtd'><r/>"); },
                 "Document type declarations are not allowed (DOCTYPE r), at line 1, column 27.");
  // Failed loads must not have created the shared document as a side effect either.
  EXPECT_FALSE(TestDoc::Shared());  // reading never creates the shared document
}

TEST_F(Runtime, SaveWithoutRootNameChangesNothing) {
  TestDoc doc;
  TestNode root;
  root.AppendChild(CNode::Element, kNs, "v", "1");
  const fs::path path = TempPath("never.xml");
  // The missing name is found before finalisation begins: the element is still in the shared
  // fragment with its content, and no file was made.
  ExpectXmlError([&] { doc.Save(path.string(), root); }, "Call SetRootElementName first");
  ExpectXmlError([&] { doc.Validate(root); }, "Call SetRootElementName first");
  EXPECT_EQ(root.GetDOMNode()->parentNode(), TestDoc::Fragment());
  EXPECT_EQ(root.GetNodeText(), "1");
  EXPECT_FALSE(fs::exists(path));
}

// A second handle on a root keeps designating the emptied temporary element after the first
// is finalised: it is still free-standing, so it saves as an empty root of its own.
TEST_F(Runtime, SecondHandleOnAFinalisedRootSavesAnEmptyRoot) {
  TestDoc doc;
  doc.SetRootElementName(kNs, "Root");
  TestNode first;
  first.AppendChild(CNode::Element, kNs, "v", "1");
  // With a second handle on the element, finalising through first moves the content into a new
  // root and leaves this one holding the emptied element.
  TestNode second(first);
  doc.Save(TempPath("first.xml").string(), first);
  doc.Save(TempPath("second.xml").string(), second);
  EXPECT_NE(ReadFile(TempPath("first.xml")).find("<v>1</v></Root>"), std::string::npos);
  EXPECT_NE(ReadFile(TempPath("second.xml")).find("<Root xmlns=\"urn:w2\" xmlns:xsi="),
            std::string::npos);
  EXPECT_EQ(ReadFile(TempPath("second.xml")).find("<v>"), std::string::npos);
}

TEST_F(Runtime, SchemaAttributesOnFinalisation) {
  struct Case {
    const char* ns;
    const char* location;
    const char* xml;
  };
  // Without a namespace the location is written as noNamespaceSchemaLocation. With one, it is
  // written as a pair of namespace and location in schemaLocation, and an empty location writes
  // neither. The child v is in no namespace, so under a root in urn:w2 it needs xmlns="".
  const Case cases[] = {
      {"", "r.xsd",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root "
       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
       "xsi:noNamespaceSchemaLocation=\"r.xsd\"><v>1</v></Root>"},
      {kNs, "",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root xmlns=\"urn:w2\" "
       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><v xmlns=\"\">1</v></Root>"},
      {kNs, "w2.xsd",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root xmlns=\"urn:w2\" "
       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"urn:w2 "
       "w2.xsd\"><v xmlns=\"\">1</v></Root>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    TestDoc doc;
    doc.SetRootElementName(c.ns, "Root");
    doc.SetSchemaLocation(c.location);
    TestNode root;
    // Held so that the temporary element outlives the save. It must be found empty in the shared
    // fragment while the handle has moved on to the new root.
    IXMLDOMNodePtr former = root.GetDOMNode();
    root.AppendChild(CNode::Element, "", "v", "1");
    const fs::path path = TempPath("final.xml");
    doc.Save(path.string(), root);
    EXPECT_EQ(ReadFile(path), c.xml);
    EXPECT_EQ(root.GetNodeName(), "Root");
    EXPECT_EQ(doc.m_nDeclared, 1);
    EXPECT_EQ(former->parentNode(), TestDoc::Fragment());  // emptied, and still referenced
    EXPECT_FALSE(former->hasChildNodes());
    doc.Save(path.string(), root);  // the second save does not finalise again
    EXPECT_EQ(ReadFile(path), c.xml);
    EXPECT_EQ(doc.m_nDeclared, 1);
  }
}

TEST_F(Runtime, LoadedDocumentSavedWithSchemaLocationReadsBack) {
  TestDoc doc;
  doc.SetRootElementName(kNs, "W2Batch");
  doc.SetSchemaLocation("W2Batch.xsd");
  TestNode root(doc.LoadXML("<W2Batch xmlns='urn:w2'><v>1</v></W2Batch>"));
  const fs::path path = TempPath("loaded.xml");
  doc.Save(path.string(), root);
  // No declaration is added to a loaded document; xsi is declared for the new attribute.
  EXPECT_EQ(ReadFile(path),
            "<W2Batch xmlns=\"urn:w2\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:schemaLocation=\"urn:w2 W2Batch.xsd\"><v>1</v></W2Batch>");
  TestNode back(doc.Load(path.string()));
  // The attribute is found by the URI and its local name; the prefix used in the file plays no
  // part in the lookup.
  EXPECT_EQ(back.GetChildAt(CNode::Attribute, kXsi, "schemaLocation", 0)->text(),
            "urn:w2 W2Batch.xsd");
  EXPECT_EQ(back.GetChildAt(CNode::Element, kNs, "v", 0)->text(), "1");

  // An existing schema location is never overwritten.
  TestNode kept(doc.LoadXML("<r xmlns:xsi='" + std::string(kXsi) +
                            "' xsi:schemaLocation='urn:other o.xsd'/>"));
  // Calls the step directly on a root that already has the attribute, with a different location
  // set on the document; the old value must win.
  doc.InternalSetSchemaLocation(kept);
  EXPECT_EQ(kept.ToXMLString(),
            "<r xmlns:xsi=\"" + std::string(kXsi) + "\" xsi:schemaLocation=\"urn:other o.xsd\"/>");
}

TEST_F(Runtime, FailedSaveKeepsTreeFileAndHandle) {
  TestDoc doc;
  doc.SetRootElementName(kNs, "Root");
  TestNode root;
  root.AppendChild(CNode::Element, kNs, "v", "1");
  const fs::path good = TempPath("good.xml");
  std::ofstream(good) << "<old/>";
  // The directory does not exist, so the file cannot be written. The handle must stay usable with
  // its content, as the save to a good path further down relies on it.
  ExpectComError([&] { doc.Save((TempPath("missing") / "x.xml").string(), root); }, E_FAIL);
  EXPECT_EQ(ReadFile(good), "<old/>");
  EXPECT_EQ(root.GetNodeText(), "1");
  doc.Save(good.string(), root);
  EXPECT_EQ(ReadFile(good),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root xmlns=\"urn:w2\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><v>1</v></Root>");
}

TEST_F(Runtime, ValidateFinalisesWithoutCheckingValues) {
  TestDoc doc;
  doc.SetRootElementName(kNs, "Root");
  doc.SetSchemaLocation("x.xsd");
  TestNode root;
  root.AppendChild(CNode::Element, kNs, "EIN", "not a number at all");
  doc.Validate(root);
  // After validation the root hangs under a document node and no longer in the shared fragment, so
  // Validate has finalised it just as Save would.
  EXPECT_EQ(root.GetDOMNode()->parentNode()->nodeTypeString(), "document");
  EXPECT_EQ(root.GetChildAt(CNode::Attribute, kXsi, "schemaLocation", 0)->text(), "urn:w2 x.xsd");
  // Copying takes over the root name; without it, validating through the copy would throw "Call
  // SetRootElementName first".
  TestDoc copy(doc);
  TestNode other;
  copy.Validate(other);  // the copy carries the same settings
  EXPECT_EQ(other.GetNodeName(), "Root");
}

TEST_F(Runtime, HostWritesSavesLoadsAndReadsADocument) {
  const fs::path path = TempPath("batch.xml");
  {
    // The inner block ends every handle used for writing, so the check after it shows that a host
    // leaves no shared document behind once it is done.
    TestDoc doc;
    doc.SetRootElementName(kNs, "W2Batch");
    doc.SetSchemaLocation("W2Batch.xsd");
    TestNode root;
    root.AppendChild(CNode::Attribute, "", "Version", "1.0");
    TestNode form;
    form.AppendChild(CNode::Element, kNs, "EIN", "123456789");
    form.AppendChild(CNode::Element, kNs, "TaxPeriodEnd", "2004-12-31");
    // The parts are filled first and attached afterwards. The handle form would designate the
    // attached element from here on, so later changes through it would still reach the file.
    root.AppendChildElement(kNs, "W3Form", form, IXMLDOMNodePtr());
    for (int i = 0; i < 3; ++i) {
      TestNode member;
      member.AppendChild(CNode::Element, kNs, "SSN", "00000000" + std::to_string(i));
      member.AppendChild(CNode::Element, kNs, "RecNum", std::to_string(i + 1));
      root.AppendChildElement(kNs, "W2Member", member, IXMLDOMNodePtr());
    }
    doc.Save(path.string(), root);
  }
  EXPECT_FALSE(TestDoc::Shared());
  TestDoc doc;
  // Reads everything back from the file alone. The checks cover attributes, single elements,
  // repeated ones in their order and the schema location added on saving.
  TestNode root(doc.Load(path.string()));
  EXPECT_EQ(root.GetChildAt(CNode::Attribute, "", "Version", 0)->text(), "1.0");
  TestNode form(root, root.GetChildAt(CNode::Element, kNs, "W3Form", 0));
  EXPECT_EQ(form.GetChildAt(CNode::Element, kNs, "EIN", 0)->text(), "123456789");
  EXPECT_EQ(form.GetChildAt(CNode::Element, kNs, "TaxPeriodEnd", 0)->text(), "2004-12-31");
  ASSERT_EQ(root.ChildCount(CNode::Element, kNs, "W2Member"), 3);
  for (int i = 0; i < 3; ++i) {
    TestNode member(root, root.GetChildAt(CNode::Element, kNs, "W2Member", i));
    EXPECT_EQ(member.GetChildAt(CNode::Element, kNs, "SSN", 0)->text(),
              "00000000" + std::to_string(i));
    EXPECT_EQ(member.GetChildAt(CNode::Element, kNs, "RecNum", 0)->text(), std::to_string(i + 1));
  }
  EXPECT_EQ(root.GetChildAt(CNode::Attribute, kXsi, "schemaLocation", 0)->text(),
            "urn:w2 W2Batch.xsd");
}

}  // namespace
}  // namespace nexloS
