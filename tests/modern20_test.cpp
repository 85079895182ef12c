// The modern face under C++20: the child ranges are std::ranges random-access ranges whose
// iterators satisfy the iterator concepts, the comparisons stay unambiguous with C++20's
// rewritten candidates, and dates convert to and from std::chrono::sys_seconds and sys_days.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <concepts>
#include <iterator>
#include <string>
#include <vector>

#include "wagemill/wagemill.h"

#if __has_include(<ranges>)
#include <ranges>
#endif

namespace {

using nexloS::CString;

// MSVC leaves __cplusplus at 199711L unless it is given /Zc:__cplusplus, so there this stops the
// build even in C++20 mode.
static_assert(__cplusplus >= 202002L, "this test is built as C++20");

const char kBatchXml[] =
    "<W2Batch xmlns='http://www.wagemill.com/W2Batch' Version='1.0'>"
    "<W3Form><EIN>123456789</EIN></W3Form>"
    "<W2Member><SSN>111111111</SSN><RecNum>1</RecNum></W2Member>"
    "<W2Member><SSN>222222222</SSN></W2Member>"
    "<W2Member><SSN>333333333</SSN><RecNum>3</RecNum></W2Member>"
    "</W2Batch>";

// The document object ends with this function while its tree is read afterwards, so the returned
// handle has to keep the tree alive by itself. Each call parses the text anew and gives a separate
// tree.
W2BATCH::CW2BatchType Batch() {
  W2BATCH::CW2BatchDoc doc;
  return W2BATCH::CW2BatchType(doc.LoadXML(kBatchXml));
}

// ------------------------------------------------------------------------------------------
// Iterator and range concepts

using MemberRange = nexloS::CChildRange<W2BATCH::CW2MemberType>;
using NumberRange = nexloS::CChildRange<nexloS::CSchemaUnsignedInt>;
using AmountRange = nexloS::CChildRange<PFORMINFO::CAmountType>;

static_assert(std::random_access_iterator<MemberRange::iterator>);
static_assert(std::random_access_iterator<NumberRange::iterator>);
static_assert(std::random_access_iterator<AmountRange::iterator>);
static_assert(std::sized_sentinel_for<MemberRange::iterator, MemberRange::iterator>);
static_assert(std::totally_ordered<MemberRange::iterator>);

#if defined(__cpp_lib_ranges)
#define WAGEMILL_TEST_RANGES 1
// Clang before 15 cannot compile libstdc++ 12's views (ref_view has no begin() for it, over a
// std::vector as over a child range), so views are tried only where the pair works.
#if !(defined(__clang__) && __clang_major__ < 15 && defined(__GLIBCXX__))
#define WAGEMILL_TEST_VIEWS 1
#endif
static_assert(std::ranges::random_access_range<MemberRange>);
// begin(), end() and their results must work on a const range too, since the tests below keep
// their ranges const.
static_assert(std::ranges::random_access_range<const MemberRange>);
static_assert(std::ranges::random_access_range<NumberRange>);
static_assert(std::ranges::sized_range<MemberRange>);
// begin() and end() of one type let the views below hand a matching pair to the iterator
// constructor of std::vector.
static_assert(std::ranges::common_range<MemberRange>);
static_assert(std::same_as<std::ranges::range_value_t<MemberRange>, W2BATCH::CW2MemberType>);
static_assert(std::ranges::viewable_range<MemberRange&>);
#endif

// ------------------------------------------------------------------------------------------
// Comparisons under C++20's rewritten candidates

template <typename A, typename B>
concept FullyComparable = requires(A a, B b) {
  { a == b } -> std::same_as<bool>;
  { b == a } -> std::same_as<bool>;
  { a != b } -> std::same_as<bool>;
  { a < b } -> std::same_as<bool>;
  { b < a } -> std::same_as<bool>;
  { a <= b } -> std::same_as<bool>;
  { a > b } -> std::same_as<bool>;
  { a >= b } -> std::same_as<bool>;
};

// C++20 also tries a == b with its operands swapped, so operator overloads that were distinct
// before can tie. A tie makes the requires-expression false and fails the assert here, rather than
// erroring at some caller's comparison.
static_assert(FullyComparable<nexloS::CSchemaUnsignedInt, int>);
static_assert(FullyComparable<const nexloS::CSchemaInt&, unsigned long>);
static_assert(FullyComparable<nexloS::CSchemaDouble, double>);
static_assert(FullyComparable<W2BATCH::CAmountType, double>);
static_assert(FullyComparable<nexloS::CSchemaBoolean, bool>);
static_assert(FullyComparable<nexloS::CSchemaLong, nexloS::CSchemaLong>);
static_assert(FullyComparable<W2BATCH::CSSNType, W2BATCH::CSSNType>);
static_assert(FullyComparable<nexloS::CSchemaDate, nexloS::CSchemaDate>);
static_assert(FullyComparable<const nexloS::CSchemaMonthDay&, const nexloS::CSchemaMonthDay&>);
static_assert(std::totally_ordered<nexloS::CSchemaString>);
static_assert(std::totally_ordered<nexloS::CSchemaUnsignedInt>);
static_assert(std::totally_ordered<nexloS::CSchemaDateTime>);
static_assert(std::equality_comparable<W2BATCH::CW2MemberType>);
// The concept needs a common reference type besides the operators; a handle class derived from
// CNode has const CNode& for that.
static_assert(std::equality_comparable_with<W2BATCH::CW2MemberType, nexloS::CNode>);

TEST(Modern20, ComparisonsResolveAsInCxx17) {
  const W2BATCH::CW2BatchType batch = Batch();
  EXPECT_TRUE(batch.GetW2Member().GetRecNum() == 1);
  // With the number on the left, the class's own operator and the swapped form of the one above
  // may both apply; the call must still settle on one.
  EXPECT_TRUE(1 == batch.GetW2Member().GetRecNum());
  EXPECT_TRUE(batch.GetW2Member().GetRecNum() != 2);
  EXPECT_TRUE(nexloS::CSchemaUnsignedInt(0ul) > -1);  // as numbers, not as unsigned
  EXPECT_TRUE(batch.GetW2MemberAt(0) == batch.GetW2Member());
  EXPECT_TRUE(batch.GetW2MemberAt(0) != batch.GetW2MemberAt(1));
}

// ------------------------------------------------------------------------------------------
// Ranges

#if defined(WAGEMILL_TEST_RANGES)
TEST(Modern20, RangeAlgorithmsWalkTheChildren) {
  const W2BATCH::CW2BatchType batch = Batch();
  // The range has a name because std::ranges::find_if over a temporary that is not a
  // borrowed_range returns std::ranges::dangling, which has no comparison with end(). count_if
  // further down may take a temporary, as it returns a plain number.
  const MemberRange members = batch.GetW2MemberRange();
  // HasRecNum comes first in the predicate: the second member has no RecNum, and GetRecNum would
  // throw on it before the third is reached.
  const auto found = std::ranges::find_if(
      members, [](const W2BATCH::CW2MemberType& m) { return m.HasRecNum() && m.GetRecNum() == 3; });
  ASSERT_NE(found, members.end());
  EXPECT_EQ(found->GetSSN().str(), "333333333");
  EXPECT_EQ(std::ranges::distance(members), 3);
  EXPECT_EQ(std::ranges::size(members), 3);
  EXPECT_TRUE(*std::ranges::prev(std::ranges::end(members)) == batch.GetW2MemberAt(2));
  EXPECT_EQ(
      std::ranges::count_if(batch.GetW3Form().GetEINRange(),
                            [](const W2BATCH::CEINType& ein) { return ein.str().size() == 9; }),
      1);
}
#endif

#if defined(WAGEMILL_TEST_VIEWS)
TEST(Modern20, ViewsComposeOverChildRanges) {
  const W2BATCH::CW2BatchType batch = Batch();
  const MemberRange members = batch.GetW2MemberRange();
  std::vector<std::string> ssns;
  // The lambda returns by value, so the text is copied before the temporary from GetSSN() ends; a
  // returned reference would dangle. reverse asks for at least bidirectional iterators and reads
  // the last child first.
  for (const std::string& ssn : members | std::views::transform([](const auto& m) {
                                  return m.GetSSN().str();
                                }) | std::views::reverse)
    ssns.push_back(ssn);
  EXPECT_EQ(ssns, (std::vector<std::string>{"333333333", "222222222", "111111111"}));

  // A range held by the view itself, from a temporary.
  auto numbered =
      batch.GetW2MemberRange() |
      std::views::filter([](const W2BATCH::CW2MemberType& m) { return m.HasRecNum(); }) |
      std::views::transform([](const W2BATCH::CW2MemberType& m) {
        return static_cast<unsigned long>(m.GetRecNum());
      });
  // The filter drops the second member before the transform calls GetRecNum, which would throw
  // there. numbered is not const, since filter_view has no const begin().
  EXPECT_EQ(std::vector<unsigned long>(numbered.begin(), numbered.end()),
            (std::vector<unsigned long>{1, 3}));

  const auto second = members | std::views::drop(1) | std::views::take(1);
  EXPECT_TRUE(*second.begin() == batch.GetW2MemberAt(1));
}
#endif

// ------------------------------------------------------------------------------------------
// std::chrono calendar

static_assert(std::same_as<nexloS::SysSeconds, std::chrono::sys_seconds>);

// Days across the calendar range (a day on, then a week on, by turns), against std::chrono's own
// calendar: days convert to dates with the same fields and back to the same day.
TEST(Modern20, DatesAgreeWithTheChronoCalendarFromYear100To9999) {
  using namespace std::chrono;
  const sys_days first = year(100) / January / 1;
  const sys_days last = year(9999) / December / 31;
  int checked = 0;
  // checked has gone up before this step runs, so the first step is the week: 0100-01-01,
  // 0100-01-08, 0100-01-09, 0100-01-16. Two steps cover 8 days, which makes some 900,000 dates.
  for (sys_days d = first; d <= last; d += days(checked % 2 ? 7 : 1)) {
    const year_month_day ymd(d);
    const nexloS::CSchemaDate date(d);
    // ASSERT ends the test at the first wrong date, where EXPECT could report hundreds of
    // thousands. The message gives the day as a count from 1970-01-01.
    ASSERT_EQ(date.GetYear(), static_cast<int>(ymd.year())) << d.time_since_epoch().count();
    ASSERT_EQ(date.GetMonth(), static_cast<int>(static_cast<unsigned>(ymd.month())));
    ASSERT_EQ(date.GetDay(), static_cast<int>(static_cast<unsigned>(ymd.day())));
    sys_days back;
    ASSERT_TRUE(date.GetAsTimePoint(back));
    ASSERT_EQ(back, d);
    ++checked;
  }
  EXPECT_EQ(nexloS::CSchemaDate(last).str(), "9999-12-31");
  // One day outside either end must be refused as invalid, not wrapped or clamped to the nearest
  // date.
  EXPECT_EQ(nexloS::CSchemaDate(first - days(1)).str(), "Invalid DateTime");
  EXPECT_EQ(nexloS::CSchemaDate(last + days(1)).str(), "Invalid DateTime");
}

TEST(Modern20, DateTimesConvertThroughSysSecondsAndSysDays) {
  using namespace std::chrono;
  struct Case {
    sys_seconds moment;
    const char* text;
  };
  const Case kCases[] = {
      {sys_days(year(100) / January / 1) + 0s, "0100-01-01T00:00:00"},
      {sys_days(year(1899) / December / 29) + 6h, "1899-12-29T06:00:00"},
      {sys_days(year(1899) / December / 29) + 18h, "1899-12-29T18:00:00"},
      {sys_days(year(1899) / December / 30) + 6h, "1899-12-30T06:00:00"},
      {sys_days(year(1969) / December / 31) + 23h + 59min + 59s, "1969-12-31T23:59:59"},
      {sys_days(year(2004) / March / 15) + 5h, "2004-03-15T05:00:00"},
      {sys_days(year(9999) / December / 31) + 23h + 59min + 59s, "9999-12-31T23:59:59"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const nexloS::CSchemaDateTime value(c.moment);
    EXPECT_EQ(value.str(), c.text);
    EXPECT_EQ(value, nexloS::CSchemaDateTime(CString(c.text)));
    sys_seconds back;
    ASSERT_TRUE(value.GetAsTimePoint(back));
    EXPECT_EQ(back, c.moment);
    sys_days day;
    ASSERT_TRUE(value.GetAsTimePoint(day));
    // Before 1970 the day has to be rounded down: 1969-12-31T23:59:59 is second -1, whose day is
    // -1, while division towards zero would give day 0, 1970-01-01.
    EXPECT_EQ(day, floor<days>(c.moment));
  }
  // system_clock::now() is finer than a second; it is taken to the nearest one.
  const auto now = system_clock::now();
  sys_seconds held;
  ASSERT_TRUE(nexloS::COleDateTime(now).GetAsTimePoint(held));
  // Rounding to the nearest second leaves half a second at the most, where cutting off the
  // fraction could leave almost a whole one.
  EXPECT_LE(abs(held - now), 500ms);
}

}  // namespace
