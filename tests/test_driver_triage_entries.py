"""What both drivers do for each entry, leadvoice's recordings and
triageflow's utterances alike. A rerun clears only the speaker streams the
drivers write, so every file of the user's beside them, in a result folder
or in the save folder's root, survives byte for byte. And the faults a user
meets there: an id whose folder is the save folder, a wav without samples or
a folder in a wav's place, an option given the wrong kind of file. Each row
checks the outcome, the message, the exit status (an exception out of main
is status 1, a return 0) and that nothing was made where the run is
refused."""
import json
import os
import pickle

import numpy as np
import pytest
import soundfile as sf

import leadvoice
import triageflow
from helpers import SR, call_main, launch, leadvoice_summary, two_talkers
from triage_fakes import PeakDetector, write_scp
from utility.unmixer_core import write_checkpoint

# Names beside the streams that are a user's own: each shares a stream's
# prefix, suffix or stem, or is hidden.
USER_FILES = ["main_speaker_0_denoised.wav", "main_speaker_0.wav.bak", "main_speaker_00.wav", "main_speaker_01.wav",
              "main_speaker_-1.wav", "main_speaker_+1.wav", "main_speaker_ 1.wav", "main_speaker_1.0.wav",
              "other_speaker_1.WAV", "other_speaker_x.wav", "other_speaker_.wav", "my_main_speaker_0.wav",
              "main_speaker_0", ".main_speaker_0.wav", ".main_speaker_0.wav.edited", ".other_speaker_1.wav.~writing~",
              ".mix.wav.backup", "notes.txt",
              # Ids beyond the tracker's 64-bit ones: no run writes them.
              "main_speaker_9223372036854775808.wav", "other_speaker_99999999999999999999999.wav"]
# Links named like streams, the user's whatever they lead to (the drivers write only regular files).
USER_LINKS = {"main_speaker_8.wav": "notes.txt", "other_speaker_9.wav": "nowhere/x.wav"}
# Folders, each holding a file of a stream's name.
USER_FOLDERS = ["main_speaker_7.wav", "other_speaker_2.wav.d", "sub"]
# The save folder's root holds no entry's streams: names of streams there are a user's too.
ROOT_FILES = USER_FILES + ["main_speaker_0.wav", "other_speaker_1.wav", "log.txt"]


@pytest.fixture(autouse=True)
def stand_ins(monkeypatch):
    monkeypatch.setattr(triageflow, "NoisyDetectorV2", PeakDetector)
    monkeypatch.setattr(leadvoice, "_SILERO_VAD_MODEL", None)


def place_user_files(folder, names, content):
    os.makedirs(folder, exist_ok=True)
    for name in names:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content + name.encode())
    for name in USER_FOLDERS:
        os.makedirs(os.path.join(folder, name))
        with open(os.path.join(folder, name, "main_speaker_0.wav"), "wb") as f:
            f.write(content)
    for name, target in USER_LINKS.items():
        os.symlink(target, os.path.join(folder, name))


def user_tree(folder, names):
    """Every placed name under `folder`, with its bytes, or "dir"."""
    found = {}
    for name in names + USER_FOLDERS:
        path = os.path.join(folder, name)
        found[name] = "dir" if os.path.isdir(path) else open(path, "rb").read()
    for name in USER_FOLDERS:
        found[name + "/main_speaker_0.wav"] = open(os.path.join(folder, name, "main_speaker_0.wav"), "rb").read()
    for name in USER_LINKS:
        found[name] = "link " + os.readlink(os.path.join(folder, name))
    return found


def streams_in(folder):
    """The stream files in `folder` (a folder or a link named like one is a user's)."""
    names = {f"{kind}_speaker_{i}.wav" for kind in ("main", "other") for i in range(64)}
    path = lambda n: os.path.join(folder, n)
    return sorted(n for n in os.listdir(folder) if n in names and os.path.isfile(path(n)) and not os.path.islink(path(n)))


def lead_main(monkeypatch, capsys, *argv):
    call_main(monkeypatch, leadvoice, *argv, "--device", "cpu")
    return capsys.readouterr().out.split("\n")


