// A tree handed to a sink of events as our reader would hand the file that saving it writes:
// packed leaves and embedded text as the elements and text they stand for, folded layout as
// the text it is. Nothing is made or changed on the way.
#include <string_view>
#include <vector>

#include "wagemill/runtime/dom/impl.h"
#include "wagemill/runtime/dom/reader.h"

namespace nexloS {
namespace dom {
namespace {

class Walker {
 public:
  Walker(ReadEvents& sink, bool (*value_check)(std::string_view))
      : m_sink(sink), m_check(value_check) {}

  // Starts the element; returns its first child to walk, or null when it has no more.
  const IXMLDOMNode* Open(const IXMLDOMNode* e, const QName* name) {
    m_ns.clear();
    m_attrs.clear();
    for (const IXMLDOMNode* a = Impl::FirstAttr(e); a; a = Impl::Next(a)) {
      const QName* an = Impl::Name(a);
      const std::string_view value = Impl::Str(a);
      Value(value);
      if (an->uri() == kXmlnsNamespace)
        m_ns.push_back({an, value});
      else
        m_attrs.push_back({an, value});
    }
    m_sink.StartElement(name, m_ns.data(), m_ns.size(), m_attrs.data(), m_attrs.size());
    Text(Impl::Lead(e), false);
    if (const Packed* packed = Impl::PackedOf(e)) {
      for (PackedCursor leaf(packed); leaf.More(); leaf.Next()) {
        m_sink.StartElement(leaf.Name(), nullptr, 0, nullptr, 0);
        Value(leaf.Value());
        Text(leaf.Value(), false);
        m_sink.EndElement();
        Text(LayoutText(leaf.After()), false);
      }
      return nullptr;
    }
    if (Impl::HasEmbeddedText(e)) {
      const std::string_view text = Impl::Str(e);
      Value(text);
      Text(text, false);
      return nullptr;
    }
    return Impl::PeekFirstChild(e);
  }

  void Walk(const IXMLDOMNode* top, const QName* as) {
    std::vector<const IXMLDOMNode*> open{top};
    const IXMLDOMNode* next = Open(top, as);
    for (;;) {
      if (!next) {
        m_sink.EndElement();
        const IXMLDOMNode* done = open.back();
        open.pop_back();
        if (open.empty()) return;
        Text(Impl::After(done), false);
        next = Impl::Next(done);
        continue;
      }
      const IXMLDOMNode* n = next;
      switch (Impl::Type(n)) {
        case NODE_ELEMENT:
          open.push_back(n);
          next = Open(n, Impl::Name(n));
          continue;
        case NODE_TEXT:
        case NODE_CDATA_SECTION:
          Value(Impl::Str(n));
          Text(Impl::Str(n), Impl::Type(n) == NODE_CDATA_SECTION);
          break;
        case NODE_COMMENT:
        case NODE_PROCESSING_INSTRUCTION:
          Value(Impl::Str(n));
          break;
        default:
          break;
      }
      next = Impl::Next(n);
    }
  }

 private:
  void Text(std::string_view text, bool cdata) {
    if (!text.empty() || cdata) m_sink.Characters(text, cdata);
  }
  void Value(std::string_view value) {
    if (m_check && !m_check(value)) m_unplain = true;
  }

 public:
  bool m_unplain = false;  // a value the check refused was met

 private:
  ReadEvents& m_sink;
  bool (*m_check)(std::string_view);
  std::vector<NsEvent> m_ns;
  std::vector<AttrEvent> m_attrs;
};

}  // namespace

bool WalkElement(const IXMLDOMNode* element, const QName* as, ReadEvents& sink,
                 bool (*value_check)(std::string_view)) {
  Walker walker(sink, value_check);
  walker.Walk(element, as ? as : Impl::Name(element));
  return !walker.m_unplain;
}

}  // namespace dom
}  // namespace nexloS
