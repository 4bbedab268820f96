"""MultiSpeakerDetector: checkpoint loading (the "model" entry, the wrapper
prefix, strict names), the rate formula, copies and gradient mode, and the
long road for long utterances: the network's own forward with only the
trunk's frame-level map cut in stretches, and the line that says why when a
long utterance takes the whole forward instead."""
import importlib.util
import re
import sys
import threading

import numpy as np
import pytest
import torch
import torch.nn as nn

import multi_speaker_detector.resnet.resnet as resnet
import triageflow
from multi_speaker_detector.resnet.resnet import NoisyDetectorV2, ResNet
from detector_changes import LogScaled, LogTen, OwnStatistics
from triage_fakes import save_detector_checkpoint

CPU = torch.device("cpu")


@pytest.fixture(scope="module")
def real_state():
    torch.manual_seed(1234)
    return NoisyDetectorV2().state_dict()


def prefixed(state, which):
    """The names of `state` with "module." put before those `which` selects."""
    return {("module." + k if which(i) else k): v for i, (k, v) in enumerate(state.items())}


@pytest.mark.parametrize("names, extra", [
    (lambda i: True, {}),
    (lambda i: False, {}),
    (lambda i: i % 2 == 0, {"epoch": 7, "optimizer": {"lr": 0.1}}),
])
def test_checkpoint_names_load_into_the_network(tmp_path, capsys, real_state, names, extra):
    path = tmp_path / "det.tar"
    torch.save({"model": prefixed(real_state, names), **extra}, str(path))
    detector = triageflow.MultiSpeakerDetector(str(path), CPU)
    assert capsys.readouterr().out == f"[检测器] NoisyDetectorV2 加载成功: {path}\n"
    assert detector.device is CPU and not detector.model.training
    loaded = detector.model.state_dict()
    assert list(loaded) == list(real_state)
    for k, v in real_state.items():
        assert torch.equal(loaded[k], v), k


def test_prefix_is_cut_once(tmp_path, real_state):
    path = save_detector_checkpoint(tmp_path / "det.tar", real_state, prefix="module.module.")
    with pytest.raises(RuntimeError, match=r"Unexpected key\(s\) in state_dict: \"module\.model_backbone"):
        triageflow.MultiSpeakerDetector(path, CPU)


class Fixed(nn.Module):
    """Returns the class scores it holds, whatever the input."""

    def __init__(self):
        super().__init__()
        self.scores = nn.Parameter(torch.zeros(2))
        self.seen = []

    def forward(self, input):
        self.seen.append((tuple(input.shape), input.dtype, torch.is_grad_enabled()))
        return self.scores.unsqueeze(0) * 1.0


def fixed_detector(monkeypatch, tmp_path, scores):
    monkeypatch.setattr(triageflow, "NoisyDetectorV2", Fixed)
    path = save_detector_checkpoint(tmp_path / "det.tar", {"scores": torch.tensor(scores)})
    return triageflow.MultiSpeakerDetector(path, CPU)


@pytest.mark.parametrize("scores", [(0.0, 0.0), (0.0, 2.0), (2.0, -2.0), (-30.0, 5.0), (40.0, 40.0)])
def test_rate_is_class_one_share_of_the_sigmoids(monkeypatch, tmp_path, scores):
    detector = fixed_detector(monkeypatch, tmp_path, scores)
    rate = detector.predict(np.zeros(1600))
    prob = torch.sigmoid(torch.tensor(scores, dtype=torch.float32))
    assert type(rate) is float
    assert rate == float(prob[1] / prob.sum())
    assert detector.model.seen == [((1, 1, 1600), torch.float32, False)]
    if scores == (0.0, 2.0):
        assert rate == pytest.approx(0.638, abs=1e-3)  # a softmax would give 0.88


def test_missing_checkpoint(monkeypatch, tmp_path, capsys):
    monkeypatch.setattr(triageflow, "NoisyDetectorV2", Fixed)
    for path in (str(tmp_path / "none.tar"), str(tmp_path)):
        with pytest.raises(FileNotFoundError) as error:
            triageflow.MultiSpeakerDetector(path, CPU)
        assert str(error.value) == "多说话人检测模型权重不存在: " + path
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("content, error", [
    ({"state": {}}, KeyError),
    ({"model": [("scores", torch.zeros(2))]}, AttributeError),
    ({"model": {3: torch.zeros(2)}}, AttributeError),
    ({"model": {"scores": torch.zeros(2), "extra": torch.zeros(1)}}, RuntimeError),
])
def test_bad_checkpoints_raise(monkeypatch, tmp_path, content, error):
    monkeypatch.setattr(triageflow, "NoisyDetectorV2", Fixed)
    torch.save(content, str(tmp_path / "det.tar"))
    with pytest.raises(error):
        triageflow.MultiSpeakerDetector(str(tmp_path / "det.tar"), CPU)


