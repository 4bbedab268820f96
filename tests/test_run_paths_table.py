"""No output of a run is any of its inputs or any of its other outputs,
whatever the spelling, whatever the role: one table for each driver that
crosses every input role with every output role and every spelling, each
row refused at start with every file as it was and nothing made. Rows run
the driver's main in this process (a refused run stops before any model
loads); a few whole processes show the exit status and the message a user
sees."""
import os
import pathlib
import types

import pytest

import leadvoice
import triageflow
from helpers import call_main, launch

CONTENT = b"RIFF not read before the refusal"


# ---------------------------------------------------------------- spellings

# How a path to a place is spelled: each makes what it needs under the run's
# folder (the working directory) and returns the path text. `folder` is the
# place's folder (its first part a folder of the run's own), `name` its name.
def plain(folder, name):
    return f"{folder}/{name}"


def dotdot_after_link(folder, name):
    # The kernel takes ".." from where the link leads, not from the link.
    os.symlink(folder, "deep")
    return f"deep/../{os.path.basename(folder)}/{name}"


def slashes_and_dots(folder, name):
    return "./" + folder.replace("/", "//") + f"/./{name}"


def link_at_the_end(folder, name):
    os.symlink(f"{folder}/{name}", "end_link")
    return "end_link"


def link_in_the_middle(folder, name):
    top, _, below = folder.partition("/")
    os.symlink(top, "mid_link")
    return "/".join(part for part in ("mid_link", below, name) if part)


def chain_of_links(folder, name):
    os.symlink(f"{folder}/{name}", "chain_2")
    os.symlink("chain_2", "chain_1")
    return "chain_1"


def hard_link(folder, name):
    os.link(f"{folder}/{name}", "hard_link")
    return "hard_link"


def name_is_a_link(folder, name):
    # The place's own name leads elsewhere; the path names it plainly.
    os.makedirs("elsewhere", exist_ok=True)
    os.replace(f"{folder}/{name}", f"elsewhere/{name}")
    os.symlink(os.path.relpath(f"elsewhere/{name}", folder), f"{folder}/{name}")
    return f"{folder}/{name}"


def bind_mount(folder, name, mount):
    top, _, below = folder.partition("/")
    if mount(pathlib.Path(top).absolute(), pathlib.Path("bound").absolute()) is None:
        pytest.skip("binding a folder needs root")
    return "/".join(part for part in ("bound", below, name) if part)


EXISTING = {f.__name__: f for f in (plain, dotdot_after_link, slashes_and_dots, link_at_the_end, link_in_the_middle,
                                     chain_of_links, hard_link, name_is_a_link, bind_mount)}
# Spellings of a place that does not exist yet: a link that leads to nothing
# (the row makes nothing there).
NOT_YET = {"dangling_at_the_end": link_at_the_end, "dangling_in_the_middle": link_in_the_middle}
# A name the run renames over or removes acts on that name: another hard
# link of its file keeps its content, so only a file written through counts.
REPLACED_SAFE = {"hard_link"}
# The clean-up removes only regular files of a stream's name: a link of that
# name is the user's, so what it leads to is safe (the C++ rows show it).
STREAM_NAMES = {"main_speaker_0.wav", "other_speaker_1.wav"}


def user_link(output, spelling):
    return spelling == "name_is_a_link" and output in STREAM_NAMES


def spelled(spelling, folder, name, mount):
    make = {**EXISTING, **NOT_YET}[spelling]
    return make(folder, name, mount) if spelling == "bind_mount" else make(folder, name)


