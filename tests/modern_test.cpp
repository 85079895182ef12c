// The additions for modern C++ hosts, through both vocabularies: exceptions that are
// std::exceptions and say where a lookup failed, const reads, ranges and FindX, the value
// classes' operators and string_view constructors, and the version guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "wagemill/wagemill.h"

namespace {

using nexloS::CString;

// The namespace that failed W2Batch element lookups must report through GetNamespaceURI(). The
// same text stands in kBatchXml and, spelled out, in the expected messages below, so these places
// change together.
const char kW2[] = "http://www.wagemill.com/W2Batch";
const char kPfi[] = "http://www.wagemill.com/PayrollFormInfo/2004";

// The gaps in this text carry as much of the tests as its content: the second member has no
// RecNum, the W3Form has an EIN but no OtherEIN, and there are exactly three members, so index 3
// is the first one out of range. Filling a gap or adding a member breaks the lookup, range, FindX
// and map tests at once.
const char kBatchXml[] =
    "<W2Batch xmlns='http://www.wagemill.com/W2Batch' Version='1.0'>"
    "<W3Form><EIN>123456789</EIN></W3Form>"
    "<W2Member><SSN>111111111</SSN><RecNum>1</RecNum></W2Member>"
    "<W2Member><SSN>222222222</SSN></W2Member>"
    "<W2Member><SSN>333333333</SSN><RecNum>3</RecNum></W2Member>"
    "</W2Batch>";

// The two employees complement each other: the first has two FederalTotals and no HireDate, the
// second a HireDate and no FederalTotals. CompanyInfo and PaidPreparerInfo are left out for the
// tests of absent children. GrossPay is written as 100.5 and 200, with fewer than two decimals, so
// a read that gives 100.50 and 200.00 shows that the amount class formats the value instead of
// passing the text through.
const char kFormXml[] =
    "<PayrollFormInfo xmlns='http://www.wagemill.com/PayrollFormInfo/2004'>"
    "<EmployeeInfo><EmployeeListNumber>1</EmployeeListNumber>"
    "<FederalTotals><GrossPay>100.5</GrossPay></FederalTotals>"
    "<FederalTotals><GrossPay>200</GrossPay></FederalTotals></EmployeeInfo>"
    "<EmployeeInfo><EmployeeListNumber>2</EmployeeListNumber><HireDate>2004-01-05</HireDate>"
    "</EmployeeInfo>"
    "</PayrollFormInfo>";

// Exposes the shared document, so that tests that default-construct handles can check that it
// was freed with them.
class SharedDocument : public nexloS::CDoc {
 public:
  // True while either of the two static pointers inherited from CDoc is set. The result means
  // something only once the handles of the test are gone, which is why the tests put their handles
  // in an inner block and ask after its closing brace.
  static bool Held() { return m_spDocument || m_spFragment; }

 protected:
  // Declares nothing, because no test creates a SharedDocument; the class is used for its static
  // Held() alone.
  void DeclareNamespaces(nexloS::CNode&) override {}
};

// The document object is a local that dies on return, so the handle given back has to keep the
// loaded tree alive by itself. Every call parses the text again: nodes from two calls are never
// the same node, and an edit made through one result is not seen through another.
W2BATCH::CW2BatchType Batch() {
  W2BATCH::CW2BatchDoc doc;
  return W2BATCH::CW2BatchType(doc.LoadXML(kBatchXml));
}

// The counterpart of Batch() for the second vocabulary, with the same consequences: the result
// outlives the local document object, and each call gives a separate tree.
PFORMINFO::CPayrollFormInfoType Form() {
  PFORMINFO::CPayrollFormInfoDoc doc;
  return PFORMINFO::CPayrollFormInfoType(doc.LoadXML(kFormXml));
}

// ------------------------------------------------------------------------------------------
// Exceptions

struct LookupCase {
  // Shown by SCOPED_TRACE, so that a failing row of the table can be told from the others.
  const char* what;
  // Must throw. Each call loads its own document, so the rows do not affect one another, not even
  // the one that tries to remove a child.
  std::function<void()> call;
  // What GetMessage() gives: the bare reason, without the place that what() and Describe() add.
  const char* message;
  const char* described;  // what() and Describe()
  // Positions in the path count from 1, while indexes passed to the accessors count from 0:
  // GetW2MemberAt(1) fails inside W2Member[2]. A position is written where the element has
  // siblings of its own name, as for EmployeeInfo[1]; the single W3Form and the root get none.
  const char* parent_path;
  // Empty for an attribute, and then the described text ends after the path, without the part in
  // parentheses.
  const char* ns;
  const char* name;
  // Counted from 0, as the caller passed it; a getter called without an index, such as
  // GetRecNum(), reports 0.
  int index;
};

TEST(ModernExceptions, LookupFailuresAreStdExceptionsThatSayWhere) {
  // The rows separate two reasons. With no child of the name at all the message is "Not found", as
  // for FederalTotals in the second employee; with some children but too few it is "Index out of
  // range", as for index 2 where two FederalTotals exist. An attribute occurs at most once, so
  // index 1 is refused with a message of its own.
  const LookupCase kCases[] = {
      {"absent element", [] { Batch().GetW2MemberAt(1).GetRecNum(); }, "Not found",
       "Not found: RecNum[0] in /W2Batch/W2Member[2] (namespace http://www.wagemill.com/W2Batch)",
       "/W2Batch/W2Member[2]", kW2, "RecNum", 0},
      {"index past the last", [] { Batch().GetW2MemberAt(3); }, "Index out of range",
       "Index out of range: W2Member[3] in /W2Batch (namespace http://www.wagemill.com/W2Batch)",
       "/W2Batch", kW2, "W2Member", 3},
      {"attribute index", [] { Batch().GetVersionAt(1); }, "Index must be zero",
       "Index must be zero: Version[1] in /W2Batch", "/W2Batch", "", "Version", 1},
      {"remove", [] { Batch().GetW3Form().RemoveOtherEINAt(0); }, "Not found",
       "Not found: OtherEIN[0] in /W2Batch/W3Form (namespace http://www.wagemill.com/W2Batch)",
       "/W2Batch/W3Form", kW2, "OtherEIN", 0},
      {"other vocabulary", [] { Form().GetEmployeeInfoAt(1).GetFederalTotals(); }, "Not found",
       "Not found: FederalTotals[0] in /PayrollFormInfo/EmployeeInfo[2] (namespace "
       "http://www.wagemill.com/PayrollFormInfo/2004)",
       "/PayrollFormInfo/EmployeeInfo[2]", kPfi, "FederalTotals", 0},
      {"nested index", [] { Form().GetEmployeeInfo().GetFederalTotalsAt(2); }, "Index out of range",
       "Index out of range: FederalTotals[2] in /PayrollFormInfo/EmployeeInfo[1] (namespace "
       "http://www.wagemill.com/PayrollFormInfo/2004)",
       "/PayrollFormInfo/EmployeeInfo[1]", kPfi, "FederalTotals", 2},
      {"only child has no position", [] { Form().GetCompanyInfo(); }, "Not found",
       "Not found: CompanyInfo[0] in /PayrollFormInfo (namespace "
       "http://www.wagemill.com/PayrollFormInfo/2004)",
       "/PayrollFormInfo", kPfi, "CompanyInfo", 0},
  };
  for (const LookupCase& c : kCases) {
    SCOPED_TRACE(c.what);
    try {
      c.call();
      // ADD_FAILURE records the failure and goes on, so one accessor that stops throwing does not
      // hide the remaining rows; FAIL would leave the test here.
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::exception& e) {
      // A host that logs what() alone still learns the place.
      EXPECT_STREQ(e.what(), c.described);
      // The handler catches std::exception, as a host without knowledge of these classes would.
      // The cast then shows that the object thrown is still the full CXmlException with its place,
      // and was not cut down to a base class on the way.
      const auto* x = dynamic_cast<const nexloS::CXmlException*>(&e);
      ASSERT_NE(x, nullptr) << "not a CXmlException";
      EXPECT_EQ(x->GetCode(), 0);
      EXPECT_EQ(x->GetMessage(), c.message);
      EXPECT_EQ(x->Describe(), c.described);
      EXPECT_EQ(x->GetParentPath(), c.parent_path);
      EXPECT_EQ(x->GetNamespaceURI(), c.ns);
      EXPECT_EQ(x->GetName(), c.name);
      EXPECT_EQ(x->GetIndex(), c.index);
    }
  }
}

// Covers the copy constructor and the copy assignment apart, since either could drop the place
// while keeping the message.
TEST(ModernExceptions, DescribeJoinsMessageAndPlaceAndCopiesKeepThePlace) {
  try {
    Batch().GetW2MemberAt(1).GetRecNum();
    FAIL() << "nothing thrown";
  } catch (const nexloS::CXmlException& e) {
    const nexloS::CXmlException copy(e);
    // Starts with another message and no place, so anything that the assignment leaves behind
    // shows in the comparisons below.
    nexloS::CXmlException assigned(0, "other");
    assigned = e;
    // The cast adds const: the three pointers in the braces must have one type for the list to be
    // deduced, and &assigned alone would be a pointer to non-const.
    for (const nexloS::CXmlException* x :
         {&e, &copy, static_cast<const nexloS::CXmlException*>(&assigned)}) {
      EXPECT_EQ(x->Describe(),
                "Not found: RecNum[0] in /W2Batch/W2Member[2] (namespace "
                "http://www.wagemill.com/W2Batch)");
      EXPECT_STREQ(x->what(), x->Describe().c_str());
      EXPECT_EQ(x->GetMessage(), "Not found");
    }
  }
}

// A failure that concerns no child lookup has empty strings for path and name, and Describe() must
// then equal the message, with no trailing "in" or empty parentheses.
TEST(ModernExceptions, FailuresWithoutAPlaceKeepTheirMessageAlone) {
  {
    W2BATCH::CW2BatchDoc doc;
    // A default-constructed handle rests on an element in the shared document. The block around it
    // ends its life before Held() is asked.
    W2BATCH::CW2BatchType root;
    try {
      doc.Save("unused.xml", root);
      FAIL() << "nothing thrown";
    } catch (const std::exception& e) {
      // A cast to a reference throws std::bad_cast if the exception is of another class, which
      // ends the test as failed, so no null check is needed as it is for the pointer form above.
      const auto& x = dynamic_cast<const nexloS::CXmlException&>(e);
      EXPECT_STREQ(e.what(), "Call SetRootElementName first");
      EXPECT_EQ(x.GetMessage(), "Call SetRootElementName first");
      EXPECT_EQ(x.Describe(), "Call SetRootElementName first");
      EXPECT_EQ(x.GetParentPath(), "");
      EXPECT_EQ(x.GetName(), "");
      // With 0 being a real index, -1 is what marks that no lookup took place.
      EXPECT_EQ(x.GetIndex(), -1);
    }
  }
  EXPECT_FALSE(SharedDocument::Held());
}

// An amount read from a document that cannot be counted in cents names the text refused.
TEST(ModernExceptions, RefusedAmountsNameTheirText) {
  struct Case {
    const char* text;
    const char* what;
  };
  // Four rows hold text that is no xs:decimal, and the last one is well formed but too fine: 2.675
  // has three fraction digits where cents hold two. It is refused rather than rounded, so an
  // amount never changes silently on its way to cents. The message names GetMinorUnits although
  // the test calls GetCents.
  const Case kCases[] = {
      {"1,234.50",
       "CSchemaDecimal::GetMinorUnits: the text '1,234.50' is no xs:decimal: something follows "
       "the number"},
      {"12.50 USD",
       "CSchemaDecimal::GetMinorUnits: the text '12.50 USD' is no xs:decimal: something follows "
       "the number"},
      {"1.5E2",
       "CSchemaDecimal::GetMinorUnits: the text '1.5E2' is no xs:decimal: it has an "
       "exponent"},
      {"n/a", "CSchemaDecimal::GetMinorUnits: the text 'n/a' is no xs:decimal: no digits"},
      {"2.675", "CSchemaDecimal::GetMinorUnits: 2.675 has 3 fraction digits; units of 0.01 hold 2"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    PFORMINFO::CPayrollFormInfoDoc doc;
    // The root of this small document is the TaxItemTotals element itself, so the typed class is
    // put straight on it without the enclosing PayrollFormInfo.
    const PFORMINFO::CTaxItemTotalsType totals(doc.LoadXML(
        std::string("<TaxItemTotals xmlns='http://www.wagemill.com/PayrollFormInfo/2004'>"
                    "<TaxAmount>") +
        c.text + "</TaxAmount></TaxItemTotals>"));
    const PFORMINFO::CAmountType amount = totals.GetTaxAmount();
    const PFORMINFO::CAmountType copy = amount;  // keeps what the refusal names
    for (const PFORMINFO::CAmountType* a : {&amount, &copy}) {
      try {
        a->GetCents();
        ADD_FAILURE() << "nothing thrown";
      } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), c.what);
      }
    }
  }
}

