// The replay tool's CSV readers: what they accept, and that every malformed
// file is refused with the file name and the line of the fault.
#if defined(MULTITRACK_HAVE_TOOLS)

#include "tools/csv_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_config.h"

namespace {

using tktools::DetectionTable;
using tktools::HostState;
using tktools::HostStateTable;

// Writes small CSV files and runs them through the readers for detections, host state and ground
// truth, checking the parsed values or the exact place and wording of a refusal. The malformed
// cases are tables of BadFile rows, each of which becomes a test of its own through a
// parameterised suite. Good files are checked field by field, including rounding, row order and
// line numbers. Two further tests need no file: one fills a detection table by hand to check the
// limit per frame, and one checks the text of the label lists.
std::string Write(const std::string& name, const std::string& contents)
{
    return tktest::WriteFile(tktest::TempPath(name), contents);
}

// One malformed file and the message it must cause. Both error suites use it, each adding its own
// prefix to the file name.
struct BadFile {
    // Serves as part of the file name and as the GoogleTest case name, so it may hold only
    // letters, digits and underscores and must be unique within its suite.
    const char* name;
    const char* contents;
    const char* expected;  // the message must contain this after "PATH"
};

class DetectionCsvErrors : public ::testing::TestWithParam<BadFile> {};

TEST_P(DetectionCsvErrors, RefusedWithFileAndLine)
{
    const BadFile& bad = GetParam();
    std::string path = Write(std::string("tools_det_") + bad.name + ".csv", bad.contents);
    DetectionTable table;
    // A marker value no reader would produce from these files: finding it afterwards shows that
    // the count was neither reset nor partly updated before the fault was met.
    table.count = 77;
    std::string error;
    EXPECT_FALSE(tktools::ReadDetections(path, &table, &error));
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with the path.
    EXPECT_EQ(error.rfind(path, 0), 0u) << error;
    EXPECT_NE(error.find(bad.expected), std::string::npos) << error;
    EXPECT_EQ(table.count, 77) << "a refused file must leave the table alone";
}

// The header with the optional score column; the malformed cases spell out their own headers
// because most leave that column out.
const char* const HEADER = "frame,label,left,top,width,height,score\n";

INSTANTIATE_TEST_SUITE_P(
    Malformed, DetectionCsvErrors,
    ::testing::Values(
        BadFile{"empty", "", ": the file is empty"},
        BadFile{"only_comments", "# nothing\n\n", ": the file is empty"},
        BadFile{"header", "frame,label,x,y,w,h\n0,22,1,2,3,4\n", ":1: the header line must be"},
        BadFile{"no_header", "0,22,1,2,3,4\n", ":1: the header line must be"},
        BadFile{"too_few", "frame,label,left,top,width,height\n0,22,1,2,3,4\n1,22,1,2\n",
                ":3: expected 6 to 7 fields"},
        BadFile{"too_many", "frame,label,left,top,width,height\n0,22,1,2,3,4,0.5,9\n",
                ":2: expected 6 to 7 fields"},
        BadFile{"text_frame", "frame,label,left,top,width,height\nzero,22,1,2,3,4\n",
                ":2: frame must be a 32-bit integer, found 'zero'"},
        BadFile{"negative_frame", "frame,label,left,top,width,height\n-1,22,1,2,3,4\n",
                ":2: frame must be 0 or more"},
        BadFile{"fraction_frame", "frame,label,left,top,width,height\n0.5,22,1,2,3,4\n",
                ":2: frame must be a 32-bit integer, found '0.5'"},
        BadFile{"hex_coordinate", "frame,label,left,top,width,height\n0,22,0x10,2,3,4\n",
                ":2: left must be a number within the 32-bit range, found '0x10'"},
        BadFile{"too_large", "frame,label,left,top,width,height\n0,22,1,2147483647.5,3,4\n",
                ":2: top must be a number within the 32-bit range"},
        BadFile{"rounds_to_no_width", "frame,label,left,top,width,height\n0,22,1,2,0.49,4\n",
                ":2: width and height must be above 0, found 0 x 4"},
        BadFile{"empty_field", "frame,label,left,top,width,height\n0,,1,2,3,4\n",
                ":2: label must be a 32-bit integer, found ''"},
        BadFile{"zero_width", "frame,label,left,top,width,height\n0,22,1,2,0,4\n",
                ":2: width and height must be above 0"},
        BadFile{"negative_height", "frame,label,left,top,width,height\n0,22,1,2,3,-4\n",
                ":2: width and height must be above 0"},
        BadFile{"overflowing_box", "frame,label,left,top,width,height\n0,22,2147483000,2,1000,4\n",
                ":2: the box reaches beyond"},
        BadFile{"score_text", "frame,label,left,top,width,height,score\n0,22,1,2,3,4,high\n",
                ":2: score must be a finite number, found 'high'"},
        BadFile{"score_nan", "frame,label,left,top,width,height,score\n# c\n\n0,22,1,2,3,4,nan\n",
                ":4: score must be a finite number"},
        BadFile{"trailing_comma", "frame,label,left,top,width,height\n0,22,1,2,3,4,\n",
                ":2: score must be a finite number, found ''"}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

TEST(DetectionCsv, ReadsRowsWithAndWithoutScoreSkippingCommentsAndCrLf)
{
    // The header is matched without regard to case or surrounding spaces. Frame 3 appears on both
    // sides of frame 0, so rows need not be sorted by frame.
    std::string path =
        Write("tools_det_good.csv", std::string(" Frame , LABEL,left,top,width,height,score\r\n") +
                                        "# detector v1\r\n"
                                        "\r\n"
                                        "3,22,10,20,30,40,0.75\r\n"
                                        "0,2,-5,-6,7,8\r\n"
                                        "3,7,1,1,1,1\r\n");
    DetectionTable table;
    std::string error;
    ASSERT_TRUE(tktools::ReadDetections(path, &table, &error)) << error;
    EXPECT_EQ(table.count, 3);
    // Three rows fall into two frames, since two of them share frame 3; within a frame they keep
    // their file order.
    ASSERT_EQ(table.byFrame.size(), 2u);
    const auto& three = table.byFrame.at(3);
    ASSERT_EQ(three.size(), 2u);
    EXPECT_EQ(three[0].label, 22);
    EXPECT_EQ(three[0].rect.left, 10);
    EXPECT_EQ(three[0].rect.height, 40);
    EXPECT_TRUE(three[0].hasScore);
    EXPECT_FLOAT_EQ(three[0].score, 0.75f);
    // The line number is kept for rows that parse as well: header, comment and blank line are 1 to
    // 3, so the first row is 4.
    EXPECT_EQ(three[0].line, 4);
    EXPECT_EQ(three[1].label, 7) << "labels the library refuses are still read";
    const auto& zero = table.byFrame.at(0);
    ASSERT_EQ(zero.size(), 1u);
    // A row may leave out the score even when the header names it; the flag tells that apart from
    // a score of 0.
    EXPECT_FALSE(zero[0].hasScore);
    EXPECT_EQ(zero[0].rect.left, -5) << "boxes may start outside the frame";
}

// Detectors write fractional boxes; the library takes whole pixels.
TEST(DetectionCsv, FractionalBoxesAreRoundedToTheNearestPixel)
{
    std::string path = Write("tools_det_fractions.csv", std::string(HEADER) +
                                                            "0,22,10.5,20.49,30.5,40.51,0.9\n"
                                                            "0,2,-5.5,-0.4,1e2,7.0\n");
    DetectionTable table;
    std::string error;
    ASSERT_TRUE(tktools::ReadDetections(path, &table, &error)) << error;
    const auto& rows = table.byFrame.at(0);
    ASSERT_EQ(rows.size(), 2u);
    // Halves round away from zero: 10.5 gives 11 and -5.5 gives -6, while 20.49 gives 20 and -0.4
    // gives 0. Each of the four numbers is rounded by itself, so the width 30.5 becomes 31
    // whatever the left edge does. The exponent form 1e2 is read as 100.
    const TKRect expected[] = {{11, 20, 31, 41}, {-6, 0, 100, 7}};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].rect.left, expected[i].left) << i;
        EXPECT_EQ(rows[i].rect.top, expected[i].top) << i;
        EXPECT_EQ(rows[i].rect.width, expected[i].width) << i;
        EXPECT_EQ(rows[i].rect.height, expected[i].height) << i;
    }
}

