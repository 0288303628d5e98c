/*
 * Converts between MOTChallenge text and the boxes used by the tools. ReadMotFile takes split
 * lines from CsvRows, has ParseRow check and convert them, and collects the rows; the detection
 * and ground-truth readers build on it and turn rows into integer boxes through MotRect. Readers
 * touch the caller's output only after the whole file has been accepted. Frame numbers shift by
 * one in ParseRow on the way in and in the row writers on the way out, so code in between counts
 * from 0.
 */
#include "tools/mot_format.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "tools/csv_input.h"

namespace tktools {
namespace {

// Coordinates beyond this are no frame's; it keeps every far edge in int32.
constexpr double MAX_COORDINATE = 1.0e9;

// Accepts a field only if strtod consumes it to the end: "12.5" passes, while "12px" stops at the
// 'p' and is refused. The finite test also turns away "nan", "inf" and overflows such as "1e999".
// `value` is written on success only.
bool ParseNumber(const std::string& text, double* value)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    double parsed = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(parsed)) {
        return false;
    }
    *value = parsed;
    return true;
}

const char* Layout(MotFile kind)
{
    // Lists the enum values without a default; the empty string after the switch is reached only
    // by a value outside the enum.
    switch (kind) {
        case MotFile::DETECTIONS:
            return "frame,id,left,top,width,height,conf[,x,y,z]";
        case MotFile::GROUND_TRUTH:
            return "frame,id,left,top,width,height,considered[,class,visibility]";
        case MotFile::RESULT:
            return "frame,id,left,top,width,height,conf[,x,y,z]";
    }
    return "";
}

// Reads one line's fields into `row`; `where` starts every message.
bool ParseRow(const std::vector<std::string>& fields, MotFile kind, const std::string& where,
              MotRow* row, std::string* error)
{
    // Seven fields are required in each layout; ground truth may add two and the others three. The
    // extra fields are counted but not parsed, so text in them does not refuse the line.
    size_t most = kind == MotFile::GROUND_TRUTH ? 9 : 10;
    if (fields.size() < 7 || fields.size() > most) {
        *error = where + "expected 7 to " + std::to_string(most) + " fields (" + Layout(kind) +
                 "), found " + std::to_string(fields.size());
        return false;
    }
    static const char* const NAMES[] = {"frame", "id", "left", "top", "width", "height", "conf"};
    double values[7] = {};
    for (size_t i = 0; i < 7; ++i) {
        if (!ParseNumber(fields[i], &values[i])) {
            *error = where + NAMES[i] + " must be a finite number, found '" + fields[i] + "'";
            return false;
        }
    }
    // Tested while still doubles, because casting a double outside the int32 range is undefined.
    // "2.0" passes as 2, "2.5" is refused.
    for (size_t i = 0; i < 2; ++i) {
        if (values[i] != std::floor(values[i]) || values[i] < INT32_MIN || values[i] > INT32_MAX) {
            *error = where + NAMES[i] + " must be a 32-bit integer, found '" + fields[i] + "'";
            return false;
        }
    }
    // Keeps the stored frame from going negative: file frame 1 becomes 0 below.
    if (values[0] < 1) {
        *error = where + "frame must be 1 or more (MOTChallenge frames count from 1), found " +
                 fields[0];
        return false;
    }
    // With left and width both at the limit, the far edge is 2.0e9, still below the int32 maximum
    // of 2147483647. MotRect relies on this bound for its casts.
    for (size_t i = 2; i < 6; ++i) {
        if (std::fabs(values[i]) > MAX_COORDINATE) {
            *error = where + NAMES[i] + " is beyond the coordinate range, found " + fields[i];
            return false;
        }
    }
    // Scores are kept as floats; a larger value would become infinity.
    if (std::fabs(values[6]) > std::numeric_limits<float>::max()) {
        *error =
            where + NAMES[6] + " must lie within the float range (+-3.4e38), found " + fields[6];
        return false;
    }
    // Tested before rounding, so a width of 0.3 is accepted here and becomes 1 in MotRect.
    if (values[4] <= 0 || values[5] <= 0) {
        *error = where + "width and height must be above 0, found " + fields[4] + " x " + fields[5];
        return false;
    }
    row->frame = static_cast<int32_t>(values[0]) - 1;
    row->id = static_cast<int32_t>(values[1]);
    row->left = values[2];
    row->top = values[3];
    row->width = values[4];
    row->height = values[5];
    row->conf = values[6];
    return true;
}

// Nine significant digits are enough to read a float back unchanged, where the stream's default of
// six is not: a score of 0.1f is written as 0.100000001.
std::string Number(double value)
{
    std::ostringstream out;
    out.precision(9);
    out << value;
    return out.str();
}

}  // namespace

