// The extension `multitracking._core`: the library with the CPU executor and
// its buffers behind one class, numpy arrays in and out. The package's
// Python layer (python/multitracking/__init__.py) resolves control files,
// box layouts, label names and pixel formats and hands this module plain
// BGR, NV12 or NV21 frames and N x 5 left, top, width, height, label rows.
//
// Every argument is checked before the library sees it, so that whatever a
// caller passes ends in a Python exception, never in a crash. The GIL stays
// held through a frame: the library serves one thread at a time.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "multitracking/multitracking.h"
#include "python/tracker_session.h"
#include "tools/annotate.h"

namespace py = pybind11;

namespace {

// One row of the array that update() returns; the fields of tracks.csv.
struct TrackRecord {
    // TrackArray fills a record by position, so these fields must keep the order of its list:
    // swapping two int32_t fields here alone would still compile and hand out exchanged values.
    // The names become the column names seen from Python, through PYBIND11_NUMPY_DTYPE.
    uint32_t track_id;
    int32_t label;
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    int32_t smooth_left;
    int32_t smooth_top;
    int32_t smooth_width;
    int32_t smooth_height;
    int32_t track_type;
    float confidence;
    int32_t frame_cnt;
    // Thirteen 4-byte fields come before, so the two flags sit at bytes 52 and 53 and the struct
    // is padded to 56. The registered dtype takes its offsets and item size from the struct.
    bool near_border;
    bool low_confidence;
};

// Tied to COLUMN_NAMES, to the fixed indices row[0] to row[4] in ParseDetection and to the stride
// between rows in ParseDetections; a new column has to be added in all of them.
constexpr int DETECTION_COLUMNS = 5;

// Sets the Python error, then throws the pybind11 exception that picks it up and hands it back to
// the interpreter at the module boundary. Because of [[noreturn]], functions such as
// ParsePixelFormat may end in a call of Raise without a return value.
[[noreturn]] void Raise(PyObject* type, const std::string& message)
{
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

// Can throw: when the caller's warning filters turn warnings into errors, PyErr_WarnEx returns
// nonzero with the exception already set. Code after a call of Warn must not be needed for
// cleanup.
void Warn(const std::string& message)
{
    // Stack level 1 would name the Python line that called into this module; level 2 names the
    // caller of that function, which is the user's line when the call goes through a Python
    // wrapper.
    if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 2) != 0) {
        throw py::error_already_set();
    }
}

std::string TypeName(const py::handle& object)
{
    return py::str(py::type::of(object).attr("__name__")).cast<std::string>();
}

