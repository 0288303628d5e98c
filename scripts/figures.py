#!/usr/bin/env python3
"""The README's measured figures: written from one run, and checked.

    figures.py write RUN_DIR README [--out FILE]   fill the generated blocks from
                                                   the measurements in RUN_DIR
    figures.py check README                        every block the writer writes is
                                                   there once, with its markers,
                                                   and no other block is
    figures.py blocks                              the names of the blocks

A generated block is

    <!-- figures:NAME -->
    ...
    <!-- /figures -->

and its text is replaced as a whole at every run; the block `run` holds the
one line that says when, on what and from which source the figures were
measured. scripts/figures.sh makes RUN_DIR and calls `write`; the suite calls
`check`, so a block added to the README that no run writes, or one the writer
writes that the README lost, fails there.
"""
import json
import re
import sys
from pathlib import Path

OPEN = re.compile(r"^<!-- figures:([a-z0-9-]+) -->$")
CLOSE = "<!-- /figures -->"
# The one header line of the run block; `check` holds the README to it.
HEADER = re.compile(
    r"^Measured in one run of `scripts/figures\.sh` on \d{4}-\d\d-\d\d \d\d:\d\d UTC, "
    r"source [0-9a-f]{7,}[^,]*, on (?P<cpu>.+) \((?P<cores>\d+) cores, load average "
    r"(?P<load>[0-9.]+) at the start\).*$"
)
NOT_MEASURED = "not measured"


class RunError(Exception):
    """A measurement the run should have made is missing or malformed."""


# --------------------------------------------------------------------------
# Reading a run


def read_meta(run):
    meta = {}
    for line in (run / "meta.txt").read_text().splitlines():
        key, _, value = line.partition("=")
        meta[key.strip()] = value.strip()
    return meta


def fastest(run, name):
    """Fastest repetition of every benchmark in RUN/NAME.json, in microseconds,
    with its counters: {run_name: (micros, counters)}."""
    path = run / f"{name}.json"
    if not path.exists():
        return {}
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
    best = {}
    for b in json.loads(path.read_text())["benchmarks"]:
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        key = re.sub(r"/repeats:\d+|/real_time|/min_time:[0-9.]+", "", b["run_name"])
        micros = b["real_time"] * scale[b["time_unit"]]
        if key not in best or micros < best[key][0]:
            counters = {k: v for k, v in b.items() if isinstance(v, (int, float))}
            best[key] = (micros, counters)
    return best


def big_o(run, name, benchmark):
    """Google Benchmark's fitted complexity of BENCHMARK, e.g. 'NlgN'."""
    path = run / f"{name}.json"
    if not path.exists():
        return None
    for b in json.loads(path.read_text())["benchmarks"]:
        if b.get("aggregate_name") == "BigO" and b["run_name"].startswith(benchmark):
            return b.get("big_o")
    return None


def need(table, key):
    if key not in table:
        raise RunError(f"benchmark {key} did not run")
    return table[key][0]


def text(run, name):
    path = run / name
    return path.read_text() if path.exists() else ""


# --------------------------------------------------------------------------
# The blocks, each from its part of the run


def block_run(run, meta):
    revision = meta["revision"]
    reports = "the reports of the same run" if meta["reports"] == "fresh" else (
        "the committed reports (no report run: a trial)")
    return (
        f"Measured in one run of `scripts/figures.sh` on {meta['date']}, source {revision}, on "
        f"{meta['cpu']} ({meta['cores']} cores, load average {meta['load']} at the start). "
        f"Release builds, {meta['compiler']}; the comparison from {reports}; "
        f"{meta['minutes']} minutes in all.\n"
    )


def report_tables(path):
    """{section title: {tracker: [cells]}} of the tables in a report."""
    tables, section = {}, None
    for line in path.read_text().splitlines():
        if line.startswith("#"):
            section = line.lstrip("#").strip()
        elif line.startswith("| ") and section and not line.startswith("|---"):
            cells = [c.strip() for c in line.strip("|").split("|")]
            tables.setdefault(section, {})[cells[0]] = cells[1:]
    return tables


def report_header(path):
    match = re.search(r"^Measured in one run on (\S+ \S+) UTC, source ([^,]+),",
                      path.read_text(), re.M)
    if not match:
        raise RunError(f"{path} has no header line")
    return match.group(1), match.group(2)


def report_cell(tables, section, tracker, column):
    # Columns of the mean tables: AUC, precision, MOTA, IDSW, IDF1, offsets,
    # CPU ms/frame, wall ms/frame, CPU us/object-frame, cost vs ours.
    index = {"auc": 0, "mota": 2, "idsw": 3, "idf1": 4, "cost": 10}[column]
    try:
        return tables[section][tracker][index]
    except (KeyError, IndexError):
        raise RunError(f"report: no {column} of {tracker} in '{section}'")