bool ReadMotFile(const std::string& path, MotFile kind, std::vector<MotRow>* rows,
                 std::string* error)
{
    CsvRows file(path);
    if (!file.Open("MOTChallenge file", error)) {
        return false;
    }
    // Rows gather in a local vector, so a bad line late in the file leaves the caller's `rows` as
    // it was.
    std::vector<MotRow> result;
    std::vector<std::string> fields;
    while (file.Next(&fields)) {
        MotRow row;
        row.line = file.Line();
        if (!ParseRow(fields, kind, file.Where(), &row, error)) {
            return false;
        }
        // Comes after ParseRow, so a malformed row refuses the file even if its flag is 0. Any
        // nonzero flag keeps the row.
        if (kind == MotFile::GROUND_TRUTH && row.conf == 0.0) {
            continue;
        }
        result.push_back(row);
    }
    // The loop also ends when reading fails; without this test a file cut short by an error would
    // pass as complete.
    if (file.Bad()) {
        *error = path + ": read error";
        return false;
    }
    *rows = std::move(result);
    return true;
}

// Position and size are rounded separately, so the far edge can move by a pixel: left 10.5 and
// width 20.5 end at 31, but become 11 and 21, ending at 32. The casts need values within the range
// ParseRow enforces.
TKRect MotRect(const MotRow& row)
{
    TKRect rect;
    rect.left = static_cast<int32_t>(std::round(row.left));
    rect.top = static_cast<int32_t>(std::round(row.top));
    rect.width = std::max(1, static_cast<int32_t>(std::round(row.width)));
    rect.height = std::max(1, static_cast<int32_t>(std::round(row.height)));
    return rect;
}

bool ReadMotDetections(const std::string& path, int32_t label, DetectionTable* table,
                       std::string* error)
{
    std::vector<MotRow> rows;
    if (!ReadMotFile(path, MotFile::DETECTIONS, &rows, error)) {
        return false;
    }
    DetectionTable result;
    // The file's id is not carried over, since a detection has no identity yet. The line number is
    // kept with the box, and `count` grows with each one added.
    for (const MotRow& row : rows) {
        Detection detection;
        detection.frame = row.frame;
        detection.label = label;
        detection.rect = MotRect(row);
        detection.score = static_cast<float>(row.conf);
        detection.hasScore = true;
        detection.line = row.line;
        result.byFrame[detection.frame].push_back(detection);
        ++result.count;
    }
    *table = std::move(result);
    return true;
}

bool ReadMotGroundTruth(const std::string& path, int32_t label, std::vector<GroundTruthBox>* boxes,
                        std::string* error)
{
    std::vector<MotRow> rows;
    if (!ReadMotFile(path, MotFile::GROUND_TRUTH, &rows, error)) {
        return false;
    }
    // Cleared only after the file was read in full, so a failure leaves the earlier boxes in
    // place.
    boxes->clear();
    for (const MotRow& row : rows) {
        GroundTruthBox box;
        box.frame = row.frame;
        box.objectId = row.id;
        box.label = label;
        box.rect = MotRect(row);
        boxes->push_back(box);
    }
    return true;
}

std::string MotResultRow(int32_t frame, const TKTrackRslt& entry)
{
    const TKRect& r = entry.smoothRect;
    // Widened to 64 bits before adding 1, as the largest int32 frame would otherwise overflow. The
    // other row writers do the same.
    return std::to_string(static_cast<int64_t>(frame) + 1) + ',' + std::to_string(entry.trackId) +
           ',' + std::to_string(r.left) + ',' + std::to_string(r.top) + ',' +
           std::to_string(r.width) + ',' + std::to_string(r.height) + ',' +
           Number(entry.confidence) + ",-1,-1,-1\n";
}

// The label has no column in this layout, so detections of different labels can no longer be told
// apart once written.
std::string MotDetectionRow(const Detection& detection)
{
    const TKRect& r = detection.rect;
    return std::to_string(static_cast<int64_t>(detection.frame) + 1) + ",-1," +
           std::to_string(r.left) + ',' + std::to_string(r.top) + ',' + std::to_string(r.width) +
           ',' + std::to_string(r.height) + ',' + Number(detection.score) + ",-1,-1,-1\n";
}

// The first trailing 1 is the considered flag, which makes ReadMotGroundTruth keep the row when
// the file is read back.
std::string MotGroundTruthRow(const GroundTruthBox& box)
{
    const TKRect& r = box.rect;
    return std::to_string(static_cast<int64_t>(box.frame) + 1) + ',' +
           std::to_string(box.objectId) + ',' + std::to_string(r.left) + ',' +
           std::to_string(r.top) + ',' + std::to_string(r.width) + ',' + std::to_string(r.height) +
           ",1,1,1\n";
}

}  // namespace tktools
