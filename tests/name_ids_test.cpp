// The process-wide ids of names: one id for one (namespace URI, qualified name), whichever
// thread, document or call made the name; names past the table's cap are counted and still
// compare, load and save as names with ids do; and a count asked on every turn of a loop leaves
// the loop linear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/dom/impl.h"
#include "wagemill/runtime/dom/lookup.h"
#include "wagemill/runtime/node.h"
#include "wagemill/w2_batch/w2_batch.h"

namespace nexloS {
namespace {

struct Named {
  int type;  // NODE_ELEMENT or NODE_ATTRIBUTE
  std::string uri, qname;
};

// Pairs that differ in one way each: namespace, prefix, where the namespace ends and the name
// begins, length (past a string's own buffer and past the 256 bytes interning keeps on its
// stack), and the two namespaces that prefixes are bound to without a declaration.
std::vector<Named> Pairs() {
  const std::string long16(16, 'L'), long300 = "p:" + std::string(300, 'M');
  return {
      {NODE_ELEMENT, "urn:a", "x"},
      {NODE_ELEMENT, "urn:b", "x"},
      {NODE_ELEMENT, "", "x"},
      {NODE_ELEMENT, "urn:a", "p:x"},
      {NODE_ELEMENT, "urn:a", "q:x"},
      {NODE_ELEMENT, "urn:ab", "x"},
      {NODE_ELEMENT, "urn:a", "bx"},
      {NODE_ELEMENT, "urn:a", long16},
      {NODE_ELEMENT, "urn:a", long16 + "L"},
      {NODE_ELEMENT, "urn:a", long300},
      {NODE_ELEMENT, "urn:" + std::string(300, 'u'), long300},
      {NODE_ELEMENT, std::string(dom::kXmlNamespace), "xml:lang"},
      {NODE_ATTRIBUTE, std::string(dom::kXmlNamespace), "xml:lang"},
      {NODE_ATTRIBUTE, std::string(dom::kXmlnsNamespace), "xmlns:p"},
      {NODE_ATTRIBUTE, std::string(dom::kXmlnsNamespace), "xmlns"},
      {NODE_ATTRIBUTE, "urn:a", "p:x"},  // an element's name too
      {NODE_ATTRIBUTE, "", "x"},
  };
}

bool SameText(const Named& a, const Named& b) { return a.uri == b.uri && a.qname == b.qname; }

// The ids of the pairs' names, made by createNode in the order given.
std::vector<std::uint32_t> IdsOf(const std::vector<Named>& pairs, bool reversed) {
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  std::vector<std::uint32_t> ids(pairs.size());
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const std::size_t i = reversed ? pairs.size() - 1 - k : k;
    IXMLDOMNodePtr n = doc->createNode(pairs[i].type, pairs[i].qname, pairs[i].uri);
    // The node has the name asked for: a probe of the table without its lock once answered
    // with a name another thread had just put where the probe ended.
    EXPECT_EQ(n->nodeName(), pairs[i].qname);
    EXPECT_EQ(n->namespaceURI(), pairs[i].uri);
    ids[i] = internal::NameIdOf(n.GetInterfacePtr());
  }
  return ids;
}

// Two threads make the same names at once, in opposite orders: each name gets one id, the same
// on both, and names of different text never share one.
TEST(Threads, NameIdsAreEqualExactlyWhenNamesAre) {
  const std::vector<Named> pairs = Pairs();
  for (int round = 0; round < 4; ++round) {
    // Fresh text each round, so that the threads race to make the names rather than find them.
    std::vector<Named> fresh = pairs;
    for (Named& p : fresh)
      if (p.uri.rfind("urn:", 0) == 0) p.uri += "/" + std::to_string(round);
    std::vector<std::uint32_t> a, b;
    std::thread one([&] { a = IdsOf(fresh, false); });
    std::thread two([&] { b = IdsOf(fresh, true); });
    one.join();
    two.join();
    EXPECT_EQ(a, b);
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      EXPECT_NE(a[i], 0u) << fresh[i].qname;
      for (std::size_t j = 0; j < fresh.size(); ++j)
        EXPECT_EQ(a[i] == a[j], SameText(fresh[i], fresh[j]))
            << "{" << fresh[i].uri << "}" << fresh[i].qname << " against {" << fresh[j].uri << "}"
            << fresh[j].qname;
    }
  }
}