def block_comparison(run, meta):
    root = Path(meta["root"])
    default, tuned = root / "docs/report/report.md", root / "docs/report-tuned/report.md"
    for path in (default, tuned):
        _, source = report_header(path)
        if meta["reports"] == "fresh" and source != meta["revision"]:
            raise RunError(f"{path} is from {source}, not from this run's {meta['revision']}")
    d, t = report_tables(default), report_tables(tuned)
    mean, every = "Mean over the 33 generated sequences", "Detector schedule `every`"
    rows = [("default", d, "ours"), ("tuned", t, "ours")] + [
        (peer, d, peer) for peer in ("kcf-restart", "csrt-restart", "sort", "detector-hold")]
    out = ["| control file or peer | mean AUC | AUC, detector on every frame | ID switches | "
           "MOTA | IDF1 |", "|---|---:|---:|---:|---:|---:|"]
    for name, tables, tracker in rows:
        out.append(f"| {name} | {report_cell(tables, mean, tracker, 'auc')} | "
                   f"{report_cell(tables, every, tracker, 'auc')} | "
                   f"{report_cell(tables, mean, tracker, 'idsw')} | "
                   f"{report_cell(tables, mean, tracker, 'mota')} | "
                   f"{report_cell(tables, mean, tracker, 'idf1')} |")
    kcf = report_cell(t, mean, "kcf-restart", "cost")
    csrt = report_cell(t, mean, "csrt-restart", "cost")
    auc = t.get("Success AUC", {})
    real3 = auc.get("footage-3", ["?"])[0]
    real10 = auc.get("footage-10", ["?"])[0]
    out.append("")
    out.append(f"CPU per object-frame, kcf-restart and csrt-restart against the library with the "
               f"tuned file: {kcf} and {csrt}. The real clip with the tuned file, success AUC: "
               f"{real3} with every 3rd frame detected, {real10} with every 10th.")
    return "\n".join(out) + "\n"


def block_sizes(run, meta):
    out = ["| | code (`size`, text) | stripped file |", "|---|---|---|"]
    labels = {"x86_64": "x86_64 (SSE2, VEX and AVX-512 copies of the FFT)",
              "aarch64": "aarch64 (NEON)"}
    rows = {}
    for line in text(run, "sizes.txt").splitlines():
        arch, _, rest = line.partition(" ")
        rows[arch] = rest
    if "x86_64" not in rows:
        raise RunError("the run measured no x86_64 library size")
    for arch, label in labels.items():
        fields = rows.get(arch, f"{NOT_MEASURED}: the run has no figure").split()
        if len(fields) == 2 and all(f.isdigit() for f in fields):
            text_kb, file_kb = (int(f) / 1024 for f in fields)
            out.append(f"| {label} | {text_kb:.0f} KiB | {file_kb:.0f} KiB |")
        else:
            out.append(f"| {label} | {' '.join(fields)} | |")
    return "\n".join(out) + "\n"


SIZES = (40, 120, 400)


def block_executor(run, meta):
    e = fastest(run, "executor")
    out = ["| target | sample a patch | one patch through the executor | library frame | "
           "a new frame each time | six OpenCV KCF updates | KCF / library |",
           "|---|---:|---:|---:|---:|---:|---:|"]
    for s in SIZES:
        frame, kcf = need(e, f"LibraryFrame/{s}"), need(e, f"OpenCvKcf6/{s}")
        out.append(f"| {s} px | {need(e, f'Crop/{s}'):.1f} us | {need(e, f'Patch/{s}'):.1f} us | "
                   f"{frame / 1000:.2f} ms | {need(e, f'LibraryFrameCold/{s}') / 1000:.2f} ms | "
                   f"{kcf / 1000:.2f} ms | {kcf / frame:.1f}x |")
    out.append("")
    out.append(f"One patch's features {need(e, 'Features'):.1f} us, its kernel "
               f"{need(e, 'Kernel'):.1f} us, the 11 transforms of a feature set "
               f"{need(e, 'Transform'):.1f} us.")
    return "\n".join(out) + "\n"


def block_stages(run, meta):
    lines = text(run, "executor.txt").splitlines()
    try:
        start = lines.index("| stage | us | floor us |")
    except ValueError:
        raise RunError("executor_bench printed no stage table")
    table = []
    for line in lines[start:]:
        if not line.startswith("|"):
            break
        table.append(line)
    return "\n".join(table) + "\n"