class Scribbler(Fixed):
    """Overwrites its input in place, as a careless network might."""

    def forward(self, input):
        input.mul_(0.0)
        return super().forward(input)


def test_input_is_copied_and_precision_does_not_matter(monkeypatch, tmp_path):
    monkeypatch.setattr(triageflow, "NoisyDetectorV2", Scribbler)
    path = save_detector_checkpoint(tmp_path / "det.tar", {"scores": torch.tensor([0.0, 1.0])})
    detector = triageflow.MultiSpeakerDetector(path, CPU)
    audio32 = np.linspace(-0.5, 0.5, 800, dtype=np.float32)
    kept = audio32.copy()
    assert detector.predict(audio32) == detector.predict(audio32.astype(np.float64))
    np.testing.assert_array_equal(audio32, kept)


class Failing(Fixed):
    def forward(self, input):
        super().forward(input)
        raise RuntimeError("too short for the network")


def test_gradient_mode_is_restored(monkeypatch, tmp_path):
    detector = fixed_detector(monkeypatch, tmp_path, (0.0, 1.0))
    with torch.enable_grad():
        detector.predict(np.zeros(100))
        assert torch.is_grad_enabled()
        detector.model.__class__ = Failing
        with pytest.raises(RuntimeError, match="too short"):
            detector.predict(np.zeros(100))
        assert torch.is_grad_enabled()
    assert [seen[2] for seen in detector.model.seen] == [False, False]


def test_real_network_rate(tmp_path, real_state):
    detector = triageflow.MultiSpeakerDetector(save_detector_checkpoint(tmp_path / "d.tar", real_state), CPU)
    audio = np.random.default_rng(0).normal(0, 0.1, 16000)
    rate = detector.predict(audio)
    with torch.no_grad():
        prob = torch.sigmoid(detector.model(torch.from_numpy(audio.astype(np.float32))[None, None]))
    assert rate == float(prob[0, 1] / prob.sum()) and 0.0 < rate < 1.0


# Long utterances: the network's own forward, with the trunk's frame-level
# map made in stretches for the length of the call.

def small_trunk(feat_dim, embed_dim, pooling_func="TSTP", two_emb_layer=False):
    """The package's own trunk classes at a small size: the same kinds of
    layer as the shipped trunk, at a fraction of its work."""
    return ResNet(resnet.BasicBlock, [1, 1, 1, 1], m_channels=4, feat_dim=feat_dim, embed_dim=embed_dim,
                  pooling_func=pooling_func, two_emb_layer=two_emb_layer)


@pytest.fixture
def long_road(monkeypatch, tmp_path):
    """Makes a detector of the small trunk with a steep head, so that the
    rate moves visibly with any change of the pooled statistics; stretches
    of 64 frames and the long road from 2 s on, so that a few seconds show
    what an hour would."""
    monkeypatch.setattr(resnet, "ResNet34", small_trunk)
    monkeypatch.setattr(triageflow, "_DETECTOR_STRETCH_FRAMES", 64)
    monkeypatch.setattr(triageflow, "_DETECTOR_LONG_SECONDS", 2.0)

    def make(device=CPU):
        torch.manual_seed(21)
        state = NoisyDetectorV2().state_dict()
        state["model_backbone.seg_1.weight"] *= 40.0
        return triageflow.MultiSpeakerDetector(save_detector_checkpoint(tmp_path / "small.tar", state), device)

    return make


@pytest.fixture(scope="module")
def trunk_reach():
    """(stride, before, after): the small trunk's output frame o depends on
    input frames stride*o - before ... stride*o + after, found by perturbing
    one input frame at a time (every phase of the stride) and seeing which
    output frames change."""
    torch.manual_seed(5)
    trunk = small_trunk(256, 2).eval()
    x = torch.randn(1, 200, 256)
    with torch.no_grad():
        base = trunk._get_frame_level_feat(x.clone())
        stride = x.shape[1] // base.shape[-1]
        before = after = 0
        for f in range(96, 96 + stride):
            y = x.clone()
            y[0, f] += 1.0
            changed = ((trunk._get_frame_level_feat(y) - base).abs().amax(dim=(0, 1, 2)) > 0).nonzero().flatten()
            before = max(before, stride * int(changed[-1]) - f)
            after = max(after, f - stride * int(changed[0]))
    return stride, before, after


