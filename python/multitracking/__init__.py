"""Follows pets (heads and bodies) through a video, frame by frame.

The tracking library with its CPU executor: give every frame with the
detector's boxes to Tracker.update() and get the tracks back.

    import multitracking as mt
    with mt.Tracker(width=1280, height=720) as tracker:
        tracks = tracker.update(frame_bgr, [[x, y, w, h, "cat_head"]])
        boxes, ids = tracks.xyxy, tracks.ids

The module ships two control files, CONTROL_FILES["default"] (used when
config is not given) and CONTROL_FILES["tuned"]; config= takes either name
or the path of a file of your own.
"""
import os
import weakref

import numpy as np

from . import _core
from ._core import MAX_DETECTIONS, MAX_TARGETS, TRACK_DTYPE, __version__

__all__ = ["Tracker", "Tracks", "draw", "control_file", "CONTROL_FILES", "LABELS",
           "LABEL_NAMES", "EXECUTORS", "FORMATS", "TRACK_DTYPE", "MAX_DETECTIONS",
           "MAX_TARGETS", "__version__"]

_HERE = os.path.dirname(os.path.abspath(__file__))

# The control files shipped with the module, by name.
CONTROL_FILES = {name: os.path.join(_HERE, "control", name + ".xml")
                 for name in ("default", "tuned")}

# The library's label table: name -> value, and value -> name.
LABELS = {name: value for value, name, _ in _core.PET_LABELS}
LABEL_NAMES = {value: name for name, value in LABELS.items()}

# The executors this build of the module can drive.
EXECUTORS = tuple(_core.EXECUTORS)

# Frame layouts update() takes: 3-D colour frames, and YUV 4:2:0 buffers,
# which must be named (a 2-D or flat buffer carries no layout of its own).
FORMATS = ("bgr", "rgb", "nv12", "nv21", "i420")
_COLOUR = ("bgr", "rgb")

_BOX_LAYOUTS = {
    "xywh": "left, top, width, height",
    "xyxy": "x1, y1, x2, y2",
}


def control_file(config=None):
    """The path of a control file: None or "default" for the shipped default
    one, "tuned" for the shipped tuned one, anything else a path."""
    if config is None:
        config = "default"
    if isinstance(config, str) and config in CONTROL_FILES:
        return CONTROL_FILES[config]
    try:
        path = os.fspath(config)
    except TypeError:
        raise TypeError(f"config must be a control file name ({', '.join(CONTROL_FILES)}) "
                        f"or a path, got {type(config).__name__}") from None
    if not isinstance(path, str):
        raise TypeError("config must be a str path")
    return path


def _check_control_file(path):
    """Refuses a control file that cannot be read or that switches tracking
    off, naming the path; never lets a tracker run that returns nothing."""
    if os.path.isdir(path):
        raise FileNotFoundError(f"the control file {path} is a folder")
    try:
        with open(path, "rb"):
            pass
    except FileNotFoundError:
        raise FileNotFoundError(f"the control file {path} does not exist") from None
    except OSError as error:
        raise type(error)(f"the control file {path} cannot be read: {error.strerror}") from None
    enabled = _core.control_file_algo_enable(path)
    if enabled < 0:
        raise RuntimeError(f"the control file {path} cannot be read as a control file "
                           "(XML with <MultiTrackingConfig><AlgoControl>)")
    if enabled != 1:
        raise RuntimeError(f"the control file {path} switches tracking off (algoEnable is "
                           f"{enabled}, not 1): no frame would return tracks")


class Tracks(np.ndarray):
    """The tracks of one frame: a structured array of dtype TRACK_DTYPE, one
    row per reported target, with plain views for the usual habits."""

    def _column(self, name, dtype):
        return np.asarray(self)[name].astype(dtype)

    @property
    def ids(self):
        """Track ids, N uint32."""
        return self._column("track_id", np.uint32)

    @property
    def labels(self):
        """Labels, N int32."""
        return self._column("label", np.int32)

    @property
    def label_names(self):
        """Label names ("cat_head", ...), a list of N."""
        return [LABEL_NAMES.get(int(v), str(int(v))) for v in self.labels]

    @property
    def confidences(self):
        """Confidences, N float32."""
        return self._column("confidence", np.float32)

    def _boxes(self, prefix, corners):
        a = np.asarray(self)
        left = a[prefix + "left"].astype(np.float32)
        top = a[prefix + "top"].astype(np.float32)
        width = a[prefix + "width"].astype(np.float32)
        height = a[prefix + "height"].astype(np.float32)
        third, fourth = (left + width, top + height) if corners else (width, height)
        return np.stack([left, top, third, fourth], axis=1).reshape(-1, 4)

    @property
    def xywh(self):
        """Tracker boxes as N x 4 float32 left, top, width, height."""
        return self._boxes("", False)

    @property
    def xyxy(self):
        """Tracker boxes as N x 4 float32 x1, y1, x2, y2."""
        return self._boxes("", True)

    @property
    def smooth_xyxy(self):
        """Smoothed boxes as N x 4 float32 x1, y1, x2, y2."""
        return self._boxes("smooth_", True)


