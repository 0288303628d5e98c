// The public tables a host builds on: the label table and the executor's
// block. Their values are the device's contract, so they are pinned here
// once, by hand, against the headers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "multitracking/kel_block.h"
#include "multitracking/tk_labels.h"
#include "multitracking/tk_records.h"

namespace {

// Checks the pet labels and the block entries against rows written out by hand, so a changed
// constant, size or order shows up as a named row. The label tests look up each pet label by value
// and by name, then probe close neighbours that must not match. The block tests walk the entry
// rows, check entry to slot and slot to entry, and compare sizes for six targets and a 640 by 480
// frame. The tests share only constant tables, so their order does not matter.
struct LabelCase {
    int32_t value;
    const char* name;
    bool head;
};

const LabelCase LABELS[] = {
    {2, "cat_body", false}, {3, "dog_body", false}, {22, "cat_head", true}, {23, "dog_head", true}};

TEST(PublicTables, EveryLabelIsFoundByValueAndByNameWithItsKind)
{
    ASSERT_EQ(TK_PET_LABEL_NUM, 4);
    for (const LabelCase& c : LABELS) {
        const TkPetLabel* byValue = TkFindPetLabel(c.value);
        ASSERT_NE(byValue, nullptr) << c.value;
        EXPECT_STREQ(byValue->name, c.name);
        // Compares addresses: both lookups must return the same table row, not merely equal ones.
        EXPECT_EQ(TkFindPetLabelNamed(c.name), byValue) << c.name;
        EXPECT_EQ(TkIsHeadLabel(c.value), c.head) << c.value;
        EXPECT_EQ(TkIsBodyLabel(c.value), !c.head) << c.value;
    }
}

TEST(PublicTables, OtherValuesAndNamesAreNoPetLabel)
{
    // 1 and 4 enclose the body values, 21 and 24 the head values, so a range check that is off by
    // one fails.
    for (int32_t value : {-1, 0, 1, 4, 21, 24, 25, 26}) {
        EXPECT_FALSE(TkIsPetLabel(value)) << value;
        EXPECT_FALSE(TkIsHeadLabel(value) || TkIsBodyLabel(value)) << value;
    }
    // Each name misses by a space, a capital, an extra letter or a missing part, which rules out
    // prefix matches and matches that ignore case.
    for (const char* name : {"", "cat", "cat_head ", "Cat_head", "cat_heads", "head"}) {
        EXPECT_EQ(TkFindPetLabelNamed(name), nullptr) << '"' << name << '"';
    }
    EXPECT_EQ(TkFindPetLabelNamed(nullptr), nullptr);
}

// The scalars at entries 8 and 9 have no buffer and carry slot -1, so later slots lag their entry
// by two: entry 10 is slot 8.
struct EntryCase {
    int32_t entry;
    int64_t bytesForSix;  // 0: the frame's
    int32_t kind;
    int32_t slot;
};

// The block as the device's accelerator code expects it.
const EntryCase ENTRIES[] = {
    {0, 6 * 50688, KEL_KIND_INPUT, 0},   {1, 52224, KEL_KIND_INPUT, 1},
    {2, 52224, KEL_KIND_INPUT, 2},       {3, 256, KEL_KIND_INPUT, 3},
    {4, 2304, KEL_KIND_INPUT, 4},        {5, 6 * 4, KEL_KIND_INPUT, 5},
    {6, 6 * 4, KEL_KIND_INPUT, 6},       {7, 0, KEL_KIND_INPUT, 7},
    {8, 4, KEL_KIND_SCALAR, -1},         {9, 4, KEL_KIND_SCALAR, -1},
    {10, 6 * 48, KEL_KIND_INPUT, 8},     {11, 6 * 4, KEL_KIND_INPUT, 9},
    {12, 6 * 48, KEL_KIND_INPUT, 10},    {13, 6 * 4, KEL_KIND_INPUT, 11},
    {14, 6 * 48, KEL_KIND_INPUT, 12},    {15, 6 * 4, KEL_KIND_INPUT, 13},
    {16, 6 * 4608, KEL_KIND_OUTPUT, 14}, {17, 6 * 4608, KEL_KIND_OUTPUT, 15},
    {18, 6 * 4608, KEL_KIND_OUTPUT, 16}, {19, 6 * 50688, KEL_KIND_OUTPUT, 17},
    {20, 6 * 4, KEL_KIND_OUTPUT, 18},
};

TEST(PublicTables, TheBlockHasTheDevicesSizesKindsAndSlots)
{
    ASSERT_EQ(KEL_ENTRY_NUM, 21);
    ASSERT_EQ(TK_KEL_BUFFER_NUM, 19);
    ASSERT_EQ(KEL_TARGET_CAPACITY, 6);
    for (const EntryCase& c : ENTRIES) {
        EXPECT_EQ(KelEntryBytes(c.entry, 6), c.bytesForSix) << "entry " << c.entry;
        EXPECT_EQ(KEL_ENTRIES[c.entry].kind, c.kind) << "entry " << c.entry;
        EXPECT_EQ(KEL_ENTRIES[c.entry].slot, c.slot) << "entry " << c.entry;
        if (c.slot >= 0) {
            EXPECT_EQ(KelEntryOfSlot(c.slot), c.entry) << "slot " << c.slot;
            // Only the slot function is given a frame size, so the frame's 460800 bytes can be
            // checked here but not through the entry function.
            const int64_t expected = c.entry == KEL_ENTRY_FRAME ? 640 * 480 * 3 / 2 : c.bytesForSix;
            EXPECT_EQ(KelSlotBytes(c.slot, 640, 480), expected) << "slot " << c.slot;
        }
    }
    // The scalar rows carry slot -1 themselves, so a plain search for -1 would wrongly return
    // entry 8.
    EXPECT_EQ(KelEntryOfSlot(-1), -1);
    EXPECT_EQ(KelEntryOfSlot(19), -1);
    EXPECT_EQ(KelSlotBytes(19, 640, 480), 0);
}

TEST(PublicTables, TheEntryFunctionsWalkTheScales)
{
    const int32_t crops[] = {10, 12, 14};
    const int32_t ratios[] = {11, 13, 15};
    const int32_t spectra[] = {16, 17, 18};
    ASSERT_EQ(KEL_SCALE_NUM, 3);
    // Crops and ratios alternate, so both advance by two entries per scale, while the spectra are
    // consecutive.
    for (int32_t s = 0; s < KEL_SCALE_NUM; ++s) {
        EXPECT_EQ(KelCropEntry(s), crops[s]);
        EXPECT_EQ(KelRatioEntry(s), ratios[s]);
        EXPECT_EQ(KelSpectrumEntry(s), spectra[s]);
    }
}

}  // namespace
