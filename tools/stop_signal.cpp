/*
 * Keeps the latest stop signal in one flag, which the handler sets and the other functions read.
 */
#include "tools/stop_signal.h"

#include <signal.h>

#include <cstring>

namespace tktools {
namespace {

// This type is one a signal handler may portably write; 0 can mean no request because no signal
// has that number.
volatile sig_atomic_t gStopSignal = 0;

void OnStopSignal(int signal)
{
    gStopSignal = signal;
}

}  // namespace

void InstallStopHandlers()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested()
{
    return gStopSignal != 0;
}

int StopExitCode()
{
    return 128 + (gStopSignal != 0 ? static_cast<int>(gStopSignal) : SIGINT);
}

const char* StopReason()
{
    return gStopSignal == SIGTERM ? "interrupted (SIGTERM)" : "interrupted (SIGINT)";
}

}  // namespace tktools
