// The tools' control file: the settings composed onto a user's file, and a
// replay that creates the library with them and leaves the compiled-in file
// as it found it.
#if defined(MULTITRACK_HAVE_TOOLS) && defined(MULTITRACK_TOOLS_HAVE_HOST)

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/test_config.h"
#include "tools/control_file.h"

namespace {

// Tests the control file at two levels: ComposeControl is called directly on small XML files, and
// the tool binary is run through the shell and judged by its exit code and the log it writes.
// Inputs are written under the test's temporary paths, and ReadAll turns files back into strings
// to search or compare. The replay test needs a sample run first, because the replay reads the
// clip and detections which that run produced. The last test looks only at the text of the shipped
// files.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A file that cannot be opened gives an empty string rather than an error, so callers that
    // test for absent text must first prove the file was read.
    text << in.rdbuf();
    return text.str();
}

// Callers put their own single quotes around paths in args, because the whole command goes through
// the shell. Standard error lands in control_tool.err, which each run overwrites, so it must be
// read before the next call. An end other than a normal exit returns -1, which matches none of the
// expected codes.
int RunTool(const std::string& args)
{
    std::string command = std::string("'") + MULTITRACK_TOOL_BINARY + "' " + args +
                          " >/dev/null 2>" + tktest::TempPath("control_tool.err") + " </dev/null";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ControlFile, SettingsAreAppendedAsTheLastItems)
{
    std::string base = tktest::WriteFile(
        tktest::TempPath("control_base.xml"),
        "<MultiTrackingConfig><AlgoControl><item name=\"algoEnable\" value=\"1\"/>"
        "<item name=\"odKeepFrames\" value=\"5\"/></AlgoControl></MultiTrackingConfig>");
    tktools::ControlSettings settings;
    settings.file = base;
    // The high-confidence setting is left unset on purpose: the check for its name below proves
    // that only chosen settings are written.
    settings.keepFrames = 30;
    settings.lowConfidenceHold = 35;
    std::string xml;
    std::string error;
    ASSERT_TRUE(tktools::ComposeControl(settings, &xml, &error)) << error;
    // The library takes a key's last readable entry: the setting wins.
    size_t fromFile = xml.find("\"odKeepFrames\" value=\"5\"");
    size_t fromOption = xml.find("\"odKeepFrames\" value=\"30\"");
    ASSERT_NE(fromFile, std::string::npos) << xml;
    ASSERT_NE(fromOption, std::string::npos) << xml;
    EXPECT_LT(fromFile, fromOption);
    // A setting that was not written gives npos, the largest size_t, so this comparison fails for
    // a missing item as well as for one placed after the closing tag.
    EXPECT_LT(xml.find("\"lowConfidenceHold\" value=\"35\""), xml.find("</AlgoControl>"));
    EXPECT_EQ(xml.find("odKeepFramesHighConfidence"), std::string::npos);

    // A self-closed element has no closing tag to insert before, and is reported like a missing
    // one.
    settings.file = tktest::WriteFile(tktest::TempPath("control_selfclosed.xml"),
                                      "<MultiTrackingConfig><AlgoControl/></MultiTrackingConfig>");
    EXPECT_FALSE(tktools::ComposeControl(settings, &xml, &error));
    EXPECT_NE(error.find("no <AlgoControl>"), std::string::npos) << error;
    settings.file = tktest::TempPath("control_missing.xml");
    EXPECT_FALSE(tktools::ComposeControl(settings, &xml, &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

TEST(ControlFile, ReplayCreatesTheLibraryWithTheSettingsAndRestoresTheFile)
{
    if (!tktest::ScopedControlFile::Writable()) {
        GTEST_SKIP() << "configure with -DMULTITRACK_CONFIG_PATH to run";
    }
    tktest::ScopedControlFile enabling(tktest::ENABLING_CONFIG);
    // Taken after the scoped file is set up, so this is the content the replay has to put back.
    const std::string before = ReadAll(tktools::CompiledControlPath());
    const std::string sample = tktest::TempPath("control_sample");
    const std::string out = tktest::TempPath("control_out");
    ASSERT_EQ(RunTool("sample -q --frames 8 --width 160 --height 120 --out '" + sample + "'"), 0)
        << ReadAll(tktest::TempPath("control_tool.err"));
    const std::string control = tktest::WriteFile(
        tktest::TempPath("control_tuned.xml"),
        "<MultiTrackingConfig><AlgoControl><item name=\"algoEnable\" value=\"1\"/>"
        "<item name=\"odKeepFrames\" value=\"30\"/>"
        "<item name=\"odKeepFramesHighConfidence\" value=\"45\"/></AlgoControl>"
        "</MultiTrackingConfig>");
    const std::string replay = "replay -q --no-video '" + sample + "/clip.avi' -d '" + sample +
                               "/detections.csv' -o '" + out + "' --control '" + control + "'";
    ASSERT_EQ(RunTool(replay + " --low-confidence-hold 35"), 0)
        << ReadAll(tktest::TempPath("control_tool.err"));
    // The values 30 and 45 come from the control file and 35 from the command line, so one log
    // line shows both sources reaching the library.
    EXPECT_NE(ReadAll(out + "/multitracking.log")
                  .find("odKeepFrames:30, odKeepFramesHighConfidence:45, lowConfidenceHold:35"),
              std::string::npos);
    EXPECT_EQ(ReadAll(tktools::CompiledControlPath()), before);

    // Out of range: a usage error, as for every bad command line.
    EXPECT_EQ(RunTool(replay + " --low-confidence-hold 101"), 2);
    EXPECT_EQ(RunTool(replay + " --keep-frames -1"), 2);
    EXPECT_EQ(ReadAll(tktools::CompiledControlPath()), before);
}

}  // namespace

#endif

namespace {

TEST(ControlFile, ShippedFilesAreNamedDefaultAndTuned)
{
    const std::string tuned = ReadAll(tktools::ShippedControlFile("tuned"));
    const std::string fallback = ReadAll(tktools::ShippedControlFile("default"));
    // These two checks also guard the absence test below, which an unreadable file, read as an
    // empty string, would pass.
    ASSERT_NE(tuned.find("<AlgoControl>"), std::string::npos);
    ASSERT_NE(fallback.find("<AlgoControl>"), std::string::npos);
    // The tuned file turns the motion model on; the default one leaves it off.
    EXPECT_NE(tuned.find("\"motionModel\" value=\"1\""), std::string::npos);
    EXPECT_EQ(fallback.find("motionModel"), std::string::npos);
    // Only the bare name is accepted; a name with its extension yields an empty path, as an empty
    // name does.
    EXPECT_EQ(tktools::ShippedControlFile("tuned.xml"), "");
    EXPECT_EQ(tktools::ShippedControlFile(""), "");
}

}  // namespace
