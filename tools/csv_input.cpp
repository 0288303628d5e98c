/*
 * Reads detections, per-frame host state and ground truth from CSV files, and turns one frame's
 * detections into the library's input structure. CsvRows delivers the lines that carry data as
 * trimmed fields; CsvFile on top of it checks the header and field counts and converts single
 * cells. Each reader opens its file, loops over Next and collects into a local result, which
 * reaches the caller only when the whole file was good. Since Next returns false both at the end
 * and on failure, the readers clear `error` before the loop and test it afterwards.
 */
#include "tools/csv_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace tktools {
namespace {

// As an array its size includes the terminator: 4 bytes, of which 3 are the mark.
// DropByteOrderMark subtracts that one.
const char UTF8_BOM[] = "\xEF\xBB\xBF";

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char can hold for non-ASCII bytes.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Join(const std::vector<std::string>& names)
{
    std::string joined;
    for (size_t i = 0; i < names.size(); ++i) {
        joined += (i == 0 ? "" : ",") + names[i];
    }
    return joined;
}

// A CSV file with a fixed header: `required` columns, then `optional` ones
// that a row may leave out from the end.
class CsvFile {
public:
    // Only stores the path and columns. Open has to succeed before Next, since it also consumes
    // the header line.
    CsvFile(const std::string& path, std::vector<std::string> required,
            std::vector<std::string> optional)
        : mRows(path), mRequired(std::move(required)), mOptional(std::move(optional))
    {
    }

    // The header may stop anywhere among the optional columns, but may not skip or reorder one.
    // Names compare without regard to case. For detections, 6 or 7 columns pass.
    bool Open(std::string* error)
    {
        if (!mRows.Open("CSV file", error)) {
            return false;
        }
        std::vector<std::string> header;
        if (!mRows.Next(&header)) {
            *error =
                mRows.Path() + ": the file is empty; expected the header line '" + Format() + "'";
            return false;
        }
        std::vector<std::string> names = mRequired;
        bool matches = header.size() >= mRequired.size() &&
                       header.size() <= mRequired.size() + mOptional.size();
        names.insert(names.end(), mOptional.begin(), mOptional.end());
        // `matches` is already false when the header is too long, which keeps the index inside
        // `names`.
        for (size_t i = 0; matches && i < header.size(); ++i) {
            matches = Lower(header[i]) == Lower(names[i]);
        }
        if (!matches) {
            *error = Where() + "the header line must be '" + Format() + "', found '" +
                     Join(header) + "'";
            return false;
        }
        return true;
    }

    // Next data row, its field count already checked. False at the end of the
    // file or on an error (then `error` is set).
    bool Next(std::vector<std::string>* fields, std::string* error)
    {
        if (!mRows.Next(fields)) {
            if (mRows.Bad()) {
                *error = mRows.Path() + ": read error";
            }
            return false;
        }
        // Rows are measured against the format, not against this file's header: a detection row
        // may carry a score even if the header line left that column out.
        size_t most = mRequired.size() + mOptional.size();
        if (fields->size() < mRequired.size() || fields->size() > most) {
            std::string expected = std::to_string(mRequired.size());
            if (!mOptional.empty()) {
                expected += " to " + std::to_string(most);
            }
            *error = Where() + "expected " + expected + " fields (" + Format() + "), found " +
                     std::to_string(fields->size());
            return false;
        }
        return true;
    }

    int32_t Line() const { return mRows.Line(); }
    std::string Where() const { return mRows.Where(); }

    // Accepts a whole cell of decimal digits with an optional sign. "12.5" fails because parsing
    // stops at the point, and an empty cell fails as well. `value` is left alone on failure.
    bool Int32(const std::vector<std::string>& fields, size_t column, int32_t* value,
               std::string* error) const
    {
        const std::string& text = fields[column];
        // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
        // reject a good number.
        errno = 0;
        char* end = nullptr;
        long long parsed = text.empty() ? 0 : std::strtoll(text.c_str(), &end, 10);
        // The empty test has to come first: for an empty cell strtoll was not called and `end` is
        // still null.
        if (text.empty() || *end != '\0' || errno == ERANGE ||
            parsed < std::numeric_limits<int32_t>::min() ||
            parsed > std::numeric_limits<int32_t>::max()) {
            *error = Where() + Column(column) + " must be a 32-bit integer, found '" + text + "'";
            return false;
        }
        *value = static_cast<int32_t>(parsed);
        return true;
    }

