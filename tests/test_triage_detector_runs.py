"""Whole triage runs (python -m triageflow) whose detector network was
changed before triageflow was imported, by a sitecustomize: a method
replaced, a layer with settings the stretches cannot take, a torch function
replaced; a buffer of a derived tensor class, a hook in a table that says it
is empty, a torch function mode entered for the process, the gate of
torch.stft's own module replaced. Each entry, a short one and one far past the stretch length, must
get the rate that the changed network's own call gives it."""
import json
import pathlib
import textwrap

import numpy as np
import pytest

from helpers import SR, launch, write_wav
from triage_fakes import write_scp

# Loaded at interpreter start, before any import of triageflow. The package's
# own trunk classes at a small size, so a 70 s whole forward stays quick; the
# case named by DETECTOR_CHANGE is then applied to torch or the detector
# module, or to the trunk each time one is built.
SITECUSTOMIZE = '''
import os

import torch
import torch.functional
import torch.nn as nn

import multi_speaker_detector.resnet.resnet as resnet
from detector_changes import LogTen, OwnStatistics, SaysEmpty, doubled_stft

CHANGE = os.environ.get("DETECTOR_CHANGE", "")
SHIFT = torch.tensor([0.0, 1.5])
TRUNK_CHANGES = {
    "norm_statistics_of_a_tensor_subclass":
        lambda trunk: setattr(trunk.bn1, "running_mean", trunk.bn1.running_mean.as_subclass(OwnStatistics)),
    "pre_hook_in_a_table_that_says_empty":
        lambda trunk: setattr(trunk, "_forward_pre_hooks", SaysEmpty({0: lambda module, args: (args[0] * 0.5,)})),
    "norm_built_without_running_statistics":
        lambda trunk: setattr(trunk.layer2[0], "bn1", nn.BatchNorm2d(8, track_running_stats=False)),
    "norm_running_statistics_removed":
        lambda trunk: [setattr(trunk.layer3[0].bn2, name, None) for name in ("running_mean", "running_var")],
    # Wrapped along time, an utterance's first frames see its last ones.
    "circular_padded_convs": lambda trunk: [setattr(conv, "padding_mode", "circular") for conv in trunk.modules()
                                            if isinstance(conv, nn.Conv2d) and conv.padding != (0, 0)],
}


def small_trunk(feat_dim, embed_dim, pooling_func="TSTP", two_emb_layer=False):
    trunk = resnet.ResNet(resnet.BasicBlock, [1, 1, 1, 1], m_channels=4, feat_dim=feat_dim, embed_dim=embed_dim,
                          pooling_func=pooling_func, two_emb_layer=two_emb_layer)
    TRUNK_CHANGES.get(CHANGE, lambda trunk: None)(trunk)
    return trunk


resnet.ResNet34 = small_trunk


def replace(owner, name, make):
    setattr(owner, name, make(getattr(owner, name)))


if CHANGE == "detector_forward":
    replace(resnet.NoisyDetectorV2, "forward", lambda own: lambda self, input: own(self, input) + SHIFT)
elif CHANGE == "trunk_forward":
    replace(resnet.ResNet, "forward", lambda own: lambda self, x: (own(self, x)[0], own(self, x)[1] + SHIFT))
elif CHANGE == "pooling_forward":
    replace(resnet.pooling_layers.TSTP, "forward", lambda own: lambda self, x: own(self, x) * 1.2)
elif CHANGE == "torch_stft":
    replace(torch, "stft", lambda own: lambda *args, **kwargs: own(*args, **kwargs) * 3.0)
elif CHANGE == "torch_var":
    replace(torch, "var", lambda own: lambda *args, **kwargs: own(*args, **kwargs) * 2.0)
elif CHANGE == "torch_function_mode":
    LogTen().__enter__()
elif CHANGE == "stft_gate_of_its_module":
    torch.functional.has_torch_function_unary = lambda input: True
    torch.functional.handle_torch_function = doubled_stft
'''

# In the same changed interpreter: a checkpoint of the changed network (seeded,
# with a steep head, so a change of the pooled statistics moves the rate),
# then the rate of the network's own call on each wav, read as triageflow
# reads it.
OWN_CALL = '''
import json, sys
import numpy as np, soundfile as sf, torch
from multi_speaker_detector.resnet.resnet import NoisyDetectorV2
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

CHANGES = ["", "detector_forward", "trunk_forward", "pooling_forward", "norm_built_without_running_statistics",
           "norm_running_statistics_removed", "circular_padded_convs", "torch_stft", "torch_var",
           "norm_statistics_of_a_tensor_subclass", "pre_hook_in_a_table_that_says_empty", "torch_function_mode",
           "stft_gate_of_its_module"]


@pytest.fixture(scope="module")
def entries(tmp_path_factory):
    """A 3 s and a 70 s entry (over 4000 detector frames, far past one
    stretch) of noise whose level changes, and the sitecustomize folder."""
    folder = tmp_path_factory.mktemp("changed_detector")
    (folder / "site").mkdir()
    (folder / "site" / "sitecustomize.py").write_text(SITECUSTOMIZE, encoding="utf-8")
    noise = np.random.default_rng(12).normal(0, 0.1, SR * 70).astype(np.float32)
    noise[SR * 20:SR * 45] *= 4.0
    return folder, [("short", write_wav(folder / "short.wav", noise[:3 * SR], SR)),
                    ("long", write_wav(folder / "long.wav", noise, SR))]


@pytest.mark.parametrize("change", CHANGES)
def test_every_entry_gets_the_rate_of_the_networks_own_call(pipeline_models, tmp_path, entries, change):
    folder, listed = entries
    site = [str(folder / "site"), str(pathlib.Path(__file__).parent)]
    env = {"DETECTOR_CHANGE": change}
    ckpt = str(tmp_path / "det.tar")
    own = launch("-c", textwrap.dedent(OWN_CALL), ckpt, *[wav for _, wav in listed], extra_path=site, env=env)
    assert own.returncode == 0, own.stderr
    own_rates = json.loads(own.stdout.splitlines()[-1])

    out_jsonl = tmp_path / "out.jsonl"
    done = launch("-m", "triageflow", "--scp", str(write_scp(tmp_path, listed)), "--out_jsonl", str(out_jsonl),
                  "--save_dir", str(tmp_path / "sep"), "--detector_ckpt", ckpt, "--inference", pipeline_models["sep"],
                  "--device", "cpu", "--multi_spks_threshold", "1.5", extra_path=site, env=env, timeout=300)
    assert done.returncode == 0, done.stderr
    records = [json.loads(line) for line in out_jsonl.read_text(encoding="utf-8").splitlines()]
    assert [r["id"] for r in records] == ["short", "long"]
    for record, rate in zip(records, own_rates):
        assert record["multi_spks_rate"] == pytest.approx(rate, abs=1e-5), record["id"]
    assert "分段检测失败" not in done.stdout
