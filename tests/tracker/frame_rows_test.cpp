// The frame rows a crop reads, and the bookkeeping that lets the three
// executor calls of one frame copy each row once; then the tracker copying
// only those rows and telling the executor when entry 7 changed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tracker/frame_rows.h"
#include "tracker/tracker_fixture.h"

namespace tktest {
namespace {

using Tracking::CropRows;
using Tracking::FrameRows;
using Tracking::RowSpan;

struct CropRowsCase {
    const char* name;
    int32_t top;
    int32_t bottom;    // srcRoiBottom, exclusive
    RowSpan expected;  // chroma rows of a 480-row frame
};

class CropRowsTest : public ::testing::TestWithParam<CropRowsCase> {};

TEST_P(CropRowsTest, CoversTheReadableRowsAndTheirNeighbours)
{
    const CropRowsCase& c = GetParam();
    KelCropInfo crop = {};
    crop.srcRoiTop = c.top;
    crop.srcRoiBottom = c.bottom;
    const RowSpan rows = CropRows(crop, 480);
    EXPECT_EQ(rows.first, c.expected.first);
    EXPECT_EQ(rows.last, c.expected.last);
}

INSTANTIATE_TEST_SUITE_P(Windows, CropRowsTest,
                         ::testing::Values(CropRowsCase{"inside", 100, 200, {49, 100}},
                                           CropRowsCase{"odd_edges", 101, 201, {49, 101}},
                                           CropRowsCase{"over_the_top", -50, 40, {0, 20}},
                                           CropRowsCase{"over_the_bottom", 400, 600, {199, 239}},
                                           CropRowsCase{"wholly_below", 700, 800, {238, 239}},
                                           CropRowsCase{"wholly_above", -300, -100, {0, 1}},
                                           CropRowsCase{"inverted", 300, 200, {149, 151}}),
                         [](const ::testing::TestParamInfo<CropRowsCase>& info) {
                             return info.param.name;
                         });

struct TakeCase {
    const char* name;
    std::vector<RowSpan> held;  // taken before, in this order
    RowSpan need;
    std::vector<RowSpan> gaps;
};

class TakeTest : public ::testing::TestWithParam<TakeCase> {};

TEST_P(TakeTest, GivesTheRowsNotHeldAndThenHoldsThemAll)
{
    const TakeCase& c = GetParam();
    FrameRows rows;
    rows.Forget(nullptr);
    RowSpan gaps[FrameRows::MAX_SPANS + 1];
    for (const RowSpan& span : c.held) {
        rows.Take(span, gaps);
    }
    const int32_t count = rows.Take(c.need, gaps);
    ASSERT_EQ(count, static_cast<int32_t>(c.gaps.size()));
    for (int32_t g = 0; g < count; ++g) {
        EXPECT_EQ(gaps[g].first, c.gaps[g].first) << g;
        EXPECT_EQ(gaps[g].last, c.gaps[g].last) << g;
    }
    EXPECT_EQ(rows.Take(c.need, gaps), 0) << "taken once, held from then on";
}

INSTANTIATE_TEST_SUITE_P(
    Spans, TakeTest,
    ::testing::Values(
        TakeCase{"nothing_held", {}, {10, 20}, {{10, 20}}},
        TakeCase{"all_held", {{5, 30}}, {10, 20}, {}},
        TakeCase{"held_inside", {{12, 14}, {17, 18}}, {10, 20}, {{10, 11}, {15, 16}, {19, 20}}},
        TakeCase{"held_over_the_start", {{0, 12}}, {10, 20}, {{13, 20}}},
        TakeCase{"held_over_the_end", {{18, 40}}, {10, 20}, {{10, 17}}},
        TakeCase{"touching_spans_merged", {{0, 9}, {21, 30}, {10, 20}}, {0, 30}, {}},
        TakeCase{"apart", {{40, 50}}, {10, 20}, {{10, 20}}}),
    [](const ::testing::TestParamInfo<TakeCase>& info) { return info.param.name; });

TEST(FrameRowsTest, ForgettingHoldsNothing)
{
    FrameRows rows;
    const uint8_t source = 0;
    rows.Forget(&source);
    RowSpan gaps[FrameRows::MAX_SPANS + 1];
    rows.Take({0, 100}, gaps);
    rows.Forget(nullptr);
    EXPECT_EQ(rows.Source(), nullptr);
    ASSERT_EQ(rows.Take({0, 100}, gaps), 1);
    EXPECT_EQ(gaps[0].last, 100);
}

TEST(FrameRowsTest, MoreSpansThanRoomOnlyCopiesAgain)
{
    FrameRows rows;
    rows.Forget(nullptr);
    RowSpan gaps[FrameRows::MAX_SPANS + 1];
    const int32_t spans = FrameRows::MAX_SPANS + 4;
    for (int32_t i = 0; i < spans; ++i) {
        ASSERT_EQ(rows.Take({3 * i, 3 * i}, gaps), 1) << i;
    }
    // Every row taken is either still held or given again, never lost.
    int32_t given = 0;
    for (int32_t i = 0; i < spans; ++i) {
        given += rows.Take({3 * i, 3 * i}, gaps);
    }
    EXPECT_LE(given, spans - FrameRows::MAX_SPANS + 1);
}

class FrameRowCopyTest : public TrackerTest {
protected:
    static constexpr uint8_t STALE = 0xEE;

