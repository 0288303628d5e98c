// MOTChallenge files: layouts read as the standard tools write them, and
// every malformed line refused with its file and line.
#if defined(MULTITRACK_HAVE_TOOLS)

#include "tools/mot_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_config.h"

namespace {

// Checks the MOTChallenge readers and row writers by sending small texts through real files. A
// test writes its text to a temporary path, hands that path to a reader and compares the parsed
// rows or the error string. Frame numbers are 1-based in the text and 0-based once parsed, so the
// expected frames are one lower than those written. The row writers are checked against a literal
// line and by reading their output back.
std::string Write(const std::string& name, const std::string& contents)
{
    return tktest::WriteFile(tktest::TempPath(name), contents);
}

TEST(MotFormat, ReadsDetectionsFromOneBasedFramesWithTheGivenLabel)
{
    std::string path = Write("mot_det.txt",
                             "1,-1,1359.1,413.27,120.26,362.77,2.3092,-1,-1,-1\n"
                             "\n"
                             "1,-1,571.03,402.13,104.56,315.68,1.5028\n"
                             "3,-1,-5.5,0,0.4,10,0.9,-1,-1,-1\n");
    tktools::DetectionTable table;
    std::string error;
    ASSERT_TRUE(tktools::ReadMotDetections(path, 23, &table, &error)) << error;
    ASSERT_EQ(table.count, 3);
    ASSERT_EQ(table.byFrame.at(0).size(), 2u);
    const tktools::Detection& first = table.byFrame.at(0)[0];
    EXPECT_EQ(first.label, 23);
    EXPECT_EQ(first.rect.left, 1359);
    EXPECT_EQ(first.rect.top, 413);
    EXPECT_EQ(first.rect.width, 120);
    // 362.77 rounds up to 363, while the width 120.26 above rounds down to 120.
    EXPECT_EQ(first.rect.height, 363);
    EXPECT_FLOAT_EQ(first.score, 2.3092f);
    EXPECT_EQ(table.byFrame.at(0)[1].line, 3);
    // Rounded, halves away from zero, and never narrower than a pixel.
    const tktools::Detection& small = table.byFrame.at(2)[0];
    EXPECT_EQ(small.rect.left, -6);
    EXPECT_EQ(small.rect.width, 1);
}

TEST(MotFormat, GroundTruthLeavesOutRowsNotConsidered)
{
    // The first row has 0 in its seventh field, so two boxes come from three rows. Their label is
    // the 2 passed in, not the class 1 in the file.
    std::string path = Write("mot_gt.txt",
                             "1,1,912,484,97,109,0,7,1\n"
                             "1,2,10,20,30,40,1,1,0.8\n"
                             "2,2,12,20,30,40,1,1,1\n");
    std::vector<tktools::GroundTruthBox> boxes;
    std::string error;
    ASSERT_TRUE(tktools::ReadMotGroundTruth(path, 2, &boxes, &error)) << error;
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].frame, 0);
    EXPECT_EQ(boxes[0].objectId, 2);
    EXPECT_EQ(boxes[0].label, 2);
    EXPECT_EQ(boxes[1].frame, 1);
    EXPECT_EQ(boxes[1].rect.left, 12);
}

TEST(MotFormat, WrittenLinesReadBack)
{
    TKTrackRslt entry{};
    // The two rectangles differ so that the expected line shows which one is written: 5,6,70,80
    // comes from smoothRect.
    entry.smoothRect = {5, 6, 70, 80};
    entry.rect = {1, 2, 3, 4};
    entry.trackId = 7;
    entry.confidence = 0.875f;
    EXPECT_EQ(tktools::MotResultRow(0, entry), "1,7,5,6,70,80,0.875,-1,-1,-1\n");
    tktools::GroundTruthBox box;
    box.frame = 4;
    box.objectId = 3;
    box.rect = {1, 2, 3, 4};
    std::string path = Write("mot_gt_written.txt", tktools::MotGroundTruthRow(box));
    std::vector<tktools::GroundTruthBox> boxes;
    std::string error;
    ASSERT_TRUE(tktools::ReadMotGroundTruth(path, 22, &boxes, &error)) << error;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].frame, 4);
    EXPECT_EQ(boxes[0].objectId, 3);
    EXPECT_EQ(boxes[0].rect.height, 4);
}

TEST(MotFormat, RefusesMalformedLines)
{
    // The message is matched after the path and line number, so a case pins both the reason and
    // the place.
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"0,-1,1,2,3,4,1", "frame must be 1 or more"},
        {"1.5,-1,1,2,3,4,1", "frame must be a 32-bit integer"},
        {"1,-1,1,2,0,4,1", "width and height must be above 0"},
        {"1,-1,1,2,3,-4,1", "width and height must be above 0"},
        {"1,-1,nan,2,3,4,1", "left must be a finite number"},
        {"1,-1,1,2,3,inf,1", "height must be a finite number"},
        {"1,-1,1,2,3,4", "expected 7 to 10 fields"},
        {"1,-1,1,2,3,4,1,-1,-1,-1,5", "expected 7 to 10 fields"},
        {"1,-1,1,2e12,3,4,1", "top is beyond the coordinate range"},
        {"frame,id,left,top,width,height,conf", "frame must be a finite number"},
    };
    for (const Case& c : cases) {
        std::string path = Write("mot_bad.txt", std::string("1,-1,1,2,3,4,1\n") + c.line + "\n");
        std::vector<tktools::MotRow> rows;
        std::string error;
        EXPECT_FALSE(tktools::ReadMotFile(path, tktools::MotFile::DETECTIONS, &rows, &error))
            << c.line;
        EXPECT_NE(error.find(path + ":2: " + c.message), std::string::npos) << error;
    }
    std::vector<tktools::MotRow> rows;
    std::string error;
    EXPECT_FALSE(tktools::ReadMotFile(tktest::TempPath("mot_missing.txt"), tktools::MotFile::RESULT,
                                      &rows, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

}  // namespace

#endif