def tree(root):
    """Every name under root, with what it is: a link's target, a file's bytes."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                found[path] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                found[path] = ("dir",)
            else:
                found[path] = ("file", open(path, "rb").read())
    return found


def place(folder, name, content):
    os.makedirs(folder, exist_ok=True)
    with open(f"{folder}/{name}", "wb") as f:
        f.write(content)


# ---------------------------------------------------------------- rows

# Which output's place each row shares, from which side it is spelled:
# "folder": an input spelled to lead to a file of entry a's folder (as an
# earlier run left it there); "written": the log or result path spelled to
# lead to an input; "both": the log or result path spelled to lead to a
# file of entry a's folder, made by this run or left by an earlier one.
# `log_beside_written`: whether the folders keep their log when the run
# writes its log or result file (leadvoice's --log_file takes their place).
def rows(inputs, folder_files, written, log_beside_written):
    made = []
    for role in inputs:
        for output in folder_files:
            spellings = [s for s in EXISTING
                         if not (s in REPLACED_SAFE and output != "log.txt") and not user_link(output, s)]
            made += [("folder", role, output, s) for s in spellings + list(NOT_YET)]
        made += [("written", role, written, s) for s in EXISTING if s != "name_is_a_link"]
    for output in folder_files:
        if output != "log.txt" or log_beside_written:
            made += [("both", written, output, s) for s in list(EXISTING) + list(NOT_YET) if not user_link(output, s)]
    return made


class Scene:
    """One row's run: the files it starts from, the command line, the
    message that must refuse it."""

    def __init__(self, kind, role, output, spelling, mount):
        self.kind, self.role, self.output, self.spelling, self.mount = kind, role, output, spelling, mount
        self.not_yet = spelling in NOT_YET

    def spell_folder_file(self, content):
        """The path of entry a's `output` as spelled; the file is there unless the spelling needs it not made yet."""
        if self.not_yet:
            return spelled(self.spelling, "save/a", self.output, self.mount)
        place("save/a", self.output, content)
        return spelled(self.spelling, "save/a", self.output, self.mount)

    def spell_input(self, real):
        folder, name = os.path.split(real)
        return spelled(self.spelling, folder, name, self.mount)


# Inputs that must exist for the run to reach its refusal (read before it).
MUST_EXIST = {"task_list", "data_path", "scp"}


def skip_if_not_applicable(kind, role, spelling):
    if kind == "folder" and spelling in NOT_YET and role in MUST_EXIST:
        pytest.skip("read before the refusal: it must exist")


# ---------------------------------------------------------------- leadvoice

LEAD_INPUTS = ["inference", "task_list", "listed", "data_path"]
LEAD_FOLDER_FILES = ["mix.wav", "main_speaker_0.wav", ".mix.wav.~writing~Ab3dEf", "log.txt"]
LEAD_ROWS = rows(LEAD_INPUTS, LEAD_FOLDER_FILES, "log_file", False)


def lead_scene(kind, role, output, spelling, mount):
    """Builds the row's files in the working directory; returns (argv, message)."""
    s = Scene(kind, role, output, spelling, mount)
    place("in", "a.wav", CONTENT)
    place("in", "b.wav", CONTENT)
    place("in", "ck.pth", b"weights")
    inference, listed, data_path, log_file = "in/ck.pth", "in/b.wav", None, None
    jsonl_text = lambda wav: f'{{"prompt_wav": "in/a.wav", "multi_spks_rate": 0.9}}\n' \
                             f'{{"prompt_wav": "{wav}", "multi_spks_rate": 0.1}}\n'
    task_list = "in/tasks.jsonl"
    label = {"inference": "--inference", "task_list": "--data_jsonl", "listed": "jsonl第2行的音频",
             "data_path": "--data_path 中的音频"}.get(role)
    task_wav = "in/a.wav"
    if kind == "folder":
        if role == "data_path" and output.endswith(".wav"):
            # The recordings of a folder that is entry a's own, spelled.
            place("save/a", "a.wav", CONTENT)
            if not s.not_yet:
                place("save/a", output, CONTENT)
            if spelling == "name_is_a_link":
                spelled(spelling, "save/a", output, mount)
                data_path = "save/a"
            else:
                data_path = spelled(spelling, "save", "a", mount)
            input_path = f"{data_path}/{output}"
            task_wav = f"{data_path}/a.wav"
        elif role == "data_path":
            # A name that is no wav: a wav of the folder leads to it.
            if spelling not in ("link_at_the_end", "chain_of_links", "hard_link"):
                pytest.skip("only a wav of the folder is a recording")
            place("save/a", output, CONTENT)
            if spelling == "hard_link":
                os.link(f"save/a/{output}", "in/x.wav")
            elif spelling == "chain_of_links":
                os.symlink(f"save/a/{output}", "chain_2")
                os.symlink("../chain_2", "in/x.wav")
            else:
                os.symlink(f"../save/a/{output}", "in/x.wav")
            data_path, input_path = "in", "in/x.wav"
        else:
            content = jsonl_text(listed).encode() if role == "task_list" else CONTENT
            input_path = s.spell_folder_file(content)
            if role == "inference":
                inference = input_path
            elif role == "task_list":
                task_list = input_path
            else:
                listed = input_path
        message = (f"{label} 是 {'--data_path 中的音频' if data_path else 'jsonl第1行的音频'} ({task_wav}) "
                   f"在 --save_dir 下的输出文件，运行会覆盖或删除它: {input_path} (save/a/{output})")
    elif kind == "written":
        real = {"inference": "in/ck.pth", "task_list": "in/tasks.jsonl", "listed": "in/b.wav",
                "data_path": "in/b.wav"}[role]
        if role == "task_list":
            place("in", "tasks.jsonl", jsonl_text(listed).encode())
        if role == "data_path":
            data_path = "in"
        log_file = s.spell_input(real)
        what, shown = {"inference": ("CSS 分离模型权重", f"inference: {inference}"),
                       "task_list": ("任务列表", f"data_jsonl: {task_list}"),
                       "listed": ("该音频", f"wav: {listed}"), "data_path": ("该音频", "wav: in/b.wav")}[role]
        message = f"--log_file 与 {label} 是同一个文件，写日志会清空{what}: {log_file} ({shown})"
    else:
        log_file = s.spell_folder_file(CONTENT)
        if spelling == "dangling_in_the_middle":
            assert not os.path.exists("save")
        message = (f"--log_file 是 jsonl第1行的音频 (in/a.wav) 在 --save_dir 下的输出文件，运行会覆盖或删除它，"
                   f"日志会丢失: {log_file} (save/a/{output})")
    if not os.path.exists("in/tasks.jsonl"):
        place("in", "tasks.jsonl", jsonl_text(listed).encode())
    argv = ["--data_path", data_path] if data_path else ["--data_jsonl", task_list]
    argv += ["--inference", inference, "--save_dir", "save"]
    if log_file:
        argv += ["--log_file", log_file]
    return argv, message


