// Readers of the replay tool's CSV inputs.
//
// Every file starts with a header line naming its columns (a UTF-8
// byte-order mark before it is skipped); blank lines and lines starting with
// '#' are skipped. Numbers are plain decimal; integers must fit in int32.
// Box coordinates and sizes may have fractions and are rounded to the
// nearest integer. A malformed file is refused as a whole, with a message
// "FILE:LINE: what is wrong".
//
//   detections:  frame,label,left,top,width,height[,score]
//   host state:  frame,streamType,zoomRatio,isZoomIn,motion0,motion1
//   groundtruth: frame,object_id,label,left,top,width,height
#ifndef TK_TOOLS_CSV_INPUT_H
#define TK_TOOLS_CSV_INPUT_H

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "multitracking/tk_records.h"

namespace tktools {

struct Detection {
    int32_t frame = 0;
    int32_t label = 0;
    TKRect rect = {0, 0, 0, 0};
    float score = 1.0f;
    bool hasScore = false;
    int32_t line = 0;  // line in the file it came from; 0 when not from a file
};

// Detections grouped by frame, each frame's list in file order.
struct DetectionTable {
    std::map<int32_t, std::vector<Detection>> byFrame;
    int64_t count = 0;
};

// Reads a detection file. Returns false and sets `error` on a missing or
// malformed file.
bool ReadDetections(const std::string& path, DetectionTable* table, std::string* error);

// The detections of one frame as the library takes them: at most
// TK_MAX_OD_NUM, in file order; the rest are counted in `dropped`.
OdInfo OdInfoForFrame(const DetectionTable& table, int32_t frame, int32_t* dropped);

// The host's per-frame camera state.
struct HostState {
    int32_t streamType = 0;
    float zoomRatio = 1.0f;
    uint8_t isZoomIn = 0;
    int32_t motionInfo[2] = {0, 0};
};

// A host-state row applies from its frame until the next row; frames before
// the first row take the defaults. Rows must come in increasing frame order.
class HostStateTable {
public:
    HostState At(int32_t frame) const;
    bool Empty() const { return mRows.empty(); }
    void Add(int32_t frame, const HostState& state) { mRows.emplace_back(frame, state); }

private:
    std::vector<std::pair<int32_t, HostState>> mRows;
};

bool ReadHostState(const std::string& path, HostStateTable* table, std::string* error);

struct GroundTruthBox {
    int32_t frame = 0;
    int32_t objectId = 0;
    int32_t label = 0;
    TKRect rect = {0, 0, 0, 0};
};

bool ReadGroundTruth(const std::string& path, std::vector<GroundTruthBox>* boxes,
                     std::string* error);

// The values of the labels the library tracks (of one kind, or all), for
// messages: "2, 3, 22" followed by `lastJoin` and "23".
std::string PetLabelList(const char* lastJoin);
std::string PetLabelList(TkLabelKind kind, const char* lastJoin);

// Takes a UTF-8 byte-order mark off the start of a file's first line, where
// spreadsheets and some editors put one.
void DropByteOrderMark(std::string* firstLine);

// A comma-separated file read row by row, the one way every reader of the
// tools takes its lines: a byte-order mark before the first line skipped,
// blank lines and lines starting with '#' skipped, each field trimmed, the
// line number kept for messages. What a row must hold is the caller's.
class CsvRows {
public:
    explicit CsvRows(std::string path) : mPath(std::move(path)) {}

    // False with "PATH: is a directory, not a `kind`" or "PATH: cannot open
    // the file (reason)".
    bool Open(const char* kind, std::string* error);
    // The next row's fields; false at the end of the file or on a read error.
    bool Next(std::vector<std::string>* fields);
    // The last Next stopped on a read error, not at the end.
    bool Bad() const { return mStream.bad(); }

    const std::string& Path() const { return mPath; }
    int32_t Line() const { return mLine; }
    // "PATH:LINE: ", the start of a message about the current row.
    std::string Where() const { return mPath + ":" + std::to_string(mLine) + ": "; }

private:
    std::string mPath;
    std::ifstream mStream;
    int32_t mLine = 0;
};

// Blanks (spaces, tabs, line ends) taken off both ends.
std::string TrimBlanks(const std::string& text);
// One line's comma-separated fields, each trimmed; a trailing comma gives a
// last, empty field.
std::vector<std::string> SplitCsvFields(const std::string& line);

}  // namespace tktools

#endif  // TK_TOOLS_CSV_INPUT_H
