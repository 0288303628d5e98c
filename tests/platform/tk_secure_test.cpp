// The bounded copy: what it refuses, and that a copy onto itself is no copy.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>

#include "platform/tk_secure.h"

namespace tktest {
namespace {

// Checks memcpy_s against a table of cases that all work inside one 16-byte buffer, so that
// overlap can be written as two offsets. The test turns the offsets into pointers, makes the call
// and compares the whole buffer with a snapshot taken before it.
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
    // Sixteen different values, so a byte copied from the wrong place shows up.
    std::iota(bytes.begin(), bytes.end(), 0);
    const std::array<uint8_t, 16> before = bytes;
    uint8_t* dest = c.destOffset < 0 ? nullptr : bytes.data() + c.destOffset;
    const uint8_t* src = c.srcOffset < 0 ? nullptr : bytes.data() + c.srcOffset;

    const int result = memcpy_s(dest, c.destSize, src, c.count);

    if (c.expected == 0) {
        EXPECT_EQ(result, 0);
        std::array<uint8_t, 16> expected = before;
        for (size_t i = 0; i < c.count; ++i) {
            // Built from the snapshot, because the buffer itself has already been changed by the
            // call.
            expected[static_cast<size_t>(c.destOffset) + i] =
                before[static_cast<size_t>(c.srcOffset) + i];
        }
        EXPECT_EQ(bytes, expected);
    } else {
        // Any non-zero result will do; the exact error code is not fixed here.
        EXPECT_NE(result, 0);
        EXPECT_EQ(bytes, before);
    }
}

// In OverlapForward the source covers bytes 0 to 7 and the destination 4 to 11. Its size of 12 has
// room for 8 bytes, so the shared bytes 4 to 7 are the reason for the refusal. Adjacent ranges, 0
// to 7 and 8 to 15, share nothing and are copied.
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
                             // The name becomes part of the test name, so it must be unique and
                             // hold no spaces or dashes.
                             return info.param.name;
                         });

}  // namespace
}  // namespace tktest
