// The shared library as a host that loads it at run time sees it.
#include "wagemill/module/module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// Demangled names of the library's exported (defined, dynamic) symbols.
std::set<std::string> ExportedSymbols() {
  // The set stays empty both when the pipe cannot be opened and when nm prints no symbols, so a
  // caller has to treat an empty result as a failed listing.
  std::set<std::string> symbols;
  // nm -D reads the dynamic symbol table, --defined-only leaves out symbols the library merely
  // imports, and -C demangles, so that the names can be compared in C++ spelling. The quotes keep
  // a path with spaces one argument for the shell that popen starts.
  const std::string command = std::string("nm -D --defined-only -C '") + WAGEMILL_LIBRARY + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return symbols;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string s(line);
    // fgets keeps the newline, which would make each name differ from its expected spelling.
    if (!s.empty() && s.back() == '\n') s.pop_back();
    // "<address> <type> <name>"
    const std::size_t type = s.find(' ');
    // The name starts three characters after the first space: in "0000000000001139 T
    // WagemillInitMod" the space is at 16 and the name at 19. Later spaces belong to the demangled
    // name and are kept. The length check keeps substr from throwing on a shorter line.
    if (type == std::string::npos || type + 3 > s.size()) continue;
    symbols.insert(s.substr(type + 3));
  }
  pclose(pipe);
  return symbols;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  // compare clamps the length to what s holds, so an s shorter than the prefix compares unequal
  // and does not throw.
  return s.compare(0, prefix.size(), prefix) == 0;
}

TEST(Module, HooksAreFoundAndDoNothing) {
  // RTLD_NOW resolves the library's function references at load, so an unresolved one fails here
  // and not at a later call. RTLD_LOCAL keeps its symbols out of the global scope; the hooks are
  // looked up through the handle.
  void* lib = dlopen(WAGEMILL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* hook : {"WagemillInitMod", "WagemillTermMod"}) {
    SCOPED_TRACE(hook);
    // The plain names can be looked up because the hooks are declared extern "C"; a C++ function
    // would need its mangled name.
    auto fn = reinterpret_cast<void (*)()>(dlsym(lib, hook));
    ASSERT_NE(fn, nullptr) << dlerror();
    fn();
  }
  EXPECT_EQ(dlclose(lib), 0);
}

// Checks both directions: each required name must be exported, and each exported name must pass
// the bans and lie in one of the library's namespaces. Names are compared as demangled text,
// "[abi:cxx11]" tags included, so the lists depend on how the toolchain spells them.
TEST(Module, ExportsThePublicSurfaceAndNothingInternal) {
  const std::set<std::string> symbols = ExportedSymbols();
  // Stops here, because with an empty set the loop over exported symbols would check nothing.
  ASSERT_FALSE(symbols.empty()) << "could not list the symbols of " << WAGEMILL_LIBRARY;
  const char* required[] = {
      "WagemillInitMod",
      "WagemillTermMod",
      "nexloS::CNode::GetNodeName[abi:cxx11]() const",
      ("nexloS::CNode::Transform(std::__cxx11::basic_string<char, std::char_traits<char>, "
       "std::allocator<char> > const&)"),
      "nexloS::CDoc::m_spDocument",
      "nexloS::CDoc::m_spFragment",
      "nexloS::CDoc::m_nTmpNameCounter",
      // Without these a host's own access to the statics would not register their destruction.
      "TLS init function for nexloS::CDoc::m_spDocument",
      "TLS init function for nexloS::CDoc::m_spFragment",
      // Inline IXMLDOMNode::Release calls it: private, but reached from hosts' code.
      "nexloS::IXMLDOMNode::FreeUnowned()",
      "nexloS::CDoc::CheckDocumentCounter()",
      "nexloS::CXmlException::GetMessage[abi:cxx11]() const",
      "nexloS::CXmlException::GetParentPath[abi:cxx11]() const",
      "nexloS::internal::BindingVersion2()",
      "nexloS::CSchemaString::operator==(nexloS::CSchemaString const&) const",
      "W2BATCH::CW2BatchType::GetW2MemberRange() const",
      "PFORMINFO::CPayrollFormInfoType::FindPaidPreparerInfo() const",
      "nexloS::CreateXMLDOMDocument()",
      "nexloS::IXMLDOMNode::appendChild(nexloS::ComPtr<nexloS::IXMLDOMNode> const&)",
      "typeinfo for nexloS::CNode",
      "nexloS::CSchemaDate::GetYear() const",
      "typeinfo for nexloS::CSchemaType",
      "W2BATCH::CW2BatchDoc::CW2BatchDoc()",
      "W2BATCH::CW2BatchType::GetW2MemberCount()",
      "W2BATCH::CEINType::Validate()",
      "typeinfo for W2BATCH::CW2MemberType",
      "PFORMINFO::CGenderType::Validate()",
      "PFORMINFO::CPayrollFormInfoDoc::CPayrollFormInfoDoc()",
      "PFORMINFO::CEmployeeInfoType::GetIsSeasonalCount()",
      "PFORMINFO::CCompanyInfoType::GetOSPW2CountCount()",
      "typeinfo for PFORMINFO::CFederalTotalsType",
  };
  // Private members that no inline code of the installed headers calls, by the start of their
  // names: the library's own business, as the internal namespaces are.
  const char* private_members[] = {
      "nexloS::CNode::CheckTransfer(",
      "nexloS::CNode::TransferInto(",
      "nexloS::IXMLDOMNamedNodeMap::IXMLDOMNamedNodeMap(",
      "nexloS::IXMLDOMNamedNodeMap::~IXMLDOMNamedNodeMap(",
      "nexloS::CSchemaBase64Binary::Release(",
      "nexloS::CSchemaBase64Binary::EncodeBytes(",
      "nexloS::CSchemaBase64Binary::Decode(char const*, char const*,",
      "nexloS::CSchemaDecimal::ReadExactForm(",
      "nexloS::CSchemaDecimal::HoldsExactForm(",
  };
  for (const char* name : required) EXPECT_EQ(symbols.count(name), 1u) << name;
  for (const std::string& s : symbols) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(s.find("nexloS::dom::") != std::string::npos) << "internal symbol exported";
    EXPECT_FALSE(s.find("nexloS::check::internal::") != std::string::npos)
        << "internal symbol exported";
    // Generated headers call the one function whose name holds the binding version.
    EXPECT_FALSE(s.find("nexloS::internal::") != std::string::npos &&
                 s != "nexloS::internal::BindingVersion2()")
        << "internal symbol exported";
    // Matching by prefix covers overloads whatever their parameters. The Decode entry runs on into
    // its parameter list, so it bans just the overloads that start with two char pointers and take
    // more.
    for (const char* name : private_members) {
      EXPECT_FALSE(StartsWith(s, name)) << "private member exported";
    }
    EXPECT_FALSE(StartsWith(s, "xml") || StartsWith(s, "xslt")) << "libxml2 symbol exported";
    // The " for " searches admit symbols the compiler makes for a class or static, such as
    // "typeinfo for nexloS::CNode", whose text does not begin with the namespace.
    const bool ours = s == "WagemillInitMod" || s == "WagemillTermMod" ||
                      StartsWith(s, "nexloS::") || StartsWith(s, "W2BATCH::") ||
                      StartsWith(s, "PFORMINFO::") ||
                      s.find(" for nexloS::") != std::string::npos ||
                      s.find(" for W2BATCH::") != std::string::npos ||
                      s.find(" for PFORMINFO::") != std::string::npos;
    EXPECT_TRUE(ours) << "exported symbol outside the library's namespaces";
  }
}

}  // namespace
