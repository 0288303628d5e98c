// What the report asks of the machine it runs on: a shell command's output,
// the processor's name and the source revision measured.
#ifndef TK_EVAL_REPORT_MACHINE_H
#define TK_EVAL_REPORT_MACHINE_H

#include <string>

#include "tools/eval/eval_report.h"

namespace tkeval {

// The command's standard output, its last line ends taken off; empty when
// it cannot run.
std::string Command(const std::string& command);

// `text` in single quotes for the shell.
std::string Quote(const std::string& text);

std::string CpuModel();

// The source revision measured, asked before the run writes its own files
// (the committed report among them) into the tree.
std::string SourceRevision(const ReportOptions& options);

}  // namespace tkeval

#endif  // TK_EVAL_REPORT_MACHINE_H