// A spreadsheet's export starts with a UTF-8 byte-order mark.
TEST(DetectionCsv, AByteOrderMarkBeforeTheHeaderIsSkipped)
{
    std::string path =
        Write("tools_det_bom.csv", std::string("\xEF\xBB\xBF") + HEADER + "2,22,1,2,3,4,0.5\n");
    DetectionTable table;
    std::string error;
    ASSERT_TRUE(tktools::ReadDetections(path, &table, &error)) << error;
    EXPECT_EQ(table.count, 1);
    std::vector<tktools::GroundTruthBox> truth;
    // The mark stands in a literal of its own because a hex escape takes in every hex digit that
    // follows: joined to the header, the f of "frame" would become part of the last byte's escape.
    path = Write("tools_gt_bom.csv",
                 "\xEF\xBB\xBF"
                 "frame,object_id,label,left,top,width,height\n1,4,22,1.5,2,3,4\n");
    ASSERT_TRUE(tktools::ReadGroundTruth(path, &truth, &error)) << error;
    ASSERT_EQ(truth.size(), 1u);
    // Ground truth boxes are rounded to whole pixels too: 1.5 becomes 2.
    EXPECT_EQ(truth[0].rect.left, 2);
}

TEST(DetectionCsv, MissingFileAndFolderAreNamed)
{
    DetectionTable table;
    std::string error;
    std::string missing = tktest::TempPath("tools_no_such_file.csv");
    EXPECT_FALSE(tktools::ReadDetections(missing, &table, &error));
    // The whole message is compared, including the system's reason, so a wrong path can be told
    // from a file that exists but is malformed.
    EXPECT_EQ(error, missing + ": cannot open the file (No such file or directory)");
    // An empty name leaves just the temporary folder, which must be refused as a folder and not
    // read as an empty file.
    std::string folder = tktest::TempPath("");
    EXPECT_FALSE(tktools::ReadDetections(folder, &table, &error));
    EXPECT_NE(error.find("is a directory"), std::string::npos) << error;
}

