"""ITN throughput: the engine's lines per second with itn_runner's 8 workers
against 1 worker on the same input, the engine's cost per line, and
itn_runner's own end-to-end rate; and itn_runner's peak memory for single
long lines, for a file with carriage returns only and for a line with no
safe cut as long as the longest piece, against a file of short lines in the
same process. Drives the built programs; run after a build (make bench)."""
import os
import resource
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("BUILD", os.path.join(ROOT, "build"))
RULES_DIR = os.path.join(BUILD, "itn_rules")
RULES = [os.path.join(RULES_DIR, name) for name in (
    "tagger_rule1.fst", "verbalizer_rule1.fst", "tagger_rule2.fst", "verbalizer_rule2.fst")]
RUNNER = os.path.join(BUILD, "itn_runner", "itn_runner")
BENCH = os.path.join(BUILD, "itn_runner", "itn_bench")

LINES = 20000
REPEATS = 3
TARGET_SPEEDUP = 5.0

PIECES = [
    "一百二十三", "两万三千四百五十六", "三点一四", "负五", "百分之十五", "五千克",
    "三点五公里", "气温负五摄氏度", "二零二四年三月五日", "这件衣服三百五十块钱",
    "我的电话是一三八零零一三八零零零", "今天天气很好", "这件事十分重要",
    "我用iPhone十五拍了二十张照片", "一亿零五百万", "跑了10公里", "我有三个苹果",
    "会议在下午举行，大家请准时参加",
]


def make_input(path):
    n = len(PIECES)
    with open(path, "w", encoding="utf-8") as f:
        for i in range(LINES):
            f.write(PIECES[i % n] + "，" + PIECES[(7 * i + 3) % n] + "\n")


def engine_seconds(input_path, workers):
    """Best of REPEATS runs of the engine calls alone."""
    best = None
    for _ in range(REPEATS):
        out = subprocess.run([BENCH, *RULES, input_path, str(workers), "0"],
                             check=True, capture_output=True, text=True).stdout
        fields = dict(item.split("=") for item in out.split())
        assert int(fields["lines"]) == LINES, out
        seconds = float(fields["seconds"])
        best = seconds if best is None else min(best, seconds)
    return best


def runner_seconds(input_path):
    best = None
    for _ in range(REPEATS):
        start = time.perf_counter()
        subprocess.run([RUNNER, *RULES, input_path, "1", "0"], check=True,
                       stdout=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
        best = seconds if best is None else min(best, seconds)
    return best


MEMORY_TARGET_MB = 200
# Single lines of these sizes, and one file of the largest size whose
# sentences end in a carriage return only (one line for the runner).
LONG_LINE_MB = (1, 10, 50)
# The most characters the engine puts through at once where a line has no
# safe cut (ItnEngine::kPieceHardLimit): the largest piece a worker holds.
NO_CUT_CHARS = 65536
NO_CUT_TEXT = "三百元一张"


def write_long_text(path, megabytes, line_end):
    """Sentences of PIECES, each ended by `line_end`, up to the size; one
    newline at the end."""
    unit = "".join(piece + "。" + line_end for piece in PIECES).encode("utf-8")
    size = megabytes * 1000 * 1000
    with open(path, "wb") as f:
        written = 0
        while written < size:
            f.write(unit)
            written += len(unit)
        f.write(b"\n")


def write_no_cut_line(path):
    """One line of NO_CUT_CHARS characters that the rules all read, so no
    piece can end before its end."""
    text = NO_CUT_TEXT * (NO_CUT_CHARS // len(NO_CUT_TEXT) + 1)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text[:NO_CUT_CHARS] + "\n")


def runner_peak_mb(input_path):
    """Peak resident memory of one itn_runner run, in MB (the high-water mark
    of this process's waited-for children, which grows only)."""
    subprocess.run([RUNNER, *RULES, input_path, "1", "0"], check=True, stdout=subprocess.DEVNULL)
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024


def memory_table(tmp):
    """Rows of (what, input MB, peak MB), smallest input first: children's
    peaks only grow, so each row is measured alone in a fresh interpreter."""
    rows = []
    cases = [("1 MB of short lines (baseline)", 1, "\n")]
    cases += [(f"one line of {mb} MB", mb, "") for mb in LONG_LINE_MB]
    cases.append((f"{LONG_LINE_MB[-1]} MB, CR-only line ends", LONG_LINE_MB[-1], "\r"))
    cases.append((f"{NO_CUT_CHARS} chars with no safe cut", None, None))
    for what, megabytes, line_end in cases:
        path = os.path.join(tmp, "memory.txt")
        if megabytes is None:
            write_no_cut_line(path)
        else:
            write_long_text(path, megabytes, line_end)
        peak = float(subprocess.run(
            [sys.executable, __file__, "--peak", path], check=True, capture_output=True, text=True).stdout)
        rows.append((what, os.path.getsize(path) / 1e6, peak))
    return rows


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--peak":
        print(runner_peak_mb(sys.argv[2]))
        return 0
    missing = [p for p in [RUNNER, BENCH, *RULES] if not os.path.exists(p)]
    if missing:
        print("not built: " + ", ".join(missing))
        return 1
    with tempfile.TemporaryDirectory() as tmp:
        input_path = os.path.join(tmp, "lines.txt")
        make_input(input_path)
        one = engine_seconds(input_path, 1)
        eight = engine_seconds(input_path, 8)
        runner = runner_seconds(input_path)
        memory = memory_table(tmp)
    speedup = one / eight
    print(f"itn engine, {LINES} lines, both rule sets, best of {REPEATS} (cpus: {os.cpu_count()})")
    print(f"  1 worker : {LINES / one:10.0f} lines/s")
    print(f"  8 workers: {LINES / eight:10.0f} lines/s")
    print(f"  speed-up 8 vs 1 workers: {speedup:.2f}x "
          f"(target >= {TARGET_SPEEDUP:.0f}x: {'met' if speedup >= TARGET_SPEEDUP else 'NOT met'})")
    print(f"  engine cost per line (1 worker): {one / LINES * 1e6:.1f} us")
    print(f"  itn_runner end to end (load, read, 8 workers, print): {LINES / runner:.0f} lines/s, "
          f"{runner:.3f} s")
    baseline = memory[0][2]
    print(f"itn_runner peak memory, both rule sets (target: under {MEMORY_TARGET_MB} MB, flat)")
    print(f"  {'input':34} {'MB':>6} {'peak MB':>8} {'vs baseline':>11}")
    for what, size, peak in memory:
        print(f"  {what:34} {size:6.1f} {peak:8.1f} {peak / baseline:10.2f}x")
    worst = max(peak for _, _, peak in memory)
    print(f"  largest peak {worst:.1f} MB: target {'met' if worst < MEMORY_TARGET_MB else 'NOT met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
