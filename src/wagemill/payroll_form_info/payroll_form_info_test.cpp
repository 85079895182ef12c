/*
 * Tests the PFORMINFO value and element classes by building XML through their typed accessors,
 * saving, loading and validating it, and reading it back. The rows of schema_table.def expand into
 * one Children specialisation per class; Fill and Check walk these, and both take their values
 * from Sample, so the expected data is recomputed from each element's path and not stored. Other
 * tests parse small literal documents to pin down name lookup, bounds, digits and errors. Return
 * types and accessor names are checked at compile time by static_assert. Handles made in a test
 * have to be gone when its body returns, because the fixture then checks that the shared document
 * was freed.
 */
#include "wagemill/payroll_form_info/payroll_form_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

#include "schema_facts.h"
#include "test_support.h"
#include "wagemill/runtime/doc.h"
#include "wagemill/runtime/xml_exception.h"
#include "wagemill/schema_types/schema_types.h"

namespace PFORMINFO {
namespace {

namespace fs = std::filesystem;
using nexloS::CSchemaBoolean;
using nexloS::CSchemaDecimal;
using nexloS::CSchemaLong;
using nexloS::CSchemaString;
using nexloS::CString;
using wagemill_testing::ExpectXmlError;
using wagemill_testing::ReadFile;

// Written into saved files as the second half of xsi:schemaLocation, after the namespace URI. The
// validation test finds its schema through SchemaPath and not through this name.
const char kSchemaLocation[] = "PayrollFormInfo.xsd";

// ------------------------------------------------------------------------------------------
// Value classes and accessor names, checked where the compiler sees them

template <typename T>
using StateOf = decltype(std::declval<T&>().GetState());
// The value class of State depends on its parent: plain text in a compliance setting, CState50Type
// in the three others.
static_assert(std::is_same_v<StateOf<CComplianceItemSettingType>, CSchemaString>);
static_assert(std::is_same_v<StateOf<CTaxItemInfoType>, CState50Type>);
static_assert(std::is_same_v<StateOf<CEmployeeInfoType>, CState50Type>);
static_assert(std::is_same_v<StateOf<CPaidPreparerInfoType>, CState50Type>);
// The rate is a plain decimal and the amount a CAmountType. The difference shows in the written
// text, where 7 becomes "7.000000" as a rate and "7.00" as an amount.
static_assert(
    std::is_same_v<decltype(std::declval<CTaxItemTotalsType&>().GetTaxRate()), CSchemaDecimal>);
static_assert(
    std::is_same_v<decltype(std::declval<CTaxItemTotalsType&>().GetTaxAmount()), CAmountType>);
static_assert(std::is_same_v<decltype(std::declval<CEmployeeInfoType&>().GetSSN()), CSchemaString>);
// The element's own name ends in Count, so GetOSPW2Count reads its value, while GetOSPW2CountCount
// tells how many such elements there are.
static_assert(
    std::is_same_v<decltype(std::declval<CCompanyInfoType&>().GetOSPW2Count()), CSchemaLong>);
static_assert(
    std::is_same_v<decltype(std::declval<CCompanyInfoType&>().GetOSPW2CountCount()), int>);
// The element is called HasPensionPlan, so its presence test doubles the prefix and returns a
// plain bool, not the element's CSchemaBoolean.
static_assert(std::is_same_v<decltype(std::declval<CEmpSummaryType&>().HasHasPensionPlan()), bool>);

// Whether Op<T> names a member of T.
template <typename T, template <typename> class Op, typename = void>
struct Detect : std::false_type {};
// Chosen when Op<T> compiles. Otherwise the substitution fails quietly, this specialisation drops
// out and the primary template answers false.
template <typename T, template <typename> class Op>
struct Detect<T, Op, std::void_t<Op<T>>> : std::true_type {};

// Each alias below spells one accessor call as an unevaluated expression, so no object is made and
// nothing runs.
template <typename T>
using GetIsSeasonalOp = decltype(std::declval<T&>().GetIsSeasonal());
template <typename T>
using GetSeasonalIndicatorOp = decltype(std::declval<T&>().GetSeasonalIndicator());
template <typename T>
using HasSeasonalIndicatorOp = decltype(std::declval<T&>().HasSeasonalIndicator());
template <typename T>
using AddSeasonalIndicatorOp =
    decltype(std::declval<T&>().AddSeasonalIndicator(std::declval<CSchemaBoolean>()));
template <typename T>
using SeasonalIndicatorCountOp = decltype(std::declval<T&>().GetSeasonalIndicatorCount());
// Called through the type, because the bounds accessors are static.
template <typename T>
using SeasonalIndicatorMinCountOp = decltype(T::GetSeasonalIndicatorMinCount());

// The idiom does see a member that exists, so its negative answers below mean something.
static_assert(Detect<CEmployeeInfoType, GetIsSeasonalOp>::value);
// The element SeasonalIndicator is reached through the stem IsSeasonal, so no accessor may exist
// under the element's own name.
static_assert(!Detect<CEmployeeInfoType, GetSeasonalIndicatorOp>::value);
static_assert(!Detect<CEmployeeInfoType, HasSeasonalIndicatorOp>::value);
static_assert(!Detect<CEmployeeInfoType, AddSeasonalIndicatorOp>::value);
static_assert(!Detect<CEmployeeInfoType, SeasonalIndicatorCountOp>::value);
static_assert(!Detect<CEmployeeInfoType, SeasonalIndicatorMinCountOp>::value);

// ------------------------------------------------------------------------------------------
// Helpers

// Exposes the shared document, so that every test can check it was freed with its handles.
class SharedDocument : public nexloS::CDoc {
 public:
  // Deriving from CDoc is what gives access to the two static pointers. Either one being set means
  // that something still holds the shared document or fragment.
  static bool Held() { return m_spDocument || m_spFragment; }