TEST(DetectionCsv, AFrameGivesTheLibraryAtMostTenInFileOrder)
{
    DetectionTable table;
    for (int32_t i = 0; i < 13; ++i) {
        tktools::Detection d;
        d.frame = 4;
        d.label = i % 2 == 0 ? 22 : 2;
        // Left equals the index, so the result shows which detections were kept and in what order.
        // The other sides differ as well, to catch fields that are swapped while copying.
        d.rect = {i, 2 * i, 10 + i, 20 + i};
        table.byFrame[4].push_back(d);
    }
    // Starts at a value that cannot be a count, so the check below passes only if the call writes
    // it.
    int32_t dropped = -1;
    OdInfo od = tktools::OdInfoForFrame(table, 4, &dropped);
    EXPECT_EQ(od.num, TK_MAX_OD_NUM);
    // 13 detections less the 10 that fit leaves 3; the loop below shows that the dropped ones are
    // the last in the file order.
    EXPECT_EQ(dropped, 3);
    for (int32_t i = 0; i < TK_MAX_OD_NUM; ++i) {
        EXPECT_EQ(od.rslt[i].rect.left, i);
        EXPECT_EQ(od.rslt[i].rect.height, 20 + i);
        EXPECT_EQ(od.rslt[i].label, i % 2 == 0 ? 22 : 2);
    }
    // A frame without detections is no error: it gives an empty list, and the count of 3 left from
    // the previous call must be set back to 0.
    od = tktools::OdInfoForFrame(table, 5, &dropped);
    EXPECT_EQ(od.num, 0);
    EXPECT_EQ(dropped, 0);
}