TEST(ModernExceptions, ComErrorIsAStdExceptionWithAText) {
  nexloS::IXMLDOMNodePtr empty;
  try {
    // Using -> on an empty pointer throws an error with the code E_POINTER instead of
    // dereferencing null; a host that handles std::exception therefore sees an ordinary failure.
    empty->nodeName();
    FAIL() << "nothing thrown";
  } catch (const std::exception& e) {
    const auto& x = dynamic_cast<const nexloS::_com_error&>(e);
    EXPECT_EQ(x.Error(), nexloS::E_POINTER);
    // The test asks for some text but does not fix its wording.
    EXPECT_NE(std::string(e.what()), "");
  }
}

// ------------------------------------------------------------------------------------------
// Const reads

std::vector<std::string> ConstReads(const W2BATCH::CW2BatchType& batch) {
  // Both the parameter and this local are const, so the function compiles only if the accessors
  // used on the batch and on its member can be called on const objects. That compile-time check is
  // half of the test; the values compared by the caller are the other half.
  const W2BATCH::CW2MemberType first = batch.GetW2Member();
  return {std::to_string(batch.GetW2MemberCount()),
          batch.HasW3Form() ? "w3" : "no w3",
          CString(batch.GetVersion()),
          CString(batch.GetW3Form().GetEIN()),
          CString(first.GetSSN()),
          CString(batch.GetW2MemberAt(2).GetSSNAt(0)),
          std::to_string(static_cast<unsigned long>(first.GetRecNum()))};
}

// The overload for the second vocabulary. GetFederalTotalsAt(1) reads the last of the two totals
// of the first employee, so an accessor that ignored its index would give 100.50 instead of
// 200.00.
std::vector<std::string> ConstReads(const PFORMINFO::CPayrollFormInfoType& form) {
  const PFORMINFO::CEmployeeInfoType first = form.GetEmployeeInfo();
  return {std::to_string(form.GetEmployeeInfoCount()),
          form.HasCompanyInfo() ? "company" : "none",
          CString(first.GetEmployeeListNumber()),
          CString(form.GetEmployeeInfoAt(1).GetHireDate()),
          CString(first.GetFederalTotalsAt(1).GetGrossPay()),
          std::to_string(first.GetFederalTotalsCount())};
}

TEST(ModernConst, AccessorsReadThroughConstReferences) {
  // The expected strings follow the order of the vector built in ConstReads: count, presence, then
  // the values. A new read has to be added at the same position in both.
  EXPECT_EQ(ConstReads(Batch()), (std::vector<std::string>{"3", "w3", "1.0", "123456789",
                                                           "111111111", "333333333", "1"}));
  EXPECT_EQ(ConstReads(Form()),
            (std::vector<std::string>{"2", "none", "1", "2004-01-05", "200.00", "2"}));
}

TEST(ModernConst, ConstAndNonConstReadsAgreeAndConstReadsStillThrow) {
  W2BATCH::CW2BatchType batch = Batch();
  // A const view of the same object, not a copy, so the two kinds of read can be compared on one
  // tree.
  const W2BATCH::CW2BatchType& view = batch;
  EXPECT_EQ(CString(view.GetW2MemberAt(1).GetSSN()), CString(batch.GetW2MemberAt(1).GetSSN()));
  // A handle from a const parent edits the same tree as one from a non-const parent.
  W2BATCH::CW2MemberType second = view.GetW2MemberAt(1);
  second.AddRecNum(nexloS::CSchemaUnsignedInt(7ul));
  // The second member starts without a RecNum, so the one added through the const parent is the
  // first, and the non-const read finds 7.
  EXPECT_EQ(static_cast<unsigned long>(batch.GetW2MemberAt(1).GetRecNum()), 7ul);
  try {
    view.GetW2MemberAt(9);
    ADD_FAILURE() << "nothing thrown";
  } catch (const nexloS::CXmlException& e) {
    EXPECT_EQ(e.GetMessage(), "Index out of range");
    EXPECT_EQ(e.GetIndex(), 9);
  }
}

// Reads a value of each kind through a const object. A conversion operator or getter that lost its
// const would stop this test from compiling before any value is compared.
TEST(ModernConst, ValueConversionsReadThroughConstObjects) {
  const nexloS::CSchemaInt i(CString("-12"));
  const nexloS::CSchemaBoolean b(true);
  const nexloS::CSchemaDouble d(CString("2.5"));
  const nexloS::CSchemaUnsignedByte u(CString("200"));
  const nexloS::CSchemaMonthDay md(CString("--12-25"));
  const nexloS::CSchemaDuration du(CString("P1Y2M3DT4H5M6S"));
  const nexloS::CSchemaHexBinary hex(CString("0AFF"));
  const W2BATCH::CEINType ein("123456789");
  EXPECT_EQ(static_cast<long>(i), -12);
  EXPECT_EQ(CString(i), "-12");
  EXPECT_TRUE(static_cast<bool>(b));
  EXPECT_EQ(CString(b), "true");
  EXPECT_EQ(static_cast<double>(d), 2.5);
  EXPECT_EQ(static_cast<unsigned char>(u), 200);
  // Packs month and day into one number, 12 * 100 + 25 = 1225, so a single comparison checks both
  // and a swap would show as 2512.
  EXPECT_EQ(md.GetMonth() * 100 + md.GetDay(), 1225);
  EXPECT_EQ(CString(du), "P1Y2M3DT4H5M6S");
  // The 5 comes from the part after the T in P1Y2M3DT4H5M6S; the M before the T stands for months
  // and holds 2, so mixing up the two would be noticed.
  EXPECT_EQ(du.GetMinue(), 5);
  // ASSERT rather than EXPECT, because the next line reads the second byte and must not run on
  // shorter data.
  ASSERT_EQ(hex.GetSize(), 2);
  EXPECT_EQ(hex.GetData()[1], 0xFF);
  EXPECT_EQ(CString(ein), "123456789");
}

// ------------------------------------------------------------------------------------------
// Ranges and FindX

TEST(ModernRanges, RangeForVisitsEveryChildInOrder) {
  std::vector<std::string> ssns;
  // Before C++23 the temporary batch dies as soon as the range has been made, ahead of the first
  // step of the loop. The range must therefore hold the parent node and its tree itself; a range
  // that referred back to the handle would read freed memory here.
  for (W2BATCH::CW2MemberType m : Batch().GetW2MemberRange()) ssns.push_back(CString(m.GetSSN()));
  EXPECT_EQ(ssns, (std::vector<std::string>{"111111111", "222222222", "333333333"}));

  std::vector<std::string> gross;
  // The outer loop binds each handle to a const reference, and the inner range is taken from it.
  // The second employee has no FederalTotals, so it adds nothing and the result is the two amounts
  // of the first.
  for (const PFORMINFO::CEmployeeInfoType& e : Form().GetEmployeeInfoRange())
    for (const PFORMINFO::CFederalTotalsType& t : e.GetFederalTotalsRange())
      gross.push_back(CString(t.GetGrossPay()));
  EXPECT_EQ(gross, (std::vector<std::string>{"100.50", "200.00"}));
}

TEST(ModernRanges, SizeIndexEmptyAndSimpleChildren) {
  const W2BATCH::CW2BatchType batch = Batch();
  const auto members = batch.GetW2MemberRange();
  EXPECT_EQ(members.size(), 3);
  EXPECT_FALSE(members.empty());
  EXPECT_EQ(CString(members[2].GetSSN()), "333333333");
  // An attribute behaves as a range of at most one child, so generic code can loop over it like
  // any element.
  EXPECT_EQ(batch.GetVersionRange().size(), 1);  // an attribute
  EXPECT_EQ(CString(batch.GetVersionRange()[0]), "1.0");
  const auto absent = batch.GetW3Form().GetOtherEINRange();
  EXPECT_TRUE(absent.empty());
  EXPECT_EQ(absent.size(), 0);
  EXPECT_TRUE(absent.begin() == absent.end());
  try {
    // Unlike operator[] of a std::vector, an index past the end is checked and throws what
    // GetW2MemberAt(3) throws, with the name of the child.
    members[3];
    ADD_FAILURE() << "nothing thrown";
  } catch (const nexloS::CXmlException& e) {
    EXPECT_EQ(e.GetMessage(), "Index out of range");
    EXPECT_EQ(e.GetName(), "W2Member");
  }
  const PFORMINFO::CPayrollFormInfoType form = Form();
  std::vector<std::string> numbers;
  for (nexloS::CSchemaString n : form.GetEmployeeInfoAt(0).GetEmployeeListNumberRange())
    numbers.push_back(CString(n));
  EXPECT_EQ(numbers, std::vector<std::string>{"1"});
}

// A range is a view of the parent and keeps no count or list from the time it was made. Code that
// changes the children while it loops must expect size() and the indexes to change under it.
TEST(ModernRanges, RangeSeesTheTreeAsItIsWhenRead) {
  {
    W2BATCH::CW2BatchType batch = Batch();
    const auto members = batch.GetW2MemberRange();
    W2BATCH::CW2MemberType added;
    added.AddSSN(W2BATCH::CSSNType("444444444"));
    batch.AddW2Member(added);
    // The range was made when there were three members; it reports four because it looks at the
    // tree again.
    EXPECT_EQ(members.size(), 4);
    EXPECT_EQ(CString(members[3].GetSSN()), "444444444");
    // Without an index the call removes every member, not just the first, as the empty range on
    // the next line shows. RemoveW2MemberAt is the one that takes a single child.
    batch.RemoveW2Member();
    EXPECT_TRUE(members.empty());
  }
  EXPECT_FALSE(SharedDocument::Held());
}

// FindX answers the same question as HasX followed by GetX in one call, and an absent child is an
// empty result instead of an exception.
TEST(ModernRanges, FindGivesTheChildOrNothing) {
  const W2BATCH::CW2BatchType batch = Batch();
  EXPECT_EQ(CString(*batch.GetW2MemberAt(0).FindRecNum()), "1");
  EXPECT_FALSE(batch.GetW2MemberAt(1).FindRecNum().has_value());
  EXPECT_EQ(CString(*batch.FindVersion()), "1.0");
  EXPECT_EQ(CString(batch.FindW3Form()->GetEIN()), "123456789");
  EXPECT_FALSE(batch.GetW3Form().FindOtherEIN());

  const PFORMINFO::CPayrollFormInfoType form = Form();
  EXPECT_FALSE(form.FindPaidPreparerInfo().has_value());
  EXPECT_FALSE(form.GetEmployeeInfoAt(0).FindHireDate().has_value());
  const nexloS::COptional<nexloS::CSchemaString> hired = form.GetEmployeeInfoAt(1).FindHireDate();
  ASSERT_TRUE(hired.has_value());
  EXPECT_EQ(CString(*hired), "2004-01-05");
  // A copy from a full object and, on the next line, an empty one; the assignments that follow
  // then go in both directions, empty to full and full to empty.
  nexloS::COptional<nexloS::CSchemaString> copy = hired;
  nexloS::COptional<nexloS::CSchemaString> none = form.GetEmployeeInfoAt(0).FindHireDate();
  EXPECT_EQ(CString(none.value_or(nexloS::CSchemaString("unknown"))), "unknown");
  none = copy;
  // Emptying the source of the previous assignment must leave the target alone: the last check
  // still reads the date from none, which shows that the two do not share their state.
  copy = nexloS::COptional<nexloS::CSchemaString>();
  EXPECT_FALSE(copy.has_value());
  EXPECT_EQ(CString(none.value_or(nexloS::CSchemaString("unknown"))), "2004-01-05");
}