    // A pixel coordinate or size: any decimal number (detectors write
    // fractions), rounded to the nearest integer, halves away from zero.
    bool Coordinate(const std::vector<std::string>& fields, size_t column, int32_t* value,
                    std::string* error) const
    {
        const std::string& text = fields[column];
        char* end = nullptr;
        // strtod would also take "inf", "nan" and hexadecimal numbers; this character set keeps
        // them out.
        const bool decimal = text.find_first_not_of("0123456789+-.eE") == std::string::npos;
        double parsed = text.empty() || !decimal ? 0.0 : std::strtod(text.c_str(), &end);
        // 10.5 becomes 11 and -2.5 becomes -3. The range test uses the rounded value, so
        // 2147483647.4 still fits while 2147483647.5 does not.
        double rounded = std::round(parsed);
        // The first two tests cover the cases in which `end` is still null. A number too large for
        // a double comes back infinite and fails isfinite.
        if (text.empty() || !decimal || *end != '\0' || !std::isfinite(parsed) ||
            rounded < std::numeric_limits<int32_t>::min() ||
            rounded > std::numeric_limits<int32_t>::max()) {
            *error = Where() + Column(column) +
                     " must be a number within the 32-bit range, found '" + text + "'";
            return false;
        }
        *value = static_cast<int32_t>(rounded);
        return true;
    }

    // Unlike Coordinate this has no character filter, so strtod's hexadecimal form passes, while
    // "inf" and "nan" are stopped by isfinite. The magnitude is checked before the cast, because
    // converting a double outside float's range is undefined.
    bool Float(const std::vector<std::string>& fields, size_t column, float* value,
               std::string* error) const
    {
        const std::string& text = fields[column];
        char* end = nullptr;
        double parsed = text.empty() ? 0.0 : std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !std::isfinite(parsed) ||
            std::fabs(parsed) > std::numeric_limits<float>::max()) {
            *error = Where() + Column(column) + " must be a finite number, found '" + text + "'";
            return false;
        }
        *value = static_cast<float>(parsed);
        return true;
    }

    // Optional columns are numbered on from the required ones: with the six required columns of a
    // detection file, column 6 is "score".
    std::string Column(size_t column) const
    {
        return column < mRequired.size() ? mRequired[column] : mOptional[column - mRequired.size()];
    }

private:
    // Shows optional columns as nested brackets, because they can only be left out from the end:
    // the detection format reads frame,label,left,top,width,height[,score]. The brackets are
    // closed together, one for each optional column.
    std::string Format() const
    {
        std::string format = Join(mRequired);
        for (const std::string& name : mOptional) {
            format += "[," + name;
        }
        format += std::string(mOptional.size(), ']');
        return format;
    }

    CsvRows mRows;
    std::vector<std::string> mRequired;
    std::vector<std::string> mOptional;
};

// Box columns starting at `first`: left, top, width, height, each rounded
// to whole pixels. Width and height must be positive after rounding and the
// far edges must stay in int32.
bool ReadBox(const CsvFile& file, const std::vector<std::string>& fields, size_t first,
             TKRect* rect, std::string* error)
{
    // Stops at the first bad cell, so `rect` may be half filled on failure; the readers then drop
    // the whole row. Negative left and top values are allowed.
    if (!file.Coordinate(fields, first, &rect->left, error) ||
        !file.Coordinate(fields, first + 1, &rect->top, error) ||
        !file.Coordinate(fields, first + 2, &rect->width, error) ||
        !file.Coordinate(fields, first + 3, &rect->height, error)) {
        return false;
    }
    // Tested after rounding: a width of 0.4 becomes 0 and is refused, while 0.5 becomes 1 and
    // passes.
    if (rect->width <= 0 || rect->height <= 0) {
        *error = file.Where() + "width and height must be above 0, found " +
                 std::to_string(rect->width) + " x " + std::to_string(rect->height);
        return false;
    }
    // Summed in 64 bits, as the sum itself could overflow: left 2147483600 with width 100 reaches
    // 2147483700, above the limit of 2147483647.
    int64_t right = static_cast<int64_t>(rect->left) + rect->width;
    int64_t bottom = static_cast<int64_t>(rect->top) + rect->height;
    if (right > std::numeric_limits<int32_t>::max() ||
        bottom > std::numeric_limits<int32_t>::max()) {
        *error = file.Where() + "the box reaches beyond the 32-bit coordinate range";
        return false;
    }
    return true;
}

