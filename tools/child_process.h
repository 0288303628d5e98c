// Runs a program in a child process with a time limit: a piece of the
// conformance kit, so that a plugin that crashes or hangs fails its case
// instead of the kit, or a helper such as the report's body detector. A stop
// asked for by SIGINT or SIGTERM (tools/stop_signal.h) ends the child too.
#ifndef TK_TOOLS_CHILD_PROCESS_H
#define TK_TOOLS_CHILD_PROCESS_H

#include <string>
#include <vector>

namespace tktools {

struct ChildOutcome {
    // STOPPED: a stop was asked for while it ran, and it was ended.
    enum class Kind { EXITED, SIGNALLED, TIMED_OUT, STOPPED, NOT_STARTED };
    Kind kind = Kind::NOT_STARTED;
    int code = 0;         // exit code or signal number
    std::string logTail;  // last lines the child wrote
    // "exit code 3", "killed by signal 11 (Segmentation fault)", ...
    std::string Describe(double timeoutSeconds) const;
};

// Runs `args` (args[0] is the program, looked up in PATH when it has no
// slash) with stdin from /dev/null and stdout and stderr into `logPath`;
// kills it (SIGKILL) after `timeoutSeconds`. When a stop is asked for, sends
// it SIGTERM, and SIGKILL if it has not ended a second later. `environment`
// ("NAME=value" each) replaces this process's environment for the child;
// null passes this process's on.
ChildOutcome RunChild(const std::vector<std::string>& args, const std::string& logPath,
                      double timeoutSeconds, const std::vector<std::string>* environment = nullptr);

// This program's own path, for re-running it as the child.
std::string SelfPath();

// A fresh folder for the children's files; empty on failure.
std::string MakeTempFolder();
void RemoveTempFolder(const std::string& folder);

}  // namespace tktools

#endif  // TK_TOOLS_CHILD_PROCESS_H
