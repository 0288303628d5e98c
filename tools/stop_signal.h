// SIGINT and SIGTERM as a request to stop: the handler only records the
// signal, and every command looks at it at its next safe point (between
// frames, cases, sequences or while it waits for a child), ends the children
// it started, writes no partial output and exits with 128 + the signal: 130
// for SIGINT, 143 for SIGTERM.
#ifndef TK_TOOLS_STOP_SIGNAL_H
#define TK_TOOLS_STOP_SIGNAL_H

namespace tktools {

// Installs the handlers for SIGINT and SIGTERM. Interrupted system calls
// restart, as under std::signal, so no read or write fails half-way for it;
// a command that waits for a child polls the request.
void InstallStopHandlers();

bool StopRequested();

// 128 + the signal asked for the stop; 130 when none was.
int StopExitCode();

// "interrupted (SIGTERM)" and so on, for the closing message.
const char* StopReason();

}  // namespace tktools

#endif  // TK_TOOLS_STOP_SIGNAL_H