// Writes a shape as Python prints a tuple: (1080, 1920, 3), (5,) with the trailing comma for one
// axis, and () for an array without axes.
std::string ShapeText(const py::array& array)
{
    std::string text = "(";
    for (py::ssize_t i = 0; i < array.ndim(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(array.shape(i));
    }
    return text + (array.ndim() == 1 ? ",)" : ")");
}

// An int argument (a Python or numpy integer) that fits in int32.
int32_t ToInt32(const py::handle& value, const std::string& what)
{
    // PyNumber_Index takes Python and numpy integers, and bool as 0 or 1, but refuses floats, so
    // 1.5 is an error here and is not cut down to 1.
    PyObject* index = PyNumber_Index(value.ptr());
    if (index == nullptr) {
        // The pending error is dropped first, because TypeName makes further Python calls and
        // those must not run with an error set.
        PyErr_Clear();
        Raise(PyExc_TypeError, what + " must be an integer, got " + TypeName(value));
    }
    int overflow = 0;
    long long number = PyLong_AsLongLongAndOverflow(index, &overflow);
    // PyNumber_Index returned a new reference. It is released before the range check, since Raise
    // throws and would leak it.
    Py_DECREF(index);
    // overflow has to be tested as well as the range: for an integer too big for long long the
    // conversion returns -1, which on its own would pass as a valid value.
    if (overflow != 0 || number < std::numeric_limits<int32_t>::min() ||
        number > std::numeric_limits<int32_t>::max()) {
        Raise(PyExc_ValueError, what + " does not fit in 32 bits");
    }
    return static_cast<int32_t>(number);
}

std::string PathArgument(const py::object& value, const char* what)
{
    // os.fspath accepts str, bytes and path objects such as pathlib.Path, and raises TypeError
    // itself for the rest. A bytes path comes back as bytes and is refused by the next check.
    py::object path = py::module_::import("os").attr("fspath")(value);
    if (!py::isinstance<py::str>(path)) {
        Raise(PyExc_TypeError, std::string(what) + " must be a str path");
    }
    return path.cast<std::string>();
}

tkpy::PixelFormat ParsePixelFormat(const py::object& value, const py::array& frame)
{
    if (value.is_none()) {
        // Without a format, three axes are enough to choose BGR; whether the last axis is 3 is
        // left to CheckFrame. A 2-D or flat buffer cannot be guessed, because NV12 and NV21 have
        // the same shape and differ only in chroma order.
        if (frame.ndim() == 3) {
            return tkpy::PixelFormat::BGR;
        }
        Raise(PyExc_ValueError, "a frame of shape " + ShapeText(frame) +
                                    " is not BGR (H, W, 3); for a YUV buffer pass "
                                    "pixel_format='nv12' or 'nv21'");
    }
    if (!py::isinstance<py::str>(value)) {
        Raise(PyExc_TypeError, "pixel_format must be 'bgr', 'nv12' or 'nv21'");
    }
    std::string name = value.cast<std::string>();
    if (name == "bgr") {
        return tkpy::PixelFormat::BGR;
    }
    if (name == "nv12") {
        return tkpy::PixelFormat::NV12;
    }
    if (name == "nv21") {
        return tkpy::PixelFormat::NV21;
    }
    Raise(PyExc_ValueError, "pixel_format must be 'bgr', 'nv12' or 'nv21', got '" + name + "'");
}

bool ShapeIs(const py::array& array, std::initializer_list<py::ssize_t> shape)
{
    // The number of axes is compared first, so that the loop asks only for axes the array has.
    if (array.ndim() != static_cast<py::ssize_t>(shape.size())) {
        return false;
    }
    py::ssize_t axis = 0;
    for (py::ssize_t side : shape) {
        if (array.shape(axis++) != side) {
            return false;
        }
    }
    return true;
}

// The frame as a C-contiguous uint8 array of the tracker's size.
py::array_t<uint8_t, py::array::c_style> CheckFrame(const py::object& frame,
                                                    tkpy::PixelFormat format, int32_t width,
                                                    int32_t height)
{
    py::array array = frame.cast<py::array>();
    // Widened to py::ssize_t so that h * w * 3 / 2 is not computed in 32 bits. For 1920 x 1080 the
    // accepted YUV shapes are (1620, 1920) and (3110400,). The height is even, checked when the
    // session was opened, so h * 3 / 2 is exact.
    py::ssize_t w = width;
    py::ssize_t h = height;
    bool fits = format == tkpy::PixelFormat::BGR
                    ? ShapeIs(array, {h, w, 3})
                    : ShapeIs(array, {h * 3 / 2, w}) || ShapeIs(array, {h * w * 3 / 2});
    if (!fits) {
        std::string expected = format == tkpy::PixelFormat::BGR
                                   ? "(" + std::to_string(h) + ", " + std::to_string(w) + ", 3)"
                                   : "(" + std::to_string(h * 3 / 2) + ", " + std::to_string(w) +
                                         ") or (" + std::to_string(h * w * 3 / 2) + ",)";
        Raise(PyExc_ValueError, "frame of shape " + ShapeText(array) + " does not fit this " +
                                    std::to_string(w) + " x " + std::to_string(h) +
                                    " tracker: expected " + expected);
    }
    // Gives back the same data when it is already contiguous uint8 and a packed copy otherwise,
    // for instance for a cropped or flipped view. ensure() clears the Python error and returns an
    // empty object on failure, hence the test below.
    auto pixels = py::array_t<uint8_t, py::array::c_style>::ensure(array);
    if (!pixels) {
        Raise(PyExc_MemoryError, "no memory for a contiguous copy of the frame");
    }
    return pixels;
}

bool FitsInt32(double value)
{
    // Both int32 limits are exact in a double, so the comparison has no rounding at the edges. NaN
    // fails both comparisons and gives false.
    return value >= std::numeric_limits<int32_t>::min() &&
           value <= std::numeric_limits<int32_t>::max();
}

// Indexed by column, so the order must match the row layout; used to name the offending value in
// error messages.
const char* const COLUMN_NAMES[DETECTION_COLUMNS] = {"left", "top", "width", "height", "label"};

// One detection row; coordinates are rounded to whole pixels, halves away
// from zero, as the replay tool rounds its CSV files.
AiOdRslt ParseDetection(const double* row, py::ssize_t index)
{
    std::string where = "detection " + std::to_string(index) + ": ";
    // All five columns are checked before the first cast, because converting a double that is not
    // finite or lies outside int32 to an integer is undefined behaviour. The rounded value is
    // tested, since that is what is cast: 2147483647.4 passes and 2147483647.5 does not.
    for (int c = 0; c < DETECTION_COLUMNS; ++c) {
        if (!std::isfinite(row[c])) {
            Raise(PyExc_ValueError, where + COLUMN_NAMES[c] + " is not finite");
        }
        if (!FitsInt32(std::round(row[c]))) {
            Raise(PyExc_ValueError, where + COLUMN_NAMES[c] + " is beyond the 32-bit range");
        }
    }
    AiOdRslt entry{};
    entry.rect.left = static_cast<int32_t>(std::round(row[0]));
    entry.rect.top = static_cast<int32_t>(std::round(row[1]));
    entry.rect.width = static_cast<int32_t>(std::round(row[2]));
    entry.rect.height = static_cast<int32_t>(std::round(row[3]));
    // Tested after rounding: a width of 0.4 becomes 0 and is refused, while 0.5 becomes 1 and
    // passes.
    if (entry.rect.width <= 0 || entry.rect.height <= 0) {
        Raise(PyExc_ValueError, where + "width and height must be at least 1 pixel");
    }
    // The sum is made in double, where it cannot overflow. With left 2147483000 and width 1000 the
    // right edge would be 2147484000, above 2147483647, so the row is refused even though each
    // value fits.
    if (!FitsInt32(static_cast<double>(entry.rect.left) + entry.rect.width) ||
        !FitsInt32(static_cast<double>(entry.rect.top) + entry.rect.height)) {
        Raise(PyExc_ValueError, where + "the box reaches beyond the 32-bit coordinate range");
    }
    // The label is not rounded like the coordinates: 2.0 passes and 2.5 raises, because the
    // nearest label would be a different class.
    if (row[4] != std::floor(row[4])) {
        Raise(PyExc_ValueError, where + "label must be a whole number");
    }
    entry.label = static_cast<int32_t>(row[4]);
    return entry;
}

// At most TK_MAX_OD_NUM detections, the first ones in order; `dropped`
// counts the rest.
OdInfo ParseDetections(const py::object& value, py::ssize_t* dropped)
{
    OdInfo info{};
    *dropped = 0;
    if (value.is_none()) {
        return info;
    }
    // asarray turns lists into arrays and may run Python code of the caller, such as an __array__
    // method. This is why update() takes its BusyGuard before it parses anything.
    py::array array = py::module_::import("numpy").attr("asarray")(value);
    // Only signed, unsigned and floating types go on. Bool, complex, string and object arrays are
    // refused here, before the conversion to double. An empty list passes, as numpy makes it a
    // float64 array of shape (0,).
    char kind = array.dtype().kind();
    if (kind != 'i' && kind != 'u' && kind != 'f') {
        Raise(PyExc_TypeError,
              "detections must be numbers: an N x 5 array of left, top, width, height, label; "
              "got dtype " +
                  py::str(array.dtype()).cast<std::string>());
    }
    // Both spellings of no detections count as empty: (0,) from an empty list and (0, 5) from a
    // filtered array. Another empty shape, such as (0, 4), falls through to the shape error.
    bool none = ShapeIs(array, {0}) || ShapeIs(array, {0, DETECTION_COLUMNS});
    if (none) {
        return info;
    }
    if (array.ndim() != 2 || array.shape(1) != DETECTION_COLUMNS) {
        Raise(PyExc_ValueError,
              "detections must have shape (N, 5): left, top, width, height, label; got shape " +
                  ShapeText(array));
    }
    // c_style makes the rows packed, which the pointer arithmetic below relies on; forcecast also
    // admits narrowing conversions, such as from long double.
    auto rows = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(array);
    if (!rows) {
        Raise(PyExc_MemoryError, "no memory for the detections as float64");
    }
    const double* data = rows.data();
    for (py::ssize_t i = 0; i < rows.shape(0); ++i) {
        // Rows beyond the limit are parsed too, so a bad row raises even where it would have been
        // dropped. With a limit of 10, 12 good rows give num 10 and dropped 2.
        AiOdRslt entry = ParseDetection(data + i * DETECTION_COLUMNS, i);
        if (info.num < TK_MAX_OD_NUM) {
            info.rslt[info.num++] = entry;
        } else {
            ++*dropped;
        }
    }
    return info;
}

tktools::HostState ParseState(int32_t streamType, double zoomRatio, bool zoomIn,
                              const py::object& motion)
{
    tktools::HostState state;
    state.streamType = streamType;
    // Checked against the float range before the cast: 1e39 is finite as a double but too large
    // for a float.
    if (!std::isfinite(zoomRatio) || std::fabs(zoomRatio) > std::numeric_limits<float>::max()) {
        Raise(PyExc_ValueError, "zoom_ratio must be a finite number");
    }
    state.zoomRatio = static_cast<float>(zoomRatio);
    state.isZoomIn = zoomIn ? 1 : 0;
    // A str is also a sequence, so a two-character string would pass the length test; it is
    // excluded by name to get this message. Tuples, lists and other sequences of length 2 are
    // accepted.
    if (!py::isinstance<py::sequence>(motion) || py::isinstance<py::str>(motion) ||
        py::len(motion) != 2) {
        Raise(PyExc_ValueError, "motion must be a pair of integers");
    }
    py::sequence pair = motion.cast<py::sequence>();
    state.motionInfo[0] = ToInt32(pair[0], "motion[0]");
    state.motionInfo[1] = ToInt32(pair[1], "motion[1]");
    return state;
}

py::array_t<TrackRecord> TrackArray(const TKTrackInfo& info)
{
    // Clamped to 0..TK_MAX_OD_NUM, so an odd count in the result cannot make the loop read outside
    // those entries. A count of 0 gives an empty array that still has the record dtype.
    py::ssize_t count = std::max(0, std::min(info.num, TK_MAX_OD_NUM));
    py::array_t<TrackRecord> array(count);
    TrackRecord* out = array.mutable_data();
    for (py::ssize_t i = 0; i < count; ++i) {
        const TKTrackRslt& r = info.rslt[i];
        out[i] = TrackRecord{r.trackId,
                             r.label,
                             r.rect.left,
                             r.rect.top,
                             r.rect.width,
                             r.rect.height,
                             r.smoothRect.left,
                             r.smoothRect.top,
                             r.smoothRect.width,
                             r.smoothRect.height,
                             r.trackType,
                             r.confidence,
                             r.frameCnt,
                             r.isNearBorder != 0,
                             r.isLowConfidence != 0};
    }
    return array;
}

// Marks a tracker busy for one call, so that Python code run from inside
// the call (an __array__ method, a warning filter) cannot re-enter it.
class BusyGuard {
public:
    explicit BusyGuard(bool* busy) : mBusy(busy)
    {
        // When this throws, the guard was not fully constructed and its destructor does not run,
        // so the flag stays true for the outer call that set it.
        if (*mBusy) {
            Raise(PyExc_RuntimeError, "this Tracker is already in a call of update()");
        }
        *mBusy = true;
    }
    ~BusyGuard() { *mBusy = false; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    bool* mBusy;
};

// The Python-facing class: it checks and converts arguments, then leaves the work to one
// tkpy::Session. An empty mSession means closed; dropping the object without close() also ends the
// session, through the unique_ptr.
class Tracker {
public:
    Tracker(int32_t width, int32_t height, const py::object& config, const py::object& log,
            const std::string& executor)
    {
        tkpy::SessionOptions options;
        options.width = width;
        options.height = height;
        options.executor = executor;
        if (!config.is_none()) {
            options.config = PathArgument(config, "config");
            // Checked here so that a missing file gets its own exception type. stat follows
            // symbolic links, so a link to a regular file passes, while a directory is refused.
            struct stat info {};
            if (stat(options.config.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
                Raise(PyExc_FileNotFoundError, "control file not found: " + options.config);
            }
        }
        if (!log.is_none()) {
            options.logPath = PathArgument(log, "log");
        }
        std::string error;
        mSession = tkpy::Session::Open(options, &error);
        if (!mSession) {
            // Repeats the size test of Session::Open, which reports only a text, to choose the
            // exception type: 641 x 480 ends in ValueError. The two tests have to change together.
            bool badSize = width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0;
            Raise(badSize ? PyExc_ValueError : PyExc_RuntimeError, error);
        }
        // Kept apart from the session so that width, height and the repr still work after close().
        mWidth = width;
        mHeight = height;
    }

    py::array_t<TrackRecord> Update(const py::object& frame, const py::object& detections,
                                    const py::object& pixelFormat, int32_t streamType,
                                    double zoomRatio, bool zoomIn, const py::object& motion)
    {
        // Taken before the other steps and released on every way out, exceptions included. From
        // here on mSession cannot be reset by Python code that runs during the call, because Close
        // refuses while mBusy is set.
        BusyGuard busy(&mBusy);
        RequireOpen();
        if (!py::isinstance<py::array>(frame)) {
            Raise(PyExc_TypeError, "frame must be a numpy uint8 array, got " + TypeName(frame));
        }
        py::array raw = frame.cast<py::array>();
        // Tested before CheckFrame, whose conversion would accept a bool array and quietly turn it
        // into uint8.
        if (raw.dtype().kind() != 'u' || raw.itemsize() != 1) {
            Raise(PyExc_TypeError,
                  "frame must be uint8, got dtype " + py::str(raw.dtype()).cast<std::string>());
        }
        tkpy::PixelFormat format = ParsePixelFormat(pixelFormat, raw);
        auto pixels = CheckFrame(frame, format, mSession->Width(), mSession->Height());
        py::ssize_t dropped = 0;
        OdInfo od = ParseDetections(detections, &dropped);
        tktools::HostState state = ParseState(streamType, zoomRatio, zoomIn, motion);
        // Given after all arguments are parsed but before Process. If the warning is turned into
        // an exception, the library has not yet seen the frame and the tracker's state is
        // unchanged.
        if (dropped > 0) {
            Warn(std::to_string(od.num + dropped) + " detections; the library takes " +
                 std::to_string(TK_MAX_OD_NUM) + " a frame, the last " + std::to_string(dropped) +
                 " were dropped");
        }

        TKTrackInfo result{};
        // The row stride of a BGR frame, 5760 bytes for a width of 1920. CheckFrame made the rows
        // packed, so there is no padding to add; the session ignores the value for NV12 and NV21.
        size_t rowBytes = static_cast<size_t>(mSession->Width()) * 3;
        int32_t code = mSession->Process(pixels.data(), rowBytes, format, od, state, &result);
        if (code != 0) {
            Raise(PyExc_RuntimeError,
                  "the library refused the frame (result " + std::to_string(code) + ")");
        }
        py::array_t<TrackRecord> tracks = TrackArray(result);
        if (mSession->TrackingDisabled() && !mWarnedDisabled) {
            // Set before the call of Warn: with warnings turned into errors Warn throws, and each
            // later frame would otherwise raise again.
            mWarnedDisabled = true;
            Warn("the control file switches tracking off: no frame will return tracks");
        }
        return tracks;
    }

    void Close()
    {
        // Reached when Python code run from inside update() calls close(). Resetting the session
        // there would leave the rest of that call with a null pointer.
        if (mBusy) {
            Raise(PyExc_RuntimeError, "close() called from inside update()");
        }
        // Destroying the session closes the loop and frees the library's single slot, so another
        // Tracker can be opened.
        mSession.reset();
    }

    bool Closed() const { return !mSession; }
    int32_t Width() const { return mWidth; }
    int32_t Height() const { return mHeight; }

private:
    void RequireOpen() const
    {
        if (!mSession) {
            Raise(PyExc_RuntimeError, "this Tracker is closed");
        }
    }
    std::unique_ptr<tkpy::Session> mSession;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    bool mBusy = false;
    bool mWarnedDisabled = false;
};

const char* const MODULE_DOC =
    R"(The extension behind the multitracking package: the library, its CPU
executor and its buffers. Use the package (import multitracking); it resolves
control files, box layouts, label names and pixel formats for this module.)";

const char* const TRACKER_DOC =
    R"(The tracking library, its CPU executor and its buffers for frames of one size.

Tracker(width, height, config=None, log=None)

width, height: the frame size, even (frames are converted to YUV 4:2:0).
config: the XML control file to read; None reads the one compiled into the
    library. A missing file raises FileNotFoundError; a file that switches
    tracking off gives a RuntimeWarning on the first frame.
log: a file to append every library log line to; None sends only its
    warnings and errors to stderr.

Only one Tracker may be open at a time (RuntimeError otherwise). close(), or
leaving a with-block, releases the library for the next one.)";

const char* const UPDATE_DOC = R"(Tracks one frame and returns its tracks.

frame: a BGR uint8 array of shape (height, width, 3), as OpenCV decodes it,
    or a YUV 4:2:0 buffer (uint8, shape (height * 3 / 2, width) or flat)
    with pixel_format='nv12' or 'nv21'.
detections: the detector's boxes for this frame, an N x 5 array (or list)
    of left, top, width, height, label in pixels; None or empty for none.
    Coordinates are rounded to whole pixels; at most 10 are used (the first
    ones; a RuntimeWarning tells of the rest).
pixel_format: None (BGR for a 3-D array), 'bgr', 'nv12' or 'nv21'.
stream_type: the camera stream, 0 or 2 (TINY) or 24 (SVEY).
zoom_ratio, zoom_in: the zoom state; motion: the host's two motion values.

Returns an array of dtype TRACK_DTYPE, one row per reported target: track_id,
label, the tracker box (left, top, width, height), the smoothed box
(smooth_*), track_type (2 detection-driven, else 1), confidence, frame_cnt
(frames since the target's model was last trained), near_border and
low_confidence. No rows until a detection has been confirmed.

A frame of the wrong shape or dtype, detections of the wrong shape,
non-finite values or empty boxes raise TypeError or ValueError and leave the
tracker as it was.)";

}  // namespace