class TrunkCalls:
    """Records the features of every call of the trunk's frame-level map and
    the input of every forward of the detector network, through the
    interpreter's profiling hook, so the network itself is left untouched."""

    def __enter__(self):
        self.features, self.whole = [], []
        self.previous = sys.getprofile()
        sys.setprofile(self.event)
        return self

    def __exit__(self, *exc):
        sys.setprofile(self.previous)

    def event(self, frame, event, arg):
        if event != "call":
            return
        if frame.f_code is ResNet._get_frame_level_feat.__code__:
            self.features.append(frame.f_locals["x"][0].clone())
        elif frame.f_code is NoisyDetectorV2.forward.__code__:
            self.whole.append(tuple(frame.f_locals["input"].shape))


def compared(detector, capsys):
    """The first long utterance a network meets also runs the one-time
    comparison of the two roads; done here, so that what follows sees only
    the utterance's own calls."""
    capsys.readouterr()
    detector.predict(np.random.default_rng(1).normal(0, 0.1, 16000 * 3))
    assert capsys.readouterr().out == ""


def whole_rate(model, audio):
    device = next(model.parameters()).device
    with torch.no_grad():
        prob = torch.sigmoid(model(torch.from_numpy(audio.astype(np.float32))[None, None].to(device)))
    return float(prob[0, 1] / prob.sum())


def spans_in(spectrogram, pieces, stride):
    """Where each piece lies in the whole spectrogram, searched on stride
    multiples only."""
    spans = []
    for piece in pieces:
        n = piece.shape[0]
        starts = [s for s in range(0, spectrogram.shape[0] - n + 1, stride)
                  if torch.allclose(spectrogram[s:s + n], piece, rtol=0, atol=1e-5)]
        assert len(starts) == 1, (n, starts)
        spans.append((starts[0], starts[0] + n))
    return spans