def _label_value(value, index):
    if isinstance(value, (str, np.str_)):
        if value not in LABELS:
            raise ValueError(f"detection {index}: unknown label name {value!r}; the labels are "
                             + ", ".join(f"{n} ({v})" for n, v in LABELS.items()))
        return LABELS[value]
    return value


def _with_label_values(detections):
    """Rows whose label column holds names get the names' values."""
    if isinstance(detections, np.ndarray) and detections.dtype != object:
        return detections
    rows = detections.tolist() if isinstance(detections, np.ndarray) else detections
    if not isinstance(rows, (list, tuple)):
        return detections
    out = []
    for i, row in enumerate(rows):
        if isinstance(row, (list, tuple)) and len(row) >= 5:
            row = list(row)
            row[4] = _label_value(row[4], i)
        out.append(row)
    return out


def _sort_layout_refusal(layout):
    return ValueError(
        "detections look like a SORT-style N x 5 array of boxes and scores: the fifth column "
        "holds fractions, which are no labels. Give N x 5 " + _BOX_LAYOUTS[layout] +
        ", label (a value or a name such as 'cat_head'), or N x 6 with the score last")


def _split_detections(detections, layout):
    """(N x 5 left, top, width, height, label rows for the library, scores or
    None) from what the caller gave."""
    if detections is None:
        return None, None
    named = _with_label_values(detections)
    array = np.asarray(named)
    if array.dtype.kind not in "iuf" or array.ndim != 2 or array.shape[1] not in (5, 6):
        # The extension refuses it with the library's own message.
        return named, None
    rows = array.astype(np.float64)
    labels = rows[:, 4]
    # Labels are whole numbers and 0 and 1 are none of the pet labels: a
    # float column wholly within [0, 1] is a score column.
    if array.dtype.kind == "f" and len(rows) and np.all((labels >= 0) & (labels <= 1)):
        raise _sort_layout_refusal(layout)
    scores = rows[:, 5].astype(np.float32) if rows.shape[1] == 6 else None
    boxes = rows[:, :5].copy()
    if layout == "xyxy":
        boxes[:, 2] -= boxes[:, 0]
        boxes[:, 3] -= boxes[:, 1]
    return boxes, scores


