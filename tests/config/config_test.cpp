// The control file reader: structure checks with their exact error lines,
// value parsing, and the per-label table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/multitracking_config.h"
#include "platform/tk_log.h"
#include "support/test_config.h"
#include "test_support/capture_sink.h"

namespace {

using xq::log::Level;

// Writes small control files, loads them through MultiTrackingConfig and compares both the getters
// and the captured log lines with what a table row expects. Control wraps a row's entries in the
// root and control elements, so that a row holds only what it varies. A broken structure leaves
// tracking off with a warning, while a bad value costs only its own entry, which keeps what it
// had. The capture sink has to exist before the load whose lines are checked. The host path is
// state of the class and not of one config object, so the test that sets it also puts it back.
std::string Control(const std::string& items)
{
    return "<MultiTrackingConfig><AlgoControl>" + items + "</AlgoControl></MultiTrackingConfig>";
}

struct StructureCase {
    // Serves as both the test name and the file name, so it keeps to letters, digits and
    // underscores and must be unique in the table.
    const char* name;
    std::string xml;
    const char* errorLine;  // null when the load succeeds
    int32_t algoEnable;
};

class ConfigStructure : public testing::TestWithParam<StructureCase> {};

TEST_P(ConfigStructure, ChecksRunInOrderWithTheirErrorLine)
{
    const StructureCase& c = GetParam();
    std::string path = tktest::WriteFile(tktest::TempPath(std::string(c.name) + ".xml"), c.xml);
    xq::log::CaptureSink log;
    Tracking::MultiTrackingConfig config;
    config.LoadConfigParameters(path.c_str());

    EXPECT_EQ(config.GetTrackingAlgoEnable(), c.algoEnable);
    if (c.errorLine != nullptr) {
        // Exactly two lines: the error of the check that failed, then the warning. A further error
        // from a later check would break the count, so this also holds the reader to stopping at
        // the first failure. ASSERT keeps the indexing below within bounds.
        ASSERT_EQ(log.Records().size(), 2u) << log.Dump();
        EXPECT_EQ(log.Records()[0].level, Level::Error);
        // A file that cannot be read or parsed is named in its line.
        const std::string unread = "LoadXmlConfig err ";
        // The comparison is by content, since one side is a std::string. The table can hold only
        // the start of this line because the path is not known until the test runs.
        EXPECT_EQ(log.Records()[0].text, c.errorLine == unread ? unread + path : c.errorLine);
        EXPECT_EQ(log.Records()[1].level, Level::Warn);
        EXPECT_EQ(log.Records()[1].text, "load xml fail, ALGO DISABLED!");
    } else {
        // Only the warning is ruled out here, because a successful load writes information lines
        // of its own.
        EXPECT_FALSE(log.Has(Level::Warn, "load xml fail, ALGO DISABLED!")) << log.Dump();
    }
    // The label table holds its defaults whatever the file said.
    EXPECT_TRUE(config.GetNormalOdEnable(22, 1.0f, false));
    EXPECT_FALSE(config.GetNormalOdEnable(5, 1.0f, false));
}

// The rows fail further and further into the file: parsing, finding a root, the root's name, a
// first child element, that child's name, and an element inside it. Names are compared only over
// the expected length, so "MultiTrackingConfigV2" passes and the shorter "MultiTracking" does not.
// Only the first child element is looked at, so an AlgoControl behind another element is not
// found. Without an algoEnable entry the load succeeds and tracking stays at 0.
const StructureCase STRUCTURE_CASES[] = {
    {"good", Control("<i name=\"algoEnable\" value=\"1\"/>"), nullptr, 1},
    {"suffixes",
     "<MultiTrackingConfigV2><AlgoControlX><i name=\"algoEnable\" value=\"1\"/>"
     "</AlgoControlX></MultiTrackingConfigV2>",
     nullptr, 1},
    {"malformed", "<MultiTrackingConfig><AlgoControl>", "LoadXmlConfig err ", 0},
    {"empty", "", "LoadXmlConfig err ", 0},
    {"only_comment", "<!-- nothing here -->", "get rootElement fail err ", 0},
    {"wrong_root",
     "<Config><AlgoControl><i name=\"algoEnable\" value=\"1\"/></AlgoControl></Config>",
     "strncmp MultiTrackingConfig fail", 0},
    {"short_root", "<MultiTracking><AlgoControl/></MultiTracking>",
     "strncmp MultiTrackingConfig fail", 0},
    {"no_control", "<MultiTrackingConfig>text only</MultiTrackingConfig>",
     "algoControlElement fail", 0},
    {"control_not_first",
     "<MultiTrackingConfig><Other/><AlgoControl><i name=\"algoEnable\" value=\"1\"/></AlgoControl>"
     "</MultiTrackingConfig>",
     "strncmp algoControlElement->Value() fail", 0},
    {"control_empty", "<MultiTrackingConfig><AlgoControl>1</AlgoControl></MultiTrackingConfig>",
     "algoControlElement->FirstChildElement fail", 0},
    {"no_algo_enable", Control("<i name=\"multiScale\" value=\"1\"/>"), nullptr, 0},
};

INSTANTIATE_TEST_SUITE_P(Files, ConfigStructure, testing::ValuesIn(STRUCTURE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Config, MissingFileDisablesTracking)
{
    xq::log::CaptureSink log;
    Tracking::MultiTrackingConfig config;
    // Nothing is written to this path. A file that is missing gives the same error line as one
    // that cannot be parsed.
    const std::string path = tktest::TempPath("does-not-exist.xml");
    config.LoadConfigParameters(path.c_str());
    EXPECT_EQ(config.GetTrackingAlgoEnable(), 0);
    EXPECT_TRUE(log.Has(Level::Error, "LoadXmlConfig err " + path)) << log.Dump();
    EXPECT_TRUE(log.Has(Level::Warn, "load xml fail, ALGO DISABLED!"));
}

struct ValueCase {
    const char* value;
    int32_t expected;  // algoEnable after loading; it starts at 0
    bool error;        // "setXmlCtrlConfig error" expected
};

class ConfigValue : public testing::TestWithParam<ValueCase> {};

TEST_P(ConfigValue, ReadsOneWholeDecimalIntegerOrRefusesTheValue)
{
    const ValueCase& c = GetParam();
    std::string xml = Control(std::string("<i name=\"algoEnable\" value=\"") + c.value + "\"/>");
    std::string path = tktest::WriteFile(tktest::TempPath("value.xml"), xml);
    xq::log::CaptureSink log;
    Tracking::MultiTrackingConfig config;
    config.LoadConfigParameters(path.c_str());
    EXPECT_EQ(config.GetTrackingAlgoEnable(), c.expected);
    EXPECT_EQ(log.Has(Level::Error, "setXmlCtrlConfig error"), c.error) << log.Dump();
    // The settings line appears for refused values too, then with 0: an unreadable value does not
    // fail the load.
    EXPECT_TRUE(
        log.Has(Level::Info, "algoEnable:" + std::to_string(c.expected) + ", multiScale:0,"));
}

// White space may stand on either side of the number, but anything else left over refuses the
// whole value: "1abc" gives 0 and not 1. A sign must touch its digits, so "+7" is read and "- 1"
// is not. The full int32 range is accepted, and 2147483648, one past it, is refused instead of
// being clamped or wrapped.
const ValueCase VALUE_CASES[] = {
    {"1", 1, false},
    {"  1", 1, false},
    {"1 \t\n", 1, false},
    {"1abc", 0, true},
    {"10abc", 0, true},
    {"1e3", 0, true},
    {"0x10", 0, true},
    {"1.9", 0, true},
    {"1 2", 0, true},
    {"1-", 0, true},
    {"+", 0, true},
    {" ", 0, true},
    {"+7", 7, false},
    {"-3", -3, false},
    {"abc", 0, true},
    {"", 0, true},
    {"- 1", 0, true},
    {"2147483647", 2147483647, false},
    {"-2147483648", INT32_MIN, false},
    {"2147483648", 0, true},
    {"99999999999999999999", 0, true},
};

// The rows are named by their index, since values such as "+7" or an empty string cannot be test
// names.
INSTANTIATE_TEST_SUITE_P(Values, ConfigValue, testing::ValuesIn(VALUE_CASES));

TEST(Config, LastReadableEntryWinsAndOthersAreSkipped)
{
    std::string xml = Control(
        "<i name=\"algoEnable\" value=\"1\"/>"
        "<i name=\"algoEnable\" value=\"x\"/>"  // unreadable: keeps 1
        "<i name=\"multiScale\"/>"              // no value: skipped silently
        "<i name=\"AlgoEnable\" value=\"5\"/>"  // not a key (case-sensitive)
        "<i name=\"multiScale\" value=\"4\"/>"
        "<other name=\"multiScale\" value=\"2\"/>");  // any element name counts
    std::string path = tktest::WriteFile(tktest::TempPath("repeat.xml"), xml);
    xq::log::CaptureSink log;
    Tracking::MultiTrackingConfig config;
    config.LoadConfigParameters(path.c_str());
    EXPECT_EQ(config.GetTrackingAlgoEnable(), 1);
    // Of the six entries only the "x" counts as an error. The entry without a value and the one
    // with an unknown name add none.
    EXPECT_EQ(log.Count(Level::Error, "setXmlCtrlConfig error"), 1u) << log.Dump();
    // multiScale goes from 0 to 4 and then to 2, as the later readable entry replaces the earlier
    // one.
    EXPECT_TRUE(log.Has(Level::Info, "algoEnable:1, multiScale:2,"));
}

struct HoldCase {
    const char* items;
    int32_t keep;
    int32_t keepHigh;
    // The file gives a percentage and the getter a fraction: 35 becomes 0.35.
    float hold;
    // One error line is expected for each refused entry.
    size_t errors;
};

TEST(Config, HoldSettingsAreOptionalAndRangeChecked)
{
    // The rows pin the limits from both sides. The frame counts accept 1000 and refuse 1001, and
    // the hold accepts 100 and refuses 101. Entries are judged one by one, so a refused one leaves
    // its own default of 10, 15 or 0 in place.
    const HoldCase cases[] = {
        {"", 10, 15, 0.0f, 0},
        {"<i name=\"odKeepFrames\" value=\"30\"/>"
         "<i name=\"odKeepFramesHighConfidence\" value=\"45\"/>"
         "<i name=\"lowConfidenceHold\" value=\"35\"/>",
         30, 45, 0.35f, 0},
        {"<i name=\"odKeepFrames\" value=\"0\"/>"
         "<i name=\"odKeepFramesHighConfidence\" value=\"1000\"/>"
         "<i name=\"lowConfidenceHold\" value=\"100\"/>",
         0, 1000, 1.0f, 0},
        // Out of range or unreadable: the error line, the default kept.
        {"<i name=\"odKeepFrames\" value=\"-1\"/>"
         "<i name=\"odKeepFramesHighConfidence\" value=\"1001\"/>"
         "<i name=\"lowConfidenceHold\" value=\"101\"/>",
         10, 15, 0.0f, 3},
        {"<i name=\"odKeepFrames\" value=\"many\"/>"
         "<i name=\"lowConfidenceHold\" value=\"-5\"/>",
         10, 15, 0.0f, 2},
    };
    for (const HoldCase& c : cases) {
        // Tracking is switched on in each row, so the check below also shows that a refused hold
        // setting does not disable it.
        std::string xml = Control(std::string("<i name=\"algoEnable\" value=\"1\"/>") + c.items);
        std::string path = tktest::WriteFile(tktest::TempPath("hold.xml"), xml);
        xq::log::CaptureSink log;
        // A new object for each row, so that no value from the row before can pass for a default.
        Tracking::MultiTrackingConfig config;
        config.LoadConfigParameters(path.c_str());
        SCOPED_TRACE(c.items);
        EXPECT_EQ(config.GetTrackingAlgoEnable(), 1);
        EXPECT_EQ(config.GetOdKeepFrames(), c.keep);
        EXPECT_EQ(config.GetOdKeepFramesHighConfidence(), c.keepHigh);
        // The fraction comes out of float arithmetic and may differ from the literal in its last
        // bits, hence the tolerant comparison.
        EXPECT_FLOAT_EQ(config.GetLowConfidenceHold(), c.hold);
        EXPECT_EQ(log.Count(Level::Error, "setXmlCtrlConfig error"), c.errors) << log.Dump();
        // The settings are reported only when they differ from the defaults.
        bool changed = c.keep != 10 || c.keepHigh != 15 || c.hold != 0.0f;
        // The hold is logged as a percentage again. Adding 0.5 before the cast rounds it: a
        // product just under 35 would otherwise be cut to 34. Rows whose entries were all refused
        // equal the defaults and must not produce the line.
        EXPECT_EQ(log.Count(Level::Info,
                            "odKeepFrames:" + std::to_string(c.keep) +
                                ", odKeepFramesHighConfidence:" + std::to_string(c.keepHigh) +
                                ", lowConfidenceHold:" +
                                std::to_string(static_cast<int>(c.hold * 100.0f + 0.5f))),
                  changed ? 1u : 0u)
            << log.Dump();
    }
}

struct BoxItemCase {
    const char* items;
    bool motion;
    int32_t reacquire;
    // Hundredths in the file, so 150 stands for 1.5 and the upper limit of 1000 for 10.
    float gate;
    bool confirmFirst;
    size_t errors;
};

TEST(Config, BoxSettingsAreOptionalAndRangeChecked)
{
    // The two switches take whole numbers and refuse 2 as out of range, just as "yes" is refused
    // as unreadable. The last row has four bad entries and expects four error lines with all four
    // defaults kept.
    const BoxItemCase cases[] = {
        {"", false, 0, 0.0f, false, 0},
        {"<i name=\"motionModel\" value=\"1\"/><i name=\"reacquireFrames\" value=\"60\"/>"
         "<i name=\"candidateGate\" value=\"150\"/>"
         "<i name=\"confirmOnFirstDetection\" value=\"1\"/>",
         true, 60, 1.5f, true, 0},
        {"<i name=\"reacquireFrames\" value=\"1000\"/><i name=\"candidateGate\" value=\"1000\"/>",
         false, 1000, 10.0f, false, 0},
        // Out of range or unreadable: the error line, the default kept.
        {"<i name=\"motionModel\" value=\"2\"/><i name=\"reacquireFrames\" value=\"1001\"/>"
         "<i name=\"candidateGate\" value=\"-1\"/>"
         "<i name=\"confirmOnFirstDetection\" value=\"yes\"/>",
         false, 0, 0.0f, false, 4},
    };
    for (const BoxItemCase& c : cases) {
        std::string xml = Control(std::string("<i name=\"algoEnable\" value=\"1\"/>") + c.items);
        std::string path = tktest::WriteFile(tktest::TempPath("box.xml"), xml);
        xq::log::CaptureSink log;
        Tracking::MultiTrackingConfig config;
        config.LoadConfigParameters(path.c_str());
        SCOPED_TRACE(c.items);
        EXPECT_EQ(config.GetMotionModel(), c.motion);
        EXPECT_EQ(config.GetReacquireFrames(), c.reacquire);
        EXPECT_FLOAT_EQ(config.GetCandidateGate(), c.gate);
        EXPECT_EQ(config.GetConfirmOnFirstDetection(), c.confirmFirst);
        EXPECT_EQ(log.Count(Level::Error, "setXmlCtrlConfig error"), c.errors) << log.Dump();
        // Reported only when one of them is set, so older files log as before.
        const bool changed = c.motion || c.reacquire != 0 || c.gate != 0.0f || c.confirmFirst;
        // Rebuilt from the expected values in the form the file uses: switches as 1 or 0, and the
        // gate in hundredths, so 1.5 gives 150.5 before the cast and 150 after it.
        const std::string line =
            "motionModel:" + std::to_string(c.motion ? 1 : 0) +
            ", reacquireFrames:" + std::to_string(c.reacquire) +
            ", candidateGate:" + std::to_string(static_cast<int>(c.gate * 100.0f + 0.5f)) +
            ", confirmOnFirstDetection:" + std::to_string(c.confirmFirst ? 1 : 0);
        EXPECT_EQ(log.Count(Level::Info, line), changed ? 1u : 0u) << log.Dump();
    }
}

TEST(Config, LabelTableAndZoomIn)
{
    Tracking::MultiTrackingConfig config;
    // The load fails on purpose, to show that the label table does not depend on a file.
    config.LoadConfigParameters(tktest::TempPath("does-not-exist.xml").c_str());
    // Created after the load, so the load's own error and warning are not captured and the log can
    // be expected to be empty further down.
    xq::log::CaptureSink log;
    // Starts below zero because a negative label must give false and not index in front of the
    // table.
    for (int32_t label = -5; label < 64; ++label) {
        bool expected = label == 2 || label == 3 || label == 22 || label == 23;
        EXPECT_EQ(config.GetNormalOdEnable(label, 1.0f, false), expected) << label;
    }
    EXPECT_FALSE(config.GetNormalOdEnable(INT32_MIN, 1.0f, false));
    EXPECT_FALSE(config.GetNormalOdEnable(INT32_MAX, 1.0f, false));
    // The last label of the table and the first past it, which takes label
    // 0's entry; a bound one off would read past the table and say so.
    EXPECT_FALSE(config.GetNormalOdEnable(Tracking::LABEL_TABLE_SIZE - 1, 1.0f, false));
    EXPECT_FALSE(config.GetNormalOdEnable(Tracking::LABEL_TABLE_SIZE, 1.0f, false));
    EXPECT_TRUE(log.Records().empty()) << log.Dump();

    // Label 22 is enabled in the table, yet a zoomed-in call turns it down and logs the ratio. The
    // count of one relies on the queries above having logged nothing.
    EXPECT_FALSE(config.GetNormalOdEnable(22, 2.0f, true));
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].level, Level::Warn);
    EXPECT_EQ(log.Records()[0].text, "isZoomIn, zoomRatio=2.000000");
}