def block_threads(run, meta):
    e = fastest(run, "executor")
    out = ["| target | one thread | 4 threads | of one thread | 4, helpers sleeping | "
           "of one thread |", "|---|---:|---:|---:|---:|---:|"]
    for s in SIZES:
        one = need(e, f"LibraryFrame/{s}")
        four, sleep = need(e, f"LibraryFrame4T/{s}"), need(e, f"LibraryFrame4TSleep/{s}")
        out.append(f"| {s} px | {one:.0f} us | {four:.0f} us | {four / one:.2f} | "
                   f"{sleep:.0f} us | {sleep / one:.2f} |")
    return "\n".join(out) + "\n"


def block_fft(run, meta):
    f = fastest(run, "fft")
    copies = []
    for key in f:
        name = key.split("/")[0]
        if name.startswith("FFTApply2d_") and name[len("FFTApply2d_"):] not in copies:
            copies.append(name[len("FFTApply2d_"):])
    if not copies:
        raise RunError("fft_bench did not run")
    have_fftw = any(k.startswith("FFTW_patient/") for k in f)
    head = "| transform |" + (" FFTW, patient plan |" if have_fftw else "")
    head += "".join(f" {c} |" for c in copies)
    out = [head, "|---|" + "---:|" * (len(copies) + have_fftw)]
    for side in (24, 16):
        for direction in ("forward", "inverse"):
            fftw = f.get(f"FFTW_patient/{side}/{direction}", (0.0,))[0]
            row = f"| side {side}, {direction} |"
            if have_fftw:
                row += f" {fftw * 1000:.0f} ns |"
            for c in copies:
                ns = need(f, f"FFTApply2d_{c}/{side}/{direction}") * 1000
                row += f" {ns:.0f} ns" + (f" ({ns / 1000 / fftw:.2f})" if fftw else "") + " |"
            out.append(row)
    return "\n".join(out) + "\n"


def block_association(run, meta):
    a = fastest(run, "association")
    return (f"One association frame (six targets, ten detections, `bench_association`): "
            f"{need(a, 'BM_AssociationStages'):.2f} us.\n")


def block_api(run, meta):
    a = fastest(run, "api")
    empty, frame = need(a, "BM_EmptyCall"), need(a, "BM_Frame")
    return (f"The functions' lock (`bench_api`): a lock and unlock {need(a, 'BM_LockPair') * 1000:.1f}"
            f" ns, an empty call {empty * 1000:.1f} ns, a 640 x 480 frame with six targets and a "
            f"do-nothing executor {frame / 1000:.3f} ms: the call's own cost is "
            f"{100 * empty / frame:.4f} % of a frame.\n")


def block_scorer(run, meta):
    s = fastest(run, "scorer")
    key = "BM_ScoreSequence/1024"
    rows = int(s[key][1].get("rows", 0)) if key in s else 0
    fit, assign = big_o(run, "scorer", "BM_ScoreSequence"), big_o(run, "scorer", "BM_IdAssignment")
    return (f"`bench_scorer`: a MOTChallenge-sized sequence (1,024 ids over 1,024 frames, "
            f"{rows:,} rows) scores in {need(s, key) / 1e6:.3f} s; the fitted growth with the ids "
            f"is {fit or '?'} for the whole score and {assign or '?'} for the identity "
            f"assignment alone (65,536 objects: "
            f"{need(s, 'BM_IdAssignment/65536') / 1e6:.3f} s).\n")


def block_heap(run, meta):
    soak = text(run, "soak.txt")
    held = re.search(r"library heap: at most (\d+) bytes; (\d+) bytes held with six targets", soak)
    traffic = re.search(r"heap traffic: (\d+) steady frames, ([0-9.]+) allocations per steady "
                        r"frame; ([0-9.]+) per frame in all", soak)
    frames = re.search(r"^soak: (\d+) frames", soak, re.M)
    if not (held and traffic and frames and "soak passed" in soak):
        raise RunError("the soak did not pass or printed no heap figures")
    peak, six = int(held.group(1)), int(held.group(2))
    six_text = "which is also what it holds with six targets" if peak == six else (
        f"{six:,} with six targets")
    return (f"Soak of {int(frames.group(1)):,} frames (x86_64, glibc, usable block sizes): "
            f"the library holds at most {peak:,} bytes of heap, {six_text}; "
            f"{int(traffic.group(1)):,} steady frames "
            f"with {traffic.group(2)} allocations each, {traffic.group(3)} allocations per "
            f"frame in all (the targets created).\n")


