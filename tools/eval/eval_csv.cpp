/*
 * Converts ground truth, detections and tracks between CSV files and the evaluation's entry types.
 * A reader opens the file, finds its columns by normalised header name, insists on the essential
 * ones and then turns each row's text into an entry, giving up at the first bad value with a
 * message that says where it stands. Columns may therefore come in any order and under several
 * spellings. The writers build the whole text in memory and store it in one go, under headers that
 * the readers here recognise.
 */
#include "tools/eval/eval_csv.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "tools/csv_input.h"

namespace tkeval {
namespace {

// Accepts the text only if all of it is one finite number: "1.5" passes, while "1.5px", "nan" and
// an empty field fail. `value` is written on success alone.
bool ParseDouble(const std::string& text, double* value)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtod reports a number out of range only through errno and never resets it, so an older
    // error would otherwise be taken for this call's.
    errno = 0;
    double parsed = std::strtod(text.c_str(), &end);
    if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(parsed)) {
        return false;
    }
    *value = parsed;
    return true;
}

// Goes through double, so "3.0" and "1e3" count as the integers 3 and 1000 while "2.5" is refused.
// The range is tested before the cast, because converting a double that does not fit into int32_t
// is undefined behaviour.
bool ParseInt(const std::string& text, int32_t* value)
{
    double parsed = 0.0;
    if (!ParseDouble(text, &parsed) || parsed != std::floor(parsed) || parsed < -2147483648.0 ||
        parsed > 2147483647.0) {
        return false;
    }
    *value = static_cast<int32_t>(parsed);
    return true;
}

// A CSV file read row by row, its columns looked up by normalised name.
class CsvReader {
public:
    explicit CsvReader(const std::string& path) : mRows(path) {}

    // Must succeed before Column or NextRow is used: it takes the first row as the header, so
    // NextRow starts with the data.
    bool Open(std::string* error)
    {
        if (!mRows.Open("CSV file", error)) {
            return false;
        }
        std::vector<std::string> header;
        if (!mRows.Next(&header)) {
            *error = mRows.Path() + ": the file is empty; expected a header line";
            return false;
        }
        for (size_t i = 0; i < header.size(); ++i) {
            // emplace keeps the entry already there, so if two headings normalise alike, such as
            // "Track ID" and "track_id", the leftmost column is used.
            mColumns.emplace(NormaliseColumnName(header[i]), static_cast<int>(i));
        }
        return true;
    }

    // Index of the first of `names` present in the header, or -1.
    int Column(std::initializer_list<const char*> names) const
    {
        // The order of `names` decides, not that of the file: asked for "trackid" and then "id",
        // the header "id,track_id" gives column 1.
        for (const char* name : names) {
            auto found = mColumns.find(name);
            if (found != mColumns.end()) {
                return found->second;
            }
        }
        return -1;
    }

    // False ends the reading loops below; they then ask Bad() whether that was a failure or just
    // the end of the file.
    bool NextRow(std::vector<std::string>* fields) { return mRows.Next(fields); }

    std::string Where() const { return mRows.Where(); }
    bool Bad() const { return mRows.Bad(); }

private:
    tktools::CsvRows mRows;
    std::map<std::string, int> mColumns;
};

// Reads field `column` of `fields` into `value`; a column of -1 leaves the
// value alone.
template <typename T>
bool Field(const CsvReader& reader, const std::vector<std::string>& fields, int column,
           const char* name, T* value, std::string* error)
{
    // An absent column counts as success, so optional ones keep the entry's default; the readers
    // have caught missing essential columns with Require before.
    if (column < 0) {
        return true;
    }
    bool ok = false;
    // A row shorter than the header fails here, and the message shows the missing field as ''.
    if (static_cast<size_t>(column) < fields.size()) {
        if constexpr (std::is_same_v<T, int32_t>) {
            ok = ParseInt(fields[column], value);
        } else {
            // A value past the type's range would become infinity.
            double parsed = 0.0;
            // For a float, "1e39" parses as a double but lies above the largest float of about
            // 3.4e38, so it is refused.
            ok = ParseDouble(fields[column], &parsed) &&
                 std::fabs(parsed) <= std::numeric_limits<T>::max();
            *value = ok ? static_cast<T>(parsed) : T();
        }
    }
    if (!ok) {
        std::string found = static_cast<size_t>(column) < fields.size() ? fields[column] : "";
        *error = reader.Where() + "'" + name +
                 "' must be a number within the range of its column, found '" + found + "'";
    }
    return ok;
}

