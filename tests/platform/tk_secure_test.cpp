// The bounded copy: what it refuses, and that a copy onto itself is no copy.
// The integer scan: what it takes as a whole int32 and what it refuses.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <string>

#include "platform/tk_secure.h"

namespace tktest {
namespace {

// Both offsets point into one shared buffer, so a case can describe disjoint, touching,
// overlapping and identical ranges.
struct CopyCase {
    const char* name;
    ptrdiff_t destOffset;  // into a 16-byte buffer; -1 for null
    ptrdiff_t srcOffset;   // into the same buffer; -1 for null
    size_t destSize;
    size_t count;
    int expected;  // 0 copied (or in place), non-zero refused
};

class MemcpySTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(MemcpySTest, CopiesOrRefusesWithoutTouchingTheDestination)
{
    const CopyCase& c = GetParam();
    std::array<uint8_t, 16> bytes;
    // The bytes are 0 to 15, all different, so a byte that moved or was overwritten cannot go
    // unnoticed.
    std::iota(bytes.begin(), bytes.end(), 0);
    const std::array<uint8_t, 16> before = bytes;
    uint8_t* dest = c.destOffset < 0 ? nullptr : bytes.data() + c.destOffset;
    const uint8_t* src = c.srcOffset < 0 ? nullptr : bytes.data() + c.srcOffset;

    const int result = memcpy_s(dest, c.destSize, src, c.count);

    if (c.expected == 0) {
        EXPECT_EQ(result, 0);
        // Built from the untouched copy: in the Disjoint case bytes 12 to 15 become 2, 3, 4, 5 and
        // the rest stay. With a count of 0, or a copy onto itself, the expectation equals the
        // original.
        std::array<uint8_t, 16> expected = before;
        for (size_t i = 0; i < c.count; ++i) {
            expected[static_cast<size_t>(c.destOffset) + i] =
                before[static_cast<size_t>(c.srcOffset) + i];
        }
        EXPECT_EQ(bytes, expected);
    } else {
        EXPECT_NE(result, 0);
        // A refusal must leave the whole buffer as it was, not clear the destination.
        EXPECT_EQ(bytes, before);
    }
}

// OverlapForward reads 0 to 7 and writes 4 to 11, so 4 to 7 are shared and it is refused; Adjacent
// writes 8 to 15 and shares nothing. OntoItselfTooLong shows that the size limit also holds when
// both pointers are the same.
INSTANTIATE_TEST_SUITE_P(Cases, MemcpySTest,
                         ::testing::Values(CopyCase{"Disjoint", 12, 2, 4, 4, 0},
                                           CopyCase{"Empty", 8, 0, 8, 0, 0},
                                           CopyCase{"OntoItself", 0, 0, 16, 16, 0},
                                           CopyCase{"OntoItselfTooLong", 0, 0, 8, 16, 1},
                                           CopyCase{"CountOverDestination", 8, 0, 4, 8, 1},
                                           CopyCase{"NullDestination", -1, 0, 8, 8, 1},
                                           CopyCase{"NullSource", 8, -1, 8, 8, 1},
                                           CopyCase{"OverlapForward", 4, 0, 12, 8, 1},
                                           CopyCase{"OverlapBackward", 0, 4, 16, 8, 1},
                                           CopyCase{"Adjacent", 8, 0, 8, 8, 0}),
                         [](const ::testing::TestParamInfo<CopyCase>& info) {
                             // GoogleTest puts this into the test's name, so case names have to be
                             // unique and free of spaces.
                             return info.param.name;
                         });

struct ScanCase {
    const char* text;
    int accepted;   // ScanInt32's result
    int32_t value;  // *value afterwards; untouched (SENTINEL) when refused
};

// No accepted case yields this value, so finding it afterwards means that nothing was written.
constexpr int32_t SENTINEL = 777;

TEST(ScanInt32Test, TakesOnlyAWholeDecimalInt32)
{
    // Blanks may surround the number but not split it, and one sign is allowed. Leading zeros do
    // not count towards overflow: 0002147483647 has 13 digits and still fits, while 2147483648 is
    // one too large.
    const ScanCase cases[] = {
        {"0", 1, 0},
        {"42", 1, 42},
        {"  +7\t", 1, 7},
        {"-0", 1, 0},
        {"-15", 1, -15},
        {"2147483647", 1, INT32_MAX},
        {"-2147483648", 1, INT32_MIN},
        {"0002147483647", 1, INT32_MAX},
        {"2147483648", 0, SENTINEL},
        {"-2147483649", 0, SENTINEL},
        {"99999999999999999999", 0, SENTINEL},
        {"", 0, SENTINEL},
        {"   ", 0, SENTINEL},
        {"+", 0, SENTINEL},
        {"-", 0, SENTINEL},
        {"+-1", 0, SENTINEL},
        {"1 2", 0, SENTINEL},
        {"10abc", 0, SENTINEL},
        {"1e3", 0, SENTINEL},
        {"0x10", 0, SENTINEL},
        {"1.9", 0, SENTINEL},
    };
    for (const ScanCase& c : cases) {
        // The quotes make the empty and the blank inputs visible in a failure message.
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        int32_t value = SENTINEL;
        EXPECT_EQ(xq::os::ScanInt32(c.text, &value), c.accepted);
        EXPECT_EQ(value, c.value);
    }
    // A null text or a null result pointer is refused with 0 like malformed text, without a write
    // or a crash.
    int32_t value = SENTINEL;
    EXPECT_EQ(xq::os::ScanInt32(nullptr, &value), 0);
    EXPECT_EQ(value, SENTINEL);
    EXPECT_EQ(xq::os::ScanInt32("5", nullptr), 0);
}

}  // namespace
}  // namespace tktest
