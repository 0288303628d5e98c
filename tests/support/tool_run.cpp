/*
 * Runs the binary in two ways that share the output handling. Tool goes through the shell and
 * blocks until the end; ToolProcess forks and execs directly, so mPid is the binary itself and
 * signals reach it, not a shell. Both take a fresh base path and read the output back from its
 * .out and .err files.
 */
#include "support/tool_run.h"

#if defined(MULTITRACK_HAVE_TOOLS)

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/test_config.h"

namespace tktest {
namespace {

std::string NextBase()
{
    // The pid separates test processes, the counter the runs within one: process 812 starts with
    // tools_run_812_1.
    static int counter = 0;
    return TempPath("tools_run_" + std::to_string(getpid()) + "_" + std::to_string(++counter));
}

int ExitCode(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so a quote closes the text, adds an escaped
        // one and reopens: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ToolRun Tool(const std::vector<std::string>& args, const std::string& cwd)
{
    const std::string base = NextBase();
    std::string command;
    if (!cwd.empty()) {
        command = "cd " + Quote(cwd) + " && ";
    }
    command += Quote(MULTITRACK_TOOL_BINARY);
    for (const std::string& arg : args) {
        command += " " + Quote(arg);
    }
    command += " >" + Quote(base + ".out") + " 2>" + Quote(base + ".err") + " </dev/null";
    ToolRun run;
    run.code = ExitCode(std::system(command.c_str()));
    run.out = ReadAll(base + ".out");
    run.err = ReadAll(base + ".err");
    return run;
}

ToolProcess::ToolProcess(const std::vector<std::string>& args) : mBase(NextBase())
{
    std::vector<std::string> all = {MULTITRACK_TOOL_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        // These pointers refer to the strings in `all`, which must stay unchanged until execv.
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const std::string out = mBase + ".out";
    const std::string err = mBase + ".err";
    mPid = fork();
    if (mPid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test process; Wait then reports 127.
        _exit(127);
    }
}

ToolProcess::~ToolProcess()
{
    if (mPid > 0) {
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
    }
}

void ToolProcess::Signal(int signal) const
{
    if (mPid > 0) {
        kill(mPid, signal);
    }
}

int ToolProcess::Wait(double seconds)
{
    int status = 0;
    // With WNOHANG waitpid returns 0 while the child runs, so the poll goes on.
    const bool ended =
        mPid > 0 && WaitUntil([&] { return waitpid(mPid, &status, WNOHANG) == mPid; }, seconds);
    if (!ended) {
        return -2;  // the destructor kills it
    }
    // The child is reaped and its pid may be reused: forgetting it keeps Signal and the destructor
    // off another process.
    mPid = -1;
    return ExitCode(status);
}

std::string ToolProcess::Out() const
{
    return ReadAll(mBase + ".out");
}

std::string ToolProcess::Err() const
{
    return ReadAll(mBase + ".err");
}

}  // namespace tktest

#endif  // MULTITRACK_HAVE_TOOLS