// Draws what the replay tool draws onto a BGR frame, in place.
void Draw(const py::object& frame, const py::array_t<TrackRecord>& tracks,
          const py::object& detections, int32_t number)
{
    if (!py::isinstance<py::array>(frame)) {
        Raise(PyExc_TypeError, "frame must be a numpy uint8 array, got " + TypeName(frame));
    }
    py::array image = frame.cast<py::array>();
    // Contiguity and write access are required, not repaired with a copy as in CheckFrame: a copy
    // would be drawn on and thrown away, leaving the caller's frame unchanged.
    if (image.dtype().kind() != 'u' || image.itemsize() != 1 || image.ndim() != 3 ||
        image.shape(2) != 3 || !image.writeable() || !(image.flags() & py::array::c_style)) {
        Raise(PyExc_ValueError, "draw() takes a writable C-contiguous uint8 (H, W, 3) frame; got " +
                                    ShapeText(image));
    }
    tktools::FrameOverlay overlay;
    overlay.frame = number;
    py::ssize_t dropped = 0;
    // The same parser as in update(), so bad rows raise here too, but the number of dropped rows
    // is not reported.
    overlay.detections = ParseDetections(detections, &dropped);
    const py::ssize_t count = std::min<py::ssize_t>(tracks.size(), TK_MAX_OD_NUM);
    overlay.tracks.width = static_cast<int32_t>(image.shape(1));
    overlay.tracks.height = static_cast<int32_t>(image.shape(0));
    overlay.tracks.num = static_cast<int32_t>(count);
    for (py::ssize_t i = 0; i < count; ++i) {
        const TrackRecord& t = tracks.data()[i];
        TKTrackRslt& r = overlay.tracks.rslt[i];
        r.rect = {t.left, t.top, t.width, t.height};
        r.smoothRect = {t.smooth_left, t.smooth_top, t.smooth_width, t.smooth_height};
        r.trackType = t.track_type;
        r.label = t.label;
        r.trackId = t.track_id;
        r.confidence = t.confidence;
        // TrackRecord has no column for this flag, so each row handed in is marked valid.
        r.valid = 1;
        r.frameCnt = t.frame_cnt;
        r.isNearBorder = t.near_border ? 1 : 0;
        r.isLowConfidence = t.low_confidence ? 1 : 0;
    }
    // Only a header over the numpy memory, nothing is copied, so drawing through mat changes the
    // caller's array. No step is given, which makes OpenCV assume packed rows of width * 3 bytes.
    cv::Mat mat(static_cast<int>(image.shape(0)), static_cast<int>(image.shape(1)), CV_8UC3,
                image.mutable_data());
    tktools::DrawOverlay(overlay, &mat);
}