// ------------------------------------------------------------------------------------------
// Value operators and string_view

template <typename T>
std::string Streamed(const T& value) {
  std::ostringstream os;
  os << value;
  return os.str();
}

// The stream gets the same text a conversion to CString would give, and this is the canonical form
// rather than what was read: "1" becomes true and "0aff" becomes 0AFF. Markup characters are not
// escaped, since this is the value and not its XML.
TEST(ModernValues, StreamsWriteTheText) {
  EXPECT_EQ(Streamed(nexloS::CSchemaString("a<b")), "a<b");
  EXPECT_EQ(Streamed(nexloS::CSchemaBoolean(CString("1"))), "true");
  EXPECT_EQ(Streamed(nexloS::CSchemaInt(-5L)), "-5");
  EXPECT_EQ(Streamed(nexloS::CSchemaDouble(0.00001)), "1E-05");
  // The double nearest to 2.675 lies slightly below it, so two fraction digits give 2.67 and not
  // 2.68.
  EXPECT_EQ(Streamed(nexloS::CSchemaDecimal(CString("2.675"), 2)), "2.67");
  EXPECT_EQ(Streamed(nexloS::CSchemaDate(CString("2004-12-31"))), "2004-12-31");
  EXPECT_EQ(Streamed(nexloS::CSchemaYearMonth(CString("2004-07"))), "2004-07");
  EXPECT_EQ(Streamed(nexloS::CSchemaHexBinary(CString("0aff"))), "0AFF");
  EXPECT_EQ(Streamed(W2BATCH::CAmountType(1.5)), "1.50");
  EXPECT_EQ(Streamed(PFORMINFO::CGenderType("F")), "F");
}

struct EqualityCase {
  const char* what;
  // The expected answer; result, below, is what operator== gave when the table was built.
  bool equal;
  bool result;
};

TEST(ModernValues, EqualityComparesTheNativeValue) {
  using namespace nexloS;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Some rows need their arithmetic. The byte text 200 wraps to 200 - 256 = -56. The unsigned text
  // -1 wraps to the largest value, which is ~0ULL. 10:30 at +05:30 is 05:00 UTC, so it equals the
  // dateTime written without a zone. PT60M and PT1H last equally long but differ, because
  // durations are compared field by field as held.
  const EqualityCase kCases[] = {
      {"same text", true, CSchemaString("ab") == CSchemaString(CString("ab"))},
      {"text differs by a blank", false, CSchemaString("ab") == CSchemaString("ab ")},
      {"booleans from 1 and true", true, CSchemaBoolean(CString("1")) == CSchemaBoolean(true)},
      {"int from text and number", true, CSchemaInt(CString("+042")) == CSchemaInt(42L)},
      {"byte wraps like its reading", true, CSchemaByte(CString("200")) == CSchemaByte(-56)},
      {"unsigned long max", true, CSchemaUnsignedLong(CString("-1")) == CSchemaUnsignedLong(~0ULL)},
      {"zero and minus zero", true, CSchemaDouble(0.0) == CSchemaDouble(-0.0)},
      {"NaN is not equal to itself", false, CSchemaDouble(nan) == CSchemaDouble(nan)},
      {"float", false, CSchemaFloat(0.1f) == CSchemaFloat(0.2f)},
      {"decimal digits are not compared", true,
       CSchemaDecimal(CString("1.5"), 2) == CSchemaDecimal(1.5)},
      {"dates", true, CSchemaDate(CString("2004-03-15")) == CSchemaDate(CString("2004-03-15Z"))},
      {"dates differ", false,
       CSchemaDate(CString("2004-03-15")) == CSchemaDate(CString("2004-03-16"))},
      {"invalid and valid", false, CSchemaDate(CString("2004-02-30")) == CSchemaDate()},
      {"zone flag is not compared", true,
       CSchemaDateTime(CString("2004-03-15T10:30:00.000+05:30")) ==
           CSchemaDateTime(CString("2004-03-15T05:00:00"))},
      {"times", false, CSchemaTime(CString("10:00:00")) == CSchemaTime(CString("10:00:01"))},
      {"days", true, CSchemaDay(CString("---05")) == CSchemaDay(5)},
      {"months", false, CSchemaMonth(CString("--05--")) == CSchemaMonth(6)},
      {"month-days", true, CSchemaMonthDay(CString("--12-25")) == CSchemaMonthDay(12, 25)},
      {"year-months", false, CSchemaYearMonth("2004-07") == CSchemaYearMonth(2004, 8)},
      {"durations as held", false, CSchemaDuration("PT60M") == CSchemaDuration("PT1H")},
      {"durations", true, CSchemaDuration("P1DT2H") == CSchemaDuration("P1DT2H")},
      {"duration sign", false, CSchemaDuration("-P1D") == CSchemaDuration("P1D")},
      {"base64 compares bytes, not text", true,
       CSchemaBase64Binary("AAEC") == CSchemaBase64Binary("AA EC")},
      {"hex bytes", false, CSchemaHexBinary("00FF") == CSchemaHexBinary("00FE")},
      {"hex empty", true, CSchemaHexBinary("") == CSchemaHexBinary()},
      {"restricted", true, W2BATCH::CSSNType("1") == W2BATCH::CSSNType(CString("1"))},
      {"restricted decimal", false, PFORMINFO::CAmountType(1.0) == PFORMINFO::CAmountType(2.0)},
  };
  for (const EqualityCase& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result, c.equal);
  }
  EXPECT_TRUE(CSchemaInt(1L) != CSchemaInt(2L));
  EXPECT_FALSE(CSchemaString("x") != CSchemaString("x"));
  // With NaN both == and != could easily be false if != were built on < and >; it has to be the
  // exact opposite of ==.
  EXPECT_TRUE(CSchemaDouble(nan) != CSchemaDouble(nan));
}

// A string_view reads as the same text as a CString, for every class that reads text.
template <typename T>
void ExpectStringViewReadsLikeCString(const char* text) {
  SCOPED_TRACE(text);
  // A constructor that ignored the size of the view and read on to the terminator would see
  // "texttail" in place of "text", and the comparison below would fail.
  const std::string buffer = std::string(text) + "tail";  // the view is not zero-terminated
  const std::string_view view(buffer.data(), std::string(text).size());
  EXPECT_EQ(CString(T(view)), CString(T(CString(text))));
  // Asks for an implicit conversion, not just a constructor: a view can then be passed straight to
  // a parameter of type T, as AddSSN(ssn) does further down.
  static_assert(std::is_convertible_v<std::string_view, T>, "accepted where text is");
}

// The classes are listed by hand, so a new value class is covered only after a line for it is
// added here. The sample texts use each type's own lexical form, such as ---05 for a day, since an
// unreadable text could give the same default on both sides and prove little.
TEST(ModernValues, StringViewConstructsLikeCString) {
  using namespace nexloS;
  ExpectStringViewReadsLikeCString<CSchemaString>("text");
  ExpectStringViewReadsLikeCString<CSchemaBoolean>("true");
  ExpectStringViewReadsLikeCString<CSchemaByte>("-7");
  ExpectStringViewReadsLikeCString<CSchemaUnsignedByte>("7");
  ExpectStringViewReadsLikeCString<CSchemaShort>("-700");
  ExpectStringViewReadsLikeCString<CSchemaUnsignedShort>("700");
  ExpectStringViewReadsLikeCString<CSchemaInt>("12");
  ExpectStringViewReadsLikeCString<CSchemaUnsignedInt>("3000000000");
  ExpectStringViewReadsLikeCString<CSchemaLong>("-9");
  ExpectStringViewReadsLikeCString<CSchemaUnsignedLong>("9");
  ExpectStringViewReadsLikeCString<CSchemaFloat>("0.1");
  ExpectStringViewReadsLikeCString<CSchemaDouble>("0.1");
  ExpectStringViewReadsLikeCString<CSchemaDecimal>("2.5");
  ExpectStringViewReadsLikeCString<CSchemaDate>("2004-12-31");
  ExpectStringViewReadsLikeCString<CSchemaTime>("10:30:00");
  ExpectStringViewReadsLikeCString<CSchemaDateTime>("2004-03-15T10:30:00+05:30");
  ExpectStringViewReadsLikeCString<CSchemaDay>("---05");
  ExpectStringViewReadsLikeCString<CSchemaMonth>("--05--");
  ExpectStringViewReadsLikeCString<CSchemaMonthDay>("--12-25");
  ExpectStringViewReadsLikeCString<CSchemaYearMonth>("2004-07");
  ExpectStringViewReadsLikeCString<CSchemaDuration>("P1D");
  ExpectStringViewReadsLikeCString<CSchemaBase64Binary>("AAEC");
  ExpectStringViewReadsLikeCString<CSchemaHexBinary>("0AFF");
  ExpectStringViewReadsLikeCString<W2BATCH::CSSNType>("123456789");
  ExpectStringViewReadsLikeCString<W2BATCH::CAmountType>("1.5");
  ExpectStringViewReadsLikeCString<W2BATCH::CBooleanType>("1");
  ExpectStringViewReadsLikeCString<PFORMINFO::CEINType>("123456789");
  ExpectStringViewReadsLikeCString<PFORMINFO::CAmountType>("2");
}

// The new constructor must not steal the calls the old ones answered.
static_assert(!std::is_constructible_v<nexloS::CSchemaBoolean, const char*>);
// C++ converts any pointer to bool, and a non-null one gives true, so the literal "false" would be
// read as true if this compiled. The class has to refuse const char* outright.
static_assert(!std::is_constructible_v<W2BATCH::CBooleanType, const char*>);
// A plain int must go on choosing one numeric constructor; an added overload could make the call
// ambiguous, which would appear here as not constructible.
static_assert(std::is_constructible_v<nexloS::CSchemaInt, int>);
static_assert(std::is_constructible_v<nexloS::CSchemaUnsignedInt, int>);
static_assert(std::is_constructible_v<nexloS::CSchemaString, const char*>);
static_assert(std::is_constructible_v<W2BATCH::CSSNType, std::string>);
// Text turns into a number only where the caller writes the class name, so a literal passed by
// mistake for a numeric child does not compile.
static_assert(!std::is_convertible_v<const char*, nexloS::CSchemaInt>);

TEST(ModernValues, StringViewIsAcceptedWhereTextIs) {
  {
    W2BATCH::CW2MemberType member;
    const std::string_view ssn = "987654321";
    member.AddSSN(ssn);
    EXPECT_EQ(member.GetSSN(), W2BATCH::CSSNType("987654321"));
    // A default string_view has a null data() and size 0. It must count as empty text, equal to
    // what an empty CString gives, without the null pointer being read.
    EXPECT_EQ(nexloS::CSchemaString(CString("")), nexloS::CSchemaString(std::string_view()));
  }
  EXPECT_FALSE(SharedDocument::Held());
}

// ------------------------------------------------------------------------------------------
// Version guard

static_assert(W2BATCH::kBindingVersion == nexloS::kBindingVersion);
// Compares constants that come from the headers, so a mixture of generated and runtime headers
// stops at compile time. The library that is linked in cannot be seen from here; the ModernVersion
// test covers it at run time.
static_assert(PFORMINFO::kBindingVersion == nexloS::kBindingVersion);

// A one-argument constructor must not let a value pass for a whole element.
static_assert(!std::is_convertible_v<PFORMINFO::CEmployeeTypeType, PFORMINFO::CEmpSummaryType>);
// Read together with the assertion above: the constructor from the one required child exists but
// is explicit, so it has to be written out.
static_assert(std::is_constructible_v<PFORMINFO::CEmpSummaryType, PFORMINFO::CEmployeeTypeType>);

