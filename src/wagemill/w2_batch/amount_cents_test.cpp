// Amounts in whole cents.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "wagemill/w2_batch/restricted_types.h"

namespace W2BATCH {
namespace {

using nexloS::CString;

// Checked at compile time: the factory returns the restricted class itself, not a base class, so
// GetCents can be chained directly onto its result.
static_assert(std::is_same_v<decltype(CAmountType::FromCents(0)), CAmountType>);

TEST(W2BatchAmounts, CentsGoInAndOutExactly) {
  const std::int64_t kCents[] = {0, -5, 267, std::numeric_limits<std::int64_t>::max(),
                                 std::numeric_limits<std::int64_t>::min()};
  for (const std::int64_t cents : kCents) {
    SCOPED_TRACE(cents);
    EXPECT_EQ(CAmountType::FromCents(cents).GetCents(), cents);
    // The second trip goes through text. The 64-bit limits need 19 digits, more than a double
    // holds exactly, so this would fail if either direction went through floating point.
    EXPECT_EQ(CAmountType(CString(CAmountType::FromCents(cents))).GetCents(), cents);
  }
  EXPECT_EQ(CString(CAmountType::FromCents(-5)), "-0.05");
  EXPECT_EQ(CString(CAmountType(CString("92233720368547758.07"))), "92233720368547758.07");
  EXPECT_THROW(CAmountType(CString("2.675")).GetCents(), std::invalid_argument);
  // The smallest representable amount is -92233720368547758.08, so this text lies one cent below
  // it.
  EXPECT_THROW(CAmountType(CString("-92233720368547758.09")).GetCents(), std::out_of_range);
}

}  // namespace
}  // namespace W2BATCH