// The message lists the whole set of needed columns through `what`, not just the one that is
// missing.
bool Require(std::initializer_list<int> columns, const char* what, const std::string& path,
             std::string* error)
{
    for (int column : columns) {
        if (column < 0) {
            *error = path + ": the header line lacks a column of " + what;
            return false;
        }
    }
    return true;
}

// -1 is what CsvReader::Column returns for an absent column, so an unfilled struct reads as having
// no box.
struct BoxColumns {
    int x = -1;
    int y = -1;
    int w = -1;
    int h = -1;
};

// The && chain stops at the first bad field, so the message names that one. Sizes are not checked
// here, so a detection may have a width of 0; truth and tracks go through ReadSizedBox.
bool ReadBox(const CsvReader& reader, const std::vector<std::string>& fields,
             const BoxColumns& columns, Box* box, std::string* error)
{
    return Field(reader, fields, columns.x, "left", &box->x, error) &&
           Field(reader, fields, columns.y, "top", &box->y, error) &&
           Field(reader, fields, columns.w, "width", &box->w, error) &&
           Field(reader, fields, columns.h, "height", &box->h, error);
}

// A box that must cover something, as the replay tool demands of its inputs.
bool ReadSizedBox(const CsvReader& reader, const std::vector<std::string>& fields,
                  const BoxColumns& columns, Box* box, std::string* error)
{
    if (!ReadBox(reader, fields, columns, box, error)) {
        return false;
    }
    if (!(box->w > 0.0 && box->h > 0.0)) {
        std::ostringstream found;
        found << box->w << " x " << box->h;
        *error = reader.Where() + "width and height must be above 0, found " + found.str();
        return false;
    }
    return true;
}

// Names are compared whole, so "smooth_left" in the same header is not mistaken for "left".
BoxColumns TrackerBoxColumns(const CsvReader& reader)
{
    return {reader.Column({"left", "rectleft", "x"}), reader.Column({"top", "recttop", "y"}),
            reader.Column({"width", "rectwidth", "w"}),
            reader.Column({"height", "rectheight", "h"})};
}

// The aliases are written as NormaliseColumnName leaves them, without separators: "smooth_left" is
// found as "smoothleft", and "stop" is the short form of the smoothed top.
BoxColumns SmoothBoxColumns(const CsvReader& reader)
{
    return {reader.Column({"smoothleft", "smoothrectleft", "sleft", "sx"}),
            reader.Column({"smoothtop", "smoothrecttop", "stop", "sy"}),
            reader.Column({"smoothwidth", "smoothrectwidth", "swidth", "sw"}),
            reader.Column({"smoothheight", "smoothrectheight", "sheight", "sh"})};
}

// Flags written as one number, or as words such as "border|lowconf".
int32_t ParseFlags(const std::string& text)
{
    // A number is taken as the bits themselves, so "3" sets the lowest two whatever they mean.
    int32_t numeric = 0;
    if (ParseInt(text, &numeric)) {
        return numeric;
    }
    // Normalising drops case and separators: "Border|LowConf" becomes "borderlowconf", which holds
    // both words. Text with neither word, or none at all, gives 0 and no error.
    std::string lower = NormaliseColumnName(text);
    int32_t flags = 0;
    if (lower.find("border") != std::string::npos) {
        flags |= TRACK_FLAG_NEAR_BORDER;
    }
    if (lower.find("low") != std::string::npos) {
        flags |= TRACK_FLAG_LOW_CONFIDENCE;
    }
    return flags;
}

// Ten significant digits instead of the stream's usual six: 1234.5678 would otherwise be written
// as 1234.57 and shift a box when read back.
std::string FormatNumber(double value)
{
    std::ostringstream out;
    out.precision(10);
    out << value;
    return out.str();
}