def not_measured(meta, key, what):
    """The line of a part the run could not measure on this machine; the run
    must have said why (meta KEY), or the part is missing by fault."""
    if key not in meta:
        raise RunError(f"{what}: no figures, and the run does not say why")
    return f"{what}: {NOT_MEASURED} on this machine: {meta[key]}.\n"


def block_opencl_cost(run, meta):
    e, one = fastest(run, "executor"), fastest(run, "executor-pocl1")
    if not any(k.startswith("LibraryFrameOpenCl/") for k in e):
        return not_measured(meta, "opencl", "The OpenCL executor's cost")
    out = ["| target | CPU executor, 1 thread | OpenCL on PoCL, all threads | PoCL, 1 thread | "
           "launches | kB to the device | kB back |", "|---|---:|---:|---:|---:|---:|---:|"]
    for s in SIZES:
        micros, counters = e[f"LibraryFrameOpenCl/{s}"]
        single = one.get(f"LibraryFrameOpenCl/{s}", (None,))[0]
        single_text = f"{single / 1000:.1f} ms" if single else NOT_MEASURED
        out.append(f"| {s} px | {need(e, f'LibraryFrame/{s}') / 1000:.2f} ms | "
                   f"{micros / 1000:.1f} ms | {single_text} | {counters.get('launches', 0):.0f} | "
                   f"{counters.get('kB_up', 0):.0f} | {counters.get('kB_down', 0):.0f} |")
    return "\n".join(out) + "\n"


ENTRY_LINE = re.compile(r"^\s+(entry \d+ \([^)]*\)|entry \d+ [^m]*?)\s+max abs\s+\S+\s+rel\s+(\S+)"
                        r"\s+tol\s+(\S+)")


def block_opencl_error(run, meta):
    cases = text(run, "opencl-cases.txt")
    if not cases:
        return not_measured(meta, "opencl", "The OpenCL executor's errors")
    verdict = re.search(r"^verdict: (.*)$", cases, re.M)
    worst, case = {}, None
    for line in cases.splitlines():
        head = re.match(r"^\[(?: ok |FAIL)\] (\S+)", line)
        if head:
            case = head.group(1)
            continue
        m = ENTRY_LINE.match(line)
        if m and case:
            entry, rel, tol = m.group(1).strip(), float(m.group(2)), m.group(3)
            if entry not in worst or rel > worst[entry][0]:
                worst[entry] = (rel, tol, [case])
            elif rel == worst[entry][0]:
                worst[entry][2].append(case)
    if not worst:
        return (f"The OpenCL executor's errors: {NOT_MEASURED}: `check-executor` printed no entry "
                f"figures (build/figures-run/opencl-cases.txt).\n")
    out = [f"`check-executor` on PoCL: {verdict.group(1) if verdict else 'no verdict'}.", "",
           "| entry | largest relative error | tolerance | case |", "|---|---|---|---|"]
    for entry, (rel, tol, where) in sorted(worst.items(), key=lambda kv: int(kv[0].split()[1])):
        shown = ", ".join(where[:2]) + (f" and {len(where) - 2} more" if len(where) > 2 else "")
        out.append(f"| {entry} | {rel:.2e} | {tol} | {shown} |")
    clip = text(run, "opencl-clip.txt")
    ids = re.search(r"frames whose track ids differ: (\d+)", clip)
    box = re.search(r"largest box edge difference: (\d+) px.*?; mean ([0-9.]+) px", clip, re.S)
    conf = re.search(r"largest confidence difference: ([0-9.]+)", clip)
    out.append("")
    if ids and box and conf:
        out.append(f"Over the sample clip (`--clip`): {ids.group(1)} frames whose track ids differ, "
                   f"largest box edge difference {box.group(1)} px (mean {box.group(2)}), largest "
                   f"confidence difference {conf.group(1)}.")
    else:
        out.append(f"Over the sample clip (`--clip`): {NOT_MEASURED} (the check printed no figures).")
    return "\n".join(out) + "\n"


def block_python(run, meta):
    py = text(run, "python.txt")
    m = re.search(r"C\+\+ host loop ([0-9.]+) fps, Python Tracker.update ([0-9.]+) fps: "
                  r"the Python call adds ([+-][0-9.]+) %", py)
    if not m:
        return not_measured(meta, "python", "The Python call's cost")
    return (f"Six running targets at 1280 x 720, one thread, fastest of 5 rounds of 3 passes a "
            f"side: the C++ host loop {m.group(1)} frames per second, `Tracker.update` "
            f"{m.group(2)}; the Python call adds {m.group(3)} % to a frame "
            f"(`python/bench/python_overhead.py`).\n")


