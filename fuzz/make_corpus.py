#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

The frame seeds are sessions in the input format of frames_fuzzer.cpp (its
ByteReader: little-endian values, ranges read in the narrowest width that
covers them). Run it again after changing that format.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


class Writer:
    def __init__(self):
        self.out = bytearray()

    def u8(self, v):
        self.out += struct.pack("<B", v & 0xFF)

    def u16(self, v):
        self.out += struct.pack("<H", v & 0xFFFF)

    def i32(self, v):
        self.out += struct.pack("<i", v)

    def f32(self, v):
        self.out += struct.pack("<f", v)

    def range(self, lo, hi, v):
        assert lo <= v <= hi, (lo, hi, v)
        span = hi - lo + 1
        raw = v - lo
        if span <= 0x100:
            self.u8(raw)
        elif span <= 0x10000:
            self.u16(raw)
        else:
            self.out += struct.pack("<I", raw)


class Session:
    """Steps of one fuzzed session; detections are given as explicit boxes."""

    def __init__(self, width, height, script=b"", tuned=False):
        self.w = Writer()
        self.width, self.height = width, height
        # The header's bit 14 runs the session with the tuned control file.
        self.w.u16(len(script) | (0x4000 if tuned else 0))
        self.w.out += script
        self.w.range(1, 128, width)
        self.w.range(1, 128, height)

    def frame(self, dets, size=None, null_frame=False, last_out="honest", zoom=None,
              stream=0, aiod=None, motion=(0, 0), garbage=None, tamper=None):
        w = self.w
        w.u8(0)  # a frame step
        flags = 0
        if size is not None:
            flags |= 1
        if null_frame:
            flags |= 2
        flags |= {"honest": 0, "tamper": 2, "garbage": 3}[last_out] << 2
        if zoom is not None:
            flags |= 0x10
        if aiod is not None:
            flags |= 0x20
        streams = {0: 0, 2: 1, 24: 2}
        flags |= (streams.get(stream, 3)) << 6
        w.u8(flags)
        if size is not None:
            self.width, self.height = size
            w.range(-1, 128, size[0])
            w.range(-1, 128, size[1])
        if stream not in streams:
            w.i32(stream)
        if aiod is not None:
            w.u8({"frame": 0, "previous": 1}[aiod])
        for m in motion:
            if m in (0, 1, 2):
                w.u8(m)
            else:
                w.u8(3)
                w.i32(m)
        if zoom is not None:
            w.u8(1)
            w.f32(zoom)
        w.range(-2, 10, len(dets))
        for det in dets:
            label, (l, t, bw, bh) = det[0], det[1]
            labels = {2: 0, 3: 1, 22: 2, 23: 3}
            # rect mode 0 is a box inside the frame, mode 3 any small box
            mode = 3 if len(det) > 2 else 0
            flags = (mode << 2) | labels.get(label, 0x80)
            w.u8(flags)
            if label not in labels:
                w.i32(label)
            if mode == 3:
                for v in (l, t, bw, bh):
                    w.range(-256, 256, v)
                continue
            fw, fh = max(self.width, 1), max(self.height, 1)
            l = min(max(l, 0), fw)
            t = min(max(t, 0), fh)
            bw = min(max(bw, 0), fw - l)
            bh = min(max(bh, 0), fh - t)
            w.range(0, fw, l)
            w.range(0, fh, t)
            w.range(0, fw - l, bw)
            w.range(0, fh - t, bh)
        if last_out == "tamper":
            offset, value = tamper
            w.range(0, 155, offset // 4)
            w.i32(value)
        elif last_out == "garbage":
            w.range(-1, 10, len(garbage))
            for (l, t, bw, bh), label, conf in garbage:
                for v in (l, t, bw, bh, label):
                    w.i32(v)
                w.f32(conf)

    def op(self, name):
        self.w.u8({"clearup": 200, "stopstart": 210, "recreate": 215, "create": 220,
                   "destroy": 225}[name])

    def bytes(self):
        return bytes(self.w.out)


def script(positions):
    """An executor script: one call's result byte, then per position style,
    dx, dy, three scale gains, amplitude and a noise seed."""
    s = Writer()
    s.u8(0)
    for style, dx, dy, gains, amp, seed in positions:
        s.u8(style)
        s.range(-12, 11, dx)
        s.range(-12, 11, dy)
        for g in gains:
            s.u8(g)
        s.u8(amp)
        s.out += struct.pack("<I", seed)
    return bytes(s.out)


def moving(frame, base, speed, size):
    x = base[0] + int(speed[0] * frame)
    y = base[1] + int(speed[1] * frame)
    return (x, y, size[0], size[1])


def steady(frames=40, width=64, height=48, script_bytes=b"", tuned=False):
    s = Session(width, height, script_bytes, tuned)
    for f in range(frames):
        s.frame([(22, moving(f, (8, 6), (0.3, 0.2), (14, 12))),
                 (2, moving(f, (30, 14), (-0.2, 0.3), (24, 20)))])
    return s


def crowd():
    s = Session(128, 96)
    kinds = [22, 23, 22, 2, 3, 2, 23, 3]
    for f in range(36):
        dets = []
        for i, label in enumerate(kinds):
            if f > 12 and i % 3 == 0:
                continue  # these leave the detector: tracker-only until lost
            dets.append((label, moving(f, (4 + 14 * i, 6 + 9 * (i % 4)), (0.4, 0.25), (12, 14))))
        s.frame(dets)
    for f in range(20):
        s.frame([])
    return s


def zoom():
    s = steady(frames=8)
    for f in range(24):
        s.frame([(22, moving(8 + f, (8, 6), (0.3, 0.2), (14, 12)))], zoom=1.5 + f / 10)
    for f in range(6):
        s.frame([])
    return s


def streams():
    s = Session(64, 48)
    for f in range(30):
        stream = 24 if 10 <= f < 20 else (2 if f >= 20 else 0)
        s.frame([(23, moving(f, (10, 10), (0.5, 0.0), (16, 16)))], stream=stream,
                aiod="frame" if f % 3 == 0 else None)
    return s


def resize():
    s = Session(64, 48)
    for f in range(12):
        s.frame([(3, moving(f, (10, 10), (0.5, 0.3), (20, 16)))])
    s.frame([(3, (12, 12, 20, 16))], size=(128, 96), aiod="previous")
    for f in range(12):
        s.frame([(3, moving(f, (20, 20), (0.5, 0.3), (40, 32)))], aiod="previous")
    s.frame([], size=(0, 48))
    s.frame([], size=(64, 48), null_frame=True)
    s.frame([(3, (12, 12, 20, 16))])
    return s


def resized_init():
    """A target confirmed on a small frame, then left unmatched while the
    frame grows and the detector's buffer still has the old size."""
    s = Session(64, 48)
    s.frame([(22, (10, 10, 16, 16))])
    s.frame([(22, (11, 10, 16, 16))])
    s.frame([(2, (40, 40, 30, 30))], size=(128, 96), aiod="previous")
    s.frame([(2, (41, 40, 30, 30))], aiod="previous")
    return s


def lifecycle():
    s = steady(frames=6)
    for name in ("stopstart", "create", "clearup"):
        s.op(name)
        for f in range(4):
            s.frame([(22, moving(f, (8, 6), (0.3, 0.2), (14, 12)))])
    s.op("recreate")
    for f in range(4):
        s.frame([(2, moving(f, (30, 14), (-0.2, 0.3), (24, 20)))])
    s.op("destroy")
    s.frame([(2, (30, 14, 24, 20))])
    s.op("create")
    for f in range(4):
        s.frame([(2, moving(f, (30, 14), (-0.2, 0.3), (24, 20)))])
    return s


def hostile_history():
    s = steady(frames=6)
    big = 2**31 - 1
    s.frame([(22, (9, 7, 14, 12))], last_out="garbage",
            garbage=[((big, big, big, big), 22, 0.1), ((-big, 5, big, -3), 7, float("nan"))])
    s.frame([(22, (9, 7, 14, 12))], last_out="tamper", tamper=(20, big))
    s.frame([(22, (10, 7, 14, 12)), (99, (1, 1, 2, 2))], last_out="tamper", tamper=(16, 3))
    s.frame([], motion=(1, 0))
    s.frame([(22, (10, 8, 14, 12))], motion=(2, 0))
    s.frame([(22, (10, 8, 14, 12))], motion=(7, -5))
    return s


def border():
    s = Session(64, 48)
    for f in range(30):
        x = 40 + f  # walks out of the frame on the right
        s.frame([(2, (x, 30, 20, 16), "out"), (22, (0, 0, 10, 10))])
    return s


def frames_seeds():
    shift = script([(1, 3, -2, (64, 40, 200), 0, 1), (1, -5, 4, (50, 200, 64), 0, 2)])
    grow = script([(0, 0, 0, (40, 30, 255), 0, 3)])
    noisy = script([(2, 0, 0, (0, 0, 0), 1, 7), (3, 0, 0, (0, 0, 0), 0, 0),
                    (4, 0, 0, (0, 0, 0), 0, 0), (2, 0, 0, (0, 0, 0), 3, 9)])
    failing = b"\x0f" + script([(0, 0, 0, (0, 0, 0), 0, 0)])[1:]
    return {
        "steady": steady(),
        "crowd": crowd(),
        "zoom": zoom(),
        "streams": streams(),
        "resize": resize(),
        "resized_init": resized_init(),
        "lifecycle": lifecycle(),
        "hostile_history": hostile_history(),
        "border": border(),
        "shift_executor": steady(frames=60, script_bytes=shift),
        "growing_scale": steady(frames=60, script_bytes=grow),
        "noisy_executor": steady(frames=30, script_bytes=noisy),
        "failing_executor": steady(frames=20, script_bytes=failing),
        "tuned_steady": steady(frames=60, tuned=True),
        "tuned_shift": steady(frames=60, script_bytes=shift, tuned=True),
    }


def xml(root="MultiTrackingConfig", control="AlgoControl", items=(("algoEnable", "1"),),
        tail=""):
    body = "".join('    <item name="%s" value="%s"/>\n' % item for item in items)
    return ('<?xml version="1.0" encoding="utf-8"?>\n<%s>\n  <%s>\n%s  </%s>\n%s</%s>\n'
            % (root, control, body, control, tail, root)).encode()


def config_seeds():
    return {
        "enabled": xml(items=(("algoEnable", "1"), ("multiScale", "1"))),
        "disabled": xml(items=(("algoEnable", "0"),)),
        "suffixes": xml(root="MultiTrackingConfigV2", control="AlgoControlX"),
        "values": xml(items=(("algoEnable", "  7abc"), ("multiScale", "-"), ("multiScale", "+12"),
                             ("algoEnable", "99999999999"), ("other", "1"))),
        "missing_attrs": b'<MultiTrackingConfig><AlgoControl><item name="algoEnable"/>'
                         b'<item value="1"/><x name="multiScale" value="3"/></AlgoControl>'
                         b'</MultiTrackingConfig>',
        "wrong_first_child": b"<MultiTrackingConfig><Other/><AlgoControl><item name=\"algoEnable\""
                             b" value=\"1\"/></AlgoControl></MultiTrackingConfig>",
        "empty_control": b"<MultiTrackingConfig><AlgoControl/></MultiTrackingConfig>",
        "entities": xml(items=(("algo&#69;nable", "&#49;"),)),
        "no_root": b"<?xml version=\"1.0\"?><!-- nothing -->",
        "broken": b"<MultiTrackingConfig><AlgoControl>",
        "box_items": xml(items=(("algoEnable", "1"), ("motionModel", "1"),
                                ("reacquireFrames", "60"), ("candidateGate", "150"),
                                ("confirmOnFirstDetection", "2"))),
        "hold": xml(items=(("algoEnable", "1"), ("odKeepFrames", "30"),
                           ("odKeepFramesHighConfidence", "45"), ("lowConfidenceHold", "35"))),
        "hold_out_of_range": xml(items=(("algoEnable", "1"), ("odKeepFrames", "-1"),
                                        ("odKeepFramesHighConfidence", "1001"),
                                        ("lowConfidenceHold", "101"), ("odKeepFrames", "0"))),
    }


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, seed in seeds.items():
        data = seed.bytes() if isinstance(seed, Session) else seed
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("frames_fuzzer", frames_seeds())
    write("config_fuzzer", config_seeds())