// Names made past the few a vocabulary has, by two threads at once, fill the table that holds
// the first names and go on into the next: each still gets one id, the same on both threads,
// found again by a load and by the tree checker.
TEST(Threads, NameIdsStayOneAcrossTheFirstTableFilling) {
  constexpr int kNames = 1500;  // more than the first table holds, whatever ran before
  const std::string ns = "urn:spill";
  std::vector<Named> names;
  for (int i = 0; i < kNames; ++i) names.push_back({NODE_ELEMENT, ns, "s" + std::to_string(i)});
  const std::uint32_t before = internal::NameIdCount();
  std::vector<std::uint32_t> a, b;
  std::thread one([&] { a = IdsOf(names, false); });
  std::thread two([&] { b = IdsOf(names, true); });
  one.join();
  two.join();
  ASSERT_EQ(a, b);
  EXPECT_EQ(internal::NameIdCount(), before + kNames);
  EXPECT_EQ(std::set<std::uint32_t>(a.begin(), a.end()).size(), std::size_t{kNames});
  EXPECT_EQ(std::count(a.begin(), a.end(), 0u), 0);

  std::string xml = "<r xmlns='" + ns + "'>";
  for (const Named& n : names) xml += "<" + n.qname + "/>";
  xml += "</r>";
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  ASSERT_TRUE(doc->loadXML(xml)) << doc->parseError()->reason();
  EXPECT_EQ(CheckTree(doc->documentElement()), "");
  IXMLDOMNodePtr child = doc->documentElement()->firstChild();
  for (int i = 0; i < kNames; ++i, child = child->nextSibling()) {
    ASSERT_TRUE(child);
    EXPECT_EQ(internal::NameIdOf(child.GetInterfacePtr()), a[static_cast<std::size_t>(i)]) << i;
  }
}

// The names a document loads are the ones createNode makes.
TEST(NameIds, LoadedNamesHaveTheIdsOfMadeOnes) {
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  ASSERT_TRUE(doc->loadXML("<p:r xmlns:p='urn:a' xmlns='urn:b'><x/><p:x/><y xmlns=''/></p:r>"));
  IXMLDOMNodePtr root = doc->documentElement();
  IXMLDOMNodePtr x = root->firstChild(), px = x->nextSibling(), y = px->nextSibling();
  const auto id = [&](const char* qname, const char* uri) {
    return internal::NameIdOf(doc->createNode(NODE_ELEMENT, qname, uri).GetInterfacePtr());
  };
  EXPECT_EQ(internal::NameIdOf(root.GetInterfacePtr()), id("p:r", "urn:a"));
  EXPECT_EQ(internal::NameIdOf(x.GetInterfacePtr()), id("x", "urn:b"));
  EXPECT_EQ(internal::NameIdOf(px.GetInterfacePtr()), id("p:x", "urn:a"));
  EXPECT_EQ(internal::NameIdOf(y.GetInterfacePtr()), id("y", ""));
  EXPECT_NE(internal::NameIdOf(x.GetInterfacePtr()), internal::NameIdOf(px.GetInterfacePtr()));
}

// The child operations the generated classes call, by string and by key.
class Node : public CNode {
 public:
  Node(CNode& rParent, IXMLDOMNodePtr spNode) : CNode(rParent, spNode) {}
  explicit Node(IXMLDOMDocumentPtr& spDocument) : CNode(spDocument) {}
  using CNode::AppendChild;
  using CNode::ChildCount;
  using CNode::GetChildAt;
  using CNode::GetChildTextAt;
  using CNode::HasChild;
  using CNode::PutChildrenInOrder;
  using CNode::RemoveChildAt;
};

struct CapLowered {
  CapLowered() : before(internal::SetNameIdCap(internal::NameIdCount())) {}
  ~CapLowered() { internal::SetNameIdCap(before); }
  std::uint32_t before;
};