    void SetUp() override
    {
        TrackerTest::SetUp();
        running = AddTarget(Tracking::TRACKER_INIT, {200, 100, 40, 40});
        TrainAndRun();
        memset(buffers.Buffer(7), STALE, frame.size());
    }

    Tracking::TrackedTarget* running = nullptr;
};

TEST_F(FrameRowCopyTest, RowsNoCropReadsKeepWhatTheBufferHeld)
{
    tracker->Process(input, rois);
    ASSERT_EQ(executor->calls.size(), 2u);
    for (const ExecutorCall& call : executor->calls) {
        EXPECT_TRUE(HoldsCropRows(call, frame.data(), WIDTH, HEIGHT));
    }
    // The target's windows lie in the upper half: the last luma row and the
    // last chroma row were never copied.
    const uint8_t* buffer = buffers.Buffer(7);
    EXPECT_EQ(buffer[static_cast<size_t>(WIDTH) * (HEIGHT - 1)], STALE);
    EXPECT_EQ(buffer[frame.size() - 1], STALE);
}

TEST_F(FrameRowCopyTest, EntrySevenIsRefreshedOnTheFirstCallAndWhenRowsComeIn)
{
    // Detection (three scales) brings in the rows; the update's window, at
    // the same place, needs none of its own.
    tracker->Process(input, rois);
    ASSERT_EQ(executor->calls.size(), 2u);
    EXPECT_EQ(executor->calls[0].params[7].refresh, 1);
    EXPECT_EQ(executor->calls[1].params[7].refresh, 0);

    // A target trained far below: training brings its rows in, detection
    // then needs the running target's rows, which this frame has not copied.
    AddTarget(Tracking::TRACKER_INIT, {300, 380, 40, 40});
    executor->calls.clear();
    tracker->Process(input, rois);
    ASSERT_GE(executor->calls.size(), 2u);
    EXPECT_EQ(executor->calls[0].params[7].refresh, 1);
    EXPECT_EQ(executor->calls[1].params[7].refresh, 1);
    for (const ExecutorCall& call : executor->calls) {
        EXPECT_TRUE(HoldsCropRows(call, frame.data(), WIDTH, HEIGHT));
    }
}

TEST_F(FrameRowCopyTest, AFrameInTheBufferItselfIsRefreshedOnceAndNotCopied)
{
    memcpy(buffers.Buffer(7), frame.data(), frame.size());
    input.frameData = buffers.Buffer(7);
    AddTarget(Tracking::TRACKER_INIT, {300, 380, 40, 40});
    tracker->Process(input, rois);
    ASSERT_EQ(executor->calls.size(), 3u);
    EXPECT_EQ(executor->calls[0].params[7].refresh, 1);
    EXPECT_EQ(executor->calls[1].params[7].refresh, 0);
    EXPECT_EQ(executor->calls[2].params[7].refresh, 0);
    EXPECT_EQ(0, memcmp(buffers.Buffer(7), frame.data(), frame.size()));
}

}  // namespace
}  // namespace tktest
