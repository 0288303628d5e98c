// The report's real footage: the dog clip of forensics-samples-files, the
// body detector's boxes on every frame of it (the only truth there is), and
// the two sequences that hand the trackers every 3rd or every 10th frame's.
#ifndef TK_EVAL_REPORT_FOOTAGE_H
#define TK_EVAL_REPORT_FOOTAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "tools/eval/eval_report.h"

namespace tkeval {

// Frames with detections in the two footage sequences: every third, every tenth.
inline constexpr int32_t FOOTAGE_EVERY[] = {3, 10};
// The detector's boxes on the real clip are truth only above this score.
inline constexpr const char* FOOTAGE_MIN_SCORE = "0.2";

struct Footage {
    std::vector<cv::Mat> frames;
    std::vector<DetEntry> allDetections;  // every frame: the truth
    std::string video;
    std::string note;
};

// Decodes the real clip and gets the detector's boxes on every frame, from
// the given CSV or from the node script. False with the reason when the
// clip or its detector cannot be had.
bool LoadFootage(const ReportOptions& options, Footage* footage, std::string* error);

// The sequence that hands the trackers the boxes of every `every`-th frame.
bool BuildFootage(const Footage& footage, int32_t every, Sequence* sequence);

// The packaged clip by its file and package; a clip given on the command
// line by its path.
std::string FootageName(const ReportOptions& options, const Footage& footage);

}  // namespace tkeval

#endif  // TK_EVAL_REPORT_FOOTAGE_H
