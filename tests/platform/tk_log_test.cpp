// The log's lowest level: records below it reach no sink and their
// arguments are not even evaluated; the capturing sink sees everything and
// puts the level back when it goes.
#include <gtest/gtest.h>

#include "platform/tk_log.h"
#include "test_support/capture_sink.h"

namespace tktest {
namespace {

using xq::log::Level;

// One pair of levels; passed is true when the record's level is at or above the lowest.
struct LevelCase {
    Level lowest;
    Level record;
    bool passed;
};

class LowestLevelTest : public ::testing::TestWithParam<LevelCase> {};

// Counts how often a log argument was evaluated, which shows whether the macro tested the level
// first.
int gEvaluated = 0;

int Evaluated()
{
    return ++gEvaluated;
}

// Counts the records that reach it, without the capturing sink's own level.
void CountRecord(Level, const xq::log::Label&, const char*, void* context)
{
    ++*static_cast<int*>(context);
}

TEST_P(LowestLevelTest, DropsRecordsBelowItBeforeTheirArguments)
{
    const LevelCase& c = GetParam();
    const Level before = xq::log::LowestLevel();
    int records = 0;
    xq::log::SetSink(CountRecord, &records);
    xq::log::SetLowestLevel(c.lowest);
    gEvaluated = 0;
    TK_LOG(c.record, "value %d", Evaluated());
    // The sink holds a pointer to the local counter, so it has to be taken out before the test
    // returns.
    xq::log::SetSink(nullptr, nullptr);
    xq::log::SetLowestLevel(before);
    EXPECT_EQ(records, c.passed ? 1 : 0);
    EXPECT_EQ(gEvaluated, c.passed ? 1 : 0);
    // The earlier level is back by now, so Enabled is judged against that one and not against
    // c.lowest.
    EXPECT_EQ(xq::log::Enabled(c.record), before <= c.record);
}

// Covers a record equal to, below and above the lowest level; Off drops even Error.
INSTANTIATE_TEST_SUITE_P(Levels, LowestLevelTest,
                         ::testing::Values(LevelCase{Level::Debug, Level::Debug, true},
                                           LevelCase{Level::Info, Level::Debug, false},
                                           LevelCase{Level::Info, Level::Info, true},
                                           LevelCase{Level::Warn, Level::Info, false},
                                           LevelCase{Level::Warn, Level::Error, true},
                                           LevelCase{Level::Error, Level::Warn, false},
                                           LevelCase{Level::Off, Level::Error, false}));

TEST(CaptureSinkTest, SeesDebugLinesAndRestoresTheLowestLevel)
{
    // Any level but Debug will do: the sink sets Debug itself, so only a different one shows that
    // it was put back.
    xq::log::SetLowestLevel(Level::Warn);
    {
        xq::log::CaptureSink sink;
        EXPECT_EQ(xq::log::LowestLevel(), Level::Debug);
        TK_LOGD("debug %d", 1);
        EXPECT_TRUE(sink.Has(Level::Debug, "debug 1")) << sink.Dump();
    }
    EXPECT_EQ(xq::log::LowestLevel(), Level::Warn);
    xq::log::SetLowestLevel(Level::Debug);
}

TEST(PrintTest, TestsTheLevelItselfForCallersWithoutTheMacro)
{
    xq::log::CaptureSink sink;
    // Set after the sink is constructed, because its constructor lowers the level to Debug and
    // would undo this.
    xq::log::SetLowestLevel(Level::Error);
    xq::log::Print(Level::Warn, xq::log::TRACKING_LABEL, "dropped");
    xq::log::Print(Level::Error, xq::log::TRACKING_LABEL, "kept");
    // The sink outlives this line; when it goes, it puts back the level it found at its
    // construction.
    xq::log::SetLowestLevel(Level::Debug);
    EXPECT_FALSE(sink.Has(Level::Warn, "dropped"));
    EXPECT_TRUE(sink.Has(Level::Error, "kept")) << sink.Dump();
}

}  // namespace
}  // namespace tktest
