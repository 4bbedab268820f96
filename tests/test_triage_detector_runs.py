"""Whole triage runs (python -m triageflow) whose detector network was
changed before the run: its modules' source edited (another spectral floor,
the bottom bin dropped in place of the top one, the pooling's variance
without the correction, the detector's logits scaled), a subclass with
another head, a block's forward patched, an install of the modules as .pyc
files only. Every entry, also those far past the length where the long road
starts, must get the rate that the changed network's own call gives it, and
the long ones must go the long road (no trunk call sees their whole length)."""
import compileall
import json
import pathlib
import shutil
import textwrap

import numpy as np
import pytest

from helpers import ROOT, SR, launch, write_wav
from triage_fakes import write_scp

# Loaded at interpreter start, before any import of triageflow. The package's
# own trunk classes at a small size, so that a 5-minute whole forward stays
# quick; the change named by DETECTOR_CHANGE that is not an edit of the
# source; and a record of the length of every call of the trunk's
# frame-level map, printed when the interpreter ends.
SITECUSTOMIZE = '''
import atexit
import os
import sys
import threading

import torch
import torch.nn as nn

import multi_speaker_detector.resnet.resnet as resnet

CHANGE = os.environ.get("DETECTOR_CHANGE", "")


def small_trunk(feat_dim, embed_dim, pooling_func="TSTP", two_emb_layer=False):
    return resnet.ResNet(resnet.BasicBlock, [1, 1, 1, 1], m_channels=4, feat_dim=feat_dim, embed_dim=embed_dim,
                         pooling_func=pooling_func, two_emb_layer=two_emb_layer)


resnet.ResNet34 = small_trunk


class ScaledHead(nn.Linear):
    def forward(self, x):
        return super().forward(x) * 1.5


class OtherHead(resnet.NoisyDetectorV2):
    def __init__(self):
        super().__init__()
        head = self.model_backbone.seg_1
        self.model_backbone.seg_1 = ScaledHead(head.in_features, head.out_features)


if CHANGE == "subclass_with_another_head":
    import triageflow
    triageflow.NoisyDetectorV2 = OtherHead
elif CHANGE == "block_forward_patched":
    own_block = resnet.BasicBlock.forward
    resnet.BasicBlock.forward = lambda self, x: own_block(self, x) * 1.1

trunk_frames = []
step_code = resnet.ResNet._get_frame_level_feat.__code__


def profile(frame, event, arg):
    if event == "call" and frame.f_code is step_code:
        trunk_frames.append(frame.f_locals["x"].shape[1])


sys.setprofile(profile)
threading.setprofile(profile)
atexit.register(lambda: print("TRUNK_FRAMES", max(trunk_frames, default=0)))
'''

# In the same changed interpreter: a checkpoint of the network triageflow
# builds (seeded, with a steep head, so a change of the pooled statistics
# moves the rate), then the rate of the network's own call on each wav, read
# as triageflow reads it.
OWN_CALL = '''
import json, sys
import numpy as np, soundfile as sf, torch
from triageflow import NoisyDetectorV2
ckpt, *wavs = sys.argv[1:]
torch.manual_seed(11)
model = NoisyDetectorV2().eval()
with torch.no_grad():
    model.model_backbone.seg_1.weight.mul_(40.0)
torch.save({"model": model.state_dict()}, ckpt)
rates = []
for wav in wavs:
    audio, _ = sf.read(wav, dtype="float32")
    with torch.no_grad():
        prob = torch.sigmoid(model(torch.from_numpy(audio)[None, None]))
    rates.append(float(prob[0, 1] / torch.sum(prob)))
print(json.dumps(rates))
'''

# Edits of the modules' source, each (file, text, replacement).
EDITS = {
    "another_spectral_floor": ("resnet.py", "torch.abs(stft_sepc) + 1e-12", "torch.abs(stft_sepc) + 1e-5"),
    "bottom_bin_dropped": ("resnet.py", "stft_sepc[:, :-1, :]", "stft_sepc[:, 1:, :]"),
    "variance_without_correction": ("pooling_layers.py", "squares / max(count - 1, 1)", "squares / count"),
    "detector_logits_scaled": ("resnet.py", "embed_a = feat_out[-1]", "embed_a = feat_out[-1] * 1.7"),
}
LONG_FRAMES = 70 * SR // 256  # the 70 s entries' spectrogram frames