def triage_main(monkeypatch, capsys, *argv):
    call_main(monkeypatch, triageflow, *argv, "--device", "cpu")
    return capsys.readouterr().out.split("\n")


@pytest.fixture
def models(tmp_path, pipeline_models):
    wav = tmp_path / "in" / "a.wav"
    wav.parent.mkdir()
    sf.write(str(wav), two_talkers(2.5, 0.6, seed=3), SR)
    return {"wav": str(wav), "sep": pipeline_models["sep"], "detector": pipeline_models["detector"]}


# ---------------------------------------------------------------- reruns

def lead_run(monkeypatch, capsys, models, save):
    return lead_main(monkeypatch, capsys, "--data_path", os.path.dirname(models["wav"]), "--inference", models["sep"],
                     "--save_dir", save)


def triage_run(monkeypatch, capsys, models, save):
    scp = write_scp(models["tmp"], [("a", models["wav"])])
    return triage_main(monkeypatch, capsys, "--scp", str(scp), "--out_jsonl", str(models["tmp"] / "out.jsonl"),
                       "--save_dir", save, "--detector_ckpt", models["detector"], "--inference", models["sep"],
                       "--multi_spks_threshold", "0.0")


@pytest.mark.parametrize("run", [lead_run, triage_run], ids=["leadvoice", "triageflow"])
def test_a_rerun_keeps_every_user_file_beside_the_streams(monkeypatch, capsys, models, tmp_path, run):
    models["tmp"] = tmp_path
    save = str(tmp_path / "save")
    run(monkeypatch, capsys, models, save)
    folder = os.path.join(save, "a")
    written = streams_in(folder)
    assert written
    # The user's copies hold a stream's own bytes, as a copy made to keep it would.
    stream_bytes = open(os.path.join(folder, written[0]), "rb").read()
    place_user_files(folder, USER_FILES, stream_bytes)
    place_user_files(save, ROOT_FILES, stream_bytes)
    before = (user_tree(folder, USER_FILES), user_tree(save, ROOT_FILES))

    out = run(monkeypatch, capsys, models, save)
    assert (user_tree(folder, USER_FILES), user_tree(save, ROOT_FILES)) == before
    # Only the streams the first run wrote were cleared, and counted.
    assert out.count(f"[警告] 已删除输出目录中旧的说话人音频 {len(written)} 个: {folder}") == 1
    assert streams_in(folder) == written
    assert set(os.listdir(folder)) == set(USER_FILES + USER_FOLDERS + list(USER_LINKS) + written) | {"log.txt"} | (
        {"mix.wav"} if run is lead_run else set())


# ---------------------------------------------------------------- entries that cannot be used

def no_samples(path):
    sf.write(path, np.zeros(0), SR)
    return path


def test_leadvoice_entries_that_cannot_be_read(monkeypatch, capsys, models, tmp_path):
    """A wav with a valid header and no samples is unreadable, with its reason, and nothing is made for it. A
    listed folder, the one whose stem would name the save folder itself ("in/.") among them, is no file: the task
    list drops it. The save folder's own files stay as they were."""
    empty = no_samples(str(tmp_path / "in" / "empty.wav"))
    (tmp_path / "in" / "folder.wav").mkdir()
    listed = [empty, str(tmp_path / "in" / "folder.wav"), str(tmp_path / "in" / ".")]
    jsonl = tmp_path / "tasks.jsonl"
    jsonl.write_text("".join(json.dumps({"prompt_wav": w, "multi_spks_rate": 0.9}) + "\n" for w in listed))
    save = tmp_path / "save"
    place_user_files(str(save), ROOT_FILES, b"mine")
    before = user_tree(str(save), ROOT_FILES)
    out = lead_main(monkeypatch, capsys, "--data_jsonl", str(jsonl), "--inference", models["sep"],
                    "--save_dir", str(save))
    assert [line for line in out if line.startswith("[警告]")] == [
        f"[警告] jsonl第2行 prompt_wav 文件不存在: {listed[1]}，跳过",
        f"[警告] jsonl第3行 prompt_wav 文件不存在: {listed[2]}，跳过",
        f"[警告] 无法读取音频，跳过: Error reading '{empty}': the file holds no samples"]
    assert out[-2] == leadvoice_summary(total=1, done=0, unreadable=1)
    assert sorted(os.listdir(save)) == sorted(ROOT_FILES + USER_FOLDERS + list(USER_LINKS)) and user_tree(str(save), ROOT_FILES) == before