 protected:
  // Has nothing to declare: the class is used through its static Held, and no object of it is made
  // or saved here.
  void DeclareNamespaces(nexloS::CNode&) override {}
};

// Turns a value into text through its implicit conversion in the return statement. Taking it by
// value lets the accessors' temporaries be passed straight in.
template <typename V>
CString Text(V value) {
  return value;
}
bool Flag(CSchemaBoolean value) { return static_cast<bool>(value); }
long long Long(CSchemaLong value) { return static_cast<long long>(value); }

// Counts overlapping matches too, because the search resumes one character after each hit: "aa"
// occurs twice in "aaa".
std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A number of its own for every path, the same each time the path is asked for, so that filling
// and checking agree whatever order they visit elements in.
int PathNumber(const std::string& path) {
  // Lives as long as the process, so numbers carry over from one test to the next and depend on
  // which paths were asked for first. No test may therefore spell out a sampled number.
  static std::map<std::string, int> numbers;
  // emplace leaves an existing entry alone and returns it. The size is read before the insertion,
  // so the first path gets 1, the second 2, and the first asked again still gives 1.
  return numbers.emplace(path, static_cast<int>(numbers.size()) + 1).first->second;
}

// ------------------------------------------------------------------------------------------
// Every child of every class, walked from the generator's rows of the schema, so that a change
// of the schema needs no change here.

// One child of class P read through value class V: its bounds as the rows give them and as the
// class says, and its accessors.
template <typename P, typename V>
struct ChildRow {
  // The element's name in the XML, which can differ from the accessor stem: SeasonalIndicator is
  // reached through IsSeasonal.
  const char* name;
  int min;
  int max;
  // Kept beside the row's bounds so that Check can compare the two sources.
  int class_min;
  int class_max;
  // Plain function pointers suffice because the lambdas that fill them capture nothing. add takes
  // its value by non-const reference, so callers need a named object.
  void (*add)(P&, V&);
  int (*count)(const P&);
  V (*at)(const P&, int);
};

// Children<P>::Each(visit) calls visit with the ChildRow of each child of P, in class order.
template <typename P>
struct Children;

// The walk takes nothing from these five kinds of row, so they expand to nothing.
#define WAGEMILL_VOCABULARY(name, ns, root)
#define WAGEMILL_ROOT(cls, type)
#define WAGEMILL_BUILTIN(type, cls)
#define WAGEMILL_RESTRICTED(cls, type, builtin, digits, bounded)
#define WAGEMILL_FACETS(type, base, length, min_length, max_length, digits, pattern)
// Opens the specialisation for cls and leaves the body of Each open. The child rows that follow
// become statements in that body, until WAGEMILL_COMPLEX_END closes it; the table therefore has to
// keep each class's children between the two.
#define WAGEMILL_COMPLEX(cls, type) \
  template <>                       \
  struct Children<cls> {            \
    template <typename Visit>       \
    static void Each(Visit&& visit) {
// Closes, in order, the body of Each, the struct, and the declaration with its semicolon.
#define WAGEMILL_COMPLEX_END(cls) \
  }                               \
  }                               \
  ;
// Becomes one statement of Each: a compile-time check that the At accessor returns the value class
// of the row, then a visit with the child's ChildRow. The stem is pasted into accessor names and
// name is turned into a string, so for the seasonal flag it calls GetIsSeasonalAt but reports
// "SeasonalIndicator".
#define WAGEMILL_CHILD(cls, name, stem, value, min, max)                                           \
  static_assert(std::is_same_v<decltype(std::declval<const cls&>().Get##stem##At(0)), value>);     \
  visit(ChildRow<cls, value>{#name, min, max, cls::Get##stem##MinCount(),                          \
                             cls::Get##stem##MaxCount(), [](cls& p, value& v) { p.Add##stem(v); }, \
                             [](const cls& p) { return p.Get##stem##Count(); },                    \
                             [](const cls& p, int i) -> value { return p.Get##stem##At(i); }});
// An attribute row carries no maximum, so it is walked as a child that occurs at most once.
#define WAGEMILL_ATTRIBUTE(cls, name, stem, value, type, min) \
  WAGEMILL_CHILD(cls, name, stem, value, min, 1)
// The schema type and read_as are dropped here. Fill and Check tell simple from complex children
// by the value class alone.
#define WAGEMILL_SIMPLE_ELEMENT(cls, name, stem, value, type, min, max, read_as) \
  WAGEMILL_CHILD(cls, name, stem, value, min, max)
#define WAGEMILL_COMPLEX_ELEMENT(cls, name, stem, value, type, min, max) \
  WAGEMILL_CHILD(cls, name, stem, value, min, max)
#include "wagemill/payroll_form_info/schema_table.def"
#undef WAGEMILL_VOCABULARY
#undef WAGEMILL_ROOT
#undef WAGEMILL_BUILTIN
#undef WAGEMILL_RESTRICTED
#undef WAGEMILL_FACETS
#undef WAGEMILL_COMPLEX
#undef WAGEMILL_COMPLEX_END
#undef WAGEMILL_CHILD
#undef WAGEMILL_ATTRIBUTE
#undef WAGEMILL_SIMPLE_ELEMENT
#undef WAGEMILL_COMPLEX_ELEMENT

// These three traits ask whether a value class has the named facet getter: the specialisation
// matches when the call compiles, and the primary answers false otherwise. Sample uses them to
// decide how to shape a text.
template <typename T, typename = void>
struct HasLength : std::false_type {};
template <typename T>
struct HasLength<T, std::void_t<decltype(std::declval<T&>().GetLength())>> : std::true_type {};
template <typename T, typename = void>
struct HasMinLength : std::false_type {};
template <typename T>
struct HasMinLength<T, std::void_t<decltype(std::declval<T&>().GetMinLength())>> : std::true_type {
};
template <typename T, typename = void>
struct HasPattern : std::false_type {};
template <typename T>
struct HasPattern<T, std::void_t<decltype(std::declval<T&>().GetPattern())>> : std::true_type {};

// The value of the element at path, of its value class and valid for its facets: a text naming
// the path, or digits of the path's number as long as a length facet wants; numbers and amounts
// (quarters, exact in two fraction digits) from the path's number.
template <typename V>
V Sample(const std::string& path) {
  // The same path gives the same number, which lets Check recompute what Fill wrote.
  const int n = PathNumber(path);
  if constexpr (std::is_base_of_v<nexloS::CSchemaBoolean, V>) {
    // Odd numbers give true and even ones false, so both flag values turn up as the walk goes on.
    return V(n % 2 == 1);
  } else if constexpr (std::is_base_of_v<CSchemaLong, V>) {
    return V(static_cast<long long>(n) * 7);
  } else if constexpr (std::is_base_of_v<CSchemaDecimal, V>) {
    // Multiples of 0.25 are exact both in binary and in two decimals, so writing and reading loses
    // nothing. Path 5 gives 5.25, path 7 gives 7.75 and path 8 gives 8.
    return V(n + 0.25 * (n % 4));
  } else if constexpr (std::is_base_of_v<CSchemaString, V>) {
    // Stops compilation if a string class with a pattern joins the schema, because neither a path
    // nor padded digits can be expected to match it.
    static_assert(!HasPattern<V>::value, "a pattern needs a sample of its own");
    if constexpr (HasLength<V>::value || HasMinLength<V>::value) {
      // The facet getters are called on an object, so one is made just to ask. The braces matter:
      // with parentheses this line would declare a function.
      V probe{CString()};
      int length = 0;
      if constexpr (HasLength<V>::value) length = probe.GetLength();
      // Runs second, so a minimum length takes precedence in a class that has both getters.
      if constexpr (HasMinLength<V>::value) length = probe.GetMinLength();
      std::string digits = std::to_string(n);
      // Pads short numbers with zeros on the left: 7 at length 3 becomes "007".
      if (static_cast<int>(digits.size()) < length)
        digits.insert(0, static_cast<std::size_t>(length) - digits.size(), '0');
      // Keeps the last length digits, so 1234 at length 2 becomes "34". Paths whose numbers end in
      // the same digits then share a value, which is the price of fitting the facet.
      return V(CString(digits.substr(digits.size() - static_cast<std::size_t>(length))));
    } else {
      // The path itself is the value, so a text that lands in the wrong element shows where it
      // belongs.
      return V(CString(path));
    }
  } else {
    // The condition depends on V, so it fires when Sample is instantiated for an unsupported class
    // and not when the template is merely parsed.
    static_assert(sizeof(V) == 0, "no sample for this value class");
  }
}

// How many of a child the walk writes: two of a repeated one, so that a swapped index shows.
int Copies(int max) { return max == 1 ? 1 : 2; }

// Builds the key under which a value is sampled, such as "/PayrollFormInfo/EmployeeInfo[1]". The
// index counts from zero, like the At accessors.
std::string ChildPath(const std::string& path, const char* name, int i) {
  return path + "/" + name + "[" + std::to_string(i) + "]";
}

// Adds every child of every class below parent, each with the values of its place.
template <typename P>
void Fill(P& parent, const std::string& path) {
  // The lambda is generic because each row has its own value class, and the right branch below is
  // picked at compile time for each.
  Children<P>::Each([&](const auto& row) {
    using V = std::remove_reference_t<decltype(row.at(parent, 0))>;
    for (int i = 0; i < Copies(row.max); ++i) {
      if constexpr (std::is_base_of_v<nexloS::CNode, V>) {
        // A complex child is filled while still on its own and then added. The recursion follows
        // the nesting of the classes, so a class that contained itself would have no end.
        V child;
        Fill(child, ChildPath(path, row.name, i));
        row.add(parent, child);
      } else {
        V value = Sample<V>(ChildPath(path, row.name, i));
        row.add(parent, value);
      }
    }
  });
}

// Expects what Fill wrote, read back through each child's accessors.
template <typename P>
void Check(const P& parent, const std::string& path) {
  // Walks the same rows as Fill and recomputes each value from its path, so it holds for documents
  // that were filled from the same starting path.
  Children<P>::Each([&](const auto& row) {
    using V = std::remove_reference_t<decltype(row.at(parent, 0))>;
    // Traces nest with the recursion, so a failure deep down lists each element on the way to it.
    SCOPED_TRACE(path + "/" + row.name);
    EXPECT_EQ(row.class_min, row.min);
    EXPECT_EQ(row.class_max, row.max);
    const int found = row.count(parent);
    EXPECT_EQ(found, Copies(row.max));
    // The lower of the two counts bounds the loop, so a missing element is reported by the count
    // above and does not end the walk with an index error.
    for (int i = 0; i < std::min(found, Copies(row.max)); ++i) {
      if constexpr (std::is_base_of_v<nexloS::CNode, V>) {
        Check(row.at(parent, i), ChildPath(path, row.name, i));
      } else {
        V read = row.at(parent, i);
        V written = Sample<V>(ChildPath(path, row.name, i));
        // Compared as text, so a lost trailing zero or a changed digit count fails even where the
        // numbers are equal.
        EXPECT_EQ(CString(read), CString(written)) << i;
      }
    }
  });
}

// The root carries no index. Tests that fill one part by hand append to this path in ChildPath's
// form, to get the values a full Fill would give.
const std::string kRootPath = std::string("/") + kRootElementName;

// ------------------------------------------------------------------------------------------
// Fixture

class PayrollFormInfo : public ::testing::Test {
 protected:
  // Runs after the test body has returned and its local handles are destroyed. A handle kept in a
  // fixture member would still be alive here and fail the check.
  void TearDown() override {
    EXPECT_FALSE(SharedDocument::Held()) << "the shared document outlived every handle";
  }
  fs::path TempPath(const std::string& name) { return m_dir / name; }

  // A handle of type T on the root element of a parsed document.
  template <typename T>
  static T Parse(const std::string& xml) {
    // The document object ends with this call while the tests go on using the returned handle, so
    // the handle has to keep the parsed tree alive by itself.
    CPayrollFormInfoDoc doc;
    return T(doc.LoadXML(xml));
  }

  static CPayrollFormInfoType MakeForm() {
    CPayrollFormInfoType root;
    // Fills every child the schema rows list, optional ones included, in class order.
    Fill(root, kRootPath);
    return root;
  }

  static CPayrollFormInfoDoc MakeDoc() {
    CPayrollFormInfoDoc doc;
    // Save and Validate throw "Call SetRootElementName first" without this call.
    doc.SetRootElementName(kNamespaceURI, kRootElementName);
    doc.SetSchemaLocation(kSchemaLocation);
    return doc;
  }

  void Save(CPayrollFormInfoType& root, const fs::path& path) {
    // A temporary document is enough: it supplies the root name and schema location, while the
    // content comes from root.
    MakeDoc().Save(path.string(), root);
  }

 private:
  // GoogleTest builds a new fixture object for each test, so each has a TempDir object of its own.
  wagemill_testing::TempDir m_dir;
};

// ------------------------------------------------------------------------------------------
// End to end

TEST_F(PayrollFormInfo, WritesSavesLoadsAndReadsBackEveryValue) {
  const fs::path path = TempPath("form.xml");
  {
    // The scope ends the written tree before the file is loaded, so what is checked below comes
    // from the file.
    CPayrollFormInfoType root = MakeForm();
    Save(root, path);
  }
  const std::string text = ReadFile(path);
  // Also requires the namespace declaration to come first in the root's tag. On failure the
  // message shows the first 300 characters, not the whole document.
  EXPECT_NE(text.find("<PayrollFormInfo xmlns=\"http://www.wagemill.com/PayrollFormInfo/2004\""),
            std::string::npos)
      << text.substr(0, 300);
  EXPECT_NE(text.find("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""),
            std::string::npos);
  EXPECT_NE(text.find("xsi:schemaLocation=\"http://www.wagemill.com/PayrollFormInfo/2004 "
                      "PayrollFormInfo.xsd\""),
            std::string::npos);
  // The root's own namespace and xmlns:xsi and nothing else; no child declares one again and no
  // temporary element name is left.
  EXPECT_EQ(Occurrences(text, "xmlns"), 2u);
  // The sampled texts are element paths and appear in the file as well, so a schema element with
  // "tmp" in its name would trip this check too.
  EXPECT_EQ(text.find("tmp"), std::string::npos);
  EXPECT_NE(text.find("<SeasonalIndicator>"), std::string::npos);

  CPayrollFormInfoDoc doc;
  CPayrollFormInfoType root(doc.Load(path.string()));
  EXPECT_EQ(root.GetNodeName(), "PayrollFormInfo");
  Check(root, kRootPath);
}

TEST_F(PayrollFormInfo, SavedDocumentValidatesAgainstTheSchema) {
  const std::string schema = wagemill_test::SchemaPath("PayrollFormInfo.xsd");
  const fs::path good = TempPath("good.xml");
  {
    CPayrollFormInfoType root = MakeForm();
    Save(root, good);
  }
  // An empty result means the file is valid. That depends on Sample meeting the facets and on the
  // rows listing children in schema order, because Add appends.
  EXPECT_EQ(wagemill_test::ValidateFile(schema, good.string()), "");

  // The validator does check order: the same content with one element out of place is refused,
  // and for that element.
  struct Case {
    const char* what;
    std::function<void(CPayrollFormInfoType&)> build;
    // A text the validator's message has to contain, so a refusal for some other reason does not
    // pass.
    const char* named;
  };
  const Case kCases[] = {
      {"CompanyInfo before FormInfo",
       [](CPayrollFormInfoType& root) {
         // Uses the paths a full Fill gives these two elements, so their content is the same and
         // only their order changes.
         CCompanyInfoType company;
         Fill(company, kRootPath + "/CompanyInfo[0]");
         root.AddCompanyInfo(company);
         CFormInfoType form;
         Fill(form, kRootPath + "/FormInfo[0]");
         root.AddFormInfo(form);
       },
       "CompanyInfo"},
      {"FederalTotals before NumberOfEmployees",
       [](CPayrollFormInfoType& root) {
         Fill(root, kRootPath);
         // The handle refers to the element inside root, so the edits below change root itself.
         CCompanyInfoType company = root.GetCompanyInfo();
         // The value is read before its element is removed; adding it again then puts the element
         // after its later siblings.
         const CSchemaLong employees = company.GetNumberOfEmployees();
         company.RemoveNumberOfEmployees();
         company.AddNumberOfEmployees(employees);
       },
       "NumberOfEmployees"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const fs::path path = TempPath("unordered.xml");
    {
      CPayrollFormInfoType root;
      c.build(root);
      Save(root, path);
    }
    const std::string errors = wagemill_test::ValidateFile(schema, path.string());
    EXPECT_NE(errors.find(c.named), std::string::npos) << errors;
  }
}

// ------------------------------------------------------------------------------------------
// Recurring names, value classes and odd accessor names

TEST_F(PayrollFormInfo, RecurringNamesAreReadAmongTheNodesOwnChildrenOnly) {
  // The same element names recur at several depths with a different value in each place, so a
  // lookup that strays from its own parent returns a recognisably wrong value.
  CPayrollFormInfoType root = Parse<CPayrollFormInfoType>(
      "<PayrollFormInfo xmlns='http://www.wagemill.com/PayrollFormInfo/2004'><CompanyInfo>"
      "<TaxItemInfo><TaxTableID>11</TaxTableID><W2Code>12</W2Code><State>TX</State></TaxItemInfo>"
      "<FederalTotals><PeriodBeginDate>company</PeriodBeginDate></FederalTotals>"
      "<TaxItemTotals><TaxTableID>13</TaxTableID><W2Code>14</W2Code></TaxItemTotals>"
      "<PaymentInfo><TaxTableID>15</TaxTableID></PaymentInfo>"
      "<EmpSummary><SSN>summary ssn</SSN></EmpSummary><CSSN>company ssn</CSSN>"
      "</CompanyInfo><EmployeeInfo>"
      "<ComplianceItemSetting><State>compliance state</State></ComplianceItemSetting>"
      "<FederalTotals><PeriodBeginDate>employee 0</PeriodBeginDate></FederalTotals>"
      "<W2Totals><PeriodBeginDate>employee w2</PeriodBeginDate></W2Totals>"
      "<FederalTotals><PeriodBeginDate>employee 1</PeriodBeginDate></FederalTotals>"
      "</EmployeeInfo></PayrollFormInfo>");
  CCompanyInfoType company = root.GetCompanyInfo();
  CEmployeeInfoType employee = root.GetEmployeeInfo();

  ASSERT_EQ(company.GetFederalTotalsCount(), 1);
  EXPECT_EQ(Text(company.GetFederalTotals().GetPeriodBeginDate()), "company");
  // Has to hold before the reads by index. The W2Totals element between the two does not count, so
  // index 1 is the second FederalTotals.
  ASSERT_EQ(employee.GetFederalTotalsCount(), 2);
  EXPECT_EQ(Text(employee.GetFederalTotalsAt(0).GetPeriodBeginDate()), "employee 0");
  EXPECT_EQ(Text(employee.GetFederalTotalsAt(1).GetPeriodBeginDate()), "employee 1");
  EXPECT_EQ(Text(employee.GetW2Totals().GetPeriodBeginDate()), "employee w2");

  EXPECT_EQ(Long(company.GetTaxItemInfo().GetTaxTableID()), 11);
  EXPECT_EQ(Long(company.GetTaxItemInfo().GetW2Code()), 12);
  EXPECT_EQ(Long(company.GetTaxItemTotals().GetTaxTableID()), 13);
  EXPECT_EQ(Long(company.GetTaxItemTotals().GetW2Code()), 14);
  EXPECT_EQ(Long(company.GetPaymentInfo().GetTaxTableID()), 15);
  EXPECT_EQ(Text(company.GetEmpSummary().GetSSN()), "summary ssn");
  EXPECT_EQ(Text(company.GetCSSN()), "company ssn");

  // The employee's own State is absent; the one of its compliance setting is a grandchild.
  EXPECT_FALSE(employee.HasState());
  EXPECT_EQ(employee.GetStateCount(), 0);
  EXPECT_EQ(Text(employee.GetComplianceItemSetting().GetState()), "compliance state");
  EXPECT_EQ(Text(company.GetTaxItemInfo().GetState()), "TX");
}

TEST_F(PayrollFormInfo, AmountsHaveTwoFractionDigitsAndTheTaxRateSix) {
  struct Case {
    const char* what;
    std::function<void(CTaxItemTotalsType&)> add;
    const char* element;
    const char* text;
  };
  // 0.125 is exact in binary, so it is a true tie at two digits; it goes to the even digit, 0.12
  // and not 0.13. The negative hours round to zero but keep their sign. Texts are padded like
  // numbers, so '7' becomes 7.00 or 7.000000.
  const Case kCases[] = {
      {"amount 0.125, a tie", [](auto& t) { t.AddTaxAmount(CAmountType(0.125)); }, "TaxAmount",
       "0.12"},
      {"amount '7'", [](auto& t) { t.AddTotalTips(CAmountType(CString("7"))); }, "TotalTips",
       "7.00"},
      {"amount 1234.5", [](auto& t) { t.AddTotalWagesAndTips(CAmountType(1234.5)); },
       "TotalWagesAndTips", "1234.50"},
      {"hours -0.004", [](auto& t) { t.AddSickHours(CAmountType(-0.004)); }, "SickHours", "-0.00"},
      {"rate 0.125", [](auto& t) { t.AddTaxRate(CSchemaDecimal(0.125)); }, "TaxRate", "0.125000"},
      {"rate '7'", [](auto& t) { t.AddTaxRate(CSchemaDecimal(CString("7"))); }, "TaxRate",
       "7.000000"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    CTaxItemTotalsType totals;
    c.add(totals);
    const std::string xml = totals.ToXMLString();
    // In an element printed by itself each child declares the namespace, so the expected tag
    // includes xmlns. Saved documents declare it at the root alone.
    const std::string element = std::string("<") + c.element + " xmlns=\"" + kNamespaceURI + "\">" +
                                c.text + "</" + c.element + ">";
    EXPECT_NE(xml.find(element), std::string::npos) << xml;
  }

  // Read back, each keeps its own count of digits.
  CTaxItemTotalsType totals = Parse<CTaxItemTotalsType>(
      "<TaxItemTotals xmlns='http://www.wagemill.com/PayrollFormInfo/2004'>"
      "<TaxAmount>7</TaxAmount><TaxRate>7</TaxRate></TaxItemTotals>");
  // The digits are applied on reading as well: the document holds a bare 7 in both elements.
  EXPECT_EQ(Text(totals.GetTaxAmount()), "7.00");
  EXPECT_EQ(Text(totals.GetTaxRate()), "7.000000");
}

TEST_F(PayrollFormInfo, ChildrenAreFoundOnlyInTheNamespaceWithoutPrefix) {
  struct Variant {
    const char* what;
    const char* prefix;
    const char* declaration;
    // How many of each child the accessors should find: 1 where the spelling matches, otherwise 0.
    int found;
  };
  // The URI has to match character for character. The last variant names the right namespace, yet
  // its children are not found because they carry a prefix.
  const Variant kVariants[] = {
      {"default namespace", "", "xmlns='http://www.wagemill.com/PayrollFormInfo/2004'", 1},
      {"no namespace", "", "", 0},
      {"trailing slash", "", "xmlns='http://www.wagemill.com/PayrollFormInfo/2004/'", 0},
      {"other case", "", "xmlns='http://www.wagemill.com/payrollforminfo/2004'", 0},
      {"other vocabulary", "", "xmlns='http://www.wagemill.com/W2Batch'", 0},
      {"prefixed", "p:", "xmlns:p='http://www.wagemill.com/PayrollFormInfo/2004'", 0},
  };
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.what);
    // One element in the variant's spelling; the outermost one carries the declaration.
    const auto element = [&v](const std::string& name, const std::string& content,
                              bool outermost = false) {
      const std::string tag = v.prefix + name;
      // For the prefixed variant, outermost FormInfo with content X becomes "<p:FormInfo
      // xmlns:p='...'>X</p:FormInfo>". Inner elements inherit the declaration and do not repeat
      // it.
      return "<" + tag + (outermost ? std::string(" ") + v.declaration : "") + ">" + content +
             "</" + tag + ">";
    };
    const bool has = v.found == 1;

    // Parsing succeeds for every variant, since a handle can be made on the root element whatever
    // its namespace. What differs is whether its children are found.
    CPayrollFormInfoType root = Parse<CPayrollFormInfoType>(
        element("PayrollFormInfo",
                element("FormInfo", "") + element("CompanyInfo", "") + element("EmployeeInfo", "") +
                    element("PaidPreparerInfo", ""),
                true));
    EXPECT_EQ(root.GetFormInfoCount(), v.found);
    EXPECT_EQ(root.GetCompanyInfoCount(), v.found);
    EXPECT_EQ(root.GetEmployeeInfoCount(), v.found);
    EXPECT_EQ(root.GetPaidPreparerInfoCount(), v.found);
    EXPECT_EQ(root.HasFormInfo(), has);
    EXPECT_EQ(root.HasPaidPreparerInfo(), has);

    CFormInfoType form = Parse<CFormInfoType>(
        element("FormInfo", element("FormID", "F") + element("EFYes", "true"), true));
    EXPECT_EQ(form.GetFormIDCount(), v.found);
    EXPECT_EQ(form.HasEFYes(), has);

    CCompanyInfoType company = Parse<CCompanyInfoType>(
        element("CompanyInfo", element("OSPW2Count", "12") + element("TaxItemInfo", ""), true));
    EXPECT_EQ(company.GetOSPW2CountCount(), v.found);
    EXPECT_EQ(company.HasTaxItemInfo(), has);

    // IsSeasonal is looked up here under its element name, SeasonalIndicator.
    CEmployeeInfoType employee =
        Parse<CEmployeeInfoType>(element("EmployeeInfo",
                                         element("SeasonalIndicator", "true") +
                                             element("FederalTotals", "") + element("State", "TX"),
                                         true));
    EXPECT_EQ(employee.GetIsSeasonalCount(), v.found);
    EXPECT_EQ(employee.GetFederalTotalsCount(), v.found);
    EXPECT_EQ(employee.HasState(), has);
  }
}

TEST_F(PayrollFormInfo, AccessorsWithUnusualNames) {
  CCompanyInfoType company = Parse<CCompanyInfoType>(
      "<CompanyInfo xmlns='http://www.wagemill.com/PayrollFormInfo/2004'>"
      "<OSPW2Count>12</OSPW2Count></CompanyInfo>");
  EXPECT_EQ(Long(company.GetOSPW2Count()), 12);
  EXPECT_EQ(company.GetOSPW2CountCount(), 1);
  EXPECT_EQ(CCompanyInfoType::GetOSPW2CountMinCount(), 0);
  EXPECT_EQ(CCompanyInfoType::GetOSPW2CountMaxCount(), 1);

  // HasHasPensionPlan tests presence, GetHasPensionPlan reads the flag.
  CEmpSummaryType summary;
  EXPECT_FALSE(summary.HasHasPensionPlan());
  // Adding false separates the two questions: the element is present, and its value is false.
  summary.AddHasPensionPlan(false);
  EXPECT_TRUE(summary.HasHasPensionPlan());
  EXPECT_FALSE(Flag(summary.GetHasPensionPlan()));
  CEmployeeInfoType pensioner;
  pensioner.AddHasPensionPlan(true);
  EXPECT_TRUE(pensioner.HasHasPensionPlan());
  EXPECT_TRUE(Flag(pensioner.GetHasPensionPlan()));

  // The stem IsSeasonal reads and writes the element SeasonalIndicator, and only that.
  CEmployeeInfoType seasonal;
  seasonal.AddIsSeasonal(true);
  const std::string xml = seasonal.ToXMLString();
  EXPECT_NE(xml.find("<SeasonalIndicator xmlns=\"http://www.wagemill.com/PayrollFormInfo/2004\">"
                     "true</SeasonalIndicator>"),
            std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("IsSeasonal"), std::string::npos) << xml;
  EXPECT_EQ(seasonal.GetIsSeasonalCount(), 1);

  // The two elements hold opposite values, so the false read back can only come from
  // SeasonalIndicator.
  CEmployeeInfoType both = Parse<CEmployeeInfoType>(
      "<EmployeeInfo xmlns='http://www.wagemill.com/PayrollFormInfo/2004'>"
      "<IsSeasonal>true</IsSeasonal><SeasonalIndicator>false</SeasonalIndicator></EmployeeInfo>");
  EXPECT_EQ(both.GetIsSeasonalCount(), 1);
  EXPECT_FALSE(Flag(both.GetIsSeasonal()));
  CEmployeeInfoType misnamed = Parse<CEmployeeInfoType>(
      "<EmployeeInfo xmlns='http://www.wagemill.com/PayrollFormInfo/2004'>"
      "<IsSeasonal>true</IsSeasonal></EmployeeInfo>");
  EXPECT_FALSE(misnamed.HasIsSeasonal());
  EXPECT_EQ(misnamed.GetIsSeasonalCount(), 0);
  // An element named after the stem does not stand in for the real one: the count is 0 and reading
  // throws.
  ExpectXmlError([&] { misnamed.GetIsSeasonal(); }, "Not found");
}

TEST_F(PayrollFormInfo, BoundsDependOnTheParentType) {
  // The largest 32-bit int, which the classes return as the maximum of a child that may repeat
  // without limit.
  constexpr int kUnbounded = 2147483647;
  struct Case {
    const char* what;
    int count;
    int expected;
  };
  // The bounds are static, so no object is needed. Several names appear under two parents with
  // different minimums, such as EmployeeID with 1 for an employee and 0 in a summary.
  const Case kCases[] = {
      {"root FormInfo min", CPayrollFormInfoType::GetFormInfoMinCount(), 1},
      {"root EmployeeInfo min", CPayrollFormInfoType::GetEmployeeInfoMinCount(), 0},
      {"root EmployeeInfo max", CPayrollFormInfoType::GetEmployeeInfoMaxCount(), kUnbounded},
      {"root PaidPreparerInfo max", CPayrollFormInfoType::GetPaidPreparerInfoMaxCount(), 1},
      {"company FederalTotals min", CCompanyInfoType::GetFederalTotalsMinCount(), 1},
      {"company FederalTotals max", CCompanyInfoType::GetFederalTotalsMaxCount(), kUnbounded},
      {"employee FederalTotals min", CEmployeeInfoType::GetFederalTotalsMinCount(), 1},
      {"employee WorkedInfo max", CEmployeeInfoType::GetWorkedInfoMaxCount(), kUnbounded},
      {"employee EmployeeID min", CEmployeeInfoType::GetEmployeeIDMinCount(), 1},
      {"summary EmployeeID min", CEmpSummaryType::GetEmployeeIDMinCount(), 0},
      {"employee IsSeasonal min", CEmployeeInfoType::GetIsSeasonalMinCount(), 0},
      {"employee IsSeasonal max", CEmployeeInfoType::GetIsSeasonalMaxCount(), 1},
      {"tax item State min", CTaxItemInfoType::GetStateMinCount(), 1},
      {"employee State min", CEmployeeInfoType::GetStateMinCount(), 0},
      {"federal totals COBRAAmount min", CFederalTotalsType::GetCOBRAAmountMinCount(), 0},
      {"federal totals EIC min", CFederalTotalsType::GetEICMinCount(), 1},
      {"bank AccountNumber min", CBankInfoType::GetAccountNumberMinCount(), 0},
      {"bank AccountNumber max", CBankInfoType::GetAccountNumberMaxCount(), 1},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.count, c.expected) << c.what;
}

TEST_F(PayrollFormInfo, AbsentChildrenFailOnlyWhenRead) {
  CPayrollFormInfoType root = Parse<CPayrollFormInfoType>(
      "<PayrollFormInfo xmlns='http://www.wagemill.com/PayrollFormInfo/2004'><CompanyInfo>"
      "<W2Totals><Code>7</Code><PeriodBeginDate>begin</PeriodBeginDate></W2Totals>"
      "</CompanyInfo><EmployeeInfo/><EmployeeInfo/>"
      "<PaidPreparerInfo><ZipCode>12345</ZipCode></PaidPreparerInfo></PayrollFormInfo>");
  // Loading does not enforce the minimum of 1: the missing FormInfo counts as 0 and fails when it
  // is read.
  EXPECT_EQ(root.GetFormInfoCount(), 0);
  ExpectXmlError([&] { root.GetFormInfo(); }, "Not found");
  // Two employees make 0 and 1 the valid indexes. Reading past them reports the index, whereas
  // reading an absent child by name reports "Not found".
  ExpectXmlError([&] { root.GetEmployeeInfoAt(2); }, "Index out of range");

  CCompanyInfoType company = root.GetCompanyInfo();
  EXPECT_EQ(company.GetFederalTotalsCount(), 0);
  ExpectXmlError([&] { company.GetFederalTotals(); }, "Not found");

  CW2TotalsType w2 = company.GetW2Totals();
  EXPECT_EQ(Long(w2.GetCode()), 7);
  EXPECT_EQ(Text(w2.GetPeriodBeginDate()), "begin");
  EXPECT_EQ(w2.GetAmountCount(), 0);
  EXPECT_FALSE(w2.HasAmount());
  ExpectXmlError([&] { w2.GetAmount(); }, "Not found");

  // The preparer's zip element is Zip, not the employee's ZipCode.
  CPaidPreparerInfoType preparer = root.GetPaidPreparerInfo();
  EXPECT_EQ(preparer.GetZipCount(), 0);
  ExpectXmlError([&] { preparer.GetZip(); }, "Not found");
}

TEST_F(PayrollFormInfo, EditingAccessorsWorkAmongTheChildrenOfTheirName) {
  // A simple child, with a child of another name between; the maximum is not enforced.
  CFormInfoType form;
  form.AddFormID("second");
  form.AddFormDesc("description");
  form.AddFormID("third");
  // Indexes count FormID elements alone, so the FormDesc between them is skipped. The order is now
  // first, second, third.
  form.InsertFormIDAt("first", 0);
  ASSERT_EQ(form.GetFormIDCount(), 3);
  EXPECT_EQ(CFormInfoType::GetFormIDMaxCount(), 1);
  EXPECT_EQ(Text(form.GetFormID()), "first");
  // Turns first, second, third into first, second, last; removing index 1 then leaves first and
  // last.
  form.ReplaceFormIDAt("last", 2);
  form.RemoveFormIDAt(1);
  ASSERT_EQ(form.GetFormIDCount(), 2);
  EXPECT_EQ(Text(form.GetFormIDAt(0)), "first");
  EXPECT_EQ(Text(form.GetFormIDAt(1)), "last");
  // Index 2 equals the present count of 2, so it is one past the end.
  ExpectXmlError([&] { form.ReplaceFormIDAt("x", 2); }, "Index out of range");
  // Without an index, removal takes out both remaining FormID elements and leaves FormDesc.
  form.RemoveFormID();
  EXPECT_FALSE(form.HasFormID());
  EXPECT_EQ(Text(form.GetFormDesc()), "description");

  // A complex child: the object handed over designates the new child afterwards.
  CEmployeeInfoType employee;
  // Makes a separate WorkedInfo whose table number identifies it in the order checks below.
  const auto worked = [](long long table) {
    CWorkedInfoType w;
    w.AddTaxTableID(table);
    return w;
  };
  CWorkedInfoType w2 = worked(2);
  employee.AddWorkedInfo(w2);
  employee.AddJobTitle("clerk");
  CWorkedInfoType w3 = worked(3);
  employee.AddWorkedInfo(w3);
  CWorkedInfoType w1 = worked(1);
  employee.InsertWorkedInfoAt(w1, 0);
  // The inserted object now refers to the element inside employee, so the flag added through w1 is
  // visible through employee's first WorkedInfo.
  EXPECT_EQ(w1.GetNodeName(), "WorkedInfo");
  w1.AddWorked(true);
  EXPECT_TRUE(Flag(employee.GetWorkedInfo().GetWorked()));
  CWorkedInfoType w9 = worked(9);
  employee.ReplaceWorkedInfoAt(w9, 1);
  // Insertion gave 1, 2, 3 and the replacement at index 1 turned 2 into 9.
  const long long kTables[] = {1, 9, 3};
  ASSERT_EQ(employee.GetWorkedInfoCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Long(employee.GetWorkedInfoAt(i).GetTaxTableID()), kTables[i]) << i;
  }
  employee.RemoveWorkedInfoAt(0);
  EXPECT_EQ(Long(employee.GetWorkedInfo().GetTaxTableID()), 9);
  // Removes both that are left, 9 and 3, while the JobTitle added between them stays.
  employee.RemoveWorkedInfo();
  EXPECT_EQ(employee.GetWorkedInfoCount(), 0);
  EXPECT_EQ(Text(employee.GetJobTitle()), "clerk");
}

// ------------------------------------------------------------------------------------------
// The document class

TEST_F(PayrollFormInfo, SavingWithoutRootNameFailsAndWritesNoFile) {
  const fs::path path = TempPath("never.xml");
  CPayrollFormInfoType root = MakeForm();
  CPayrollFormInfoDoc doc;
  doc.SetSchemaLocation(kSchemaLocation);
  ExpectXmlError([&] { doc.Save(path.string(), root); }, "Call SetRootElementName first");
  // The failed Save has to throw before it creates the file.
  EXPECT_FALSE(fs::exists(path));
  // Validate depends on the root name in the same way as Save.
  ExpectXmlError([&] { doc.Validate(root); }, "Call SetRootElementName first");

  // The root is unharmed and saves once the name is set.
  doc.SetRootElementName(kNamespaceURI, kRootElementName);
  doc.Save(path.string(), root);
  CPayrollFormInfoDoc reader;
  // Reads every value back, which shows that neither failed call changed root.
  Check(CPayrollFormInfoType(reader.Load(path.string())), kRootPath);
}

TEST_F(PayrollFormInfo, CopiesOfTheDocumentSaveAlike) {
  CPayrollFormInfoDoc doc = MakeDoc();
  CPayrollFormInfoDoc copied(doc);
  CPayrollFormInfoDoc assigned;
  assigned = doc;
  CPayrollFormInfoDoc source = MakeDoc();
  CPayrollFormInfoDoc moved(std::move(source));
  // Each document saves a newly made form. The forms are equal because PathNumber keeps its
  // numbers, so any difference between the files comes from the document objects.
  const auto saved = [&](CPayrollFormInfoDoc& by, const std::string& name) {
    CPayrollFormInfoType root = MakeForm();
    by.Save(TempPath(name).string(), root);
    return ReadFile(TempPath(name));
  };
  const std::string original = saved(doc, "original.xml");
  // Comparing the files alone would not notice a schema location missing from all of them, so the
  // original is checked for it first.
  ASSERT_NE(original.find("xsi:schemaLocation"), std::string::npos);
  EXPECT_EQ(saved(copied, "copied.xml"), original);
  EXPECT_EQ(saved(assigned, "assigned.xml"), original);
  EXPECT_EQ(saved(moved, "moved.xml"), original);
}

// ------------------------------------------------------------------------------------------
// At size

TEST_F(PayrollFormInfo, LargeDocumentKeepsEveryRecord) {
  // Large enough that nothing is kept by luck, small enough to stay quick under sanitizers.
  constexpr int kEmployees = 2000;
  const fs::path path = TempPath("large.xml");
  // Quarters, so that every sum is exact.
  double gross = 0, w2_amounts = 0, tax_amounts = 0;
  // Totals kept while writing. The same sums are rebuilt from the file and have to match.
  long long codes = 0, tables = 0;
  {
    CPayrollFormInfoType root;
    for (int i = 0; i < kEmployees; ++i) {
      CEmployeeInfoType employee;
      employee.AddEmployeeID("E" + std::to_string(i));
      CFederalTotalsType federal;
      federal.AddGrossPay(i + 0.25);
      gross += i + 0.25;
      employee.AddFederalTotals(federal);
      for (int t = 1; t <= 2; ++t) {
        CTaxItemTotalsType totals;
        // Employee 3 gets tax amounts of 3.75 and 6.75 in its two totals.
        totals.AddTaxAmount(i * t + 0.75);
        tax_amounts += i * t + 0.75;
        totals.AddTaxTableID(t);
        tables += t;
        employee.AddTaxItemTotals(totals);
      }
      CW2TotalsType w2;
      w2.AddCode(i);
      codes += i;
      w2.AddAmount(i * 2 + 0.5);
      w2_amounts += i * 2 + 0.5;
      employee.AddW2Totals(w2);
      root.AddEmployeeInfo(employee);
    }
    // The tree goes out of scope right after saving, so the sums below come from the file.
    Save(root, path);
  }

  CPayrollFormInfoDoc doc;
  CPayrollFormInfoType root(doc.Load(path.string()));
  // Stops on a wrong count, since the loop reads by index up to kEmployees.
  ASSERT_EQ(root.GetEmployeeInfoCount(), kEmployees);
  double read_gross = 0, read_w2_amounts = 0, read_tax_amounts = 0;
  long long read_codes = 0, read_tables = 0;
  // Faults are counted over the whole loop, so one that affects many records gives one failure
  // with its extent and not thousands of messages.
  int wrong_ids = 0, wrong_shapes = 0;
  for (int i = 0; i < kEmployees; ++i) {
    CEmployeeInfoType employee = root.GetEmployeeInfoAt(i);
    if (Text(employee.GetEmployeeID()) != "E" + std::to_string(i)) ++wrong_ids;
    if (employee.GetFederalTotalsCount() != 1 || employee.GetTaxItemTotalsCount() != 2 ||
        employee.GetW2TotalsCount() != 1) {
      ++wrong_shapes;
      // Skips a record that lacks an expected child, because reading it would throw and end the
      // test before the totals are compared.
      continue;
    }
    read_gross += static_cast<double>(employee.GetFederalTotals().GetGrossPay());
    for (int t = 0; t < 2; ++t) {
      CTaxItemTotalsType totals = employee.GetTaxItemTotalsAt(t);
      read_tax_amounts += static_cast<double>(totals.GetTaxAmount());
      read_tables += Long(totals.GetTaxTableID());
    }
    CW2TotalsType w2 = employee.GetW2Totals();
    read_codes += Long(w2.GetCode());
    read_w2_amounts += static_cast<double>(w2.GetAmount());
  }
  EXPECT_EQ(wrong_ids, 0);
  EXPECT_EQ(wrong_shapes, 0);
  // Exact comparison of doubles is sound here: every term is a multiple of 0.25 and the sums stay
  // small, so no addition rounds. Gross pay adds up to 1999000 + 2000 * 0.25 = 1999500.
  EXPECT_EQ(read_gross, gross);
  EXPECT_EQ(read_tax_amounts, tax_amounts);
  EXPECT_EQ(read_tables, tables);
  EXPECT_EQ(read_codes, codes);
  EXPECT_EQ(read_w2_amounts, w2_amounts);
}

}  // namespace
}  // namespace PFORMINFO