BLOCKS = {
    "run": block_run,
    "comparison": block_comparison,
    "sizes": block_sizes,
    "opencl-error": block_opencl_error,
    "opencl-cost": block_opencl_cost,
    "heap": block_heap,
    "executor": block_executor,
    "stages": block_stages,
    "threads": block_threads,
    "fft": block_fft,
    "association": block_association,
    "api": block_api,
    "scorer": block_scorer,
    "python": block_python,
}


# --------------------------------------------------------------------------
# Blocks in a README


def parse_blocks(readme_text):
    """[(name, first line, last line)] of the blocks, or raises ValueError with
    every fault found: a marker without its partner, a block inside a block."""
    blocks, faults, current = [], [], None
    for number, line in enumerate(readme_text.splitlines(), 1):
        opened = OPEN.match(line)
        if opened:
            if current:
                faults.append(f"line {number}: block {opened.group(1)} opens inside block "
                              f"{current[0]} (line {current[1]})")
            current = (opened.group(1), number)
        elif line == CLOSE:
            if not current:
                faults.append(f"line {number}: {CLOSE} closes no block")
            else:
                blocks.append((current[0], current[1], number))
                current = None
        elif "<!-- figures" in line or "<!-- /figures" in line:
            faults.append(f"line {number}: not a marker line: {line.strip()}")
    if current:
        faults.append(f"line {current[1]}: block {current[0]} is never closed")
    if faults:
        raise ValueError("\n".join(faults))
    return blocks


def check(readme_text):
    """Faults of a README's blocks against what the writer writes: [] when none."""
    try:
        blocks = parse_blocks(readme_text)
    except ValueError as error:
        return str(error).splitlines()
    faults = []
    names = [b[0] for b in blocks]
    for name in BLOCKS:
        if names.count(name) == 0:
            faults.append(f"block {name} is missing (scripts/figures.sh writes it)")
        elif names.count(name) > 1:
            faults.append(f"block {name} is there {names.count(name)} times")
    for name in sorted(set(names) - set(BLOCKS)):
        faults.append(f"block {name} is written by no run of scripts/figures.sh")
    lines = readme_text.splitlines()
    for name, first, last in blocks:
        if name == "run":
            body = [l for l in lines[first:last - 1] if l.strip()]
            if len(body) != 1 or not HEADER.match(body[0]):
                faults.append("block run must hold the one header line: date, source, CPU, "
                              "cores and load average of the run")
    return faults


def fill(readme_text, texts):
    out, skipping = [], False
    for line in readme_text.splitlines():
        opened = OPEN.match(line)
        if opened:
            out.append(line)
            out.extend(texts[opened.group(1)].rstrip("\n").split("\n"))
            skipping = True
        elif line == CLOSE:
            skipping = False
            out.append(line)
        elif not skipping:
            out.append(line)
    return "\n".join(out) + "\n"


def write(run, readme, target):
    meta = read_meta(run)
    source = readme.read_text()
    faults = check(source)
    if faults and not all("block run must hold" in f for f in faults):
        raise RunError("the README's blocks are not as the writer expects:\n  " +
                       "\n  ".join(faults))
    if target == readme and meta.get("reports") != "fresh":
        raise RunError("a run without the reports does not write the README "
                       "(its figures would not be from one run): use --out")
    texts = {}
    failures = []
    for name, render in BLOCKS.items():
        try:
            texts[name] = render(run, meta)
        except (RunError, OSError, KeyError, ValueError) as error:
            failures.append(f"{name}: {error}")
    if failures:
        raise RunError("no figures written; blocks that could not be made:\n  " +
                       "\n  ".join(failures))
    result = fill(source, texts)
    remaining = check(result)
    if remaining:
        raise RunError("the filled README fails its own check:\n  " + "\n  ".join(remaining))
    target.write_text(result)


def main(argv):
    if len(argv) >= 2 and argv[1] == "blocks":
        print("\n".join(BLOCKS))
        return 0
    if len(argv) == 3 and argv[1] == "check":
        faults = check(Path(argv[2]).read_text())
        for fault in faults:
            print(f"{argv[2]}: {fault}", file=sys.stderr)
        return 1 if faults else 0
    if len(argv) in (4, 6) and argv[1] == "write":
        readme = Path(argv[3])
        target = Path(argv[5]) if len(argv) == 6 and argv[4] == "--out" else readme
        try:
            write(Path(argv[2]), readme, target)
        except RunError as error:
            print(f"figures.py: {error}", file=sys.stderr)
            return 1
        print(f"figures.py: wrote {target}")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
