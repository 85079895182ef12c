// A loaded document keeps the white space between its elements in the elements themselves until
// a host asks for the nodes. Whatever a host does, it must see what a tree of real text nodes
// shows: libxml2's own tree of the same text is the reference for the nodes, and a copy whose
// every list has been walked (which turns all kept text into nodes) for the edits.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "wagemill/wagemill.h"

namespace nexloS {
namespace {

const char* const kDocuments[] = {
    "<r>\n  <a>\n    <b>1</b>\n    <c>2</c>\n  </a>\n  <a>\n    <b>3</b>\n  </a>\n</r>",
    "<r>\n\t<a/>\n\t\t<a>x</a>\n</r>",
    "<r>  \n  <a/> \n <a/>\n\n</r>",      // not layout: real nodes
    "<r>text<a/>\n  <b/>more<c/>\n</r>",  // mixed content
    "<r>\n  <!--c-->\n  <?p d?>\n  <a/>\n  <![CDATA[x]]>\n  <a/></r>",
    "<r>\n  </r>",      // only white space: embedded
    "<r><a/>   </r>",   // after the last child only
    "<r>    <a/></r>",  // before the first child only
    "<r><a/>\t<a/> <a/>\n<a/></r>",
    "<r>\n     <a>\n</a></r>",
    "<r>&#13;\n  <a/>&#13;\n</r>",  // carriage returns: real nodes
    "<p:r xmlns:p=\"urn:p\">\n  <p:a x=\"1\">\n    <b/>\n  </p:a>\n</p:r>",
};

std::string Repeated(char c, std::size_t n) { return std::string(n, c); }

// One line per node, depth first: kind, name and text of text-like nodes.
void Describe(const IXMLDOMNodePtr& n, int depth, std::string* out) {
  for (IXMLDOMNodePtr c = n->firstChild(); c; c = c->nextSibling()) {
    *out += std::string(static_cast<std::size_t>(depth), ' ') + c->nodeTypeString() + " " +
            std::string(c->nodeName());
    const DOMNodeType t = c->nodeType();
    if (t != NODE_ELEMENT) *out += " [" + std::string(c->text()) + "]";
    *out += "\n";
    if (t == NODE_ELEMENT) Describe(c, depth + 1, out);
  }
}

void Describe(xmlNodePtr n, int depth, std::string* out) {
  for (xmlNodePtr c = n->children; c; c = c->next) {
    const auto* name = reinterpret_cast<const char*>(c->name);
    std::string kind, shown;
    switch (c->type) {
      case XML_ELEMENT_NODE:
        kind = "element";
        shown = c->ns && c->ns->prefix
                    ? std::string(reinterpret_cast<const char*>(c->ns->prefix)) + ":" + name
                    : name;
        break;
      case XML_TEXT_NODE:
        kind = "text";
        shown = "#text";
        break;
      case XML_CDATA_SECTION_NODE:
        kind = "cdatasection";
        shown = "#cdata-section";
        break;
      case XML_COMMENT_NODE:
        kind = "comment";
        shown = "#comment";
        break;
      case XML_PI_NODE:
        kind = "processinginstruction";
        shown = name;
        break;
      default:
        continue;
    }
    *out += std::string(static_cast<std::size_t>(depth), ' ') + kind + " " + shown;
    if (c->type != XML_ELEMENT_NODE) {
      xmlChar* content = xmlNodeGetContent(c);
      *out += " [" + std::string(content ? reinterpret_cast<const char*>(content) : "") + "]";
      xmlFree(content);
    }
    *out += "\n";
    if (c->type == XML_ELEMENT_NODE) Describe(c, depth + 1, out);
  }
}

std::string DescribeWithLibxml2(const std::string& xml) {
  xmlDocPtr doc =
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
  EXPECT_NE(doc, nullptr);
  std::string out;
  if (doc) Describe(reinterpret_cast<xmlNodePtr>(doc), 0, &out);
  xmlFreeDoc(doc);
  return out;
}

IXMLDOMDocumentPtr Load(const std::string& xml) {
  IXMLDOMDocumentPtr doc = CreateXMLDOMDocument();
  EXPECT_TRUE(doc->loadXML(xml)) << doc->parseError()->reason() << "\n" << xml;
  return doc;
}

TEST(Layout, LoadedWhiteSpaceReadsAsTheTextNodesItIs) {
  std::vector<std::string> documents(std::begin(kDocuments), std::end(kDocuments));
  documents.push_back("<r>\n" + Repeated(' ', 4095) + "<a/>\n" + Repeated(' ', 4096) + "<a/></r>");
  documents.push_back("<r>\n" + Repeated('\t', 5000) + "<a/>" + Repeated(' ', 1) + "</r>");
  for (const std::string& xml : documents) {
    SCOPED_TRACE(xml.substr(0, 80));
    // Written and read as a whole before any node is asked for.
    IXMLDOMDocumentPtr doc = Load(xml);
    IXMLDOMElementPtr root = doc->documentElement();
    const CString written = doc->xml();
    const CString text = root->text();
    IXMLDOMDocumentPtr walked = Load(xml);
    std::string nodes;
    Describe(IXMLDOMNodePtr(walked), 0, &nodes);
    EXPECT_EQ(nodes, DescribeWithLibxml2(xml));
    EXPECT_EQ(written, walked->xml());
    EXPECT_EQ(text, walked->documentElement()->text());
    // A child's own serialisation and text leave out what stands around it.
    IXMLDOMDocumentPtr fresh = Load(xml);
    CString first_child_xml;
    for (IXMLDOMNodePtr c = walked->documentElement()->firstChild(); c; c = c->nextSibling())
      if (c->nodeType() == NODE_ELEMENT && first_child_xml.empty()) first_child_xml = c->xml();
    xmlDocPtr reference =
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    ASSERT_NE(reference, nullptr);
    xmlChar* content = xmlNodeGetContent(xmlDocGetRootElement(reference));
    EXPECT_EQ(text, reinterpret_cast<const char*>(content));
    xmlFree(content);
    xmlFreeDoc(reference);
    // Walking backwards from the last child sees the same nodes.
    std::string forwards, backwards;
    IXMLDOMNodePtr fresh_root = fresh->documentElement();
    for (IXMLDOMNodePtr c = fresh_root->lastChild(); c; c = c->previousSibling())
      backwards = std::string(c->nodeName()) + "[" + std::string(c->text()) + "]" + backwards;
    for (IXMLDOMNodePtr c = fresh_root->firstChild(); c; c = c->nextSibling())
      forwards += std::string(c->nodeName()) + "[" + std::string(c->text()) + "]";
    EXPECT_EQ(forwards, backwards);
    if (!first_child_xml.empty()) {
      IXMLDOMDocumentPtr again = Load(xml);
      IXMLDOMNodePtr first = again->documentElement()->firstChild();
      while (first && first->nodeType() != NODE_ELEMENT) first = first->nextSibling();
      ASSERT_TRUE(first);
      EXPECT_EQ(first->xml(), first_child_xml);
    }
  }
}

// The same edit on a fresh load, whose white space is still kept in the elements, and on a copy
// whose lists have all been walked, must leave the same document.
TEST(Layout, EditsBesideKeptWhiteSpaceKeepEveryText) {
  const std::string xml =
      "<W2Batch xmlns=\"http://www.wagemill.com/W2Batch\" Version=\"1.0\">\n"
      "  <W3Form>\n    <TaxPeriodEnd>2026-12-31</TaxPeriodEnd>\n  </W3Form>\n"
      "  <W2Member>\n    <SSN>111111111</SSN>\n    <RecNum>1</RecNum>\n  </W2Member>\n"
      "  <W2Member>\n    <SSN>222222222</SSN>\n    <RecNum>2</RecNum>\n  </W2Member>\n"
      "  <W2Member>\n    <SSN>333333333</SSN>\n    <RecNum>3</RecNum>\n  </W2Member>\n"
      "</W2Batch>\n";
  using Edit = std::function<void(W2BATCH::CW2BatchType&)>;
  const auto member = [](const char* ssn) {
    W2BATCH::CW2MemberType m;
    m.AddSSN(W2BATCH::CSSNType(ssn));
    m.AddRecNum(CSchemaUnsignedInt(9u));
    return m;
  };
  struct Case {
    const char* what;
    Edit edit;
  };
  const Case cases[] = {
      {"remove the first", [](W2BATCH::CW2BatchType& b) { b.RemoveW2MemberAt(0); }},
      {"remove the last", [](W2BATCH::CW2BatchType& b) { b.RemoveW2MemberAt(2); }},
      {"insert before the second",
       [&](W2BATCH::CW2BatchType& b) { b.InsertW2MemberAt(member("444444444"), 1); }},
      {"append", [&](W2BATCH::CW2BatchType& b) { b.AddW2Member(member("555555555")); }},
      {"replace the second",
       [&](W2BATCH::CW2BatchType& b) { b.ReplaceW2MemberAt(member("666666666"), 1); }},
      {"edit inside a member",
       [](W2BATCH::CW2BatchType& b) {
         W2BATCH::CW2MemberType m = b.GetW2MemberAt(1);
         m.RemoveRecNum();
         m.AddRecNum(CSchemaUnsignedInt(7u));
       }},
      {"move a member to the end",
       [](W2BATCH::CW2BatchType& b) {
         W2BATCH::CW2MemberType m = b.GetW2MemberAt(0);
         b.AddW2Member(m);
       }},
      {"set a member's text",
       [](W2BATCH::CW2BatchType& b) { b.GetW2MemberAt(2).GetDOMNode()->setText("x"); }},
      {"remove a member through the DOM",
       [](W2BATCH::CW2BatchType& b) {
         IXMLDOMNodePtr m = b.GetW2MemberAt(1).GetDOMNode();
         m->parentNode()->removeChild(m);
       }},
      {"step forwards from a member and remove what follows",
       [](W2BATCH::CW2BatchType& b) {
         IXMLDOMNodePtr m = b.GetW2MemberAt(1).GetDOMNode();
         IXMLDOMNodePtr next = m->nextSibling();
         m->parentNode()->removeChild(next);
       }},
      {"step back from a member and remove what precedes",
       [](W2BATCH::CW2BatchType& b) {
         IXMLDOMNodePtr m = b.GetW2MemberAt(2).GetDOMNode();
         IXMLDOMNodePtr before = m->previousSibling();
         m->parentNode()->removeChild(before);
       }},
      {"the last child of a member",
       [](W2BATCH::CW2BatchType& b) {
         IXMLDOMNodePtr last = b.GetW2MemberAt(0).GetDOMNode()->lastChild();
         last->parentNode()->removeChild(last);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    W2BATCH::CW2BatchDoc fresh_doc, walked_doc;
    W2BATCH::CW2BatchType fresh(fresh_doc.LoadXML(xml));
    W2BATCH::CW2BatchType walked(walked_doc.LoadXML(xml));
    std::string ignored;
    Describe(walked.GetDOMNode()->parentNode(), 0, &ignored);
    c.edit(fresh);
    c.edit(walked);
    EXPECT_EQ(fresh.GetDOMNode()->parentNode()->xml(), walked.GetDOMNode()->parentNode()->xml());
    EXPECT_EQ(fresh.GetDOMNode()->text(), walked.GetDOMNode()->text());
  }

  // A member taken from one loaded batch into another keeps its own layout and leaves the
  // source's.
  W2BATCH::CW2BatchDoc from_doc, to_doc;
  W2BATCH::CW2BatchType from(from_doc.LoadXML(xml));
  W2BATCH::CW2BatchType to(to_doc.LoadXML(xml));
  W2BATCH::CW2MemberType taken = from.GetW2MemberAt(1);
  to.AddW2Member(taken);
  EXPECT_EQ(to.GetW2MemberCount(), 4);
  EXPECT_EQ(CString(to.GetW2MemberAt(3).GetSSN()), "222222222");
  EXPECT_EQ(to.GetW2MemberAt(3).GetDOMNode()->xml(),
            "<W2Member xmlns=\"http://www.wagemill.com/W2Batch\">\n    <SSN>222222222</SSN>\n"
            "    <RecNum>2</RecNum>\n  </W2Member>");
  EXPECT_EQ(from.GetW2MemberCount(), 3);
}

// The node at path (child positions, text nodes counted) below n. Stepping there turns the
// layout text of the elements on the way into nodes, and of no other.
IXMLDOMNodePtr At(IXMLDOMNodePtr n, const std::vector<int>& path) {
  for (const int step : path) {
    IXMLDOMNodePtr c = n->firstChild();
    for (int i = 0; c && i < step; ++i) c = c->nextSibling();
    if (!c) return n;
    n = c;
  }
  return n;
}

// Random edits at random places, each made on a fresh load and on a copy whose lists were all
// walked: after each the two documents must write the same text.
TEST(Layout, RandomEditsSeeWhatTextNodesWouldShow) {
  const std::string xml =
      "<r>\n  <a>\n    <b>1</b>\n    <c>\n      <d/>\n    </c>\n  </a>\n  <a>\n\t<b>2</b>\n  "
      "</a>\n  <!--k-->\n  <e>t<f/>\n  </e>\n</r>";
  std::mt19937 random(20261224);
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 200; ++round) {
    IXMLDOMDocumentPtr fresh = Load(xml);
    IXMLDOMDocumentPtr walked = Load(xml);
    std::string ignored;
    Describe(IXMLDOMNodePtr(walked), 0, &ignored);
    std::string log;
    for (int edit = 0; edit < 6; ++edit) {
      std::vector<int> path, other;
      for (int depth = below(4); depth > 0; --depth) path.push_back(below(5));
      for (int depth = 1 + below(3); depth > 0; --depth) other.push_back(below(5));
      const int kind = below(7);
      log += std::to_string(kind) + "@";
      for (const int p : path) log += std::to_string(p) + ".";
      log += " ";
      SCOPED_TRACE(log);
      std::string seen[2];
      for (int twin = 0; twin < 2; ++twin) {
        IXMLDOMDocumentPtr doc = twin == 0 ? fresh : walked;
        IXMLDOMNodePtr root = doc->documentElement();
        IXMLDOMNodePtr n = At(root, path);
        try {
          switch (kind) {
            case 0:
              if (n != root) n->parentNode()->removeChild(n);
              break;
            case 1:
              if (n != root) n->parentNode()->insertBefore(doc->createElement("n"), n);
              break;
            case 2:
              n->appendChild(doc->createElement("n"));
              break;
            case 3:
              if (n->nodeType() == NODE_ELEMENT) n->setText("s");
              break;
            case 4: {
              IXMLDOMNodePtr m = At(root, other);
              if (m != root) n->appendChild(m);
              break;
            }
            case 5: {
              IXMLDOMNodePtr m = At(root, other);
              if (n != root && m != root) n->parentNode()->replaceChild(m, n);
              break;
            }
            default:
              seen[twin] = std::string(n->nodeName()) + "[" + std::string(n->text()) + "|" +
                           std::string(n->xml()) + "]";
              break;
          }
        } catch (const _com_error&) {
          // the same refusal is expected of both; the texts below tell
        }
      }
      ASSERT_EQ(seen[0], seen[1]);
      ASSERT_EQ(fresh->xml(), walked->xml());
      ASSERT_EQ(fresh->documentElement()->text(), walked->documentElement()->text());
    }
  }
}

// The same through the typed classes, whose lookups leave the layout text kept: members are
// taken out, put in and moved beside kept layout text, beside comments and at either end.
TEST(Layout, RandomTypedEditsSeeWhatTextNodesWouldShow) {
  std::string xml =
      "<W2Batch xmlns=\"http://www.wagemill.com/W2Batch\" Version=\"1.0\">\n  <!--a-->\n";
  for (int i = 0; i < 6; ++i) {
    xml += "  <W2Member>\n    <SSN>" + std::string(9, static_cast<char>('1' + i)) +
           "</SSN>\n    <RecNum>" + std::to_string(i) + "</RecNum>\n  </W2Member>\n";
    if (i == 2) xml += "  <!--b-->";
  }
  xml += "</W2Batch>";
  std::mt19937 random(1224);
  const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 100; ++round) {
    W2BATCH::CW2BatchDoc fresh_doc, walked_doc;
    W2BATCH::CW2BatchType batches[2] = {W2BATCH::CW2BatchType(fresh_doc.LoadXML(xml)),
                                        W2BATCH::CW2BatchType(walked_doc.LoadXML(xml))};
    std::string ignored;
    Describe(batches[1].GetDOMNode()->parentNode(), 0, &ignored);
    std::string log;
    for (int edit = 0; edit < 8; ++edit) {
      const int count = batches[0].GetW2MemberCount();
      const int kind = below(6);
      const int at = count ? below(count) : 0;
      const int to = count ? below(count) : 0;
      log += std::to_string(kind) + "@" + std::to_string(at) + ">" + std::to_string(to) + " ";
      SCOPED_TRACE(log);
      for (W2BATCH::CW2BatchType& batch : batches) {
        W2BATCH::CW2MemberType added;
        added.AddSSN(W2BATCH::CSSNType("999999999"));
        switch (kind) {
          case 0:
            if (count) batch.RemoveW2MemberAt(at);
            break;
          case 1:
            if (count) batch.InsertW2MemberAt(added, at);
            break;
          case 2:
            if (count) batch.ReplaceW2MemberAt(added, at);
            break;
          case 3:
            batch.AddW2Member(added);
            break;
          case 4:
            if (count) {
              W2BATCH::CW2MemberType moved = batch.GetW2MemberAt(at);
              batch.InsertW2MemberAt(moved, to);
            }
            break;
          default:
            if (count) {
              W2BATCH::CW2MemberType m = batch.GetW2MemberAt(at);
              m.RemoveSSN();
              m.AddSSN(W2BATCH::CSSNType("888888888"));
            }
            break;
        }
      }
      ASSERT_EQ(batches[0].GetDOMNode()->xml(), batches[1].GetDOMNode()->xml());
    }
  }
}

}  // namespace
}  // namespace nexloS