// A host of the static copy names its own control file; going back reads the
// compiled-in one, and a path too long to keep changes nothing.
TEST(Config, HostPathReplacesTheCompiledInFile)
{
    xq::log::CaptureSink log;
    // The entry is an "item" element here and an "i" element elsewhere; the reader goes by the
    // name attribute.
    std::string path = tktest::WriteFile(tktest::TempPath("host-path.xml"),
                                         Control("<item name=\"algoEnable\" value=\"1\"/>"));
    ASSERT_TRUE(Tracking::MultiTrackingConfig::SetHostPath(path.c_str()));
    EXPECT_EQ(std::string(Tracking::MultiTrackingConfig::ActivePath()), path);
    Tracking::MultiTrackingConfig config;
    // Called without a path, the load takes the active one, which is the host's file at this
    // point.
    config.LoadConfigParameters();
    EXPECT_EQ(config.GetTrackingAlgoEnable(), 1);

    // A refused path returns false and leaves the earlier one active, which the next check
    // confirms.
    EXPECT_FALSE(Tracking::MultiTrackingConfig::SetHostPath(std::string(5000, 'x').c_str()));
    EXPECT_EQ(std::string(Tracking::MultiTrackingConfig::ActivePath()), path);
    EXPECT_EQ(log.Count(Level::Error, "control file path of 5000 bytes is too long"), 1u);

    // Null goes back to the default path. It also has to be done for the sake of later tests in
    // this process, as the setting outlives the config object.
    ASSERT_TRUE(Tracking::MultiTrackingConfig::SetHostPath(nullptr));
    EXPECT_STREQ(Tracking::MultiTrackingConfig::ActivePath(),
                 Tracking::MultiTrackingConfig::DefaultPath());
}

}  // namespace

