// CSV files of the evaluation: ground truth and detections in the replay
// tool's formats, reported tracks in the format of the tool's tracks.csv.
//
// Readers find their columns by header name (case, blanks and underscores
// ignored), so a file with extra columns or another column order still reads.
// Blank lines and lines starting with '#' are skipped, and so is a UTF-8
// byte-order mark before the header. Ground truth and track boxes must have
// a width and height above 0. A malformed file is refused whole with
// "FILE:LINE: what is wrong".
#ifndef TK_EVAL_EVAL_CSV_H
#define TK_EVAL_EVAL_CSV_H

#include <string>
#include <vector>

#include "tools/eval/eval_types.h"

namespace tkeval {

// frame,object_id,label,left,top,width,height
bool ReadGroundTruthCsv(const std::string& path, std::vector<GtEntry>* rows, std::string* error);
bool WriteGroundTruthCsv(const std::string& path, const std::vector<GtEntry>& rows,
                         std::string* error);

// frame,label,left,top,width,height[,score]
bool ReadDetectionCsv(const std::string& path, std::vector<DetEntry>* rows, std::string* error);
bool WriteDetectionCsv(const std::string& path, const std::vector<DetEntry>& rows,
                       std::string* error);

// frame,track_id,label,left,top,width,height,smooth_left,smooth_top,
// smooth_width,smooth_height,track_type,confidence,frame_cnt,near_border,
// low_confidence. The reader also takes the two flags as one `flags` number
// and leaves fields it does not find at their defaults; frame, track id and
// the tracker box are required.
bool ReadTracksCsv(const std::string& path, std::vector<TrackEntry>* rows, std::string* error);
bool WriteTracksCsv(const std::string& path, const std::vector<TrackEntry>& rows,
                    std::string* error);

// Lower case with everything but letters and digits removed: "Track_ID" and
// "track id" both become "trackid".
std::string NormaliseColumnName(const std::string& name);

}  // namespace tkeval

#endif  // TK_EVAL_EVAL_CSV_H