py::tuple ExecutorNames()
{
    py::list names;
    for (const tkpy::ExecutorChoice& choice : tkpy::Executors()) {
        names.append(choice.name);
    }
    return py::tuple(names);
}

py::tuple PetLabels()
{
    // One (value, name, kind) tuple per label; a kind other than HEAD is reported as "body".
    py::list labels;
    for (const TkPetLabel& label : TK_PET_LABELS) {
        labels.append(py::make_tuple(label.value, label.name,
                                     label.kind == TkLabelKind::HEAD ? "head" : "body"));
    }
    return py::tuple(labels);
}

// The name _core is part of the init function Python looks up, so it must match the file name of
// the built extension.
PYBIND11_MODULE(_core, module)
{
    // Has to run before py::dtype::of<TrackRecord>() below, which throws for a struct that was not
    // registered and would make the import fail.
    PYBIND11_NUMPY_DTYPE(TrackRecord, track_id, label, left, top, width, height, smooth_left,
                         smooth_top, smooth_width, smooth_height, track_type, confidence, frame_cnt,
                         near_border, low_confidence);
    module.doc() = MODULE_DOC;
    module.attr("__version__") = std::to_string(MULTITRACKING_VERSION_MAJOR) + "." +
                                 std::to_string(MULTITRACKING_VERSION_MINOR) + "." +
                                 std::to_string(MULTITRACKING_VERSION_PATCH);
    module.attr("TRACK_DTYPE") = py::dtype::of<TrackRecord>();
    module.attr("MAX_DETECTIONS") = TK_MAX_OD_NUM;
    module.attr("MAX_TARGETS") = KEL_TARGET_CAPACITY;
    module.attr("EXECUTORS") = ExecutorNames();
    module.attr("PET_LABELS") = PetLabels();
    module.def("control_file_algo_enable", &tkpy::ControlFileAlgoEnable,
               "algoEnable of a control file as the library reads it; -1 when it cannot be read");
    module.def("draw", &Draw, "Draws tracks (and detections) onto a BGR frame in place",
               py::arg("frame"), py::arg("tracks"), py::arg("detections") = py::none(),
               py::arg("number") = 0);
    // Arguments after py::kw_only() can be passed by keyword only. An executor name that is not in
    // EXECUTORS makes the constructor raise RuntimeError.
    py::class_<Tracker>(module, "Tracker", TRACKER_DOC)
        .def(py::init<int32_t, int32_t, const py::object&, const py::object&, const std::string&>(),
             py::arg("width"), py::arg("height"), py::arg("config") = py::none(),
             py::arg("log") = py::none(), py::arg("executor") = "cpu")
        .def("update", &Tracker::Update, UPDATE_DOC, py::arg("frame"),
             py::arg("detections") = py::none(), py::kw_only(),
             py::arg("pixel_format") = py::none(), py::arg("stream_type") = 0,
             py::arg("zoom_ratio") = 1.0, py::arg("zoom_in") = false,
             py::arg("motion") = py::make_tuple(0, 0))
        .def("close", &Tracker::Close,
             "Releases the library instance and its buffers; later update() calls raise "
             "RuntimeError. Safe to call twice.")
        .def("__enter__", [](py::object self) { return self; })
        .def(
            "__exit__",
            [](Tracker& tracker, const py::args&) {
                // py::args takes the three exception values Python passes. Returning false lets an
                // exception from the with-block carry on after the tracker is closed.
                tracker.Close();
                return false;
            },
            "Closes the tracker.")
        .def_property_readonly("width", &Tracker::Width, "Frame width")
        .def_property_readonly("height", &Tracker::Height, "Frame height")
        .def_property_readonly("closed", &Tracker::Closed, "True after close()")
        .def("__repr__", [](const Tracker& tracker) {
            return "<multitracking.Tracker " + std::to_string(tracker.Width()) + " x " +
                   std::to_string(tracker.Height()) + (tracker.Closed() ? ", closed>" : ">");
        });
}