// No constructor takes two children of one class, whose arguments could be swapped unnoticed;
// those whose children are all of distinct classes stay.
static_assert(!std::is_constructible_v<W2BATCH::CW3FormType, W2BATCH::CEINType, W2BATCH::CEINType,
                                       nexloS::CSchemaDate, W2BATCH::CKindOfPayerType>);
// The argument list holds CSchemaString twice, and swapping those two arguments would compile
// unnoticed. Such a class is filled through its AddX calls, which name the child.
static_assert(
    !std::is_constructible_v<PFORMINFO::CCompanyInfoType, nexloS::CSchemaString,
                             PFORMINFO::CEINType, nexloS::CSchemaString, nexloS::CSchemaLong>);
static_assert(
    std::is_constructible_v<W2BATCH::CW2MemberType, W2BATCH::CSSNType, nexloS::CSchemaUnsignedInt>);
// The complex children are taken as non-const lvalue references because their content is moved out
// of them into the new parent.
static_assert(std::is_constructible_v<PFORMINFO::CPayrollFormInfoType, PFORMINFO::CFormInfoType&,
                                      PFORMINFO::CCompanyInfoType&>);

// Builds one batch through the constructors and a second through AddX calls alone, then compares
// what is inside the two elements. The calls on the second must stay in the same order as the
// constructor's children, since the comparison is on the serialised text.
TEST(ModernConstructors, RequiredChildrenConstructorsBuildWhatAddCallsBuild) {
  using namespace nexloS;
  // W2Batch: the attribute, values and a complex child that moves in; members, which repeat,
  // are added after.
  W2BATCH::CW3FormType form;
  form.AddEIN(W2BATCH::CEINType("123456789"));
  form.AddOtherEIN(W2BATCH::CEINType("987654321"));
  form.AddTaxPeriodEnd(CSchemaDate(CString("2004-12-31")));
  form.AddKindOfPayer(W2BATCH::CKindOfPayerType("941"));
  W2BATCH::CW2MemberType member(W2BATCH::CSSNType("111111111"), CSchemaUnsignedInt(1ul));
  // The form passed here is a named object and its content goes into the batch; the repeating
  // members are no constructor arguments and are added one at a time.
  W2BATCH::CW2BatchType batch(CSchemaString("1.0"), form);
  batch.AddW2Member(member);
  EXPECT_EQ(member.GetNodeName(), "W2Member");  // moved in, as AddW2Member leaves it

  W2BATCH::CW2BatchType added;
  added.AddVersion(CSchemaString("1.0"));
  W2BATCH::CW3FormType added_form;
  added_form.AddEIN(W2BATCH::CEINType("123456789"));
  added_form.AddOtherEIN(W2BATCH::CEINType("987654321"));
  added_form.AddTaxPeriodEnd(CSchemaDate(CString("2004-12-31")));
  added_form.AddKindOfPayer(W2BATCH::CKindOfPayerType("941"));
  added.AddW3Form(added_form);
  W2BATCH::CW2MemberType added_member;
  added_member.AddSSN(W2BATCH::CSSNType("111111111"));
  added_member.AddRecNum(CSchemaUnsignedInt(1ul));
  added.AddW2Member(added_member);
  const auto content = [](const nexloS::CNode& n) {
    // The temporary names differ; what is inside must not.
    const CString xml = n.ToXMLString();
    // Cuts from the '>' that ends the start tag to the last end tag, so <x a="1"><y/></x> gives
    // "><y/>". The attributes fall away with the start tag, which is why Version is checked on its
    // own after the comparison.
    const std::size_t open = xml.find('>'), close = xml.rfind("</");
    // An element without an end tag leaves close at npos, and the rest of the text is taken;
    // subtracting open from npos is avoided.
    return xml.substr(open, close == CString::npos ? CString::npos : close - open);
  };
  EXPECT_EQ(content(batch), content(added));
  EXPECT_EQ(CString(batch.GetVersion()), "1.0");

  // PayrollFormInfo: every child that occurs once, in the class's order; optional ones left out.
  PFORMINFO::CWorkedInfoType worked(CSchemaBoolean(true), CSchemaLong(7),
                                    CSchemaString("2004-03-12"));
  // The expected text begins with the '>' that content() keeps, and each child carries its own
  // namespace declaration.
  EXPECT_EQ(content(worked),
            ">"
            "<Worked xmlns=\"http://www.wagemill.com/PayrollFormInfo/2004\">true</Worked>"
            "<TaxTableID xmlns=\"http://www.wagemill.com/PayrollFormInfo/2004\">7</TaxTableID>"
            "<TestDate xmlns=\"http://www.wagemill.com/PayrollFormInfo/2004\">2004-03-12"
            "</TestDate>");
  // Temporaries go in as named objects do.
  batch.AddW2Member(W2BATCH::CW2MemberType("222222222", 2ul));
  // Trace of the three calls: the members are 111 and 222 after the addition, 000, 111 and 222
  // after the insertion at 0, and 000, 111 and 999 after the replacement at 2 (first three digits
  // shown). The index of the replacement counts the member just inserted.
  batch.InsertW2MemberAt(W2BATCH::CW2MemberType("000000000", 0ul), 0);
  batch.ReplaceW2MemberAt(W2BATCH::CW2MemberType("999999999", 9ul), 2);
  ASSERT_EQ(batch.GetW2MemberCount(), 3);
  EXPECT_EQ(CString(batch.GetW2MemberAt(0).GetSSN()), "000000000");
  EXPECT_EQ(CString(batch.GetW2MemberAt(1).GetSSN()), "111111111");
  EXPECT_EQ(CString(batch.GetW2MemberAt(2).GetSSN()), "999999999");
  EXPECT_EQ(static_cast<unsigned long>(batch.GetW2MemberAt(2).GetRecNum()), 9ul);

  PFORMINFO::CEmpSummaryType summary(PFORMINFO::CEmployeeTypeType("Regular"));
  EXPECT_EQ(summary.GetEmployeeTypeCount(), 1);
  // EmployeeID is not among the constructor's arguments and must not be created as an empty
  // element either.
  EXPECT_EQ(summary.GetEmployeeIDCount(), 0);
}

TEST(ModernVersion, TheLibraryIsTheVersionTheHeadersWereMadeFor) {
  // The function is compiled into the library while the constant comes from the header, so a
  // difference means that headers and library of different versions were put together. The
  // static_asserts above cannot detect that.
  EXPECT_EQ(nexloS::internal::BindingVersion2(), nexloS::kBindingVersion);
}

// ------------------------------------------------------------------------------------------
// Temporaries of complex children

// Whether company.AddTaxItemInfo(arg), InsertTaxItemInfoAt(arg, 0), ReplaceTaxItemInfoAt(arg, 0)
// and AddEmpSummary(arg) compile, for an argument of type Arg (an rvalue unless Arg is a
// reference).
template <typename Arg, typename = void>
struct CanAddTaxItemInfo : std::false_type {};
// Chosen when the call inside decltype is well formed. If it is not, std::void_t turns the error
// into a failed substitution, this specialisation drops out and the false_type above remains.
// Nothing is executed, as std::declval stands only in an unevaluated operand.
template <typename Arg>
struct CanAddTaxItemInfo<Arg, std::void_t<decltype(std::declval<PFORMINFO::CCompanyInfoType&>()
                                                       .AddTaxItemInfo(std::declval<Arg>()))>>
    : std::true_type {};
template <typename Arg, typename = void>
struct CanInsertTaxItemInfo : std::false_type {};
// Probed apart from AddTaxItemInfo, because the methods have overloads of their own and one could
// accept an argument that the other refuses.
template <typename Arg>
struct CanInsertTaxItemInfo<
    Arg, std::void_t<decltype(std::declval<PFORMINFO::CCompanyInfoType&>().InsertTaxItemInfoAt(
             std::declval<Arg>(), 0))>> : std::true_type {};
template <typename Arg, typename = void>
struct CanReplaceTaxItemInfo : std::false_type {};
template <typename Arg>
struct CanReplaceTaxItemInfo<
    Arg, std::void_t<decltype(std::declval<PFORMINFO::CCompanyInfoType&>().ReplaceTaxItemInfoAt(
             std::declval<Arg>(), 0))>> : std::true_type {};
template <typename Arg, typename = void>
struct CanAddEmpSummary : std::false_type {};
// Needed besides the TaxItemInfo probes because CEmpSummaryType can be constructed from a single
// value. With such a constructor, an argument meant as a value could be taken for a whole element.
template <typename Arg>
struct CanAddEmpSummary<Arg, std::void_t<decltype(std::declval<PFORMINFO::CCompanyInfoType&>()
                                                      .AddEmpSummary(std::declval<Arg>()))>>
    : std::true_type {};

// The calls that compile are made, so that a conversion that slipped through shows in the tree.
template <typename Arg>
void AddAndInsertTaxItemInfo(PFORMINFO::CCompanyInfoType& company, Arg&& arg) {
  // Inside a template a false if constexpr discards its call, so arguments that are refused still
  // compile here and simply do nothing. Arg&& keeps the value category: a named object is probed
  // as an lvalue, a temporary as an rvalue.
  if constexpr (CanAddTaxItemInfo<Arg&&>::value) company.AddTaxItemInfo(std::forward<Arg>(arg));
  if constexpr (CanInsertTaxItemInfo<Arg&&>::value) {
    // Hands on the same argument a second time on purpose. After the addition the handle
    // designates the element made in the company, and the insertion moves the content out of that
    // one; the test below counts on this.
    company.InsertTaxItemInfoAt(std::forward<Arg>(arg), 0);
  }
}

TEST(ModernTemporaries, OnlyATemporaryOfTheChildsOwnClassBindsAsOne) {
  using nexloS::IXMLDOMDocumentPtr;
  using PFORMINFO::CEmployeeTypeType;
  using PFORMINFO::CEmpSummaryType;
  using PFORMINFO::CTaxItemInfoType;
  struct Case {
    const char* call;
    // compiles holds the answer of the trait and expected the rule. A wrong answer is reported at
    // run time with the call's text, where a static_assert would stop the whole build.
    bool compiles, expected;
  };
  // A typed handle can be made from a document pointer, so without a guard AddTaxItemInfo(docPtr)
  // would wrap the root in a temporary handle and move the loaded content away. A const item is
  // refused because the addition changes its argument: the content leaves it and the handle moves
  // to the new child.
  const Case kCases[] = {
      {"AddTaxItemInfo(CTaxItemInfoType(...))", CanAddTaxItemInfo<CTaxItemInfoType>::value, true},
      {"InsertTaxItemInfoAt(CTaxItemInfoType(...), 0)",
       CanInsertTaxItemInfo<CTaxItemInfoType>::value, true},
      {"ReplaceTaxItemInfoAt(CTaxItemInfoType(...), 0)",
       CanReplaceTaxItemInfo<CTaxItemInfoType>::value, true},
      {"AddTaxItemInfo(item)", CanAddTaxItemInfo<CTaxItemInfoType&>::value, true},
      {"InsertTaxItemInfoAt(item, 0)", CanInsertTaxItemInfo<CTaxItemInfoType&>::value, true},
      {"AddTaxItemInfo(const item)", CanAddTaxItemInfo<const CTaxItemInfoType&>::value, false},
      {"AddTaxItemInfo(docPtr)", CanAddTaxItemInfo<IXMLDOMDocumentPtr&>::value, false},
      {"AddTaxItemInfo(doc.LoadXML(...))", CanAddTaxItemInfo<IXMLDOMDocumentPtr>::value, false},
      {"InsertTaxItemInfoAt(docPtr, 0)", CanInsertTaxItemInfo<IXMLDOMDocumentPtr&>::value, false},
      {"InsertTaxItemInfoAt(doc.LoadXML(...), 0)", CanInsertTaxItemInfo<IXMLDOMDocumentPtr>::value,
       false},
      {"ReplaceTaxItemInfoAt(docPtr, 0)", CanReplaceTaxItemInfo<IXMLDOMDocumentPtr&>::value, false},
      {"ReplaceTaxItemInfoAt(doc.LoadXML(...), 0)",
       CanReplaceTaxItemInfo<IXMLDOMDocumentPtr>::value, false},
      {"AddTaxItemInfo(CEmpSummaryType())", CanAddTaxItemInfo<CEmpSummaryType>::value, false},
      // CEmpSummaryType has a constructor from its one required child.
      {"AddEmpSummary(CEmpSummaryType(type))", CanAddEmpSummary<CEmpSummaryType>::value, true},
      {"AddEmpSummary(CEmployeeTypeType(...))", CanAddEmpSummary<CEmployeeTypeType>::value, false},
      {"AddEmpSummary(type)", CanAddEmpSummary<CEmployeeTypeType&>::value, false},
      {"AddEmpSummary(\"Regular\")", CanAddEmpSummary<const char*>::value, false},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.compiles, c.expected) << c.call;
}