// A document loaded once the table is full: its names are counted. Keys resolved afterwards
// with the cap restored have ids for the same text; lookups through them and through strings
// still find the counted children (kept as nodes and packed), children added through a key sit
// beside them, and the document saves and loads back as it was.
TEST(NameIds, NamesPastTheCapCompareLoadAndSave) {
  constexpr int kNames = 40;
  const std::string ns = "urn:past-the-cap";
  std::string xml = "<r xmlns=\"" + ns + "\">";
  for (int i = 0; i < kNames; ++i) {
    const std::string n = "n" + std::to_string(i);
    // An element with children, of leaves the loader keeps packed, and a leaf beside it.
    xml += "<" + n + "><" + n + ">a</" + n + "><" + n + ">b</" + n + "></" + n + "><" + n + ">c</" +
           n + ">";
  }
  xml += "</r>";
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  {
    CapLowered lowered;
    ASSERT_TRUE(doc->loadXML(xml)) << doc->parseError()->reason();
    // A name past the cap gets no id, and neither do new ones made while it holds.
    EXPECT_EQ(internal::NameIdOf(doc->documentElement()->firstChild().GetInterfacePtr()), 0u);
    EXPECT_EQ(internal::NameIdOf(doc->createNode(NODE_ELEMENT, "fresh", ns).GetInterfacePtr()), 0u);
    EXPECT_EQ(CheckTree(doc->documentElement()), "");
  }
  Node root(doc);
  std::vector<std::string> names;
  for (int i = 0; i < kNames; ++i) names.push_back("n" + std::to_string(i));
  // Keys made now have ids; the nodes they must find have counted names of the same text.
  std::vector<CChildKey*> keys;
  for (const std::string& n : names) keys.push_back(new CChildKey(CNode::Element, "", n.c_str()));
  std::vector<CChildKey*> qualified;
  for (const std::string& n : names)
    qualified.push_back(new CChildKey(CNode::Element, ns.c_str(), n.c_str()));
  for (int i = 0; i < kNames; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(root.ChildCount(*keys[i]), 0);  // no namespace: none of them
    ASSERT_EQ(root.ChildCount(*qualified[i]), 2);
    ASSERT_EQ(root.ChildCount(CNode::Element, ns, names[i]), 2);
    EXPECT_EQ(root.GetChildTextAt(*qualified[i], 1), "c");
    Node parent(root, root.GetChildAt(*qualified[i], 0));
    EXPECT_EQ(parent.ChildCount(*qualified[i]), 2);  // packed, counted names
    EXPECT_EQ(parent.GetChildTextAt(*qualified[i], 1), "b");
    EXPECT_EQ(parent.GetChildTextAt(CNode::Element, ns, names[i], 0), "a");
    // One more through the key, of a name with an id, among the counted ones.
    root.AppendChild(*qualified[i], "d");
    EXPECT_NE(internal::NameIdOf(root.GetChildAt(*qualified[i], 2).GetInterfacePtr()), 0u);
    EXPECT_EQ(root.ChildCount(*qualified[i]), 3);
    EXPECT_EQ(root.ChildCount(CNode::Element, ns, names[i]), 3);
    EXPECT_EQ(root.GetChildTextAt(CNode::Element, ns, names[i], 2), "d");
  }
  EXPECT_EQ(CheckTree(doc->documentElement()), "");
  std::string expected = xml.substr(0, xml.size() - 4);
  for (const std::string& n : names) expected += "<" + n + ">d</" + n + ">";
  expected += "</r>";
  const std::string saved = doc->xml();
  EXPECT_NE(saved.find(expected), std::string::npos) << saved;
  IXMLDOMDocumentPtr again = CreateXMLDOMDocument();
  ASSERT_TRUE(again->loadXML(saved));
  EXPECT_EQ(std::string(again->xml()), saved);
  Node loaded(again);
  for (int i = 0; i < kNames; ++i) EXPECT_EQ(loaded.ChildCount(*qualified[i]), 3);
  // The document's counted names go with it; the keys keep theirs.
  doc.Reset();
  again.Reset();
  for (CChildKey* k : keys) delete k;
  for (CChildKey* k : qualified) delete k;
}

