/*
 * Runs small queries against the host for the report: a shell pipe for git, and /proc/cpuinfo for
 * the processor. SourceRevision builds its git commands with Quote and runs them through Command,
 * where an empty string stands for no answer.
 */
#include "tools/eval/report_machine.h"

#include <cstdio>
#include <fstream>

#ifndef MULTITRACK_SOURCE_DIR
#define MULTITRACK_SOURCE_DIR "."
#endif

namespace tkeval {

std::string Command(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        output += buffer;
    }
    pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
        output.pop_back();
    }
    return output;
}

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        // The shell has no escape inside single quotes, so each one closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string CpuModel()
{
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line)) {
        if (line.rfind("model name", 0) == 0) {
            size_t colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown processor";
}

std::string SourceRevision(const ReportOptions& options)
{
    if (!options.revision.empty()) {
        return options.revision;
    }
    std::string git = std::string("git -C ") + Quote(MULTITRACK_SOURCE_DIR);
    std::string commit = Command(git + " rev-parse --short HEAD 2>/dev/null");
    // Changes to tracked files mark the commit; untracked files do not count.
    if (!commit.empty() &&
        !Command(git + " status --porcelain --untracked-files=no 2>/dev/null").empty()) {
        commit += " with uncommitted changes";
    }
    return commit;
}

}  // namespace tkeval