bool WriteFile(const std::string& path, const std::string& text, std::string* error)
{
    std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a write that fails only then, as on a full disk, is still
    // seen by the test below. A failed open shows there too, since the stream keeps its error
    // state.
    out.close();
    if (!out) {
        *error = path + ": cannot write the file (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

// Scores and confidences are floats: six digits say all they hold.
std::string FormatFloat(float value)
{
    std::ostringstream out;
    out.precision(6);
    out << value;
    return out.str();
}

// Begins with a comma, so it must follow a field already written on the line.
void AppendBox(std::ostringstream* out, const Box& box)
{
    *out << ',' << FormatNumber(box.x) << ',' << FormatNumber(box.y) << ',' << FormatNumber(box.w)
         << ',' << FormatNumber(box.h);
}

}  // namespace

// Keeps letters and digits in lower case and drops the rest, so "Object ID", "object_id" and
// "objectId" all become "objectid". Names passed to CsvReader::Column must already have this form.
std::string NormaliseColumnName(const std::string& name)
{
    std::string out;
    // isalnum and tolower are undefined for negative values, which a plain char may hold for bytes
    // above 127; unsigned char avoids that.
    for (unsigned char c : name) {
        if (std::isalnum(c)) {
            out.push_back(static_cast<char>(std::tolower(c)));
        }
    }
    return out;
}

bool ReadGroundTruthCsv(const std::string& path, std::vector<GtEntry>* rows, std::string* error)
{
    CsvReader reader(path);
    if (!reader.Open(error)) {
        return false;
    }
    int frame = reader.Column({"frame"});
    int object = reader.Column({"objectid", "id", "object"});
    int label = reader.Column({"label"});
    BoxColumns box = TrackerBoxColumns(reader);
    if (!Require({frame, object, label, box.x, box.y, box.w, box.h},
                 "frame,object_id,label,left,top,width,height", path, error)) {
        return false;
    }
    // Cleared only once the header has passed, so a file that cannot be opened or lacks a column
    // leaves the caller's rows alone. A bad row later on leaves those read before it, so the list
    // counts only when the result is true.
    rows->clear();
    std::vector<std::string> fields;
    while (reader.NextRow(&fields)) {
        GtEntry row;
        if (!Field(reader, fields, frame, "frame", &row.frame, error) ||
            !Field(reader, fields, object, "object_id", &row.objectId, error) ||
            !Field(reader, fields, label, "label", &row.label, error) ||
            !ReadSizedBox(reader, fields, box, &row.box, error)) {
            return false;
        }
        rows->push_back(row);
    }
    return !reader.Bad();
}

bool ReadDetectionCsv(const std::string& path, std::vector<DetEntry>* rows, std::string* error)
{
    CsvReader reader(path);
    if (!reader.Open(error)) {
        return false;
    }
    int frame = reader.Column({"frame"});
    int label = reader.Column({"label"});
    int score = reader.Column({"score", "confidence"});
    BoxColumns box = TrackerBoxColumns(reader);
    if (!Require({frame, label, box.x, box.y, box.w, box.h}, "frame,label,left,top,width,height",
                 path, error)) {
        return false;
    }
    rows->clear();
    std::vector<std::string> fields;
    while (reader.NextRow(&fields)) {
        DetEntry row;
        if (!Field(reader, fields, frame, "frame", &row.frame, error) ||
            !Field(reader, fields, label, "label", &row.label, error) ||
            !ReadBox(reader, fields, box, &row.box, error)) {
            return false;
        }
        // The score is optional per row too: with no column, a short row or an empty field the
        // entry's default stays. Text that is there but is not a number still fails the file.
        if (score >= 0 && static_cast<size_t>(score) < fields.size() && !fields[score].empty() &&
            !Field(reader, fields, score, "score", &row.score, error)) {
            return false;
        }
        rows->push_back(row);
    }
    return !reader.Bad();
}

// Only the frame, the id and the tracker's box are needed. Label, type, confidence and frame count
// keep the entry's defaults when their columns are absent.
bool ReadTracksCsv(const std::string& path, std::vector<TrackEntry>* rows, std::string* error)
{
    CsvReader reader(path);
    if (!reader.Open(error)) {
        return false;
    }
    int frame = reader.Column({"frame"});
    int id = reader.Column({"trackid", "id", "track"});
    int label = reader.Column({"label"});
    int type = reader.Column({"tracktype", "type"});
    int confidence = reader.Column({"confidence", "conf"});
    int frameCnt = reader.Column({"framecnt", "framecount"});
    int flags = reader.Column({"flags"});
    int border = reader.Column({"isnearborder", "nearborder"});
    int low = reader.Column({"islowconfidence", "lowconfidence"});
    BoxColumns rect = TrackerBoxColumns(reader);
    BoxColumns smooth = SmoothBoxColumns(reader);
    if (!Require({frame, id, rect.x, rect.y, rect.w, rect.h},
                 "frame,track_id,left,top,width,height", path, error)) {
        return false;
    }
    // The smoothed box is used only with all four of its columns; a partial set is ignored rather
    // than mixed with the tracker's box.
    bool hasSmooth = smooth.x >= 0 && smooth.y >= 0 && smooth.w >= 0 && smooth.h >= 0;
    rows->clear();
    std::vector<std::string> fields;
    while (reader.NextRow(&fields)) {
        TrackEntry row;
        if (!Field(reader, fields, frame, "frame", &row.frame, error) ||
            !Field(reader, fields, id, "track_id", &row.trackId, error) ||
            !Field(reader, fields, label, "label", &row.label, error) ||
            !ReadSizedBox(reader, fields, rect, &row.rect, error) ||
            !Field(reader, fields, type, "track_type", &row.trackType, error) ||
            !Field(reader, fields, confidence, "confidence", &row.confidence, error) ||
            !Field(reader, fields, frameCnt, "frame_cnt", &row.frameCnt, error)) {
            return false;
        }
        // Set first, so that a file without smoothed columns scores the same under either choice
        // of box.
        row.smooth = row.rect;
        if (hasSmooth && !ReadSizedBox(reader, fields, smooth, &row.smooth, error)) {
            return false;
        }
        if (flags >= 0 && static_cast<size_t>(flags) < fields.size()) {
            row.flags = ParseFlags(fields[flags]);
        }
        // The two columns below can only add bits to those from `flags`: "border" there together
        // with a 0 under near_border keeps the border flag.
        int32_t bit = 0;
        if (border >= 0 && Field(reader, fields, border, "near border", &bit, error) && bit) {
            row.flags |= TRACK_FLAG_NEAR_BORDER;
        }
        bit = 0;
        if (low >= 0 && Field(reader, fields, low, "low confidence", &bit, error) && bit) {
            row.flags |= TRACK_FLAG_LOW_CONFIDENCE;
        }
        rows->push_back(row);
    }
    return !reader.Bad();
}

bool WriteGroundTruthCsv(const std::string& path, const std::vector<GtEntry>& rows,
                         std::string* error)
{
    std::ostringstream out;
    out << "frame,object_id,label,left,top,width,height\n";
    for (const GtEntry& row : rows) {
        out << row.frame << ',' << row.objectId << ',' << row.label;
        AppendBox(&out, row.box);
        out << '\n';
    }
    return WriteFile(path, out.str(), error);
}

bool WriteDetectionCsv(const std::string& path, const std::vector<DetEntry>& rows,
                       std::string* error)
{
    std::ostringstream out;
    out << "frame,label,left,top,width,height,score\n";
    for (const DetEntry& row : rows) {
        out << row.frame << ',' << row.label;
        AppendBox(&out, row.box);
        out << ',' << FormatFloat(row.score) << '\n';
    }
    return WriteFile(path, out.str(), error);
}

// The flags go out as two columns of 0 or 1, which ReadTracksCsv folds back into bits; other bits
// in `flags` are not written. The order of the values must match the header line, as the columns
// are found by its names.
bool WriteTracksCsv(const std::string& path, const std::vector<TrackEntry>& rows,
                    std::string* error)
{
    std::ostringstream out;
    out << "frame,track_id,label,left,top,width,height,smooth_left,smooth_top,smooth_width,"
           "smooth_height,track_type,confidence,frame_cnt,near_border,low_confidence\n";
    for (const TrackEntry& row : rows) {
        out << row.frame << ',' << row.trackId << ',' << row.label;
        AppendBox(&out, row.rect);
        AppendBox(&out, row.smooth);
        out << ',' << row.trackType << ',' << FormatFloat(row.confidence) << ',' << row.frameCnt
            << ',' << ((row.flags & TRACK_FLAG_NEAR_BORDER) ? 1 : 0) << ','
            << ((row.flags & TRACK_FLAG_LOW_CONFIDENCE) ? 1 : 0) << '\n';
    }
    return WriteFile(path, out.str(), error);
}

}  // namespace tkeval