def test_triageflow_entries_that_cannot_be_read_or_name_the_save_folder(monkeypatch, capsys, models, tmp_path):
    empty = no_samples(str(tmp_path / "in" / "empty.wav"))
    (tmp_path / "in" / "folder.wav").mkdir()
    entries = [("empty", empty), ("folder", str(tmp_path / "in" / "folder.wav")), (".", models["wav"]),
               ("./.", models["wav"]), ("ok", models["wav"])]
    save = tmp_path / "save"
    place_user_files(str(save), ROOT_FILES, b"mine")
    before = user_tree(str(save), ROOT_FILES)
    out = triage_main(monkeypatch, capsys, "--scp", str(write_scp(tmp_path, entries)),
                      "--out_jsonl", str(tmp_path / "out.jsonl"), "--save_dir", str(save),
                      "--detector_ckpt", models["detector"], "--inference", models["sep"],
                      "--multi_spks_threshold", "0.0")
    records = [json.loads(line) for line in open(tmp_path / "out.jsonl", encoding="utf-8")]
    unreadable = {"empty": f"Error reading '{empty}': the file holds no samples",
                  "folder": f"Error opening '{tmp_path}/in/folder.wav': Is a directory"}
    for record in records[:2]:
        assert record["error"] == "load_failed: " + unreadable[record["id"]] and record["multi_spks_rate"] is None
        assert "[错误] 读取音频失败: " + unreadable[record["id"]] in out
    for record in records[2:4]:
        assert record["error"] == "unsafe_utt_id: utt_id names the save folder itself" and record["multi_spks"]
    assert out.count("[错误] utt_id 不能用作输出子目录: utt_id names the save folder itself") == 2
    assert "error" not in records[4]
    assert out[-6:-3] == ["  单人(跳过):  0", "  多人(分离):  1", "  失败:        4"]
    # The save folder's own files are as they were; only "ok" got a folder.
    assert sorted(os.listdir(save)) == sorted(ROOT_FILES + USER_FOLDERS + list(USER_LINKS) + ["ok"])
    assert user_tree(str(save), ROOT_FILES) == before


class WindowedDetector(PeakDetector):
    """The stand-in with a spectral window of its own size, as the real network has (512)."""
    n_fft = 64


def test_triageflow_an_utterance_shorter_than_the_detectors_window_is_named_so(monkeypatch, capsys, models, tmp_path):
    """The least length is the network's own, asked as the call is made: half its window, and one more."""
    monkeypatch.setattr(triageflow, "NoisyDetectorV2", WindowedDetector)
    entries = []
    for samples in (1, 32, 33):
        path = str(tmp_path / "in" / f"s{samples}.wav")
        sf.write(path, np.full(samples, 0.5), SR)
        entries.append((f"s{samples}", path))
    triage_main(monkeypatch, capsys, "--scp", str(write_scp(tmp_path, entries)),
                "--out_jsonl", str(tmp_path / "out.jsonl"), "--save_dir", str(tmp_path / "save"),
                "--detector_ckpt", models["detector"], "--inference", models["sep"], "--multi_spks_threshold", "2.0")
    errors = {r["id"]: r.get("error") for r in map(json.loads, open(tmp_path / "out.jsonl", encoding="utf-8"))}
    too_short = ("detector_failed: the utterance holds {} samples at 16 kHz, too short to rate: the detector needs "
                 "at least 33 (half its spectral window of 64, and one more)")
    assert errors == {"s1": too_short.format(1), "s32": too_short.format(32), "s33": None}