def _i420_as_nv12(frame, width, height):
    flat = np.ascontiguousarray(frame).reshape(-1)
    luma = width * height
    if flat.size != luma * 3 // 2:
        return frame  # the extension refuses the size with the expected shapes
    out = np.empty_like(flat)
    out[:luma] = flat[:luma]
    out[luma::2] = flat[luma:luma + luma // 4]
    out[luma + 1::2] = flat[luma + luma // 4:]
    return out.reshape(frame.shape)


def _prepare_frame(frame, format, width, height):
    """(frame, format the extension takes) for a frame in any of FORMATS."""
    if format is None:
        if isinstance(frame, np.ndarray) and frame.ndim != 3:
            raise ValueError(f"a frame of shape {frame.shape} carries no layout of its own: "
                             "name it with format='nv12', 'nv21' or 'i420' (3-D frames are "
                             "BGR unless format='rgb')")
        return frame, None
    if not isinstance(format, str):
        raise TypeError("format must be one of " + ", ".join(repr(f) for f in FORMATS))
    name = format.lower()
    if name not in FORMATS:
        raise ValueError("format must be one of " + ", ".join(repr(f) for f in FORMATS) +
                         f", got {format!r}")
    is_array = isinstance(frame, np.ndarray)
    if name in _COLOUR and is_array and frame.ndim != 3:
        raise ValueError(f"format={name!r} takes an (H, W, 3) frame, got shape {frame.shape}")
    if name not in _COLOUR and is_array and frame.ndim == 3:
        raise ValueError(f"format={name!r} takes a YUV 4:2:0 buffer of shape (H * 3 / 2, W) or "
                         f"flat, got a 3-D frame of shape {frame.shape}")
    if name == "rgb":
        return (frame[..., ::-1] if is_array and frame.dtype == np.uint8 else frame), "bgr"
    if name == "i420":
        return (_i420_as_nv12(frame, width, height) if is_array and frame.dtype == np.uint8
                else frame), "nv12"
    return frame, name


_live = None  # the open Tracker, weakly: the library has one instance per process


class Tracker:
    """The tracking library, its executor and its buffers for frames of one size.

    Tracker(width, height, config=None, log=None, boxes="xywh", executor="cpu")

    width, height: the frame size, even (frames are converted to YUV 4:2:0).
    config: None or "default" for the shipped default control file, "tuned"
        for the shipped tuned one, or the path of your own. A file that
        cannot be read, or that switches tracking off, is refused with its
        path (FileNotFoundError, PermissionError or RuntimeError).
    log: a file to append every library log line to; None sends only its
        warnings and errors to stderr.
    boxes: the layout of the detections' first four columns, "xywh" (left,
        top, width, height) or "xyxy" (x1, y1, x2, y2).
    executor: the accelerator executor, one of EXECUTORS: "cpu", and
        "opencl" where the build has the OpenCL executor (the first OpenCL
        device, or the first whose name contains $MULTITRACK_OPENCL_DEVICE;
        RuntimeError with the reason when no OpenCL platform is installed).

    The library has one instance per process: a new Tracker closes the one
    that is open (its later calls raise RuntimeError "closed"), so that
    re-running a notebook cell just works. close(), or leaving a with-block,
    releases it.
    """

    def __init__(self, width, height, config=None, log=None, boxes="xywh", executor="cpu"):
        global _live
        if boxes not in _BOX_LAYOUTS:
            raise ValueError(f"boxes must be 'xywh' or 'xyxy', got {boxes!r}")
        if executor not in EXECUTORS:
            raise ValueError(f"executor must be one of {', '.join(EXECUTORS)} in this build, "
                             f"got {executor!r}")
        self._core = None
        self._busy = False
        path = control_file(config)
        old = _live() if _live is not None else None
        if old is not None:
            old.close()
        _check_control_file(path)
        self._core = _core.Tracker(width, height, config=path, log=log, executor=executor)
        _live = weakref.ref(self)
        self.config = path
        self.boxes = boxes
        self.executor = executor
        self.scores = None

    def update(self, frame, detections=None, *, format=None, pixel_format=None, stream_type=0,
               zoom_ratio=1.0, zoom_in=False, motion=(0, 0)):
        """Tracks one frame and returns its tracks (a Tracks array).

        frame: a uint8 frame: (height, width, 3) BGR as OpenCV decodes it (or
            RGB with format='rgb'), or a YUV 4:2:0 buffer of shape
            (height * 3 / 2, width) or flat with format='nv12', 'nv21' or
            'i420' (required: a 2-D buffer carries no layout of its own).
        detections: the detector's boxes for this frame, N x 5 of the four
            box columns (see Tracker's boxes) and the label (a value or a
            name such as 'cat_head'), or N x 6 with a score last: the scores
            are kept in self.scores and not given to the tracker. None or
            empty for none. At most 10 are used (a RuntimeWarning tells of
            the rest). A SORT-style N x 5 of boxes and scores is refused.
        stream_type: the camera stream, 0 or 2 (TINY) or 24 (SVEY).
        zoom_ratio, zoom_in: the zoom state; motion: the host's two values.

        Returns one row per reported target: track_id, label, the tracker
        box, the smoothed box (smooth_*), track_type, confidence, frame_cnt,
        near_border and low_confidence; .xyxy, .xywh, .ids, .labels and
        .label_names give plain arrays. No rows until a target is confirmed.
        """
        if self._core is None or self._core.closed:
            raise RuntimeError("this Tracker is closed")
        if self._busy:
            raise RuntimeError("this Tracker is already in a call of update()")
        self._busy = True
        try:
            return self._update(frame, detections, format, pixel_format, stream_type,
                                zoom_ratio, zoom_in, motion)
        finally:
            self._busy = False

    def _update(self, frame, detections, format, pixel_format, stream_type, zoom_ratio,
                zoom_in, motion):
        if format is not None and pixel_format is not None:
            raise TypeError("give format= or pixel_format=, not both")
        frame, frame_format = _prepare_frame(frame, format if format is not None
                                             else pixel_format, self.width, self.height)
        rows, scores = _split_detections(detections, self.boxes)
        tracks = self._core.update(frame, rows, pixel_format=frame_format,
                                   stream_type=stream_type, zoom_ratio=zoom_ratio,
                                   zoom_in=zoom_in, motion=motion)
        self.scores = scores
        return tracks.view(Tracks)

    def close(self):
        """Releases the library instance and its buffers; later update() calls
        raise RuntimeError. Safe to call twice."""
        if self._busy:
            raise RuntimeError("close() called from inside update()")
        if self._core is not None:
            self._core.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    @property
    def closed(self):
        return self._core is None or self._core.closed

    @property
    def width(self):
        return self._core.width

    @property
    def height(self):
        return self._core.height

    def __repr__(self):
        state = ", closed" if self.closed else ""
        return f"<multitracking.Tracker {self.width} x {self.height}{state}>"


def draw(frame, tracks, detections=None, number=0, format="bgr", boxes="xywh"):
    """Draws what the replay tool draws onto a uint8 (H, W, 3) frame, in
    place, and returns the frame: each track's tracker and smoothed box in
    its colour with id, label and confidence, the detections given, and the
    header line with the frame `number`.
    format: 'bgr' (OpenCV's order) or 'rgb'; boxes: the detections' layout."""
    if format not in _COLOUR:
        raise ValueError("draw() takes format='bgr' or 'rgb'")
    rows, _ = _split_detections(detections, boxes)
    tracks = np.asarray(tracks, dtype=TRACK_DTYPE)
    if format == "bgr" and isinstance(frame, np.ndarray) and frame.flags.c_contiguous:
        _core.draw(frame, tracks, rows, number)
        return frame
    bgr = np.ascontiguousarray(frame[..., ::-1] if format == "rgb" else frame)
    _core.draw(bgr, tracks, rows, number)
    frame[...] = bgr[..., ::-1] if format == "rgb" else bgr
    return frame