// Relies on the frame being column 0, which holds for all three formats read here.
bool ReadFrame(const CsvFile& file, const std::vector<std::string>& fields, int32_t* frame,
               std::string* error)
{
    if (!file.Int32(fields, 0, frame, error)) {
        return false;
    }
    if (*frame < 0) {
        *error = file.Where() + "frame must be 0 or more (frames count from 0), found " +
                 std::to_string(*frame);
        return false;
    }
    return true;
}

}  // namespace

namespace {

// Lists the values that `pick` accepts, in table order, with `lastJoin` before the final one.
// Values 1, 2 and 3 with " or " give "1, 2 or 3"; a single value gets no joiner, and no match
// gives an empty string.
template <typename Pick>
std::string JoinLabels(Pick pick, const char* lastJoin)
{
    std::vector<int32_t> values;
    for (const TkPetLabel& label : TK_PET_LABELS) {
        if (pick(label)) {
            values.push_back(label.value);
        }
    }
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        text += (i == 0                   ? ""
                 : i + 1 == values.size() ? lastJoin
                                          : ", ") +
                std::to_string(values[i]);
    }
    return text;
}

}  // namespace

std::string PetLabelList(const char* lastJoin)
{
    return JoinLabels([](const TkPetLabel&) { return true; }, lastJoin);
}

std::string PetLabelList(TkLabelKind kind, const char* lastJoin)
{
    return JoinLabels([kind](const TkPetLabel& label) { return label.kind == kind; }, lastJoin);
}

// Frames may come in any order and may repeat; each frame's boxes keep the order of their rows. On
// failure `table` keeps its former content.
bool ReadDetections(const std::string& path, DetectionTable* table, std::string* error)
{
    CsvFile file(path, {"frame", "label", "left", "top", "width", "height"}, {"score"});
    DetectionTable result;
    std::vector<std::string> fields;
    if (!file.Open(error)) {
        return false;
    }
    // Also removes any message the caller left in the string, which would otherwise make a good
    // file look like a failure after the loop.
    error->clear();
    while (file.Next(&fields, error)) {
        Detection detection;
        detection.line = file.Line();
        if (!ReadFrame(file, fields, &detection.frame, error) ||
            !file.Int32(fields, 1, &detection.label, error) ||
            !ReadBox(file, fields, 2, &detection.rect, error)) {
            return false;
        }
        // A row that ends in a comma has a seventh, empty field, so it is refused by Float and not
        // read as a row without a score.
        if (fields.size() > 6) {
            if (!file.Float(fields, 6, &detection.score, error)) {
                return false;
            }
            detection.hasScore = true;
        }
        result.byFrame[detection.frame].push_back(detection);
        ++result.count;
    }
    if (!error->empty()) {
        return false;
    }
    *table = std::move(result);
    return true;
}

// A frame without detections gives a zeroed structure with num 0. When there are more than
// TK_MAX_OD_NUM, the first ones in file order are kept whatever their scores, and `dropped` counts
// the rest. It is reset on each call, so a caller who wants a total has to add up.
OdInfo OdInfoForFrame(const DetectionTable& table, int32_t frame, int32_t* dropped)
{
    OdInfo info{};
    *dropped = 0;
    auto it = table.byFrame.find(frame);
    if (it == table.byFrame.end()) {
        return info;
    }
    for (const Detection& detection : it->second) {
        if (info.num == TK_MAX_OD_NUM) {
            ++*dropped;
            continue;
        }
        // num is both the count and the next free index; the test above keeps it within the array.
        AiOdRslt& entry = info.rslt[info.num++];
        entry.rect = detection.rect;
        entry.label = detection.label;
    }
    return info;
}

// A row holds until the next one. With rows for frames 0 and 30, frame 29 gets the first and frame
// 30 the second. A frame before the first row gets a default HostState.
HostState HostStateTable::At(int32_t frame) const
{
    HostState state;
    for (const auto& row : mRows) {
        if (row.first > frame) {
            // Stopping here is right only for rows in ascending order, which ReadHostState
            // enforces.
            break;
        }
        state = row.second;
    }
    return state;
}