# Links in the save folder, each an entry's folder: to the save folder itself and to the folder above it (unsafe,
# their clean-up and log would reach the root's files), and to a folder elsewhere (the user's choice: it works).
SAVE_LINKS = {"self": ".", "up": "..", "away": "../elsewhere"}


@pytest.mark.parametrize("driver", ["leadvoice", "triageflow"])
def test_a_folder_that_leads_to_the_save_folder_or_above_it_is_unsafe(monkeypatch, capsys, models, tmp_path, driver):
    save = tmp_path / "save"
    place_user_files(str(save), ROOT_FILES, b"mine")
    # The folder above the save folder holds the user's files too.
    for name in ROOT_FILES:
        (tmp_path / name).write_bytes(b"above" + name.encode())
    (tmp_path / "elsewhere").mkdir()
    for name, target in SAVE_LINKS.items():
        os.symlink(target, save / name)
    above = lambda: {name: (tmp_path / name).read_bytes() for name in ROOT_FILES}
    before = (user_tree(str(save), ROOT_FILES), above())
    wavs = {}
    for name in SAVE_LINKS:
        wavs[name] = str(tmp_path / "in" / f"{name}.wav")
        os.link(models["wav"], wavs[name])
    if driver == "leadvoice":
        jsonl = tmp_path / "tasks.jsonl"
        jsonl.write_text("".join(json.dumps({"prompt_wav": w, "multi_spks_rate": 0.9}) + "\n" for w in wavs.values()))
        out = lead_main(monkeypatch, capsys, "--data_jsonl", str(jsonl), "--inference", models["sep"],
                        "--save_dir", str(save))
        assert [line for line in out if line.startswith("[警告] 输出目录")] == [
            f"[警告] 输出目录 {save}/{name} 是 --save_dir 本身或包含它，跳过: {wavs[name]}" for name in ("self", "up")]
        assert out[-2] == leadvoice_summary(total=3, done=1, folder_taken=2)
    else:
        out = triage_main(monkeypatch, capsys, "--scp", str(write_scp(tmp_path, list(wavs.items()))),
                          "--out_jsonl", str(tmp_path / "out.jsonl"), "--save_dir", str(save),
                          "--detector_ckpt", models["detector"], "--inference", models["sep"],
                          "--multi_spks_threshold", "0.0")
        records = [json.loads(line) for line in open(tmp_path / "out.jsonl", encoding="utf-8")]
        reason = "utt_id's folder is the save folder or holds it"
        assert [r.get("error") for r in records] == [f"unsafe_utt_id: {reason}"] * 2 + [None]
        assert out.count(f"[错误] utt_id 不能用作输出子目录: {reason}") == 2
    assert (user_tree(str(save), ROOT_FILES), above()) == before
    assert "mix.wav" not in os.listdir(save) and "mix.wav" not in os.listdir(tmp_path)
    assert streams_in(str(tmp_path / "elsewhere"))


# ---------------------------------------------------------------- options of the wrong kind

def wav_file(tmp_path):
    return str(tmp_path / "in" / "a.wav")


