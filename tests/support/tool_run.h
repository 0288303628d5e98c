// Runs the multitrack binary as a user does, from the tests of the tools:
// to the end with its output captured, or started in the background so that
// a test can signal it.
#ifndef TK_TESTS_SUPPORT_TOOL_RUN_H
#define TK_TESTS_SUPPORT_TOOL_RUN_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace tktest {

struct ToolRun {
    int code = -1;  // exit code; -1 when a signal ended it
    std::string out;
    std::string err;
};

// `text` in single quotes for the shell.
std::string Quote(const std::string& text);

// Runs the binary with `args` in `cwd` (empty: here), stdin from /dev/null,
// stdout and stderr captured.
ToolRun Tool(const std::vector<std::string>& args, const std::string& cwd = "");

// The binary running in the background, stdin from /dev/null, stdout and
// stderr into files of the test's folder. The destructor kills and reaps a
// process still running.
class ToolProcess {
public:
    explicit ToolProcess(const std::vector<std::string>& args);
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    pid_t Pid() const { return mPid; }
    void Signal(int signal) const;
    // Waits at most `seconds`; the exit code as in ToolRun, or -2 when it
    // still runs (it is then killed).
    int Wait(double seconds);
    std::string Out() const;
    std::string Err() const;

private:
    pid_t mPid = -1;
    std::string mBase;
};

// The contents of a file; empty when it cannot be read.
std::string ReadAll(const std::string& path);

// Calls `ready` every millisecond until it is true or `seconds` have passed.
template <typename Ready>
bool WaitUntil(Ready ready, double seconds);

}  // namespace tktest

#include <unistd.h>

template <typename Ready>
bool tktest::WaitUntil(Ready ready, double seconds)
{
    for (double waited = 0.0; waited < seconds; waited += 0.001) {
        if (ready()) {
            return true;
        }
        usleep(1000);
    }
    return ready();
}

#endif  // TK_TESTS_SUPPORT_TOOL_RUN_H
