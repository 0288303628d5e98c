// The replay tool's own score against ground truth (summary.json).
#if defined(MULTITRACK_HAVE_TOOLS)

#include "tools/track_log.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TKTrackInfo Entries(std::vector<TKTrackRslt> rows)
{
    TKTrackInfo info{};
    for (const TKTrackRslt& row : rows) {
        info.rslt[info.num++] = row;
    }
    return info;
}

TKTrackRslt Entry(uint32_t id, int32_t label, TKRect rect)
{
    TKTrackRslt row{};
    row.trackId = id;
    row.label = label;
    row.rect = rect;
    row.smoothRect = rect;
    return row;
}

// One animal labelled the common way, head and body under one id: two
// objects, each covered by its own track, without id switches.
TEST(TruthScoreTest, AHeadAndABodyThatShareAnIdAreTwoObjects)
{
    const TKRect head = {10, 10, 20, 20};
    const TKRect body = {0, 30, 60, 40};
    std::vector<tktools::GroundTruthBox> truth;
    for (int32_t frame = 0; frame < 4; ++frame) {
        truth.push_back({frame, 1, 22, head});
        truth.push_back({frame, 1, 2, body});
    }
    tktools::TruthScore score(truth);
    for (int32_t frame = 0; frame < 4; ++frame) {
        score.Add(frame, Entries({Entry(7, 22, head), Entry(8, 2, body)}));
    }
    const auto& objects = score.Objects();
    ASSERT_EQ(objects.size(), 2u);
    for (const auto& item : objects) {
        EXPECT_EQ(item.first.first, 1);
        EXPECT_EQ(item.second.frames, 4);
        EXPECT_EQ(item.second.covered, 4);
        EXPECT_EQ(item.second.idSwitches, 0);
        EXPECT_EQ(item.second.ids.size(), 1u);
    }
    EXPECT_NE(score.Json().find("\"id_switches\": 0,\n    \"rows_without_truth\""),
              std::string::npos)
        << score.Json();
}

}  // namespace

#endif
