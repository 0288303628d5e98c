// Built only when the evaluation library is part of the build (host tools on).
#if defined(MULTITRACK_HAVE_EVAL)
#include "tools/eval/eval_csv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/test_config.h"

namespace tkeval {
namespace {

// Gives the tests a way to put literal CSV text into a temporary file, so that the readers are
// exercised through real files.
class EvalCsv : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& text)
    {
        std::string path = tktest::TempPath("eval_" + name);
        // Binary mode keeps newlines and the byte order mark exactly as given, and trunc replaces
        // what an earlier run left behind. The stream is a temporary that closes at the end of
        // this statement, so the file is complete before the path is returned.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }
};

TEST_F(EvalCsv, TracksRoundTripThroughWriterAndReader)
{
    // The tracker box and the smooth box differ in every field, so a reader that mixed them up
    // would fail. The values 10.5 and 0.625 have exact binary forms, and two flags are set to show
    // that they are combined.
    TrackEntry entry;
    entry.frame = 12;
    entry.trackId = 3;
    entry.label = 23;
    entry.rect = {10.5, 20, 30, 40};
    entry.smooth = {11, 21, 29, 39};
    entry.trackType = 2;
    entry.confidence = 0.625f;
    entry.frameCnt = 7;
    entry.flags = TRACK_FLAG_NEAR_BORDER | TRACK_FLAG_LOW_CONFIDENCE;
    std::string path = tktest::TempPath("eval_roundtrip.csv");
    std::string error;
    ASSERT_TRUE(WriteTracksCsv(path, {entry}, &error)) << error;
    std::vector<TrackEntry> rows;
    ASSERT_TRUE(ReadTracksCsv(path, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    const TrackEntry& r = rows[0];
    EXPECT_EQ(r.frame, 12);
    EXPECT_EQ(r.trackId, 3);
    EXPECT_EQ(r.label, 23);
    EXPECT_DOUBLE_EQ(r.rect.x, 10.5);
    EXPECT_DOUBLE_EQ(r.smooth.h, 39);
    EXPECT_EQ(r.trackType, 2);
    EXPECT_FLOAT_EQ(r.confidence, 0.625f);
    EXPECT_EQ(r.frameCnt, 7);
    EXPECT_EQ(r.flags, entry.flags);
}

TEST_F(EvalCsv, TracksReaderFindsColumnsByName)
{
    // Another order, other spellings, flags as separate columns, no smooth box.
    std::string path = Write("tracks_named.csv",
                             "# replayed\n"
                             "Track ID,Frame,Label,Left,Top,Width,Height,isNearBorder,"
                             "isLowConfidence\n"
                             "\n"
                             "5,9,2,1,2,3,4,0,1\n");
    std::vector<TrackEntry> rows;
    std::string error;
    // The header matches despite capitals and the space in "Track ID", and the comment and blank
    // lines are skipped. In the row 5,9,2,1,2,3,4,0,1 the id therefore comes from the first field
    // and the frame from the second, while the last two fields, 0 and 1, set just the low
    // confidence flag.
    ASSERT_TRUE(ReadTracksCsv(path, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].trackId, 5);
    EXPECT_EQ(rows[0].frame, 9);
    EXPECT_DOUBLE_EQ(rows[0].smooth.w, 3);  // falls back to the tracker box
    EXPECT_EQ(rows[0].flags, TRACK_FLAG_LOW_CONFIDENCE);
}

// Used by two tests. The name becomes part of the temporary file's name, and message is a
// substring that the error must contain. The text is a whole file in the first test, but just the
// part after the header in the ground truth test.
struct BadFile {
    const char* name;
    const char* text;
    const char* message;
};

TEST_F(EvalCsv, MalformedFilesAreRefusedWithTheirLine)
{
    const BadFile cases[] = {
        {"empty", "", "empty"},
        {"no id column", "frame,label,left,top,width,height\n1,2,3,4,5,6\n", "lacks"},
        {"text in a number", "frame,track_id,left,top,width,height\n1,2,x,4,5,6\n", ":2:"},
        {"short row", "frame,track_id,left,top,width,height\n1,2,3\n", ":2:"},
        {"fraction as id", "frame,track_id,left,top,width,height\n1,2.5,3,4,5,6\n", ":2:"},
        {"zero width", "frame,track_id,left,top,width,height\n1,2,3,4,0,6\n",
         ":2: width and height must be above 0, found 0 x 6"},
        {"negative smooth height",
         "frame,track_id,left,top,width,height,smooth_left,smooth_top,smooth_width,"
         "smooth_height\n1,2,3,4,5,6,3,4,5,6\n1,3,3,4,5,6,3,4,5,-1\n",
         ":3: width and height must be above 0, found 5 x -1"},
    };
    for (const BadFile& c : cases) {
        std::string path = Write(std::string("bad_") + c.name + ".csv", c.text);
        std::vector<TrackEntry> rows;
        std::string error;
        EXPECT_FALSE(ReadTracksCsv(path, &rows, &error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
    std::vector<TrackEntry> rows;
    std::string error;
    // A file that cannot be opened must be an error of its own, distinct from the "empty" message
    // for a file without content.
    EXPECT_FALSE(ReadTracksCsv(tktest::TempPath("eval_missing.csv"), &rows, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    // A folder given for a file is named as such, not read as an empty file.
    std::vector<GtEntry> truth;
    EXPECT_FALSE(ReadGroundTruthCsv(tktest::TempPath(""), &truth, &error));
    EXPECT_NE(error.find("is a directory, not a CSV file"), std::string::npos) << error;
}

// As the replay tool refuses them: a truth box must cover something.
TEST_F(EvalCsv, GroundTruthOfNoSizeIsRefusedAndAByteOrderMarkIsSkipped)
{
    const std::string header = "frame,object_id,label,left,top,width,height\n";
    const BadFile cases[] = {
        {"zero height", "1,1,22,0,0,10,0\n", ":2: width and height must be above 0, found 10 x 0"},
        {"negative width", "1,1,22,0,0,10,10\n# c\n2,1,22,0,0,-3,10\n", ":4: width and height"},
    };
    for (const BadFile& c : cases) {
        std::string path = Write(std::string("gt_") + c.name + ".csv", header + c.text);
        std::vector<GtEntry> rows;
        std::string error;
        EXPECT_FALSE(ReadGroundTruthCsv(path, &rows, &error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
    // The three bytes are the UTF-8 byte order mark. If they were not skipped, they would become
    // part of the first column's name and "frame" would not be found.
    std::string path = Write("gt_bom.csv", "\xEF\xBB\xBF" + header + "1,1,22,0,0,10,10\n");
    std::vector<GtEntry> rows;
    std::string error;
    ASSERT_TRUE(ReadGroundTruthCsv(path, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].objectId, 1) << "the first column must be found despite the mark";
    EXPECT_EQ(rows[0].frame, 1);
}

TEST_F(EvalCsv, GroundTruthAndDetectionsInTheReplayFormats)
{
    std::string error;
    std::string truthPath = tktest::TempPath("eval_truth.csv");
    // The fields are frame 4, object 2, label 22 and then the box.
    ASSERT_TRUE(WriteGroundTruthCsv(truthPath, {{4, 2, 22, {1, 2, 30, 40}}}, &error));
    // The header is read as plain text because a round trip alone would still pass if writer and
    // reader changed a column name together. Other programs that read these files depend on the
    // exact names.
    std::ifstream truthFile(truthPath);
    std::string header;
    std::getline(truthFile, header);
    EXPECT_EQ(header, "frame,object_id,label,left,top,width,height");
    std::vector<GtEntry> truth;
    ASSERT_TRUE(ReadGroundTruthCsv(truthPath, &truth, &error)) << error;
    ASSERT_EQ(truth.size(), 1u);
    EXPECT_EQ(truth[0].objectId, 2);
    EXPECT_DOUBLE_EQ(truth[0].box.h, 40);

    std::string detPath = Write("dets.csv",
                                "frame,label,left,top,width,height,score\n"
                                "1,3,10,20,30,40,0.75\n"
                                "2,22,1,2,3,4\n");
    std::vector<DetEntry> dets;
    ASSERT_TRUE(ReadDetectionCsv(detPath, &dets, &error)) << error;
    // The second row has six fields under a header of seven and is still accepted, unlike the
    // short track row refused above, because the field it lacks is the score. That score then
    // becomes 1.
    ASSERT_EQ(dets.size(), 2u);
    EXPECT_FLOAT_EQ(dets[0].score, 0.75f);
    EXPECT_FLOAT_EQ(dets[1].score, 1.0f);  // the score column is optional per row
    EXPECT_EQ(dets[1].label, 22);
}

}  // namespace
}  // namespace tkeval

#endif  // MULTITRACK_HAVE_EVAL