TEST(ModernTemporaries, ALoadedDocumentIsLeftIntactAndTemporariesMoveIn) {
  {
    PFORMINFO::CPayrollFormInfoDoc doc;
    nexloS::IXMLDOMDocumentPtr loaded = doc.LoadXML(kFormXml);
    // Taken before the two calls, which should turn into nothing. Were an overload to accept the
    // pointer again, the calls would really be made, and this text or the count below would
    // change.
    const CString before = loaded->xml();
    PFORMINFO::CCompanyInfoType company;
    AddAndInsertTaxItemInfo(company, loaded);
    AddAndInsertTaxItemInfo(company, nexloS::IXMLDOMDocumentPtr(loaded));
    EXPECT_EQ(loaded->xml(), before);
    EXPECT_EQ(company.GetTaxItemInfoCount(), 0);

    // A temporary passes both probes, so it is added and then inserted at 0. The inserted element
    // holds the content with ID 7 at index 0; the one added first has moved to index 1 and is left
    // empty.
    AddAndInsertTaxItemInfo(company, PFORMINFO::CTaxItemInfoType(nexloS::CSchemaLong(7),
                                                                 PFORMINFO::CState50Type("CA")));
    // The insertion took the content again, out of the element that the addition made.
    ASSERT_EQ(company.GetTaxItemInfoCount(), 2);
    EXPECT_EQ(static_cast<long>(company.GetTaxItemInfoAt(0).GetTaxTableID()), 7);
    EXPECT_EQ(company.GetTaxItemInfoAt(1).GetTaxTableIDCount(), 0);
    // Puts a full item in the place of the emptied element at index 1.
    company.ReplaceTaxItemInfoAt(
        PFORMINFO::CTaxItemInfoType(nexloS::CSchemaLong(8), PFORMINFO::CState50Type("NY")), 1);
    EXPECT_EQ(CString(company.GetTaxItemInfoAt(1).GetState()), "NY");
  }
  EXPECT_FALSE(SharedDocument::Held());
}

// ------------------------------------------------------------------------------------------
// Moves

// Each class's moves neither throw nor copy: a handle moved into a queue leaves no second
// reference behind, and a value moved into a container is never copied on its way.
template <typename T>
constexpr bool NothrowMovable() {
  // Instantiated once per class, so a failure names the class in the compiler's message. The
  // noexcept matters in practice: a growing std::vector moves its elements only if the move cannot
  // throw, or if they cannot be copied, and copies them otherwise.
  static_assert(std::is_nothrow_move_constructible_v<T>, "no nothrow move constructor");
  static_assert(std::is_nothrow_move_assignable_v<T>, "no nothrow move assignment");
  return true;
}
template <typename... T>
constexpr bool AllNothrowMovable() {
  // The fold joins one result per class with &&. Every function returns true, as the real checks
  // are the static_asserts that it brings to instantiation.
  return (NothrowMovable<T>() && ...);
}

// Handles: every complex-type class of both vocabularies.
static_assert(
    AllNothrowMovable<W2BATCH::CW2BatchType, W2BATCH::CW2MemberType, W2BATCH::CW3FormType,
                      PFORMINFO::CBankInfoType, PFORMINFO::CCompanyInfoType,
                      PFORMINFO::CComplianceItemSettingType, PFORMINFO::CEmpSummaryType,
                      PFORMINFO::CEmployeeInfoType, PFORMINFO::CEmpsWorkedType,
                      PFORMINFO::CFederalTotalsType, PFORMINFO::CFormInfoType,
                      PFORMINFO::COverpaymentPreferenceInfoType, PFORMINFO::CPaidPreparerInfoType,
                      PFORMINFO::CPaymentInfoType, PFORMINFO::CPayrollFormInfoType,
                      PFORMINFO::CTaxItemInfoType, PFORMINFO::CTaxItemTotalsType,
                      PFORMINFO::CW2TotalsType, PFORMINFO::CWorkedInfoType>());
// Restricted types of both vocabularies.
static_assert(
    AllNothrowMovable<W2BATCH::CAmountType, W2BATCH::CBooleanType, W2BATCH::CDateType,
                      W2BATCH::CEINType, W2BATCH::CKindOfPayerType, W2BATCH::CSSNType,
                      W2BATCH::CState50Type, W2BATCH::CStatePostalType, W2BATCH::CVersionType,
                      PFORMINFO::CAmountType, PFORMINFO::CBooleanType, PFORMINFO::CDepositorType,
                      PFORMINFO::CEINType, PFORMINFO::CEmployeeTypeType, PFORMINFO::CGenderType,
                      PFORMINFO::COverpaymentPreferenceType, PFORMINFO::CPayrollDateType,
                      PFORMINFO::CSSNType, PFORMINFO::CState50Type>());
// The value classes of the runtime.
static_assert(
    AllNothrowMovable<
        nexloS::CSchemaString, nexloS::CSchemaBoolean, nexloS::CSchemaByte,
        nexloS::CSchemaUnsignedByte, nexloS::CSchemaShort, nexloS::CSchemaUnsignedShort,
        nexloS::CSchemaInt, nexloS::CSchemaUnsignedInt, nexloS::CSchemaLong,
        nexloS::CSchemaUnsignedLong, nexloS::CSchemaFloat, nexloS::CSchemaDouble,
        nexloS::CSchemaDecimal, nexloS::CSchemaDate, nexloS::CSchemaTime, nexloS::CSchemaDateTime,
        nexloS::CSchemaDay, nexloS::CSchemaMonth, nexloS::CSchemaMonthDay, nexloS::CSchemaYearMonth,
        nexloS::CSchemaDuration, nexloS::CSchemaBase64Binary, nexloS::CSchemaHexBinary>());

TEST(ModernMoves, AMovedHandleLeavesItsSourceEmpty) {
  {
    W2BATCH::CW2BatchType batch = Batch();
    // The node itself, kept as the reference: after every move the new handle must designate
    // exactly this node, not an equal copy of it.
    const nexloS::IXMLDOMNodePtr w3 = batch.GetW3Form().GetDOMNode();

    W2BATCH::CW3FormType source = batch.GetW3Form();
    W2BATCH::CW3FormType constructed(std::move(source));
    EXPECT_FALSE(source.GetDOMNode());
    try {
      // A moved-from handle has no node, and using it ends in an E_POINTER error rather than in a
      // crash or a silent zero.
      source.GetEINCount();
      ADD_FAILURE() << "a moved-from handle was used without an error";
    } catch (const nexloS::_com_error& e) {
      EXPECT_EQ(e.Error(), nexloS::E_POINTER);
    }
    EXPECT_EQ(constructed.GetDOMNode(), w3);
    EXPECT_EQ(CString(constructed.GetEIN()), "123456789");

    W2BATCH::CW3FormType assigned;  // a temporary element, let go by the assignment
    assigned = std::move(constructed);
    EXPECT_FALSE(constructed.GetDOMNode());
    EXPECT_EQ(assigned.GetDOMNode(), w3);

    // Into a queue, as a thread hands work over: one handle, on the node.
    std::vector<W2BATCH::CW3FormType> queue;
    queue.push_back(std::move(assigned));
    EXPECT_FALSE(assigned.GetDOMNode());
    EXPECT_EQ(queue.front().GetDOMNode(), w3);

    // A moved-from handle takes a new node again.
    assigned = batch.GetW3Form();
    // Being empty is not final; after an assignment the handle works as before.
    EXPECT_EQ(assigned.GetDOMNode(), w3);

    // A default-constructed element moved around still goes into a tree.
    W2BATCH::CW2MemberType member(W2BATCH::CSSNType("444444444"), nexloS::CSchemaUnsignedInt(4ul));
    W2BATCH::CW2MemberType moved(std::move(member));
    batch.AddW2Member(moved);
    // The batch loaded from kBatchXml has members 0 to 2, so the one added last is at index 3.
    EXPECT_EQ(CString(batch.GetW2MemberAt(3).GetSSN()), "444444444");
  }
  EXPECT_FALSE(SharedDocument::Held());
}

TEST(ModernMoves, AMovedValueKeepsItsValue) {
  W2BATCH::CEINType ein("123456789");
  W2BATCH::CEINType moved(std::move(ein));
  EXPECT_EQ(CString(moved), "123456789");
  // Begins with another text, so that an assignment which did nothing would be noticed.
  W2BATCH::CEINType assigned("x");
  assigned = std::move(moved);
  EXPECT_EQ(CString(assigned), "123456789");

  // The text has no decimals; reading 7.00 after the move shows that the setting of two digits
  // went with the number.
  PFORMINFO::CAmountType amount(CString("7"));
  PFORMINFO::CAmountType moved_amount(std::move(amount));
  EXPECT_EQ(CString(moved_amount), "7.00");  // the fraction digits go along
}

// ------------------------------------------------------------------------------------------
// Validate() of lengths past INT_MAX

// Reaches the length check without a text of that length.
template <typename T>
struct LengthCheck : T {
  using T::T;
  using T::ValidateLength;
};