@pytest.mark.parametrize("stretch_frames, seconds, hop, device", [
    (64, 3.0, 256, "cpu"),
    (101, 4.1, 256, "cpu"),
    (90, 3.0, 160, "cpu"),  # the front end's hop is whatever the network says
    pytest.param(101, 4.1, 256, "cuda", marks=pytest.mark.skipif(not torch.cuda.is_available(), reason="no CUDA")),
])
def test_the_long_road_cuts_only_the_trunks_map(monkeypatch, capsys, long_road, trunk_reach, stretch_frames, seconds,
                                                hop, device):
    detector = long_road(torch.device(device))
    detector.model.stride = hop
    monkeypatch.setattr(triageflow, "_DETECTOR_STRETCH_FRAMES", stretch_frames)
    compared(detector, capsys)
    audio = np.random.default_rng(3).normal(0, 0.1, int(16000 * seconds))
    audio[16000:24000] = 0.0  # digital silence, where the spectral floor decides
    with TrunkCalls() as calls:
        rate = detector.predict(audio)
        expected = whole_rate(detector.model, audio)
    # The network's own forward ran once for each road; only the trunk's map
    # was cut, and the trunk is left as it was.
    assert calls.whole == [(1, 1, len(audio))] * 2
    assert "_get_frame_level_feat" not in vars(detector.model.model_backbone)
    assert 0.01 < expected < 0.99 and rate == pytest.approx(expected, abs=1e-5)
    assert capsys.readouterr().out == ""

    # Each stretch is a piece of the whole spectrogram that starts on the
    # trunk's stride, and every output frame's whole reach (clipped at the
    # recording's true edges) lies inside one of them.
    *pieces, spectrogram = calls.features
    assert len(pieces) > 1
    stride, before, after = trunk_reach
    spans = spans_in(spectrogram, pieces, stride)
    assert all(end - start <= stretch_frames for start, end in spans)
    frames = spectrogram.shape[0]
    for o in range(-(-frames // stride)):
        low, high = max(stride * o - before, 0), min(stride * o + after, frames - 1)
        assert any(start <= low and high < end for start, end in spans), o


def test_the_trunk_is_restored_after_the_call_also_when_it_raises(monkeypatch, capsys, long_road):
    detector = long_road()
    trunk = detector.model.model_backbone
    seen = []

    def own_step(x):
        seen.append(x.shape[1])
        return ResNet._get_frame_level_feat(trunk, x)

    trunk._get_frame_level_feat = own_step
    audio = np.random.default_rng(4).normal(0, 0.1, 16000 * 4)
    compared(detector, capsys)
    seen.clear()
    rate = detector.predict(audio)
    # The step the trunk had is the one each stretch runs, and stays.
    assert vars(trunk)["_get_frame_level_feat"] is own_step and len(seen) > 2 and max(seen) <= 64
    assert rate == pytest.approx(whole_rate(detector.model, audio), abs=1e-5)
    del trunk._get_frame_level_feat

    def failing(self, x):
        raise RuntimeError("pooling failed")

    monkeypatch.setattr(resnet.pooling_layers.TSTP, "statistics", failing)
    with pytest.raises(RuntimeError, match="pooling failed"):
        detector.predict(audio)
    assert "_get_frame_level_feat" not in vars(trunk) and "forward" not in vars(trunk.pool)
    assert "分段计算出错: pooling failed" in capsys.readouterr().out


def hooked(handle):
    return handle.remove


def entered(mode):
    mode.__enter__()
    return lambda: mode.__exit__(None, None, None)


def set_on(layer, name, value):
    kept = getattr(layer, name)
    setattr(layer, name, value)
    return lambda: setattr(layer, name, kept)


def aten_relu_replaced():
    """Torch's own relu kernel replaced in its operator registry, to give
    another result at another length: below anything the network object
    shows, so only the comparison of the two roads can find it."""
    registry = torch.library.Library("aten", "IMPL")
    registry.impl("relu", lambda input: torch.clamp_min(input, 0.0) + 1e-4 * input.shape[-1], "CPU")
    held = [registry]
    return held.clear  # the registry's last reference: its kernel goes with it


# Changes that keep the trunk from being cut, each with what the console says
# and what takes it back.
NOT_LOCAL = {
    "training": (lambda m: set_on(m.model_backbone.layer3[0].bn2, "training", True), "处于训练模式"),
    "circular_padding": (lambda m: set_on(m.model_backbone.layer1[0].conv1, "padding_mode", "circular"),
                         "沿时间的填充是 circular，不是零填充"),
    "layer_hook": (lambda m: hooked(m.model_backbone.layer2[0].conv2.register_forward_hook(lambda *a: None)),
                   "挂有钩子"),
    "hook_for_every_module": (lambda m: hooked(torch.nn.modules.module.register_module_forward_hook(
        lambda *a: None)), "对所有模块生效的钩子"),
    "statistics_of_a_tensor_subclass": (lambda m: set_on(m.model_backbone.bn1, "running_mean",
                                                         m.model_backbone.bn1.running_mean.as_subclass(OwnStatistics)),
                                        "running_mean 是 OwnStatistics，不是普通张量"),
    "function_mode": (lambda m: entered(LogTen()), "函数模式"),
    "dispatch_mode": (lambda m: entered(LogScaled()), "调度模式"),
    "another_layer_kind": (lambda m: set_on(m.model_backbone.layer4[0], "bn1", nn.InstanceNorm2d(32).eval()),
                           "是 torch.nn.modules.instancenorm.InstanceNorm2d，不是可分段的内置层"),
    "hook_on_the_detector": (lambda m: hooked(m.register_forward_pre_hook(lambda *a: None)), "检测器网络本身"),
    "norm_without_running_statistics": (lambda m: set_on(m.model_backbone.layer2[0], "bn1",
                                                         nn.BatchNorm2d(8, track_running_stats=False).eval()),
                                        "没有运行统计量"),
    "stretch_shorter_than_the_reach": (lambda m: set_on(triageflow, "_DETECTOR_STRETCH_FRAMES", 16),
                                       "分段计算出错: a stretch of 16 frames keeps no output frame"),
    "kernel_that_parts_the_roads": (lambda m: aten_relu_replaced(), "分段与整段前向的一次性比对不一致"),
}


@pytest.mark.filterwarnings("ignore:.*previously registered kernel:UserWarning")
@pytest.mark.parametrize("change", NOT_LOCAL)
def test_a_long_utterance_that_takes_the_whole_forward_says_why(capsys, long_road, change):
    detector = long_road()
    capsys.readouterr()
    make, why = NOT_LOCAL[change]
    audio = np.random.default_rng(6).normal(0, 0.1, int(16000 * 4.5))
    audio[16000:20000] = 0.0
    take_back = make(detector.model)
    try:
        rates = [detector.predict(audio), detector.predict(audio[:16000])]
        expected = [whole_rate(detector.model, audio), whole_rate(detector.model, audio[:16000])]
    finally:
        take_back()
    # The whole forward, exactly; one line for the long utterance, none for
    # the short one.
    assert rates == expected
    lines = capsys.readouterr().out.splitlines()
    assert len(lines) == 1 and re.fullmatch(
        r"\[检测器\] 4\.5 秒的长音频改用整段前向，约需 0\.0\d GB 内存（内存随音频长度增长）: .+", lines[0]), lines
    assert why in lines[0]


def test_non_array_input_fails_as_before(tmp_path, real_state):
    detector = triageflow.MultiSpeakerDetector(save_detector_checkpoint(tmp_path / "d.tar", real_state), CPU)
    with pytest.raises(AttributeError, match="astype"):
        detector.predict([0.0] * (16000 * 30))




def without_time_mean(step):
    """A step whose output loses half its mean over time: not local in time,
    so the stretches give another map than the whole."""
    def changed(self, x):
        out = step(self, x)
        return out - 0.5 * out.mean(dim=-1, keepdim=True)
    return changed


def pooled_without_correction(self, x):
    count, mean, squares = self.statistics(x)
    return torch.cat((mean, torch.sqrt(squares / count + self.VAR_FLOOR)), dim=-1)


def instance_forward(m):
    block = m.model_backbone.layer4[0]
    block.forward = without_time_mean(type(block).forward).__get__(block)


# Changes of the network's code made after its first long utterance, when
# the one-time comparison has been made: each must be compared anew.
CHANGED_LATER = {
    "block_class_forward": lambda mp, m: mp.setattr(resnet.BasicBlock, "forward",
                                                    without_time_mean(resnet.BasicBlock.forward)),
    "block_instance_forward": lambda mp, m: instance_forward(m),
    "trunk_step": lambda mp, m: mp.setattr(ResNet, "_get_frame_level_feat",
                                           without_time_mean(ResNet._get_frame_level_feat)),
    "pooling_forward_without_correction": lambda mp, m: mp.setattr(resnet.pooling_layers.TSTP, "forward",
                                                                   pooled_without_correction),
}


@pytest.mark.parametrize("change", CHANGED_LATER)
def test_a_change_after_the_first_long_utterance_is_compared_anew(monkeypatch, capsys, long_road, change):
    detector = long_road()
    compared(detector, capsys)
    audio = np.random.default_rng(8).normal(0, 0.1, int(16000 * 4.5))
    audio[24000:40000] *= 6.0
    CHANGED_LATER[change](monkeypatch, detector.model)
    rate = detector.predict(audio)
    assert rate == pytest.approx(whole_rate(detector.model, audio), abs=1e-6)
    lines = capsys.readouterr().out.splitlines()
    assert len(lines) == 1 and "分段与整段前向的一次性比对不一致" in lines[0], lines


def test_the_pooling_forward_is_compared_with_its_pieces_whatever_the_head(monkeypatch, capsys, long_road):
    """A forward without the correction, under a head too flat for the rate
    to show it: the comparison of the forward with its pieces does."""
    detector = long_road()
    with torch.no_grad():
        detector.model.model_backbone.seg_1.weight.mul_(1e-4)
    monkeypatch.setattr(resnet.pooling_layers.TSTP, "forward", pooled_without_correction)
    audio = np.random.default_rng(9).normal(0, 0.1, int(16000 * 4.5))
    capsys.readouterr()
    assert detector.predict(audio) == whole_rate(detector.model, audio)
    line = capsys.readouterr().out
    assert "池化层的 forward 与其分段统计的组合相差" in line, line


class NestedStep:
    """The trunk's step of the user's, which once, inside the outer call,
    asks a detector (the same or another) for the rate of other audio."""

    def __init__(self, trunk, ask):
        self.trunk, self.ask, self.inner = trunk, ask, []

    def __call__(self, x):
        if not self.inner:
            self.inner.append(None)
            self.inner[0] = self.ask()
        return ResNet._get_frame_level_feat(self.trunk, x)


@pytest.mark.parametrize("other_network", [False, True])
def test_a_predict_inside_a_long_predict_gets_its_own_rate(capsys, long_road, other_network):
    detector = long_road()
    other = long_road() if other_network else detector
    outer_audio = np.random.default_rng(10).normal(0, 0.1, int(16000 * 4.5))
    inner_audio = np.random.default_rng(11).normal(0, 0.1, int(16000 * 3.5))
    inner_audio[20000:] *= 5.0
    trunk = detector.model.model_backbone
    step = trunk._get_frame_level_feat = NestedStep(trunk, lambda: other.predict(inner_audio))
    capsys.readouterr()
    rate = detector.predict(outer_audio)
    del trunk._get_frame_level_feat
    assert rate == pytest.approx(whole_rate(detector.model, outer_audio), abs=1e-6)
    assert step.inner[0] == pytest.approx(whole_rate(other.model, inner_audio), abs=1e-6)
    assert capsys.readouterr().out == ""
    assert "forward" not in vars(trunk.pool) and "forward" not in vars(other.model.model_backbone.pool)


def test_long_predicts_from_two_threads_on_one_network_each_get_their_own_rate(capsys, long_road):
    detector = long_road()
    compared(detector, capsys)
    clips = [np.random.default_rng(30 + i).normal(0, 0.1 * (i + 1), int(16000 * 3.5)) for i in range(4)]
    trunk = detector.model.model_backbone
    before = (dict(vars(trunk)), dict(vars(trunk.pool)))
    rates = [None] * len(clips)

    def score(i):
        rates[i] = detector.predict(clips[i])

    threads = [threading.Thread(target=score, args=(i,)) for i in range(len(clips))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert capsys.readouterr().out == ""
    for rate, clip in zip(rates, clips):
        assert rate == pytest.approx(whole_rate(detector.model, clip), abs=1e-6)
    assert (dict(vars(trunk)), dict(vars(trunk.pool))) == before


@pytest.mark.parametrize("error", [MemoryError, KeyboardInterrupt, RuntimeError])
def test_a_comparison_that_raises_is_no_verdict(monkeypatch, capsys, long_road, error):
    detector = long_road()
    pooled = resnet.pooling_layers.TSTP.pooled
    calls = []

    def once(self, statistics):
        calls.append(None)
        if len(calls) == 2:  # the comparison's own long road: the utterance's came first
            raise error("gone once")
        return pooled(self, statistics)

    audio = np.random.default_rng(12).normal(0, 0.1, int(16000 * 4.5))
    capsys.readouterr()
    with monkeypatch.context() as patched:
        patched.setattr(resnet.pooling_layers.TSTP, "pooled", once)
        if error is KeyboardInterrupt:
            with pytest.raises(KeyboardInterrupt):
                detector.predict(audio)
        else:
            assert detector.predict(audio) == whole_rate(detector.model, audio)
            assert "分段计算出错:" in capsys.readouterr().out
    capsys.readouterr()
    # The next long utterance compares again, and keeps the long road.
    assert detector.predict(audio) == pytest.approx(whole_rate(detector.model, audio), abs=1e-6)
    assert capsys.readouterr().out == ""


def test_a_network_built_before_its_module_was_reloaded_keeps_the_long_road(monkeypatch, capsys, long_road):
    """The package's blocks made by another load of their module, as by
    importlib.reload, are the package's blocks still."""
    found = importlib.util.spec_from_file_location(resnet.__name__, resnet.__file__)
    loaded = importlib.util.module_from_spec(found)
    found.loader.exec_module(loaded)
    loaded.ResNet34 = lambda feat_dim, embed_dim, pooling_func="TSTP", two_emb_layer=False: loaded.ResNet(
        loaded.BasicBlock, [1, 1, 1, 1], m_channels=4, feat_dim=feat_dim, embed_dim=embed_dim,
        pooling_func=pooling_func, two_emb_layer=two_emb_layer)
    monkeypatch.setattr(triageflow, "NoisyDetectorV2", loaded.NoisyDetectorV2)
    detector = long_road()
    assert type(detector.model.model_backbone.layer1[0]) is not resnet.BasicBlock
    audio = np.random.default_rng(13).normal(0, 0.1, int(16000 * 4.5))
    capsys.readouterr()
    with TrunkCalls() as calls:
        rate = detector.predict(audio)
    assert rate == pytest.approx(whole_rate(detector.model, audio), abs=1e-6)
    assert capsys.readouterr().out == ""
