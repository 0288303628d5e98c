/*
 * Starts a program with its output sent to a log file, then polls until it ends, a stop is asked
 * for or its time runs out. Each way out of RunChild after a successful start has reaped the child
 * and read the end of the log into the outcome, which Describe turns into words. The other
 * functions give callers this program's own path and a temporary folder for such logs.
 */
#include "tools/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "tools/stop_signal.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace tktools {
namespace {

std::string Tail(const std::string& path, size_t lines)
{
    std::ifstream in(path);
    std::vector<std::string> all;
    std::string line;
    while (std::getline(in, line)) {
        all.push_back(line);
    }
    std::ostringstream out;
    // The sizes are unsigned, so the comparison comes before the subtraction. Ten lines with a
    // limit of 6 start at index 4; three lines start at 0. A log that cannot be opened gives an
    // empty string.
    for (size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) {
        out << "    | " << all[i] << "\n";
    }
    return out.str();
}

// SIGTERM, a second to end, then SIGKILL; the child is reaped either way.
void EndChild(pid_t pid)
{
    kill(pid, SIGTERM);
    const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs and its pid once it has been
    // reaped.
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() >= grace) {
            kill(pid, SIGKILL);
            // This wait may block, as SIGKILL cannot be caught or ignored by the child.
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

std::string ChildOutcome::Describe(double timeoutSeconds) const
{
    switch (kind) {
        case Kind::EXITED:
            return "exit code " + std::to_string(code);
        case Kind::SIGNALLED:
            return "killed by signal " + std::to_string(code) + " (" + strsignal(code) + ")";
        case Kind::STOPPED:
            return "stopped, as the tool was interrupted";
        case Kind::TIMED_OUT: {
            std::ostringstream s;
            s << "no answer within " << timeoutSeconds << " s (hung; killed)";
            return s.str();
        }
        default:
            return "could not be started";
    }
}

ChildOutcome RunChild(const std::vector<std::string>& args, const std::string& logPath,
                      double timeoutSeconds, const std::vector<std::string>* environment)
{
    ChildOutcome outcome;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // The actions run in the order they were added, so descriptor 1 is already the log here. Both
    // streams share one open file and its position, and so do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) {
        // The pointers lead into the strings of `args`, which outlive the spawn call. `args` must
        // hold at least the program's name.
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    std::vector<char*> envp;
    // A null `environment` and an empty one differ: the empty one starts the child with no
    // variables at all.
    if (environment != nullptr) {
        for (const std::string& e : *environment) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
    }
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(),
                               environment != nullptr ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so that is what strerror gets. The outcome
    // keeps its initial kind, NOT_STARTED.
    if (spawned != 0) {
        outcome.logTail = std::string("    | ") + strerror(spawned) + "\n";
        return outcome;
    }
    // The steady clock is used because setting the system time does not move it.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    int status = 0;
    for (;;) {
        // The child is checked before the stop and the deadline, so one that has already ended is
        // reported by its own result.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (StopRequested()) {
            EndChild(pid);
            outcome.kind = ChildOutcome::Kind::STOPPED;
            outcome.logTail = Tail(logPath, 6);
            return outcome;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child, which would otherwise stay as a zombie.
            waitpid(pid, &status, 0);
            outcome.kind = ChildOutcome::Kind::TIMED_OUT;
            outcome.logTail = Tail(logPath, 6);
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFSIGNALED(status)) {
        outcome.kind = ChildOutcome::Kind::SIGNALLED;
        outcome.code = WTERMSIG(status);
    } else {
        outcome.kind = ChildOutcome::Kind::EXITED;
        outcome.code = WEXITSTATUS(status);
    }
    outcome.logTail = Tail(logPath, 6);
    return outcome;
}

std::string SelfPath()
{
    char path[4096];
    // readlink adds no terminating zero, so one byte is kept free for it.
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) {
        return std::string();
    }
    path[n] = '\0';
    return path;
}

std::string MakeTempFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/check-executor-XXXXXX";
    // mkdtemp writes the chosen name over the six X's, so it needs a writable, zero-terminated
    // copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    return mkdtemp(buffer.data()) != nullptr ? std::string(buffer.data()) : std::string();
}

void RemoveTempFolder(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (dirent* e = readdir(dir)) {
        // Entries are removed with unlink, which suits a folder of plain files without subfolders.
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            unlink((folder + "/" + e->d_name).c_str());
        }
    }
    closedir(dir);
    // rmdir takes only an empty folder, so it comes after the entries are gone.
    rmdir(folder.c_str());
}

}  // namespace tktools