// The lengths are chosen so that a cut to 32 bits would give a wrong verdict. 2^32 + 9 would
// become 9, a valid EIN length, and pass; 2^31 + 9 would turn negative and be called too short
// instead of too long; 2^32 + 1 would become 1, exactly what a gender needs.
TEST(ModernValidate, LengthsPastIntMaxAreCheckedAsTheyAre) {
  constexpr std::size_t kPast31 = (std::size_t{1} << 31) + 9;
  // 4294967296 + 9 = 4294967305, the number in the expected messages. The shift by 32 needs a
  // 64-bit std::size_t, and so does the expected text for the largest size.
  constexpr std::size_t kPast32 = (std::size_t{1} << 32) + 9;
  struct Case {
    const char* what;
    std::function<void(std::size_t)> check;
    std::size_t length;
    const char* message;  // nullptr: passes
  };
  const auto check = [](auto value) {
    // Keeps the value by copy inside the function, and mutable allows a ValidateLength that is not
    // const to be called on that copy.
    return [value](std::size_t n) mutable { value.ValidateLength(n); };
  };
  const Case kCases[] = {
      {"W2 EIN 2^31+9", check(LengthCheck<W2BATCH::CEINType>("")), kPast31,
       "VALIDATION ERROR: CEINType value length 2147483657 > max length 10 (counted in "
       "characters).\n"},
      {"W2 EIN 2^32+9", check(LengthCheck<W2BATCH::CEINType>("")), kPast32,
       "VALIDATION ERROR: CEINType value length 4294967305 > max length 10 (counted in "
       "characters).\n"},
      {"form EIN 2^32+9", check(LengthCheck<PFORMINFO::CEINType>("")), kPast32,
       "VALIDATION ERROR: CEINType value length 4294967305 > max length 10 (counted in "
       "characters).\n"},
      {"EIN 9", check(LengthCheck<PFORMINFO::CEINType>("")), 9, nullptr},
      {"EIN 8", check(LengthCheck<PFORMINFO::CEINType>("")), 8,
       "VALIDATION ERROR: CEINType value length 8 < min length 9 (counted in characters).\n"},
      {"version 2^32+5", check(LengthCheck<W2BATCH::CVersionType>("")), (std::size_t{1} << 32) + 5,
       "VALIDATION ERROR: CVersionType value length 4294967301 > max length 20 (counted in "
       "characters).\n"},
      {"gender 2^32+1", check(LengthCheck<PFORMINFO::CGenderType>("")), (std::size_t{1} << 32) + 1,
       "VALIDATION ERROR: CGenderType value length 4294967297 != length 1 (counted in "
       "characters).\n"},
      {"gender SIZE_MAX", check(LengthCheck<PFORMINFO::CGenderType>("")),
       std::numeric_limits<std::size_t>::max(),
       "VALIDATION ERROR: CGenderType value length 18446744073709551615 != length 1 (counted in "
       "characters).\n"},
      {"gender 1", check(LengthCheck<PFORMINFO::CGenderType>("")), 1, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    try {
      c.check(c.length);
      // Reached when no exception came, which is right just for the rows with a null message; the
      // handler checks the opposite case before it compares the text.
      EXPECT_EQ(c.message, nullptr) << "passed";
    } catch (const nexloS::CXmlException& e) {
      ASSERT_NE(c.message, nullptr) << e.GetMessage();
      EXPECT_EQ(e.GetCode(), 0);
      EXPECT_EQ(e.GetMessage(), c.message);
    }
  }
  // Validate() measures the text it holds the same way.
  EXPECT_THROW(LengthCheck<PFORMINFO::CEINType>("12345678").Validate(), nexloS::CXmlException);
  // Nine characters is the lower limit for an EIN and passes, one fewer on the line above does
  // not, so the pair fixes the limit from both sides.
  EXPECT_NO_THROW(LengthCheck<PFORMINFO::CEINType>("123456789").Validate());
}

// ------------------------------------------------------------------------------------------
// Composing with the standard library: comparisons with numbers, ordering, str(), COptional,
// random-access child ranges, handle identity and std::chrono

// Whether a == b, a < b, a <= b and a > b compile for operands of types A and B, and what they
// give.
template <typename A, typename B, typename = void>
struct Comparable : std::false_type {};
// Demands all six operators at once. One missing or ambiguous operator is enough to select the
// false version above.
template <typename A, typename B>
struct Comparable<A, B,
                  std::void_t<decltype(std::declval<A>() == std::declval<B>()),
                              decltype(std::declval<A>() != std::declval<B>()),
                              decltype(std::declval<A>() < std::declval<B>()),
                              decltype(std::declval<A>() <= std::declval<B>()),
                              decltype(std::declval<A>() > std::declval<B>()),
                              decltype(std::declval<A>() >= std::declval<B>())>> : std::true_type {
};
template <typename A, typename B, typename = void>
struct HasLess : std::false_type {};
// Looks at < alone. The negation of Comparable would already hold if any one of six operators were
// absent, so it could not state that a class has no order while it may well have ==.
template <typename A, typename B>
struct HasLess<A, B, std::void_t<decltype(std::declval<A>() < std::declval<B>())>>
    : std::true_type {};

// Each value class with a number or flag for its value, as an accessor returns it (a prvalue)
// and as a const object, against numbers of every kind, in both orders.
template <typename V>
constexpr bool ComparesWithNumbers() {
  // The number stands on both sides in turn, because an operator written as a member would accept
  // it only on the right.
  static_assert(Comparable<V, int>::value && Comparable<int, V>::value, "int");
  static_assert(Comparable<const V&, int>::value && Comparable<int, const V&>::value, "const");
  static_assert(Comparable<V&, unsigned>::value && Comparable<V, long long>::value, "unsigned");
  // Mixed operands are where a class convertible to a number tends to become ambiguous, with the
  // built-in operators competing against its own; double and char check conversions in both
  // directions.
  static_assert(Comparable<V, double>::value && Comparable<char, V>::value, "double, char");
  static_assert(Comparable<V, V>::value && Comparable<const V&, const V&>::value, "itself");
  return true;
}
static_assert(ComparesWithNumbers<nexloS::CSchemaByte>() &&
              ComparesWithNumbers<nexloS::CSchemaUnsignedByte>() &&
              ComparesWithNumbers<nexloS::CSchemaShort>() &&
              ComparesWithNumbers<nexloS::CSchemaUnsignedShort>() &&
              ComparesWithNumbers<nexloS::CSchemaInt>() &&
              ComparesWithNumbers<nexloS::CSchemaUnsignedInt>() &&
              ComparesWithNumbers<nexloS::CSchemaLong>() &&
              ComparesWithNumbers<nexloS::CSchemaUnsignedLong>() &&
              ComparesWithNumbers<nexloS::CSchemaFloat>() &&
              ComparesWithNumbers<nexloS::CSchemaDouble>() &&
              ComparesWithNumbers<nexloS::CSchemaDecimal>() &&
              ComparesWithNumbers<nexloS::CSchemaBoolean>() &&
              ComparesWithNumbers<nexloS::CSchemaDay>() &&
              ComparesWithNumbers<nexloS::CSchemaMonth>() &&
              ComparesWithNumbers<W2BATCH::CAmountType>() &&
              ComparesWithNumbers<PFORMINFO::CBooleanType>());
// Uses a non-const parent, as most host code does, and asks for a plain bool as the result.
static_assert(
    std::is_same_v<decltype(std::declval<W2BATCH::CW2MemberType&>().GetRecNum() == 1), bool>);
// Ordered classes without a number for their value order among themselves.
template <typename V>
constexpr bool Ordered() {
  static_assert(Comparable<V, V>::value && Comparable<const V&, const V&>::value, "itself");
  return true;
}
// Besides the value classes the list takes in restricted types of both vocabularies, which have to
// order through what they inherit or define.
static_assert(Ordered<nexloS::CSchemaString>() && Ordered<W2BATCH::CSSNType>() &&
              Ordered<W2BATCH::CStatePostalType>() && Ordered<PFORMINFO::CState50Type>() &&
              Ordered<nexloS::CSchemaDate>() && Ordered<nexloS::CSchemaTime>() &&
              Ordered<nexloS::CSchemaDateTime>() && Ordered<W2BATCH::CDateType>() &&
              Ordered<nexloS::CSchemaMonthDay>() && Ordered<nexloS::CSchemaYearMonth>());
// A duration has no total order (P1M against P30D), nor have the bytes of the binary types:
// none is offered, and no number compares with a text or a date.
static_assert(!HasLess<nexloS::CSchemaDuration, nexloS::CSchemaDuration>::value);
static_assert(!HasLess<nexloS::CSchemaHexBinary, nexloS::CSchemaHexBinary>::value);
static_assert(!HasLess<nexloS::CSchemaBase64Binary, nexloS::CSchemaBase64Binary>::value);
static_assert(!HasLess<nexloS::CSchemaString, int>::value);
static_assert(!HasLess<nexloS::CSchemaDate, int>::value);

TEST(ModernCompose, NumbersCompareAsNumbersWhateverTheSignedness) {
  using namespace nexloS;
  const W2BATCH::CW2BatchType batch = Batch();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    bool result, expected;
  };
  // The comparisons go by value, not by text or by the promoted type. The unsigned text -1 wraps
  // to 4294967295 and so differs from -1. 0.1f widened to double is about 0.1000000015, which is
  // not 0.1 but is 0.1f. The amount 2.675 is above 2.67 although its own text reads 2.67. Every
  // comparison with NaN is false except !=.
  const Case kCases[] = {
      {"GetRecNum() == 1", batch.GetW2Member().GetRecNum() == 1, true},
      {"1 == GetRecNum()", 1 == batch.GetW2Member().GetRecNum(), true},
      {"GetRecNum() != 1", batch.GetW2Member().GetRecNum() != 1, false},
      {"GetRecNum() < 3u", batch.GetW2MemberAt(2).GetRecNum() < 3u, false},
      {"GetRecNum() <= 3", batch.GetW2MemberAt(2).GetRecNum() <= 3, true},
      // The built-in comparison would turn -1 into 4294967295 or ULLONG_MAX.
      {"unsigned > -1", CSchemaUnsignedInt(0ul) > -1, true},
      {"unsigned == -1", CSchemaUnsignedInt(CString("-1")) == -1, false},
      {"-1 < unsigned long", -1 < CSchemaUnsignedLong(0ull), true},
      {"unsigned max == -1LL", CSchemaUnsignedLong(~0ull) == -1LL, false},
      {"signed -1 < 0u", CSchemaInt(-1L) < 0u, true},
      {"signed -1 >= 0u", CSchemaInt(-1L) >= 0u, false},
      {"byte is signed", CSchemaByte(CString("-56")) == -56, true},
      {"byte -56 < unsigned char 200",
       CSchemaByte(CString("-56")) < static_cast<unsigned char>(200), true},
      {"unsigned byte 200 > -56", CSchemaUnsignedByte(CString("200")) > -56, true},
      {"long max", CSchemaLong(CString("9223372036854775807")) == 9223372036854775807LL, true},
      {"int and double", CSchemaInt(2L) < 2.5, true},
      {"double and int", CSchemaDouble(2.5) > 2, true},
      {"float and double 0.1", CSchemaFloat(0.1f) == 0.1, false},
      {"float and float 0.1", CSchemaFloat(0.1f) == 0.1f, true},
      {"NaN == itself", CSchemaDouble(nan) == nan, false},
      {"NaN <= 1", CSchemaDouble(nan) <= 1, false},
      {"NaN >= 1", CSchemaDouble(nan) >= 1, false},
      {"NaN != 1", CSchemaDouble(nan) != 1, true},
      {"decimal amount", W2BATCH::CAmountType(CString("2.675")) > 2.67, true},
      {"boolean == true", CSchemaBoolean(CString("1")) == true, true},
      {"boolean == 1", PFORMINFO::CBooleanType(true) == 1, true},
      {"boolean == 2", CSchemaBoolean(true) == 2, false},
      {"day", CSchemaDay(CString("---05")) == 5, true},
      {"month", CSchemaMonth(CString("--12--")) > 11, true},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.result, c.expected) << c.what;
}

template <typename V>
void ExpectOrdered(const char* what, const V& lesser, const V& greater) {
  // Checks the six operators against each other for one pair: exactly one direction of < holds, <=
  // and >= also hold for a value with itself, and != agrees with the order. std::map and std::sort
  // depend on this consistency.
  SCOPED_TRACE(what);
  EXPECT_TRUE(lesser < greater);
  EXPECT_FALSE(greater < lesser);
  EXPECT_TRUE(lesser <= greater && lesser <= lesser && greater >= lesser && greater >= greater);
  EXPECT_TRUE(greater > lesser);
  EXPECT_FALSE(lesser > greater || lesser >= greater || greater <= lesser);
  EXPECT_FALSE(lesser < lesser);
  EXPECT_TRUE(lesser != greater);
}