bool ReadHostState(const std::string& path, HostStateTable* table, std::string* error)
{
    CsvFile file(path, {"frame", "streamType", "zoomRatio", "isZoomIn", "motion0", "motion1"}, {});
    HostStateTable result;
    std::vector<std::string> fields;
    // One below the lowest valid frame, so that a first row for frame 0 passes the increase test.
    int32_t lastFrame = -1;
    if (!file.Open(error)) {
        return false;
    }
    error->clear();
    while (file.Next(&fields, error)) {
        int32_t frame = 0;
        int32_t zoomIn = 0;
        HostState state;
        if (!ReadFrame(file, fields, &frame, error) ||
            !file.Int32(fields, 1, &state.streamType, error) ||
            !file.Float(fields, 2, &state.zoomRatio, error) ||
            !file.Int32(fields, 3, &zoomIn, error) ||
            !file.Int32(fields, 4, &state.motionInfo[0], error) ||
            !file.Int32(fields, 5, &state.motionInfo[1], error)) {
            return false;
        }
        // Checked while still 32 bits wide; after the cast to uint8_t below, 256 would look like
        // 0.
        if (zoomIn != 0 && zoomIn != 1) {
            *error = file.Where() + "isZoomIn must be 0 or 1, found " + std::to_string(zoomIn);
            return false;
        }
        // Equal frames are refused too, so a frame has at most one row and At has a single answer.
        if (frame <= lastFrame) {
            *error = file.Where() + "frames must increase from row to row; frame " +
                     std::to_string(frame) + " follows frame " + std::to_string(lastFrame);
            return false;
        }
        lastFrame = frame;
        state.isZoomIn = static_cast<uint8_t>(zoomIn);
        result.Add(frame, state);
    }
    if (!error->empty()) {
        return false;
    }
    *table = std::move(result);
    return true;
}

// Here the box starts at column 3, one later than in a detection file, because object_id comes
// before the label. Boxes keep file order, and `boxes` is replaced only on success.
bool ReadGroundTruth(const std::string& path, std::vector<GroundTruthBox>* boxes,
                     std::string* error)
{
    CsvFile file(path, {"frame", "object_id", "label", "left", "top", "width", "height"}, {});
    std::vector<GroundTruthBox> result;
    std::vector<std::string> fields;
    if (!file.Open(error)) {
        return false;
    }
    error->clear();
    while (file.Next(&fields, error)) {
        GroundTruthBox box;
        if (!ReadFrame(file, fields, &box.frame, error) ||
            !file.Int32(fields, 1, &box.objectId, error) ||
            !file.Int32(fields, 2, &box.label, error) ||
            !ReadBox(file, fields, 3, &box.rect, error)) {
            return false;
        }
        result.push_back(box);
    }
    if (!error->empty()) {
        return false;
    }
    *boxes = std::move(result);
    return true;
}

void DropByteOrderMark(std::string* firstLine)
{
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. Left in place, the mark would become part of the first column's name and the header
    // check would fail.
    if (firstLine->rfind(UTF8_BOM, 0) == 0) {
        firstLine->erase(0, sizeof(UTF8_BOM) - 1);
    }
}

bool CsvRows::Open(const char* kind, std::string* error)
{
    struct stat info {};
    // Opening a folder for reading can succeed on Linux and fail only at the first read, so it is
    // caught here with a clearer message. A failed stat is left for the open below to report.
    if (stat(mPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        *error = mPath + ": is a directory, not a " + kind;
        return false;
    }
    mStream.open(mPath, std::ios::in | std::ios::binary);
    if (!mStream) {
        *error = mPath + ": cannot open the file (" + std::string(std::strerror(errno)) + ")";
        return false;
    }
    return true;
}

// False means the end of the data or a read error; CsvFile::Next asks Bad to tell them apart.
bool CsvRows::Next(std::vector<std::string>* fields)
{
    std::string line;
    while (std::getline(mStream, line)) {
        // Counts blank and comment lines as well, so that the number agrees with what an editor
        // shows.
        ++mLine;
        if (mLine == 1) {
            DropByteOrderMark(&line);
        }
        std::string trimmed = TrimBlanks(line);
        // Trimming has already removed the carriage return of a Windows line end and any indent
        // before a #.
        if (trimmed.empty() || trimmed[0] == '#') {
            continue;
        }
        *fields = SplitCsvFields(trimmed);
        return true;
    }
    return false;
}

// Blanks inside the text stay: a cell holding "a b" between spaces comes back as "a b". Text made
// only of blanks gives an empty string.
std::string TrimBlanks(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) {
        return std::string();
    }
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// Every comma separates; quotes are ordinary characters, so a cell cannot contain a comma. An
// empty line gives no fields.
std::vector<std::string> SplitCsvFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream stream(line);
    while (std::getline(stream, field, ',')) {
        fields.push_back(TrimBlanks(field));
    }
    // getline reports nothing after a final comma, so the last empty field is added by hand:
    // "a,b," gives three fields, not two.
    if (!line.empty() && line.back() == ',') {
        fields.emplace_back();
    }
    return fields;
}

}  // namespace tktools