# (driver, option, what the option is given, the exception, its message); "{p}" is the path given.
WRONG_KINDS = [
    ("leadvoice", "--save_dir", "a_file", ValueError, "--save_dir 是文件，不是文件夹: {p}"),
    ("leadvoice", "--save_dir", "below_a_file", ValueError, "--save_dir 的上级 {f} 不是文件夹: {p}"),
    ("leadvoice", "--log_file", "a_folder", ValueError, "--log_file 是文件夹，无法写日志: {p}"),
    ("leadvoice", "--log_file", "below_a_file", ValueError, "--log_file 的上级 {f} 不是文件夹: {p}"),
    ("leadvoice", "--save_dir", "link_to_nothing", ValueError, "--save_dir 是指向不存在位置的链接，无法建成文件夹: {p}"),
    ("leadvoice", "--log_file", "new_folder", ValueError, "--log_file 以 / 结尾，是文件夹，无法写日志: {p}"),
    ("leadvoice", "--log_file", "link_to_nothing", ValueError,
     "--log_file 是指向不存在位置的链接，其所指位置的上级文件夹不存在，无法写日志: {p}"),
    ("leadvoice", "--log_file", "link_loop", ValueError, "--log_file 是指向不存在位置的链接，无法写日志: {p}"),
    ("leadvoice", "--log_file", "below_a_link_loop", ValueError, "--log_file 的上级 {f} 是指向不存在位置的链接: {p}"),
    ("leadvoice", "--log_file", "the_save_folder", ValueError, "--log_file 是运行要建成的文件夹，无法写日志: {p}"),
    ("leadvoice", "--log_file", "the_wavs_folder", ValueError, "--log_file 是运行要建成的文件夹，无法写日志: {p}"),
    ("leadvoice", "--inference", "detector_ckpt", RuntimeError,
     "--inference 不是CSS 分离模型权重: {p} (Error(s) in loading state_dict for TFLocoformerSEP:"),
    ("leadvoice", "--inference", "wav", pickle.UnpicklingError, "--inference 不是CSS 分离模型权重: {p} ("),
    # A type that cannot be rebuilt from one text keeps its own message and carries ours as a note.
    ("leadvoice", "--inference", "py2_pickle", UnicodeDecodeError,
     "--inference 不是CSS 分离模型权重: {p} ('utf-8' codec can't decode byte 0xff in position 0: invalid start byte)"),
    ("triageflow", "--save_dir", "a_file", ValueError, "--save_dir 是文件，不是文件夹: {p}"),
    ("triageflow", "--save_dir", "below_a_file", ValueError, "--save_dir 的上级 {f} 不是文件夹: {p}"),
    ("triageflow", "--out_jsonl", "a_folder", ValueError, "--out_jsonl 是文件夹，无法写结果: {p}"),
    ("triageflow", "--out_jsonl", "below_a_file", ValueError, "--out_jsonl 的上级 {f} 不是文件夹: {p}"),
    ("triageflow", "--save_dir", "link_to_nothing", ValueError, "--save_dir 是指向不存在位置的链接，无法建成文件夹: {p}"),
    ("triageflow", "--out_jsonl", "new_folder", ValueError, "--out_jsonl 以 / 结尾，是文件夹，无法写结果: {p}"),
    ("triageflow", "--out_jsonl", "link_loop", ValueError, "--out_jsonl 是指向不存在位置的链接，无法写结果: {p}"),
    ("triageflow", "--out_jsonl", "below_a_link_loop", ValueError, "--out_jsonl 的上级 {f} 是指向不存在位置的链接: {p}"),
    ("triageflow", "--out_jsonl", "the_save_folder", ValueError, "--out_jsonl 是运行要建成的文件夹，无法写结果: {p}"),
    ("triageflow", "--out_jsonl", "entry_a_folder", ValueError, "--out_jsonl 是运行要建成的文件夹，无法写结果: {p}"),
    ("triageflow", "--detector_ckpt", "sep_ckpt", KeyError, "--detector_ckpt 不是多说话人检测模型权重: {p} (缺少 'model' 项)"),
    ("triageflow", "--detector_ckpt", "wav", pickle.UnpicklingError, "--detector_ckpt 不是多说话人检测模型权重: {p} ("),
    ("triageflow", "--detector_ckpt", "py2_pickle", UnicodeDecodeError,
     "--detector_ckpt 不是多说话人检测模型权重: {p} ('utf-8' codec can't decode byte 0xff in position 0: invalid start byte)"),
    ("triageflow", "--inference", "detector_ckpt", RuntimeError,
     "--inference 不是CSS 分离模型权重: {p} (Error(s) in loading state_dict for TFLocoformerSEP:"),
]


