// Runs one piece of the kit in a child process with a time limit, so that a
// plugin that crashes or hangs fails its case instead of the kit.
#ifndef TK_CONFORMANCE_CHILD_PROCESS_H
#define TK_CONFORMANCE_CHILD_PROCESS_H

#include <string>
#include <vector>

namespace tkconformance {

struct ChildOutcome {
    enum class Kind { EXITED, SIGNALLED, TIMED_OUT, NOT_STARTED };
    Kind kind = Kind::NOT_STARTED;
    int code = 0;         // exit code or signal number
    std::string logTail;  // last lines the child wrote
    // "exit code 3", "killed by signal 11 (Segmentation fault)", ...
    std::string Describe(double timeoutSeconds) const;
};

// Runs `args` (args[0] is the program) with stdin from /dev/null and stdout
// and stderr into `logPath`; kills it (SIGKILL) after `timeoutSeconds`.
ChildOutcome RunChild(const std::vector<std::string>& args, const std::string& logPath,
                      double timeoutSeconds);

// This program's own path, for re-running it as the child.
std::string SelfPath();

// A fresh folder for the children's files; empty on failure.
std::string MakeTempFolder();
void RemoveTempFolder(const std::string& folder);

}  // namespace tkconformance

#endif  // TK_CONFORMANCE_CHILD_PROCESS_H