TEST(ModernCompose, OrderedValuesOrderAsTheirValues) {
  using namespace nexloS;
  ExpectOrdered("int", CSchemaInt(-2L), CSchemaInt(1L));
  ExpectOrdered("unsigned long", CSchemaUnsignedLong(1ull), CSchemaUnsignedLong(~0ull));
  ExpectOrdered("byte", CSchemaByte(CString("-1")), CSchemaByte(CString("1")));
  ExpectOrdered("double", CSchemaDouble(-0.5), CSchemaDouble(0.25));
  // The digit counts, 0 and 6, concern the written form; the order uses 1.5 and 1.75 as held.
  ExpectOrdered("decimal, whatever its digits", CSchemaDecimal(CString("1.5"), 0),
                CSchemaDecimal(CString("1.75"), 6));
  ExpectOrdered("amount", PFORMINFO::CAmountType(1.0), PFORMINFO::CAmountType(2.0));
  ExpectOrdered("boolean", CSchemaBoolean(false), CSchemaBoolean(true));
  // Goes by byte values, where B (66) comes before a (97); no locale or case folding takes part.
  ExpectOrdered("string, byte for byte", CSchemaString("B"), CSchemaString("a"));
  ExpectOrdered("string prefix", CSchemaString("ab"), CSchemaString("abc"));
  ExpectOrdered("SSN", W2BATCH::CSSNType("111111111"), W2BATCH::CSSNType("222222222"));
  ExpectOrdered("date", CSchemaDate(CString("2004-03-15")), CSchemaDate(CString("2004-03-16")));
  ExpectOrdered("year 100 and 9999", CSchemaDate(CString("0100-01-01")),
                CSchemaDate(CString("9999-12-31")));
  // The two states without a date sort behind every valid one, invalid first and then null, so a
  // sorted container has a fixed place for them.
  ExpectOrdered("valid before invalid", CSchemaDate(CString("9999-12-31")),
                CSchemaDate(CString("2004-02-30")));
  COleDateTime null;
  null.SetStatus(COleDateTime::null);
  ExpectOrdered("invalid before null", CSchemaDate(CString("2004-02-30")), CSchemaDate(null));
  ExpectOrdered("time", CSchemaTime(CString("09:59:59")), CSchemaTime(CString("10:00:00")));
  // 10:30 at +05:30 is 05:00 UTC and therefore earlier than 06:00. Comparing the written clock
  // times would give the opposite.
  ExpectOrdered("dateTime in UTC", CSchemaDateTime(CString("2004-03-15T10:30:00.000+05:30")),
                CSchemaDateTime(CString("2004-03-15T06:00:00")));
  // Before 1899-12-30 the scale runs the time of day backwards: -1.75 is the evening of
  // 29 December, later than -1.25, its morning.
  ExpectOrdered("morning and evening of 1899-12-29", CSchemaDateTime(COleDateTime(-1.25)),
                CSchemaDateTime(COleDateTime(-1.75)));
  // -1.75 is day -1 with a time of 0.75, that is 18:00 on 29 December; 0.25 is 06:00 on the 30th.
  // The pair crosses the zero of the scale, where the direction of the fraction changes.
  ExpectOrdered("1899-12-29 evening and 1899-12-30 morning", CSchemaDateTime(COleDateTime(-1.75)),
                CSchemaDateTime(COleDateTime(0.25)));
  // -0.25 and 0.25 are one moment, which == tells apart; the order does too, and agrees.
  ExpectOrdered("the two counts of one moment", CSchemaDateTime(COleDateTime(-0.25)),
                CSchemaDateTime(COleDateTime(0.25)));
  ExpectOrdered("month-day", CSchemaMonthDay(3, 1), CSchemaMonthDay(3, 2));
  // Year -1 counts as before year 0 even though its month, 12, is the larger one: the year decides
  // first.
  ExpectOrdered("year-month", CSchemaYearMonth(-1, 12), CSchemaYearMonth(0, 1));
  ExpectOrdered("day", CSchemaDay(CString("---05")), CSchemaDay(CString("---30")));
}

TEST(ModernCompose, ValuesServeAsMapKeys) {
  using namespace nexloS;
  std::map<W2BATCH::CSSNType, int> bySsn;
  for (W2BATCH::CW2MemberType m : Batch().GetW2MemberRange()) bySsn[m.GetSSN()] = 0;
  // The range gave three keys, and this one sorts in front of them although it is inserted later.
  bySsn[W2BATCH::CSSNType("000000000")] = 1;
  bySsn[W2BATCH::CSSNType("222222222")] = 2;  // already there
  std::vector<std::string> keys;
  for (const auto& entry : bySsn) keys.push_back(entry.first.str());
  EXPECT_EQ(keys, (std::vector<std::string>{"000000000", "111111111", "222222222", "333333333"}));

  std::map<CSchemaDate, std::string> byDate;
  // The last text repeats the first, so five texts make four entries. The dates lie on both sides
  // of 1899-12-30, in an order that differs from the sorted one.
  for (const char* text : {"2004-12-31", "1899-12-29", "2004-01-05", "0100-01-01", "2004-12-31"})
    byDate[CSchemaDate(CString(text))] = text;
  std::vector<std::string> dates;
  for (const auto& entry : byDate) dates.push_back(entry.first.str());
  EXPECT_EQ(dates,
            (std::vector<std::string>{"0100-01-01", "1899-12-29", "2004-01-05", "2004-12-31"}));

  std::map<CSchemaUnsignedInt, std::string> byRecNum;
  for (W2BATCH::CW2MemberType m : Batch().GetW2MemberRange())
    if (auto recNum = m.FindRecNum()) byRecNum[*recNum] = m.GetSSN().str();
  // The second member has no RecNum and adds no entry, which leaves the keys 1 and 3; asserting
  // the size protects the reads of begin() and rbegin() from an empty map.
  ASSERT_EQ(byRecNum.size(), 2u);
  EXPECT_EQ(byRecNum.begin()->second, "111111111");
  EXPECT_EQ(byRecNum.rbegin()->first, 3);

  std::map<CSchemaMonthDay, int> byMonthDay{{CSchemaMonthDay(12, 25), 2},
                                            {CSchemaMonthDay(1, 1), 1}};
  EXPECT_EQ(byMonthDay.begin()->second, 1);
}

TEST(ModernCompose, StrReadsTheText) {
  using namespace nexloS;
  // For classes whose value is text, str() returns a reference to the held string. It must not be
  // kept beyond the life of the object, which matters with accessors, since they return
  // temporaries.
  static_assert(
      std::is_same_v<decltype(std::declval<const CSchemaString&>().str()), const CString&>);
  static_assert(
      std::is_same_v<decltype(std::declval<const W2BATCH::CSSNType&>().str()), const CString&>);
  const CSchemaString text("a<b");
  EXPECT_EQ(&text.str(), &text.str());  // the text itself, not a copy
  EXPECT_EQ(text.str(), "a<b");
  // Takes the common base class, as generic code would, so the text has to be that of the actual
  // class behind the reference.
  const auto expectStr = [](const CSchemaType& value, const char* expected) {
    EXPECT_EQ(value.str(), expected);
  };
  expectStr(CSchemaInt(-5L), "-5");
  expectStr(CSchemaBoolean(CString("1")), "true");
  expectStr(CSchemaDecimal(CString("2.675"), 2), "2.67");
  expectStr(W2BATCH::CAmountType(1.5), "1.50");
  // A dateTime read with a zone is held in UTC, 10:30 - 5:30 = 05:00, and is written with
  // milliseconds and a Z.
  expectStr(CSchemaDateTime(CString("2004-03-15T10:30:00.000+05:30")), "2004-03-15T05:00:00.000Z");
  // An impossible date gives this fixed text and does not throw; a host has to check the value
  // before it writes it anywhere.
  expectStr(CSchemaDate(CString("2004-02-30")), "Invalid DateTime");
  // Fractions of a second are dropped, not rounded up to 2.
  expectStr(CSchemaDuration("PT1.5S"), "PT1S");
  expectStr(CSchemaHexBinary("0aff"), "0AFF");
  expectStr(PFORMINFO::CGenderType("F"), "F");
  const W2BATCH::CW2BatchType batch = Batch();
  EXPECT_EQ(batch.GetW2Member().GetSSN().str(), "111111111");
  EXPECT_EQ(batch.GetW2Member().GetRecNum().str(), "1");
}

TEST(ModernCompose, OptionalReadsConvertsAndPrints) {
  const W2BATCH::CW2BatchType batch = Batch();
  std::ostringstream os;
  // The absent RecNum of the second member writes nothing, hence the two bars side by side in the
  // expected text.
  os << batch.FindVersion() << "|" << batch.GetW2MemberAt(1).FindRecNum() << "|"
     << batch.GetW2Member().FindRecNum();
  EXPECT_EQ(os.str(), "1.0||1");

  EXPECT_EQ(batch.FindVersion().value().str(), "1.0");
  EXPECT_EQ(batch.FindW3Form().value().GetEIN().str(), "123456789");
  EXPECT_EQ(batch.FindW3Form()->GetEIN().str(), "123456789");
  // Matches std::optional: value() on an empty result throws the standard exception, so code that
  // moves between the two types keeps its handlers.
  EXPECT_THROW(batch.GetW2MemberAt(1).FindRecNum().value(), std::bad_optional_access);
  const nexloS::COptional<nexloS::CSchemaUnsignedInt> absent = std::nullopt;
  EXPECT_THROW(absent.value(), std::bad_optional_access);

  // Written with = to need an implicit conversion to std::optional; the handle below is converted
  // by direct initialisation.
  const std::optional<nexloS::CSchemaString> version = batch.FindVersion();
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->str(), "1.0");
  const std::optional<W2BATCH::CW3FormType> form(batch.FindW3Form());
  ASSERT_TRUE(form.has_value());
  // The handle inside the converted optional still designates the node in the batch, and was not
  // turned into a copy of the element.
  EXPECT_TRUE(*form == batch.GetW3Form());
  const std::optional<nexloS::CSchemaUnsignedInt> none = batch.GetW2MemberAt(1).FindRecNum();
  EXPECT_FALSE(none.has_value());

  nexloS::COptional<nexloS::CSchemaString> moved = batch.FindVersion();
  nexloS::COptional<nexloS::CSchemaString> target(std::move(moved));
  EXPECT_EQ(target.value().str(), "1.0");
  target.reset();
  EXPECT_FALSE(target.has_value());
}

TEST(ModernCompose, ChildRangeIteratorsAreRandomAccess) {
  using Range = nexloS::CChildRange<W2BATCH::CW2MemberType>;
  using It = Range::iterator;
  // Algorithms choose their method by this tag: with it std::distance and std::prev compute the
  // position directly instead of stepping.
  static_assert(
      std::is_same_v<std::iterator_traits<It>::iterator_category, std::random_access_iterator_tag>);
  static_assert(std::is_same_v<std::iterator_traits<It>::difference_type, std::ptrdiff_t>);
  const W2BATCH::CW2BatchType batch = Batch();
  const Range members = batch.GetW2MemberRange();
  const auto ssn = [](const W2BATCH::CW2MemberType& m) { return m.GetSSN().str(); };
  // The position moves as follows: 0, then 2 after += 2, where it[-1] looks at 1 without moving,
  // then 1 after -= 1. The postfix -- returns the member at 1 and leaves the iterator at 0.
  It it = members.begin();
  EXPECT_EQ(it->GetSSN().str(), "111111111");
  it += 2;
  EXPECT_EQ(it->GetSSN().str(), "333333333");
  EXPECT_EQ(ssn(it[-1]), "222222222");
  EXPECT_EQ(ssn(members.begin()[1]), "222222222");
  EXPECT_EQ(ssn(*(1 + members.begin())), "222222222");
  it -= 1;
  EXPECT_EQ(ssn(*it--), "222222222");
  EXPECT_EQ(ssn(*it), "111111111");
  EXPECT_EQ(ssn(*--members.end()), "333333333");
  EXPECT_EQ(members.end() - members.begin(), 3);
  EXPECT_EQ(members.begin() - members.end(), -3);
  EXPECT_EQ(std::distance(members.begin(), members.end()), 3);
  EXPECT_TRUE(members.begin() < members.end() && members.end() > members.begin());
  EXPECT_TRUE(members.begin() <= members.begin() && members.end() >= members.end());
  EXPECT_TRUE(members.begin() + 3 == members.end());
  EXPECT_EQ(ssn(*std::prev(members.end(), 2)), "222222222");

  const auto found = std::find_if(members.begin(), members.end(), [](const auto& m) {
    // HasRecNum() has to come first: the second member has no RecNum, and GetRecNum() would throw
    // out of the search.
    return m.HasRecNum() && m.GetRecNum() == 3;
  });
  ASSERT_NE(found, members.end());
  EXPECT_EQ(found - members.begin(), 2);
  // operator-> gives a handle on the child, through which it is edited.
  found->AddRecNum(nexloS::CSchemaUnsignedInt(4ul));
  // AddRecNum appends another element and does not overwrite the first, so the third member now
  // has two.
  EXPECT_EQ(batch.GetW2MemberAt(2).GetRecNumCount(), 2);

  // Simple children: the value itself.
  const auto numbers = batch.GetW2Member().GetRecNumRange();
  EXPECT_EQ(numbers.begin()->str(), "1");
  EXPECT_EQ(numbers.begin()[0], 1);

  // Past the last child the read throws, as the index does.
  try {
    // Forming begin() + 3 is allowed, as it equals end(); it is the read at that position that
    // throws.
    members.begin()[3];
    ADD_FAILURE() << "nothing thrown";
  } catch (const nexloS::CXmlException& e) {
    EXPECT_EQ(e.GetMessage(), "Index out of range");
  }
}