namespace {

// A control file that switches tracking on, padded with a comment to exactly
// `bytes` bytes.
std::string EnablingFileOfSize(size_t bytes)
{
    const std::string head = "<!--";
    const std::string tail = "-->" + Control("<i name=\"algoEnable\" value=\"1\"/>");
    // The sizes are unsigned, so `bytes` must be at least the length of head and tail together or
    // the subtraction wraps. The enabling entry comes after the padding, so a reader that cut the
    // file short would not find it.
    return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

struct SizeCase {
    const char* name;
    size_t bytes;
    bool read;
};

class ConfigSize : public testing::TestWithParam<SizeCase> {};

// The reader takes at most MAX_CONTROL_FILE_BYTES: a file at the cap is
// read, one a byte longer is refused whole before it is parsed.
TEST_P(ConfigSize, FilesUpToTheCapAreReadLargerOnesRefused)
{
    const SizeCase& c = GetParam();
    const std::string path = tktest::WriteFile(tktest::TempPath(std::string(c.name) + ".xml"),
                                               EnablingFileOfSize(c.bytes));
    xq::log::CaptureSink log;
    Tracking::MultiTrackingConfig config;
    config.LoadConfigParameters(path.c_str());
    EXPECT_EQ(config.GetTrackingAlgoEnable(), c.read ? 1 : 0);
    // The limit is spelled out as a number, so a change of MAX_CONTROL_FILE_BYTES has to be
    // carried over to this text.
    const std::string refused = "control file " + path + " larger than 65536 bytes: not read";
    // Checked in both directions: the line must be there for a refused file and absent for one
    // that is read.
    EXPECT_EQ(log.Has(Level::Error, refused), !c.read) << log.Dump();
    EXPECT_EQ(log.Has(Level::Warn, "load xml fail, ALGO DISABLED!"), !c.read) << log.Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ConfigSize,
    testing::Values(SizeCase{"AtTheCap", Tracking::MAX_CONTROL_FILE_BYTES, true},
                    SizeCase{"OneByteOver", Tracking::MAX_CONTROL_FILE_BYTES + 1, false},
                    SizeCase{"FarOver", 4 * Tracking::MAX_CONTROL_FILE_BYTES, false}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// A file of hundreds of megabytes (sparse here) costs no more than the cap:
// it is refused after reading one byte past it, never parsed.
TEST(ConfigSize, AHugeFileIsRefusedWithoutReadingIt)
{
    const std::string path = tktest::WriteFile(tktest::TempPath("huge.xml"), Control(""));
    // Extends the short file to 314572800 bytes. The added part reads as zeros and need not take
    // up disk space.
    ASSERT_EQ(truncate(path.c_str(), 300LL << 20), 0);
    xq::log::CaptureSink log;
    Tracking::MultiTrackingConfig config;
    config.LoadConfigParameters(path.c_str());
    EXPECT_EQ(config.GetTrackingAlgoEnable(), 0);
    EXPECT_TRUE(
        log.Has(Level::Error, "control file " + path + " larger than 65536 bytes: not read"))
        << log.Dump();
    // The parser's error line must be missing, which tells a refusal by size from a failed parse.
    EXPECT_FALSE(log.Has(Level::Error, "LoadXmlConfig err " + path)) << "parsed";
    unlink(path.c_str());
}

}  // namespace