def speech_with_gaps(seconds, seed):
    """Bursts of voiced-like noise with stretches of digital silence between
    them, where a spectral floor decides the features."""
    rng = np.random.default_rng(seed)
    t = np.arange(int(seconds * SR)) / SR
    signal = 0.2 * np.sin(2 * np.pi * 180 * t) * (1 + rng.normal(0, 0.3, t.size))
    signal[(t % 9.0) > 5.5] = 0.0
    return signal.astype(np.float32)


def level_step_noise(seconds, seed):
    noise = np.random.default_rng(seed).normal(0, 0.1, int(seconds * SR)).astype(np.float32)
    noise[noise.size // 3:] *= 4.0
    return noise


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    """The sitecustomize folder and the entries: noise and speech with
    digital silence, at 3 s, 70 s and 5 minutes."""
    root = tmp_path_factory.mktemp("changed_detector")
    (root / "site").mkdir()
    (root / "site" / "sitecustomize.py").write_text(SITECUSTOMIZE, encoding="utf-8")
    entries = {}
    for kind, make in (("noise", level_step_noise), ("gaps", speech_with_gaps)):
        whole = make(300, seed=len(kind))
        for seconds in (3, 70, 300):
            entries[f"{kind}{seconds}"] = write_wav(root / f"{kind}{seconds}.wav", whole[:seconds * SR], SR)
    return root, entries


def package_copy(root, change):
    """The detector package copied under `root`, edited as `change` says, or
    left as .pyc files only; None where the shipped source serves."""
    if change not in EDITS and change != "pyc_only":
        return None
    target = root / "package" / "multi_speaker_detector"
    shutil.copytree(pathlib.Path(ROOT) / "multi_speaker_detector", target,
                    ignore=shutil.ignore_patterns("__pycache__"))
    if change == "pyc_only":
        assert compileall.compile_dir(str(target), legacy=True, quiet=1)
        for source in target.rglob("*.py"):
            source.unlink()
    else:
        name, text, replacement = EDITS[change]
        module = target / "resnet" / name
        source = module.read_text(encoding="utf-8")
        assert source.count(text) == 1, text
        module.write_text(source.replace(text, replacement), encoding="utf-8")
    return str(root / "package")


CASES = [("", ["noise3", "noise70", "noise300", "gaps3", "gaps70", "gaps300"])] + [
    (change, ["gaps3", "gaps70"]) for change in [*EDITS, "subclass_with_another_head", "block_forward_patched"]
] + [("pyc_only", ["noise70"])]


@pytest.mark.parametrize("change, names", CASES, ids=[change or "untouched" for change, _ in CASES])
def test_every_entry_gets_the_rate_of_the_networks_own_call(pipeline_models, tmp_path, folder, change, names):
    root, entries = folder
    copy = package_copy(tmp_path, change)
    site = ([copy] if copy else []) + [str(root / "site")]
    env = {"DETECTOR_CHANGE": change}
    listed = [(name, entries[name]) for name in names]
    ckpt = str(tmp_path / "det.tar")
    own = launch("-c", textwrap.dedent(OWN_CALL), ckpt, *[wav for _, wav in listed], extra_path=site, env=env,
                 timeout=600)
    assert own.returncode == 0, own.stderr
    own_rates = json.loads(own.stdout.splitlines()[-2])

    out_jsonl = tmp_path / "out.jsonl"
    done = launch("-m", "triageflow", "--scp", str(write_scp(tmp_path, listed)), "--out_jsonl", str(out_jsonl),
                  "--save_dir", str(tmp_path / "sep"), "--detector_ckpt", ckpt, "--inference", pipeline_models["sep"],
                  "--device", "cpu", "--multi_spks_threshold", "1.5", extra_path=site, env=env, timeout=600)
    assert done.returncode == 0, done.stderr
    records = [json.loads(line) for line in out_jsonl.read_text(encoding="utf-8").splitlines()]
    assert [r["id"] for r in records] == names
    for record, rate in zip(records, own_rates):
        assert record["multi_spks_rate"] == pytest.approx(rate, abs=1e-5), record["id"]
    assert "整段前向" not in done.stdout
    longest_call = int(done.stdout.splitlines()[-1].split()[-1])
    assert 0 < longest_call < LONG_FRAMES
