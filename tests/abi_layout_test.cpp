// The sizes and alignments of the public types that hosts embed, allocate or hold by value are
// part of the ABI: a host built against one release lays them out in its own objects and
// frames. A change to any of them must be deliberate (a new soname), never a side effect of
// changing what the library keeps inside, so each is pinned here for the 64-bit Linux ABI the
// library is built for.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "wagemill/wagemill.h"

namespace nexloS {
namespace {

// One row of the table below: what the compiler measures, next to the pinned figures. ROW fills it
// by position, so the order of the fields has to match the macro.
struct Layout {
  // The type as spelled in the table, used only in failure messages.
  const char* name;
  std::size_t size;
  std::size_t align;
  std::size_t expected_size;
  std::size_t expected_align;
};

// ROW(CString, 32, 8) becomes a Layout holding "CString", sizeof(CString), alignof(CString), 32
// and 8. A type whose spelling has a comma outside parentheses would be split into two macro
// arguments and needs an alias first.
#define ROW(T, size, align) \
  Layout { #T, sizeof(T), alignof(T), size, align }

// Covers only the types listed, so a new public type stays unpinned until it gets a row.
TEST(AbiLayout, PublicTypesKeepTheirSizeAndAlignment) {
  // Stops the build where pointers are not 8 bytes wide, since handles and everything that embeds
  // them would have other sizes there.
  static_assert(sizeof(void*) == 8, "the pinned figures are those of LP64");
  // A size is a multiple of its alignment, so one more byte in a type without spare padding takes
  // it from 32 to 40, for example. A field that fits into existing padding leaves the row
  // unchanged. W2BATCH::CW2MemberType has the 24 bytes of CNode and both document classes the 104
  // of CDoc, so a data member added to one of them would normally show here. A size of 1 is the
  // smallest a class can have.
  const Layout kTypes[] = {
      ROW(IXMLDOMNodePtr, 8, 8),
      ROW(IXMLDOMElementPtr, 8, 8),
      ROW(IXMLDOMDocumentPtr, 8, 8),
      ROW(IXMLDOMDocumentFragmentPtr, 8, 8),
      ROW(IXMLDOMNamedNodeMapPtr, 8, 8),
      ROW(IXMLDOMParseErrorPtr, 8, 8),
      ROW(IXMLDOMNode, 8, 4),
      ROW(IXMLDOMElement, 8, 4),
      ROW(IXMLDOMDocument, 8, 4),
      ROW(IXMLDOMDocumentFragment, 8, 4),
      ROW(IXMLDOMNamedNodeMap, 1, 1),
      ROW(IXMLDOMParseError, 1, 1),
      ROW(CString, 32, 8),
      ROW(_com_error, 80, 8),
      ROW(COleDateTime, 16, 8),
      ROW(COleDateTimeFields, 24, 4),
      ROW(CNode, 24, 8),
      ROW(CDoc, 104, 8),
      ROW(CXmlException, 152, 8),
      ROW(CChildOrder, 16, 8),
      ROW(CChildOrder::CEntry, 24, 8),
      ROW(CChildKey, 32, 8),
      ROW(CChildRange<CSchemaString>, 104, 8),
      ROW(CChildRange<W2BATCH::CW2MemberType>, 104, 8),
      ROW(COptional<CSchemaString>, 48, 8),
      ROW(COptional<W2BATCH::CW2MemberType>, 32, 8),
      ROW(check::Problem, 88, 8),
      ROW(check::CheckResult, 32, 8),
      ROW(check::CheckSummary, 24, 8),
      ROW(CSchemaType, 8, 8),
      ROW(CSchemaString, 40, 8),
      ROW(CSchemaBoolean, 16, 8),
      ROW(CSchemaBase64Binary, 32, 8),
      ROW(CSchemaHexBinary, 24, 8),
      ROW(CSchemaDate, 24, 8),
      ROW(CSchemaTime, 24, 8),
      ROW(CSchemaDateTime, 32, 8),
      ROW(CSchemaFloat, 16, 8),
      ROW(CSchemaDouble, 16, 8),
      ROW(CSchemaDecimal, 48, 8),
      ROW(CSchemaDay, 16, 8),
      ROW(CSchemaMonth, 16, 8),
      ROW(CSchemaMonthDay, 16, 8),
      ROW(CSchemaYearMonth, 16, 8),
      ROW(CSchemaDuration, 24, 8),
      ROW(CSchemaByte, 16, 8),
      ROW(CSchemaUnsignedByte, 16, 8),
      ROW(CSchemaShort, 16, 8),
      ROW(CSchemaUnsignedShort, 16, 8),
      ROW(CSchemaInt, 16, 8),
      ROW(CSchemaUnsignedInt, 16, 8),
      ROW(CSchemaLong, 16, 8),
      ROW(CSchemaUnsignedLong, 16, 8),
      ROW(W2BATCH::CAmountType, 48, 8),
      ROW(W2BATCH::CBooleanType, 16, 8),
      ROW(W2BATCH::CDateType, 24, 8),
      ROW(W2BATCH::CEINType, 40, 8),
      ROW(W2BATCH::CKindOfPayerType, 40, 8),
      ROW(W2BATCH::CSSNType, 40, 8),
      ROW(W2BATCH::CState50Type, 40, 8),
      ROW(W2BATCH::CStatePostalType, 40, 8),
      ROW(W2BATCH::CVersionType, 40, 8),
      ROW(W2BATCH::CW2BatchDoc, 104, 8),
      ROW(W2BATCH::CW2BatchType, 24, 8),
      ROW(W2BATCH::CW2MemberType, 24, 8),
      ROW(W2BATCH::CW3FormType, 24, 8),
      ROW(PFORMINFO::CAmountType, 48, 8),
      ROW(PFORMINFO::CBankInfoType, 24, 8),
      ROW(PFORMINFO::CBooleanType, 16, 8),
      ROW(PFORMINFO::CCompanyInfoType, 24, 8),
      ROW(PFORMINFO::CComplianceItemSettingType, 24, 8),
      ROW(PFORMINFO::CDepositorType, 40, 8),
      ROW(PFORMINFO::CEINType, 40, 8),
      ROW(PFORMINFO::CEmpSummaryType, 24, 8),
      ROW(PFORMINFO::CEmployeeInfoType, 24, 8),
      ROW(PFORMINFO::CEmployeeTypeType, 40, 8),
      ROW(PFORMINFO::CEmpsWorkedType, 24, 8),
      ROW(PFORMINFO::CFederalTotalsType, 24, 8),
      ROW(PFORMINFO::CFormInfoType, 24, 8),
      ROW(PFORMINFO::CGenderType, 40, 8),
      ROW(PFORMINFO::COverpaymentPreferenceInfoType, 24, 8),
      ROW(PFORMINFO::COverpaymentPreferenceType, 40, 8),
      ROW(PFORMINFO::CPaidPreparerInfoType, 24, 8),
      ROW(PFORMINFO::CPaymentInfoType, 24, 8),
      ROW(PFORMINFO::CPayrollDateType, 40, 8),
      ROW(PFORMINFO::CPayrollFormInfoDoc, 104, 8),
      ROW(PFORMINFO::CPayrollFormInfoType, 24, 8),
      ROW(PFORMINFO::CSSNType, 40, 8),
      ROW(PFORMINFO::CState50Type, 40, 8),
      ROW(PFORMINFO::CTaxItemInfoType, 24, 8),
      ROW(PFORMINFO::CTaxItemTotalsType, 24, 8),
      ROW(PFORMINFO::CW2TotalsType, 24, 8),
      ROW(PFORMINFO::CWorkedInfoType, 24, 8),
  };
  // The expectations do not end the loop, so one run lists each type that differs.
  for (const Layout& t : kTypes) {
    EXPECT_EQ(t.size, t.expected_size) << "sizeof(" << t.name << ")";
    // Checked apart from the size because it can change alone. IXMLDOMNode has 8 bytes aligned to
    // 4; aligned to 8 it would keep its size, but after a 4-byte integer in a host's structure it
    // would move from offset 4 to offset 8.
    EXPECT_EQ(t.align, t.expected_align) << "alignof(" << t.name << ")";
  }
}

#undef ROW

// A handle is one pointer, whatever it designates; a node's public part is the 8-byte head.
TEST(AbiLayout, HandlesAreOnePointerAndNodesOnlyTheirHead) {
  EXPECT_EQ(sizeof(IXMLDOMNodePtr), sizeof(void*));
  // The class behind this handle is pinned at 1 byte, yet the handle is still a full pointer.
  EXPECT_EQ(sizeof(IXMLDOMParseErrorPtr), sizeof(void*));
  // This fixes the head itself, and the comparisons below tie the other node kinds to it. A kind
  // that grew by a field of its own would fail there, while a larger head fails here.
  EXPECT_EQ(sizeof(IXMLDOMNode), 8u);
  EXPECT_EQ(sizeof(IXMLDOMElement), sizeof(IXMLDOMNode));
  EXPECT_EQ(sizeof(IXMLDOMDocument), sizeof(IXMLDOMNode));
  EXPECT_EQ(sizeof(IXMLDOMDocumentFragment), sizeof(IXMLDOMNode));
}

}  // namespace
}  // namespace nexloS