TEST(ModernCompose, HandlesAreEqualWhenTheyDesignateOneNode) {
  {
    W2BATCH::CW2BatchType batch = Batch();
    const W2BATCH::CW2MemberType first = batch.GetW2MemberAt(0);
    EXPECT_TRUE(first == batch.GetW2MemberAt(0));  // a second lookup
    EXPECT_TRUE(first == batch.GetW2Member());
    EXPECT_TRUE(first == *batch.GetW2MemberRange().begin());
    EXPECT_FALSE(first != W2BATCH::CW2MemberType(first));
    EXPECT_TRUE(first != batch.GetW2MemberAt(1));
    EXPECT_FALSE(first == batch.GetW2MemberAt(1));
    // One text in another document is another node.
    EXPECT_TRUE(first != Batch().GetW2MemberAt(0));
    // A handle is its node, whatever its class.
    const nexloS::CNode& asNode = batch;
    EXPECT_TRUE(asNode == W2BATCH::CW2BatchType(batch));
    EXPECT_TRUE(asNode != first);
    // A new element designates a node of its own; moved-from handles designate none.
    W2BATCH::CW2MemberType a, b;
    EXPECT_TRUE(a != b);
    W2BATCH::CW2MemberType taken(std::move(a)), taken2(std::move(b));
    // Two handles without a node are equal, as two null pointers are, although the elements they
    // had before differ.
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(taken != taken2);
    // After a move into the tree the handle designates the new child.
    batch.AddW2Member(taken);
    // The addition makes a new child at index 3 and redirects the handle to it, so later edits
    // through taken reach the batch.
    EXPECT_TRUE(taken == batch.GetW2MemberAt(3));
  }
  EXPECT_FALSE(SharedDocument::Held());
}
// Comparing may be done on empty handles and inside noexcept code, so it must not go through the
// pointer access that throws E_POINTER.
static_assert(noexcept(std::declval<const nexloS::CNode&>() ==
                       std::declval<const nexloS::CNode&>()));

// The moment of a calendar form, as seconds from 1970-01-01T00:00:00 UTC (reckoned apart, with
// Python's calendar.timegm).
struct MomentCase {
  int year, month, day, hour, minute, second;
  // Signed and 64 bits wide: the moments before 1970 are negative, and the largest, 253402300799,
  // does not fit in 32 bits.
  long long unix;
};
// The first and last rows are the limits of the calendar, years 100 and 9999. The rows around
// 1899-12-30 lie on both sides of the zero of COleDateTime, and -1 is the last second before the
// zero of the system clock; sign errors show at these two places.
constexpr MomentCase kMoments[] = {
    {100, 1, 1, 0, 0, 0, -59011459200},       {100, 1, 1, 0, 0, 1, -59011459199},
    {1600, 2, 29, 12, 0, 0, -11670955200},    {1899, 12, 29, 6, 0, 0, -2209226400},
    {1899, 12, 29, 18, 0, 0, -2209183200},    {1899, 12, 30, 0, 0, 0, -2209161600},
    {1899, 12, 30, 6, 0, 0, -2209140000},     {1960, 6, 1, 0, 0, 0, -302486400},
    {1969, 12, 31, 23, 59, 59, -1},           {1970, 1, 1, 0, 0, 0, 0},
    {2000, 2, 29, 23, 59, 59, 951868799},     {2004, 3, 15, 5, 0, 0, 1079326800},
    {9999, 12, 31, 23, 59, 59, 253402300799},
};

nexloS::SysSeconds At(long long unix) { return nexloS::SysSeconds(std::chrono::seconds(unix)); }

TEST(ModernCompose, DatesConvertToAndFromSystemClockTimePoints) {
  using nexloS::COleDateTime;
  for (const MomentCase& c : kMoments) {
    SCOPED_TRACE(c.unix);
    const COleDateTime fields(c.year, c.month, c.day, c.hour, c.minute, c.second);
    ASSERT_EQ(fields.GetStatus(), COleDateTime::valid);
    const COleDateTime moment(At(c.unix));
    EXPECT_EQ(moment.GetStatus(), COleDateTime::valid);
    // Compared without a tolerance: both ways of building the value must arrive at the identical
    // double, otherwise two equal moments would fail to compare equal.
    EXPECT_EQ(moment.m_dt, fields.m_dt);  // the very double the calendar fields give
    nexloS::SysSeconds back;
    ASSERT_TRUE(fields.GetAsTimePoint(back));
    EXPECT_EQ(back.time_since_epoch().count(), c.unix);
    // To days: the start of the day, before 1970 too.
    std::chrono::time_point<std::chrono::system_clock,
                            std::chrono::duration<int, std::ratio<86400>>>
        day;
    // The conversion has to round down, not towards zero. For the row with -1, the last second of
    // 1969, it must give day -1; cutting off the fraction would give day 0, which is 1970-01-01.
    ASSERT_TRUE(fields.GetAsTimePoint(day));
    // Subtracting the time of day gives the start of the day: for -1 that is -1 - 86399 = -86400.
    EXPECT_EQ(std::chrono::time_point_cast<std::chrono::seconds>(day).time_since_epoch().count(),
              c.unix - (c.hour * 3600 + c.minute * 60 + c.second));
    const nexloS::CSchemaDate date(day);
    // Joins the date into one number, such as 20040315, to compare year, month and day at once.
    EXPECT_EQ(date.GetYear() * 10000 + date.GetMonth() * 100 + date.GetDay(),
              c.year * 10000 + c.month * 100 + c.day);
    const nexloS::CSchemaDateTime dateTime(At(c.unix));
    EXPECT_EQ(dateTime, nexloS::CSchemaDateTime(fields));
  }
}

TEST(ModernCompose, TimePointsOutsideTheCalendarAreInvalidAndFractionsGoToTheNearestSecond) {
  using nexloS::COleDateTime;
  using std::chrono::milliseconds;
  // One second before the first row of kMoments, as the next line is one second after its last, so
  // both limits are checked exactly.
  EXPECT_EQ(COleDateTime(At(-59011459201)).GetStatus(), COleDateTime::invalid);  // 0099-12-31
  EXPECT_EQ(COleDateTime(At(253402300800)).GetStatus(), COleDateTime::invalid);  // 10000-01-01
  EXPECT_EQ(COleDateTime(At(253402300800)).m_dt, 0.0);
  // The extreme value also guards the range check itself, which must reject it without overflowing
  // when the epoch is shifted.
  EXPECT_EQ(COleDateTime(At(std::numeric_limits<long long>::min())).GetStatus(),
            COleDateTime::invalid);

  struct Case {
    long long unixMilliseconds;
    long long unixSecond;
    const char* text;
  };
  // The rule is to add half a second and round down, on both sides of 1970. -302486399.5 plus 0.5
  // is -302486399, the later second; -302486399.501 plus 0.5 lies below that and goes down to
  // -302486400.
  const Case kCases[] = {
      {1079326800499, 1079326800, "2004-03-15T05:00:00"},
      {1079326800500, 1079326801, "2004-03-15T05:00:01"},  // a half goes to the later second
      {951868799500, 951868800, "2000-03-01T00:00:00"},    // and carries into the next day
      {-302486399500, -302486399, "1960-06-01T00:00:01"},  // before 1970 too
      {-302486399501, -302486400, "1960-06-01T00:00:00"},
      {-2209161600500, -2209161600, "1899-12-30T00:00:00"},
      {-2209161599500, -2209161599, "1899-12-30T00:00:01"},
      {-2209161600501, -2209161601, "1899-12-29T23:59:59"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const std::chrono::time_point<std::chrono::system_clock, milliseconds> t{
        milliseconds(c.unixMilliseconds)};
    const nexloS::CSchemaDateTime dateTime(t);
    EXPECT_EQ(dateTime.str(), c.text);
    nexloS::SysSeconds back;
    ASSERT_TRUE(dateTime.GetAsTimePoint(back));
    EXPECT_EQ(back.time_since_epoch().count(), c.unixSecond);
  }
  // 9999-12-31T23:59:59.5 would round past the calendar.
  const std::chrono::time_point<std::chrono::system_clock, milliseconds> last{
      milliseconds(253402300799500)};
  // The limit is applied after rounding: the half second goes up to 253402300800, which is already
  // the year 10000.
  EXPECT_EQ(COleDateTime(last).GetStatus(), COleDateTime::invalid);

  // A value held 0.4 seconds short of 2004-03-15T10:00:00 reads as its calendar form rounds it.
  const COleDateTime nearlyTen(38061.0 + (10.0 * 3600 - 0.4) / 86400);
  ASSERT_EQ(nearlyTen.GetHour() * 10000 + nearlyTen.GetMinute() * 100 + nearlyTen.GetSecond(),
            100000);
  nexloS::SysSeconds rounded;
  ASSERT_TRUE(nearlyTen.GetAsTimePoint(rounded));
  EXPECT_EQ(rounded.time_since_epoch().count(), 1079344800);
}

TEST(ModernCompose, ValuesWithoutACalendarFormGiveNoTimePoint) {
  // An arbitrary moment that serves as a marker: a failed conversion must return false and leave
  // the caller's variable as it was.
  const nexloS::SysSeconds untouched = At(42);
  nexloS::COleDateTime null;
  null.SetStatus(nexloS::COleDateTime::null);
  // The second row is a valid dateTime, but 23:00 at -05:00 is 04:00 UTC on the next day, in the
  // year 10000, where no calendar form exists. Such a value has to be refused as the invalid, null
  // and NaN ones are.
  const nexloS::CSchemaDateTime kCases[] = {
      nexloS::CSchemaDateTime(CString("2004-02-30T00:00:00")),
      nexloS::CSchemaDateTime(CString("9999-12-31T23:00:00.000-05:00")),  // valid, past 9999
      nexloS::CSchemaDateTime(null),
      nexloS::CSchemaDateTime(nexloS::COleDateTime(std::numeric_limits<double>::quiet_NaN())),
  };
  for (const nexloS::CSchemaDateTime& value : kCases) {
    SCOPED_TRACE(value.str());
    nexloS::SysSeconds t = untouched;
    EXPECT_FALSE(value.GetAsTimePoint(t));
    EXPECT_EQ(t, untouched);
  }
  // The zone form is read as UTC.
  nexloS::SysSeconds utc;
  ASSERT_TRUE(
      nexloS::CSchemaDateTime(CString("2004-03-15T10:30:00.000+05:30")).GetAsTimePoint(utc));
  // The same second as the kMoments row for 2004-03-15 05:00:00.
  EXPECT_EQ(utc.time_since_epoch().count(), 1079326800);
  const std::chrono::time_point<std::chrono::system_clock,
                                std::chrono::duration<int, std::ratio<86400>>>
      day{std::chrono::duration<int, std::ratio<86400>>(-1)};
  EXPECT_EQ(nexloS::CSchemaDate(day).str(), "1969-12-31");
}

// Moves of the modern face neither throw nor copy either.
static_assert(AllNothrowMovable<
              nexloS::COptional<nexloS::CSchemaString>, nexloS::COptional<W2BATCH::CW2MemberType>,
              nexloS::CChildRange<W2BATCH::CW2MemberType>,
              nexloS::CChildRange<W2BATCH::CW2MemberType>::iterator, nexloS::COleDateTime>());

}  // namespace
