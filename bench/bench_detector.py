"""The detector's long road against its whole forward, on a randomly
initialised NoisyDetectorV2 in evaluation mode.

The long road is the network's own forward with only the trunk's
frame-level map made in overlapping stretches; it exists for memory, and
its cost should stay near the stretches' overlap.

Prints
- the long road's time over the whole forward's just past the length where
  the long road starts (about a minute), at 5 and 30 minutes, taking turns
  in one process, best of a few (the goal: at most 1.3); where the whole
  forward needs more memory than the machine has free, the long road alone,
  with a word why and the whole forward's estimated need;
- the process's peak memory (VmHWM) of predict at 10, 30 and 60 minutes,
  each in a fresh interpreter, and its rise over the resident size just
  before the call (the goal: at most 2 GB at 60 minutes, flat under 1.5 GB);
  the 30-minute case also on an install of the detector package as .pyc
  files only, with the rate against a chunked reference made here;
- the first predict of a network on a long recording less a later one: the
  one-time comparison of the two roads.
"""
import compileall
import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
import torch

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SR = 16000
# The whole forward's memory per minute of audio, as measured here.
WHOLE_GB_PER_MINUTE = 0.6


def recording(minutes, seed=0):
    """Noise with a level change and a second of digital silence, float32
    from the start so that making it never holds a wider copy."""
    audio = np.random.default_rng(seed).standard_normal(int(minutes * 60 * SR), dtype=np.float32)
    audio *= 0.1
    audio[: audio.size // 3] *= 3.0
    audio[audio.size // 2: audio.size // 2 + SR] = 0.0
    return audio


def save_checkpoint(path):
    from multi_speaker_detector.resnet.resnet import NoisyDetectorV2
    torch.manual_seed(0)
    torch.save({"model": NoisyDetectorV2().state_dict()}, path)
    return path


def quiet_detector(ckpt):
    import triageflow
    with open(os.devnull, "w") as sink, contextlib.redirect_stdout(sink):
        return triageflow.MultiSpeakerDetector(ckpt, torch.device("cpu"))


def rate_of(logits):
    prob = torch.sigmoid(logits)
    return float(prob[0][1] / torch.sum(prob))


def whole_forward_rate(model, audio):
    with torch.no_grad():
        return rate_of(model(torch.from_numpy(audio).unsqueeze(0).unsqueeze(1)))


def chunked_reference_rate(model, audio, chunk=4096, margin=512):
    """The network's forward with its trunk's map made here in chunks with
    wide margins (far past the trunk's reach), independently of the long
    road's own plan."""
    trunk = model.model_backbone
    own = type(trunk)._get_frame_level_feat

    def in_chunks(x):
        stride, pieces = 8, []
        for first in range(0, x.shape[1], chunk):
            start = max(first - margin, 0)
            out = own(trunk, x[:, start:min(first + chunk + margin, x.shape[1])])
            keep_first = (first - start) // stride
            keep = -(-min(chunk, x.shape[1] - first) // stride)
            pieces.append(out[..., keep_first:keep_first + keep])
        return torch.cat(pieces, dim=-1)

    trunk._get_frame_level_feat = in_chunks
    try:
        return whole_forward_rate(model, audio)
    finally:
        del trunk._get_frame_level_feat


def status_mb(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    raise KeyError(field)


def available_gb():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) / 1024 / 1024
    return 0.0


def reset_peak():
    """Starts the process's peak resident size afresh from its current size,
    where the kernel allows it."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def measure_memory(ckpt, minutes, reference):
    """Child side: one predict on a fresh interpreter."""
    detector = quiet_detector(ckpt)
    audio = recording(minutes)
    fresh = reset_peak()
    before = status_mb("VmRSS")
    with contextlib.redirect_stdout(sys.stderr):
        rate = detector.predict(audio)
    result = {"before": before, "peak": status_mb("VmHWM"), "fresh": fresh, "rate": rate}
    if reference:
        result["reference"] = chunked_reference_rate(detector.model, audio)
    print(json.dumps(result))


def pyc_only_package(folder):
    """The detector package as an install without its modules' source."""
    target = os.path.join(folder, "pyc", "multi_speaker_detector")
    shutil.copytree(os.path.join(ROOT, "multi_speaker_detector"), target,
                    ignore=shutil.ignore_patterns("__pycache__"))
    compileall.compile_dir(target, legacy=True, quiet=1)
    for place, _, names in os.walk(target):
        for name in names:
            if name.endswith(".py"):
                os.remove(os.path.join(place, name))
    return os.path.join(folder, "pyc")


def memory_in_child(ckpt, minutes, first_path=None):
    path = [p for p in (first_path, ROOT, os.path.join(ROOT, "stand_ins")) if p]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(path))
    done = subprocess.run([sys.executable, os.path.abspath(__file__), "--memory", ckpt, str(minutes),
                           str(int(first_path is not None))], capture_output=True, text=True, env=env)
    if done.returncode != 0:
        return {"error": done.stderr.strip().splitlines()[-1:] or [f"exit {done.returncode}"]}
    return json.loads(done.stdout.splitlines()[-1])


def seconds(run):
    t0 = time.perf_counter()
    run()
    return time.perf_counter() - t0


# The lengths of the time table: just past the length where the long road
# starts (so the first row measures the long road, not the whole forward it
# would share below), 5 and 30 minutes.
def timed_lengths(long_seconds):
    return ((long_seconds + 3.0) / 60.0, 5, 30)


def report_time(detector, repeats, long_seconds):
    print(f"{'minutes':>8} {'whole s':>9} {'long road s':>12} {'ratio':>6}")
    for minutes in timed_lengths(long_seconds):
        audio = recording(minutes, seed=2)
        need = minutes * WHOLE_GB_PER_MINUTE * 1.3
        free = available_gb()
        if need > free:
            ours = min(seconds(lambda: detector.predict(audio)) for _ in range(repeats if minutes < 30 else 1))
            print(f"{minutes:8.2f} {'-':>9} {ours:12.2f} {'-':>6}  whole forward not measured: it needs about "
                  f"{need:.1f} GB, {free:.1f} GB is free")
            continue
        whole = ours = float("inf")
        # Turns, so that a change in the machine's load touches both alike.
        for _ in range(repeats if minutes < 30 else 1):
            whole = min(whole, seconds(lambda: whole_forward_rate(detector.model, audio)))
            ours = min(ours, seconds(lambda: detector.predict(audio)))
        print(f"{minutes:8.2f} {whole:9.2f} {ours:12.2f} {ours / whole:6.2f}")


def report_memory(ckpt, folder):
    print(f"{'case':>24} {'peak MB':>8} {'rise MB':>8}  (peak: the process's high-water resident size; "
          "rise: its growth during the call)")
    cases = [(10, None), (30, None), (60, None), (30, pyc_only_package(folder))]
    for minutes, first_path in cases:
        m = memory_in_child(ckpt, minutes, first_path)
        name = f"predict, {minutes} min" + (", .pyc only" if first_path else "")
        if "error" in m:
            print(f"{name:>24}  failed: {m['error']}")
            continue
        line = f"{name:>24} {m['peak']:8.0f} {m['peak'] - m['before']:8.0f}"
        if "reference" in m:
            line += f"  rate {m['rate']:.8f}, chunked reference {m['reference']:.8f}"
        print(line + ("" if m["fresh"] else "  (peak since start)"))


def report_first_call(ckpt):
    detector = quiet_detector(ckpt)
    audio = recording(2, seed=3)
    first = seconds(lambda: detector.predict(audio))
    later = min(seconds(lambda: detector.predict(audio)) for _ in range(2))
    print(f"first predict of a network, 2 min: {first:.2f} s, a later one {later:.2f} s: "
          f"the one-time comparison takes {first - later:.2f} s")


def main():
    import triageflow
    repeats = 3
    print(f"{torch.get_num_threads()} torch threads, stretches of {triageflow._DETECTOR_STRETCH_FRAMES} frames, "
          f"long road from {triageflow._DETECTOR_LONG_SECONDS:g} s")
    with tempfile.TemporaryDirectory() as folder:
        ckpt = save_checkpoint(os.path.join(folder, "det.tar"))
        report_memory(ckpt, folder)
        report_first_call(ckpt)
        detector = quiet_detector(ckpt)
        detector.predict(recording(1.5))  # the one-time comparison, out of the timings
        report_time(detector, repeats, triageflow._DETECTOR_LONG_SECONDS)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--memory":
        # The module path comes from the parent, an install without source first.
        measure_memory(sys.argv[2], float(sys.argv[3]), bool(int(sys.argv[4])))
    else:
        sys.path.insert(0, ROOT)
        sys.path.append(os.path.join(ROOT, "stand_ins"))
        main()