TEST(HostStateCsv, ARowHoldsFromItsFrameUntilTheNext)
{
    std::string path = Write("tools_host_good.csv",
                             "frame,streamType,zoomRatio,isZoomIn,motion0,motion1\n"
                             "2,24,1.5,1,1,0\n"
                             "5,0,2.25,0,2,3\n");
    HostStateTable table;
    std::string error;
    ASSERT_TRUE(tktools::ReadHostState(path, &table, &error)) << error;
    // Frame 1 lies before the first row, so the defaults apply: no stream type, a zoom ratio of 1
    // and no motion.
    HostState before = table.At(1);
    EXPECT_EQ(before.streamType, 0);
    EXPECT_FLOAT_EQ(before.zoomRatio, 1.0f);
    EXPECT_EQ(before.motionInfo[0], 0);
    // Frame 2 has a row of its own; frame 4 has none and must still get that row, because the next
    // one starts at 5.
    for (int32_t frame : {2, 4}) {
        HostState s = table.At(frame);
        EXPECT_EQ(s.streamType, 24);
        EXPECT_FLOAT_EQ(s.zoomRatio, 1.5f);
        EXPECT_EQ(s.isZoomIn, 1);
        EXPECT_EQ(s.motionInfo[0], 1);
        EXPECT_EQ(s.motionInfo[1], 0);
    }
    // The last row has no successor and holds however far the replay runs.
    HostState late = table.At(500);
    EXPECT_EQ(late.streamType, 0);
    EXPECT_FLOAT_EQ(late.zoomRatio, 2.25f);
    EXPECT_EQ(late.motionInfo[1], 3);
}

class HostStateCsvErrors : public ::testing::TestWithParam<BadFile> {};

// The same two checks as for detections: the message starts with the path, then gives the line and
// the fault.
TEST_P(HostStateCsvErrors, RefusedWithFileAndLine)
{
    const BadFile& bad = GetParam();
    std::string path = Write(std::string("tools_host_") + bad.name + ".csv", bad.contents);
    HostStateTable table;
    std::string error;
    EXPECT_FALSE(tktools::ReadHostState(path, &table, &error));
    EXPECT_EQ(error.rfind(path, 0), 0u) << error;
    EXPECT_NE(error.find(bad.expected), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, HostStateCsvErrors,
    ::testing::Values(
        BadFile{"zoom_flag", "frame,streamType,zoomRatio,isZoomIn,motion0,motion1\n0,0,1,2,0,0\n",
                ":2: isZoomIn must be 0 or 1"},
        BadFile{"order",
                "frame,streamType,zoomRatio,isZoomIn,motion0,motion1\n4,0,1,0,0,0\n4,0,1,0,0,0\n",
                ":3: frames must increase"},
        BadFile{"zoom_inf", "frame,streamType,zoomRatio,isZoomIn,motion0,motion1\n0,0,inf,0,0,0\n",
                ":2: zoomRatio must be a finite number"},
        BadFile{"columns", "frame,streamType,zoomRatio,isZoomIn,motion0,motion1\n0,0,1,0,0\n",
                ":2: expected 6 fields"},
        BadFile{"header", "frame,stream,zoom,zoomin,m0,m1\n", ":1: the header line must be"}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

TEST(GroundTruthCsv, ReadsAndRefusesLikeTheOthers)
{
    std::string good = Write("tools_gt_good.csv",
                             "frame,object_id,label,left,top,width,height\n7,3,22,1,2,30,40\n");
    std::vector<tktools::GroundTruthBox> boxes;
    std::string error;
    ASSERT_TRUE(tktools::ReadGroundTruth(good, &boxes, &error)) << error;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].frame, 7);
    EXPECT_EQ(boxes[0].objectId, 3);
    EXPECT_EQ(boxes[0].rect.width, 30);
    // The row has six fields because the height is missing; unlike the score of a detection,
    // nothing may be left out here.
    std::string bad =
        Write("tools_gt_bad.csv", "frame,object_id,label,left,top,width,height\n7,3,22,1,2,30\n");
    EXPECT_FALSE(tktools::ReadGroundTruth(bad, &boxes, &error));
    EXPECT_NE(error.find(bad + ":2: expected 7 fields"), std::string::npos) << error;
}

}  // namespace

#endif  // MULTITRACK_HAVE_TOOLS

// The given separator stands only before the last label, with commas between the earlier ones:
// four labels and " and " give "2, 3, 22 and 23". Passing a kind narrows the list first, so BODY
// leaves 2 and 3 and HEAD leaves 22 and 23, and with two labels only the given separator is seen.
TEST(DetectionCsv, PetLabelListsNameTheLabelsInTableOrder)
{
    EXPECT_EQ(tktools::PetLabelList(" and "), "2, 3, 22 and 23");
    EXPECT_EQ(tktools::PetLabelList(" or "), "2, 3, 22 or 23");
    EXPECT_EQ(tktools::PetLabelList(TkLabelKind::BODY, ", "), "2, 3");
    EXPECT_EQ(tktools::PetLabelList(TkLabelKind::HEAD, " or "), "22 or 23");
}