# ---------------------------------------------------------------- triageflow

TRIAGE_INPUTS = ["scp", "detector_ckpt", "inference", "wav"]
TRIAGE_FOLDER_FILES = ["log.txt", "main_speaker_0.wav", "other_speaker_1.wav", ".main_speaker_0.wav.~writing~Ab3dEf"]
TRIAGE_ROWS = rows(TRIAGE_INPUTS, TRIAGE_FOLDER_FILES, "out_jsonl", True)


def triage_scene(kind, role, output, spelling, mount):
    s = Scene(kind, role, output, spelling, mount)
    place("in", "a.wav", CONTENT)
    place("in", "b.wav", CONTENT)
    place("in", "det.tar", b"detector")
    place("in", "sep.pth", b"weights")
    paths = {"scp": "in/list.scp", "detector_ckpt": "in/det.tar", "inference": "in/sep.pth", "wav": "in/b.wav"}
    out_jsonl = "out/result.jsonl"
    label = {"scp": "--scp", "detector_ckpt": "--detector_ckpt", "inference": "--inference",
             "wav": "scp 第 2 条 (b) 的 wav"}.get(role)
    list_text = lambda wav: f"a in/a.wav\nb {wav}\n".encode()
    if kind == "folder":
        paths[role] = s.spell_folder_file(list_text(paths["wav"]) if role == "scp" else CONTENT)
        message = (f"{label} 是 scp 第 1 条 (a) 在 --save_dir 下的输出文件，运行会覆盖或删除它: "
                   f"{paths[role]} (save/a/{output})")
    elif kind == "written":
        real = paths[role]
        if role == "scp":
            place("in", "list.scp", list_text(paths["wav"]))
        out_jsonl = s.spell_input(real)
        what = {"scp": "输入列表", "detector_ckpt": "多说话人检测模型权重", "inference": "CSS 分离模型权重",
                "wav": "该音频"}[role]
        shown = {"scp": "scp", "detector_ckpt": "detector_ckpt", "inference": "inference", "wav": "wav"}[role]
        message = f"--out_jsonl 与 {label} 是同一个文件，写结果会清空{what}: {out_jsonl} ({shown}: {real})"
    else:
        out_jsonl = s.spell_folder_file(CONTENT)
        message = (f"--out_jsonl 是 scp 第 1 条 (a) 在 --save_dir 下的输出文件，运行会覆盖或删除它，结果会丢失: "
                   f"{out_jsonl} (save/a/{output})")
    if not os.path.exists(paths["scp"]):
        place("in", "list.scp", list_text(paths["wav"]))
    argv = ["--scp", paths["scp"], "--out_jsonl", out_jsonl, "--save_dir", "save",
            "--detector_ckpt", paths["detector_ckpt"], "--inference", paths["inference"]]
    return argv, message