// Ordering places a child by its namespace URI and local name whether the child's name has an
// id or is counted, and whether the order's names have ids yet: a document loaded past the cap
// is ordered before names of the order's text have ids, another after, and a third whose names
// have them too. An entry written with a prefix, as a table made by hand may have, names that
// qualified name only.
TEST(NameIds, OrderPlacesCountedNamesAsNamesWithIds) {
  // A namespace of its own on each run, so that its names have no ids until this test makes them.
  static int run = 0;
  const std::string ns = "urn:order-past-the-cap:" + std::to_string(run++);
  const std::string p_a = "<p:a xmlns:p=\"" + ns + "\">1</p:a>",
                    q_d = "<q:d xmlns:q=\"" + ns + "\"/>";
  const std::string xml =
      "<r xmlns=\"" + ns + "\"><c>3</c><z/>" + p_a + "<d/><b>2</b>" + q_d + "<a>0</a></r>";
  const std::string ordered =
      "<r xmlns=\"" + ns + "\">" + q_d + p_a + "<a>0</a><b>2</b><c>3</c><z/><d/></r>";
  const CChildOrder::CEntry entries[] = {{ns.c_str(), "q:d", nullptr},
                                         {ns.c_str(), "a", nullptr},
                                         {ns.c_str(), "b", nullptr},
                                         {ns.c_str(), "c", nullptr}};
  const CChildOrder order = {entries, 4};
  IXMLDOMDocumentPtr before = CreateXMLDOMDocument(), after = CreateXMLDOMDocument();
  {
    CapLowered lowered;
    ASSERT_TRUE(before->loadXML(xml));
    ASSERT_TRUE(after->loadXML(xml));
    EXPECT_EQ(internal::NameIdOf(before->documentElement()->firstChild().GetInterfacePtr()), 0u);
  }
  ASSERT_EQ(dom::FindNameWithId(ns, "a"), nullptr);
  Node(before).PutChildrenInOrder(order);
  EXPECT_EQ(std::string(before->documentElement()->xml()), ordered);

  IXMLDOMDocumentPtr with_ids = CreateXMLDOMDocument();
  ASSERT_TRUE(with_ids->loadXML(xml));
  ASSERT_NE(dom::FindNameWithId(ns, "a"), nullptr);
  ASSERT_NE(dom::FindNameWithId(ns, "q:d"), nullptr);
  for (IXMLDOMDocumentPtr* doc : {&after, &with_ids}) {
    SCOPED_TRACE(doc == &after ? "counted names" : "names with ids");
    Node(*doc).PutChildrenInOrder(order);
    EXPECT_EQ(std::string((*doc)->documentElement()->xml()), ordered);
    EXPECT_EQ(CheckTree((*doc)->documentElement()), "");
  }
}

// The loop of the README, which asks for the count on every turn, examines each member a
// bounded number of times in all, loaded or built.
TEST(NameIds, CountAskedEveryTurnKeepsTheLoopLinear) {
  constexpr int kMembers = 20000;
  std::string xml = "<W2Batch xmlns='" + std::string(W2BATCH::kNamespaceURI) + "'>";
  for (int i = 0; i < kMembers; ++i)
    xml += "\n  <W2Member><SSN>" + std::to_string(100000000 + i) + "</SSN><RecNum>" +
           std::to_string(i) + "</RecNum></W2Member>";
  xml += "\n</W2Batch>";
  W2BATCH::CW2BatchDoc doc;
  W2BATCH::CW2BatchType loaded(doc.LoadXML(xml));
  W2BATCH::CW2BatchType built;
  for (int i = 0; i < kMembers; ++i) {
    W2BATCH::CW2MemberType member;
    member.AddSSN(W2BATCH::CSSNType(std::to_string(100000000 + i)));
    member.AddRecNum(CSchemaUnsignedInt(static_cast<unsigned long>(i)));
    built.AddW2Member(member);
  }
  for (W2BATCH::CW2BatchType* batch : {&loaded, &built}) {
    const std::uint64_t before = internal::LookupSteps();
    std::uint64_t sum = 0;
    for (int i = 0; i < batch->GetW2MemberCount(); ++i)
      sum += std::stoul(std::string(CString(batch->GetW2MemberAt(i).GetRecNum())));
    EXPECT_EQ(sum, std::uint64_t{kMembers} * (kMembers - 1) / 2);
    EXPECT_LE(internal::LookupSteps() - before, 4u * kMembers);
  }
}

}  // namespace
}  // namespace nexloS
