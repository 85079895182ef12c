// XSLT through libxslt, applied to libxml2 copies of our trees. Transforms run with security
// preferences that forbid writing files, creating directories and network access, and
// document() may read nothing; stylesheets may not import or include other files.
#include <libxml/parser.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <memory>
#include <new>
#include <string>

#include "wagemill/runtime/dom/impl.h"
#include "wagemill/runtime/dom/libxml.h"

namespace nexloS {
namespace dom {
namespace {

constexpr std::string_view kXsltNamespace = "http://www.w3.org/1999/XSL/Transform";

struct DocFree {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
struct SheetFree {
  void operator()(xsltStylesheetPtr s) const { xsltFreeStylesheet(s); }
};
struct ContextFree {
  void operator()(xsltTransformContextPtr c) const { xsltFreeTransformContext(c); }
};
struct XmlFree {
  void operator()(xmlChar* p) const { xmlFree(p); }
};
struct PrefsFree {
  void operator()(xsltSecurityPrefsPtr p) const { xsltFreeSecurityPrefs(p); }
};

// The node, or the root element of a document, whose subtree is copied.
const IXMLDOMNode* Source(const IXMLDOMNode* n, const char* what) {
  const DOMNodeType t = Impl::Type(n);
  if (t != NODE_ELEMENT && t != NODE_DOCUMENT)
    Fail(E_INVALIDARG, std::string("Only an element or a document can be ") + what);
  return n;
}

void RefuseImports(const IXMLDOMNode* sheet) {
  const IXMLDOMNode* n = sheet;
  while (n) {
    if (Impl::Type(n) == NODE_ELEMENT) {
      const QName* name = Impl::Name(n);
      if (name->uri() == kXsltNamespace &&
          (name->local() == "import" || name->local() == "include"))
        Fail(E_ACCESSDENIED, "Stylesheets may not import or include other files");
    }
    const IXMLDOMNode* child = Impl::HasEmbeddedText(n) ? nullptr : Impl::PeekFirstChild(n);
    if (child) {
      n = child;
      continue;
    }
    while (n != sheet && !Impl::Next(n)) n = Impl::Parent(n);
    if (n == sheet) break;
    n = Impl::Next(n);
  }
}

xmlDocPtr Copy(const IXMLDOMNode* n) {
  const std::string text = Serialise(n);
  return xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                       XML_PARSE_NONET);
}

int Forbid(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char*) { return 0; }

}  // namespace

std::string Transform(const IXMLDOMNode* node, const IXMLDOMNode* sheet) try {
  Source(node, "transformed");
  Source(sheet, "a stylesheet");
  RefuseImports(sheet);
  InitLibxml();
  std::lock_guard<std::mutex> lock(XsltLock());
  ErrorCapture errors(true);
  // libxml2 and libxslt go on after an allocation fails, so a result may lack whatever could
  // not be allocated (a string built by concat() comes back as "-1"): such a result is not one.
  const auto fail = [&](const char* what) {
    const std::string reason = errors.HasError() ? ": " + errors.First() : std::string();
    if (errors.OutOfMemory()) Fail(E_OUTOFMEMORY, std::string(what) + ": out of memory");
    Fail(E_FAIL, what + reason);
  };

  std::unique_ptr<xmlDoc, DocFree> sheet_doc(Copy(sheet));
  if (!sheet_doc) fail("The stylesheet could not be read");
  std::unique_ptr<xsltStylesheet, SheetFree> style(xsltParseStylesheetDoc(sheet_doc.get()));
  if (!style) fail("The stylesheet is not valid XSLT");
  sheet_doc.release();  // owned by the stylesheet now

  std::unique_ptr<xmlDoc, DocFree> input(Copy(node));
  if (!input) fail("The node could not be copied for the transform");
  std::unique_ptr<xsltTransformContext, ContextFree> context(
      xsltNewTransformContext(style.get(), input.get()));
  std::unique_ptr<xsltSecurityPrefs, PrefsFree> prefs(xsltNewSecurityPrefs());
  if (!context || !prefs) ThrowOutOfMemory();
  for (xsltSecurityOption option :
       {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
        XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
    xsltSetSecurityPrefs(prefs.get(), option, Forbid);
  xsltSetCtxtSecurityPrefs(prefs.get(), context.get());

  std::unique_ptr<xmlDoc, DocFree> result(
      xsltApplyStylesheetUser(style.get(), input.get(), nullptr, nullptr, nullptr, context.get()));
  if (!result || context->state == XSLT_STATE_ERROR || context->state == XSLT_STATE_STOPPED ||
      errors.OutOfMemory())
    fail("The transform failed");
  xmlChar* raw = nullptr;
  int len = 0;
  const int saved = xsltSaveResultToString(&raw, &len, result.get(), style.get());
  std::unique_ptr<xmlChar, XmlFree> out(raw);
  if (saved != 0 || errors.OutOfMemory()) fail("The result of the transform could not be written");
  return out ? std::string(reinterpret_cast<const char*>(out.get()), static_cast<std::size_t>(len))
             : std::string();
} catch (const std::bad_alloc&) {
  // Our copies of the trees, made on the way, are as much the transform's memory as libxslt's.
  ThrowOutOfMemory();
}

}  // namespace dom

CString IXMLDOMNode::transformNode(const IXMLDOMNodePtr& spStylesheet) const {
  return dom::Transform(this, spStylesheet.operator->());
}

}  // namespace nexloS