def given(kind, tmp_path, models):
    """The path an option is given, made as `kind`; and the file on its way, if any."""
    afile = tmp_path / "afile"
    afile.write_bytes(b"a user's file")
    if kind == "py2_pickle":
        # A Python 2 pickle of a byte string that is no UTF-8 text.
        (tmp_path / "py2.pth").write_bytes(b"\x80\x02U\x01\xffq\x00.")
    if kind == "link_to_nothing":
        os.symlink("nowhere/x", tmp_path / "dangling")
    if kind in ("link_loop", "below_a_link_loop"):
        os.symlink("loop", tmp_path / "loop")
    return {"link_to_nothing": (str(tmp_path / "dangling"), None), "new_folder": (str(tmp_path / "newdir") + "/", None),
            "a_file": (str(afile), None), "below_a_file": (str(afile / "sub" / "x"), str(afile)),
            "a_folder": (str(tmp_path / "in"), None), "detector_ckpt": (models["detector"], None),
            "sep_ckpt": (models["sep"], None), "wav": (models["wav"], None),
            "py2_pickle": (str(tmp_path / "py2.pth"), None), "link_loop": (str(tmp_path / "loop"), None),
            "below_a_link_loop": (str(tmp_path / "loop" / "x"), str(tmp_path / "loop")),
            # Where the run makes the save folder, or an entry's folder in it.
            "the_save_folder": (str(tmp_path / "save"), None), "entry_a_folder": (str(tmp_path / "save" / "a"), None),
            "the_wavs_folder": (str(tmp_path / "save" / os.path.splitext(os.path.basename(models["wav"]))[0]), None),
            }[kind]


def argv_of(driver, option, value, models, tmp_path):
    options = {"--save_dir": str(tmp_path / "save"), "--inference": models["sep"]}
    if driver == "leadvoice":
        options.update({"--data_path": os.path.dirname(models["wav"])})
    else:
        options.update({"--scp": str(write_scp(tmp_path, [("a", models["wav"])])),
                        "--out_jsonl": str(tmp_path / "res" / "out.jsonl"), "--detector_ckpt": models["detector"]})
    options[option] = value
    return [text for pair in options.items() for text in pair]


def everything_under(root):
    return sorted(os.path.join(folder, name) for folder, dirs, files in os.walk(root) for name in dirs + files)


@pytest.mark.parametrize("driver, option, kind, error, message", WRONG_KINDS,
                         ids=[f"{d}{o}={k}" for d, o, k, _, _ in WRONG_KINDS])
def test_an_option_of_the_wrong_kind_is_refused_naming_it(monkeypatch, capsys, models, tmp_path, driver, option, kind,
                                                          error, message):
    value, on_way = given(kind, tmp_path, models)
    argv = argv_of(driver, option, value, models, tmp_path)
    before = {path: open(path, "rb").read() if os.path.isfile(path) else None for path in everything_under(tmp_path)}
    expected = message.format(p=value, f=on_way)
    with pytest.raises(error) as raised:
        (lead_main if driver == "leadvoice" else triage_main)(monkeypatch, capsys, *argv)
    text = raised.value.args[0] if error is not UnicodeDecodeError else raised.value.__notes__[-1]
    assert text == expected if not expected.endswith("(") and not expected.endswith(":") else text.startswith(expected)
    if option in ("--inference", "--detector_ckpt"):
        return  # refused as the model loads: the checkpoint is read only then
    # Refused before any model loads, and nothing made.
    out = capsys.readouterr().out
    assert "加载分离模型..." not in out and "[阶段1]" not in out
    assert {path: open(path, "rb").read() if os.path.isfile(path) else None
            for path in everything_under(tmp_path)} == before


@pytest.mark.parametrize("driver", ["leadvoice", "triageflow"])
def test_a_save_dir_that_is_a_file_ends_the_process_with_status_1(models, tmp_path, driver):
    value, _ = given("a_file", tmp_path, models)
    done = launch("-m", driver, *argv_of(driver, "--save_dir", value, models, tmp_path), "--device", "cpu")
    assert done.returncode == 1
    # One line, no traceback; the class is a ValueError to callers in the process.
    assert done.stderr == f"RunRefused: --save_dir 是文件，不是文件夹: {value}\n"
    assert issubclass(getattr(__import__(driver), "RunRefused"), ValueError)
    assert open(value, "rb").read() == b"a user's file" and not (tmp_path / "res").exists()
