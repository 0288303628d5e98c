// SIGINT and SIGTERM from the command line: every subcommand stops at its
// next safe point, ends the children it started, writes no partial output
// and exits with 128 + the signal.
#if defined(MULTITRACK_HAVE_TOOLS) && defined(MULTITRACK_HAVE_EVAL) && \
    defined(MULTITRACK_TEST_PLUGIN_DIR)

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_config.h"
#include "support/tool_run.h"

namespace {

constexpr double START_SECONDS = 120.0;  // for the command to reach its work
constexpr double STOP_SECONDS = 20.0;    // from the signal to the exit

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    return names;
}

bool HasEntries(const std::string& folder)
{
    return !Entries(folder).empty();
}

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    for (const std::string& name : Entries("/proc")) {
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string stat = tktest::ReadAll("/proc/" + name + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        long ppid = 0;
        fields >> state >> ppid;
        if (ppid == parent) {
            children.push_back(static_cast<pid_t>(std::atol(name.c_str())));
        }
    }
    return children;
}

bool Alive(pid_t pid)
{
    return kill(pid, 0) == 0 || errno != ESRCH;
}

std::string Fresh(const std::string& name)
{
    const std::string path = tktest::TempPath(name);
    std::system(("rm -rf " + tktest::Quote(path) + " && mkdir -p " + tktest::Quote(path)).c_str());
    return path;
}

// A sample clip long enough to be replayed while the signal comes.
std::string LongSample()
{
    static const std::string folder = [] {
        const std::string path = Fresh("stop_signal_sample");
        tktest::Tool({"sample", "-q", "--frames", "150", "--width", "320", "--height", "240",
                      "--out", path});
        return path;
    }();
    return folder;
}

struct StopCase {
    const char* name;
    int signal;
};

class StopSignals : public ::testing::TestWithParam<StopCase> {
protected:
    // Starts `args`, waits until `ready`, signals, and checks the exit code
    // and that nothing of the given child is left.
    void StopWhenReady(const std::vector<std::string>& args, const std::function<bool()>& ready,
                       tktest::ToolProcess* tool = nullptr)
    {
        std::unique_ptr<tktest::ToolProcess> own;
        if (tool == nullptr) {
            own = std::make_unique<tktest::ToolProcess>(args);
            tool = own.get();
        }
        ASSERT_TRUE(tktest::WaitUntil(ready, START_SECONDS)) << tool->Err();
        tool->Signal(GetParam().signal);
        mCode = tool->Wait(STOP_SECONDS);
        mErr = tool->Err();
        mOut = tool->Out();
        EXPECT_EQ(mCode, 128 + GetParam().signal) << mErr;
        EXPECT_NE(mErr.find("interrupted"), std::string::npos) << mErr;
    }

    int mCode = -1;
    std::string mOut;
    std::string mErr;
};

TEST_P(StopSignals, ReplayLeavesNoOutput)
{
    const std::string out = Fresh(std::string("stop_replay_") + GetParam().name);
    const std::string sample = LongSample();
    StopWhenReady(
        {"replay", sample + "/clip.avi", "-d", sample + "/detections.csv", "-o", out, "-q"},
        [&] { return HasEntries(out); });
    EXPECT_TRUE(Entries(out).empty()) << "an interrupted replay must leave nothing";
}

TEST_P(StopSignals, SampleLeavesNoOutput)
{
    const std::string out = Fresh(std::string("stop_sample_") + GetParam().name);
    StopWhenReady(
        {"sample", "-q", "--frames", "100000", "--width", "160", "--height", "120", "--out", out},
        [&] { return HasEntries(out); });
    EXPECT_TRUE(Entries(out).empty()) << "an interrupted sample must leave nothing";
}

// The truth comes through a FIFO: once the tool has opened it, the signal
// comes while it still reads, and the rows follow.
TEST_P(StopSignals, ScorePrintsNoScore)
{
    const std::string fifo = tktest::TempPath(std::string("stop_score_") + GetParam().name);
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string tracks = tktest::WriteFile(tktest::TempPath("stop_score_tracks.txt"),
                                                 "1,7,10,10,50,50,0.9,-1,-1,-1\n");
    tktest::ToolProcess tool(
        {"score", "--mot-truth", fifo, "--mot-tracks", tracks, "--mot-label", "22"});
    const int writer = open(fifo.c_str(), O_WRONLY);  // returns once the tool reads
    ASSERT_GE(writer, 0);
    tool.Signal(GetParam().signal);
    const std::string rows = "1,1,10,10,50,50,1,1,1\n2,1,11,10,50,50,1,1,1\n";
    EXPECT_EQ(write(writer, rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
    close(writer);
    mCode = tool.Wait(STOP_SECONDS);
    EXPECT_EQ(mCode, 128 + GetParam().signal) << tool.Err();
    EXPECT_NE(tool.Err().find("no score was written"), std::string::npos) << tool.Err();
    EXPECT_EQ(tool.Out(), "") << "an interrupted score must print nothing";
}

// The hanging plugin holds its child for ever; the stop must end it.
TEST_P(StopSignals, CheckExecutorEndsItsChild)
{
    const std::string plugin = std::string(MULTITRACK_TEST_PLUGIN_DIR) + "/libfaulty_hang.so";
    tktest::ToolProcess tool({"check-executor", plugin, "--case", "detect-capacity"});
    std::vector<pid_t> children;
    StopWhenReady(
        {},
        [&] {
            children = ChildrenOf(tool.Pid());
            // The case's child (after the probe's), hung in the plugin.
            return !children.empty() &&
                   tktest::ReadAll("/proc/" + std::to_string(children[0]) + "/cmdline")
                           .find("--child-case") != std::string::npos;
        },
        &tool);
    EXPECT_EQ(mOut.find("verdict"), std::string::npos) << mOut;
    for (pid_t child : children) {
        EXPECT_FALSE(Alive(child)) << "child " << child << " outlived the kit";
    }
}

TEST_P(StopSignals, ReportWritesNoReport)
{
    const std::string out = Fresh(std::string("stop_report_") + GetParam().name);
    const std::string work = Fresh(std::string("stop_report_work_") + GetParam().name);
    StopWhenReady({"report", "--no-footage", "--no-timing", "-q", "--trackers", "ours,kcf-first",
                   "-o", out, "-w", work},
                  [&] { return Entries(work).size() >= 2; });  // the log and a sequence
    EXPECT_TRUE(Entries(out).empty()) << "an interrupted report must write no report";
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignals,
                         ::testing::Values(StopCase{"sigint", SIGINT},
                                           StopCase{"sigterm", SIGTERM}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

#endif
