// Creation with a good, a missing and a malformed control file, and the
// refusal of unusable frame records.
#include <gtest/gtest.h>

#include <limits>

#include "api/host_fixture.h"
#include "test_support/capture_sink.h"

namespace {

using tktest::Detection;
using xq::log::Level;

using Control = tktest::HostTest;

// Judges creation and the first frames by return codes, captured log lines and whether the output
// record was written. The fixture has an enabling control file in place before each test; a test
// that needs another puts it there before creating. A control file that cannot be used still lets
// creation and processing return 0, so it shows in the log and in untouched output, while an
// unusable frame record makes the process call return -1.
TEST_F(Control, EnablingFileTracks)
{
    xq::log::CaptureSink log;
    ASSERT_EQ(CreateMultiTrackingAlgo(), 0);
    EXPECT_TRUE(log.Has(Level::Info, "algoEnable:1, multiScale:1,"));
    EXPECT_TRUE(log.Has(Level::Info, "Create MultiTrackingProcess"));
    EXPECT_FALSE(Run({Detection({40, 40, 40, 40}, 22)}));
    EXPECT_TRUE(Run({Detection({40, 40, 40, 40}, 22)}));
    EXPECT_FALSE(log.Has(Level::Error, "multitracking algo disable"));
}

// A null `error` means no load error is looked for, as with the file that merely switches the
// algorithm off.
struct FileCase {
    const char* name;
    bool present;
    const char* contents;
    const char* error;
};

TEST_F(Control, UnusableFileCreatesAPipelineThatRefusesEveryFrame)
{
    const FileCase cases[] = {
        {"missing", false, "", "LoadXmlConfig err "},
        {"malformed", true, "<MultiTrackingConfig><AlgoControl>", "LoadXmlConfig err "},
        {"wrong root", true,
         "<Other><AlgoControl><i name=\"algoEnable\" value=\"1\"/></AlgoControl></Other>",
         "strncmp MultiTrackingConfig fail"},
        {"switched off", true,
         "<MultiTrackingConfig><AlgoControl><i name=\"algoEnable\" value=\"0\"/>"
         "</AlgoControl></MultiTrackingConfig>",
         nullptr},
    };
    for (const FileCase& c : cases) {
        tktest::ScopedControlFile file(c.contents, c.present);
        xq::log::CaptureSink log;
        ASSERT_EQ(CreateMultiTrackingAlgo(), 0) << c.name;
        if (c.error != nullptr) {
            const std::string unread = "LoadXmlConfig err ";
            const std::string line = c.error == unread ? unread + MULTITRACK_CONFIG_PATH : c.error;
            EXPECT_TRUE(log.Has(Level::Error, line)) << c.name << "\n" << log.Dump();
            EXPECT_TRUE(log.Has(Level::Warn, "load xml fail, ALGO DISABLED!")) << c.name;
        }
        for (int32_t frame = 0; frame < 3; ++frame) {
            EXPECT_FALSE(Run({Detection({40, 40, 40, 40}, 22)})) << c.name;
        }
        EXPECT_EQ(log.Count(Level::Error, "multitracking algo disable"), 3u) << c.name;
        DestroyMultiTrackingAlgo();
    }
}

TEST_F(Control, UnusableRecordsAreRefused)
{
    ASSERT_EQ(CreateMultiTrackingAlgo(), 0);
    TKParamOut out{};
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        bool frame;
    };
    const Case cases[] = {
        {"zero width", 0, HEIGHT, true},
        {"zero height", WIDTH, 0, true},
        {"negative width", -320, HEIGHT, true},
        {"negative height", WIDTH, std::numeric_limits<int32_t>::min(), true},
        {"no frame", WIDTH, HEIGHT, false},
    };
    for (const Case& c : cases) {
        mIn->width = c.width;
        mIn->height = c.height;
        mIn->frameData = c.frame ? mFrame.data() : nullptr;
        memset(&out, 0xAB, sizeof(out));
        xq::log::CaptureSink log;
        EXPECT_EQ(ProcessMultiTrackingAlgo(mIn.get(), &out), -1) << c.name;
        EXPECT_TRUE(log.Has(Level::Error, "CheckInputError")) << c.name;
        EXPECT_EQ(out.trackInfo.num, static_cast<int32_t>(0xABABABAB)) << c.name;
    }
    mIn->width = WIDTH;
    mIn->height = HEIGHT;
    mIn->frameData = mFrame.data();
    xq::log::CaptureSink log;
    EXPECT_EQ(ProcessMultiTrackingAlgo(nullptr, &out), -1);
    EXPECT_EQ(ProcessMultiTrackingAlgo(mIn.get(), nullptr), -1);
    EXPECT_EQ(log.Count(Level::Error, "CheckInputError"), 2u);
}

}  // namespace
