// MOTChallenge text files: detections (det.txt), ground truth (gt.txt) and
// tracker results, so that clips and scores move between this project and
// the standard MOT tools.
//
// Every line is one box, comma-separated, with no header; frames count from
// 1 in the files and from 0 here, and boxes are in pixels (decimals allowed):
//
//   det.txt:  frame,id,left,top,width,height,conf[,x,y,z]          (id is -1)
//   gt.txt:   frame,id,left,top,width,height,considered[,class,visibility]
//   result:   frame,id,left,top,width,height,conf,-1,-1,-1
//
// The layout has no pet classes: every box read takes the label the caller
// gives it, and ground truth is written as class 1, the class the standard
// tools score. Ground-truth rows whose `considered` flag is 0 are left out, as
// the MOT evaluation leaves them out. A UTF-8 byte-order mark before the
// first line is skipped; frame and id are 32-bit integers and conf must fit
// a float. A malformed file is refused whole with "FILE:LINE: what is wrong".
#ifndef TK_TOOLS_MOT_FORMAT_H
#define TK_TOOLS_MOT_FORMAT_H

#include <cstdint>
#include <string>
#include <vector>

#include "multitracking/tk_records.h"
#include "tools/csv_input.h"

namespace tktools {

enum class MotFile { DETECTIONS, GROUND_TRUTH, RESULT };

struct MotRow {
    int32_t frame = 0;  // from 0
    int32_t id = -1;
    double left = 0.0;
    double top = 0.0;
    double width = 0.0;
    double height = 0.0;
    double conf = 1.0;  // detection and result score; gt: the considered flag
    int32_t line = 0;
};

// Reads a MOTChallenge file in the given layout.
bool ReadMotFile(const std::string& path, MotFile kind, std::vector<MotRow>* rows,
                 std::string* error);

// Boxes as the library takes them: pixel coordinates rounded to the nearest
// integer (halves away from zero, as the CSV readers do), sides of at least
// one pixel.
TKRect MotRect(const MotRow& row);

// det.txt as detections of one label, each frame's in file order.
bool ReadMotDetections(const std::string& path, int32_t label, DetectionTable* table,
                       std::string* error);

// gt.txt as ground truth of one label.
bool ReadMotGroundTruth(const std::string& path, int32_t label, std::vector<GroundTruthBox>* boxes,
                        std::string* error);

// One result line (with its newline) for an entry of frame `frame` (from 0):
// the reported (smoothed) box, the track id and the confidence.
std::string MotResultRow(int32_t frame, const TKTrackRslt& entry);

// Lines of det.txt and gt.txt, for converting this project's CSV files.
std::string MotDetectionRow(const Detection& detection);
std::string MotGroundTruthRow(const GroundTruthBox& box);

}  // namespace tktools

#endif  // TK_TOOLS_MOT_FORMAT_H