def no_model(*args, **kwargs):
    raise AssertionError("no model may load")


# Each driver: its module, the builder of a row's run, what makes its first
# model load fail, and the line that model loading prints first.
DRIVERS = {
    "leadvoice": (leadvoice, lead_scene, ("unmixer_core", types.SimpleNamespace()), "加载分离模型..."),
    "triageflow": (triageflow, triage_scene, ("MultiSpeakerDetector", no_model), "[阶段1]"),
}


@pytest.mark.parametrize("driver, kind, role, output, spelling",
                         [("leadvoice", *row) for row in LEAD_ROWS] + [("triageflow", *row) for row in TRIAGE_ROWS])
def test_every_output_over_an_input_or_another_output_is_refused_at_start(monkeypatch, capsys, tmp_path, bind_mount,
                                                                           driver, kind, role, output, spelling):
    skip_if_not_applicable(kind, role, spelling)
    module, scene, (model_name, model_stand_in), loading_line = DRIVERS[driver]
    monkeypatch.chdir(tmp_path)
    argv, message = scene(kind, role, output, spelling, bind_mount)
    before = tree(tmp_path)
    monkeypatch.setattr(module, model_name, model_stand_in)
    monkeypatch.setattr(leadvoice, "_SILERO_VAD_MODEL", None)
    with pytest.raises(ValueError) as refused:
        call_main(monkeypatch, module, *argv, "--device", "cpu")
    assert str(refused.value) == message
    assert tree(tmp_path) == before
    assert loading_line not in capsys.readouterr().out


# ---------------------------------------------------------------- whole processes

@pytest.mark.parametrize("module, argv, message", [
    # A link in the middle of the log's path, to the save folder not made yet.
    ("leadvoice", ["--data_jsonl", "in/tasks.jsonl", "--inference", "in/ck.pth", "--save_dir", "S",
                   "--log_file", "DL/a/mix.wav"],
     "--log_file 是 jsonl第1行的音频 (in/a.wav) 在 --save_dir 下的输出文件，运行会覆盖或删除它，日志会丢失: "
     "DL/a/mix.wav (S/a/mix.wav)"),
    ("triageflow", ["--scp", "in/list.scp", "--out_jsonl", "DL/b/main_speaker_0.wav", "--save_dir", "S",
                    "--detector_ckpt", "in/det.tar", "--inference", "in/ck.pth"],
     "--out_jsonl 是 scp 第 2 条 (b) 在 --save_dir 下的输出文件，运行会覆盖或删除它，结果会丢失: "
     "DL/b/main_speaker_0.wav (S/b/main_speaker_0.wav)"),
    # A checkpoint kept where an entry's log will go.
    ("triageflow", ["--scp", "in/list.scp", "--out_jsonl", "out.jsonl", "--save_dir", "S",
                    "--detector_ckpt", "in/det.tar", "--inference", "S/a/log.txt"],
     "--inference 是 scp 第 1 条 (a) 在 --save_dir 下的输出文件，运行会覆盖或删除它: S/a/log.txt (S/a/log.txt)"),
])
def test_a_refused_run_ends_with_status_1_and_makes_nothing(tmp_path, module, argv, message):
    for name in ("a.wav", "b.wav", "ck.pth", "det.tar"):
        place(str(tmp_path / "in"), name, CONTENT)
    (tmp_path / "in" / "tasks.jsonl").write_text(
        "".join(f'{{"prompt_wav": "in/{n}", "multi_spks_rate": 0.9}}\n' for n in ("a.wav", "b.wav")))
    (tmp_path / "in" / "list.scp").write_text("a in/a.wav\nb in/b.wav\n")
    if "S/a/log.txt" in argv:
        place(str(tmp_path / "S" / "a"), "log.txt", b"weights")
    os.symlink("S", tmp_path / "DL")
    before = tree(tmp_path)
    done = launch("-m", module, *argv, "--device", "cpu", cwd=tmp_path)
    assert done.returncode == 1
    assert done.stderr == "RunRefused: " + message + "\n"
    assert tree(tmp_path) == before
    assert "加载分离模型..." not in done.stdout and "[阶段1]" not in done.stdout
