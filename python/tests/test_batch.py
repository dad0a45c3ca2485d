"""python3 -m ostrilo render on Dask: a local cluster of four workers on
127.0.0.1 over 64 files gives ostrilo-render's bytes for each, one broken
file among them is reported and the rest are done; an existing cluster is
reached by its address; the command line's errors."""
import os
import pathlib
import subprocess
import sys

import pytest

from test_render import float_wav_bytes

FORMATS = [
    ("demo", "wav", ["--subtype", "pcm16"]),
    ("chord", "flac", ["--channels", "2"]),
    ("sweep", "wav", ["--subtype", "float", "--rate", "44100"]),
    ("sine", "aiff", ["--channels", "3", "--frequency", "220"]),
]
AUTOMATION = "0 Gain 3\n0.05 Bias 0.5\n0.1 Gain 7\n0.15 Bias -0.8\n"


def run_batch(*args, env_extra=None):
    env = dict(os.environ, **(env_extra or {}))
    return subprocess.run([sys.executable, "-m", "ostrilo", "render", *map(str, args)], capture_output=True,
                          text=True, env=env, timeout=300)


@pytest.fixture(scope="module")
def corpus(tools, tmp_path_factory):
    """64 short files of four kinds (one of them broken) and their references."""
    root = tmp_path_factory.mktemp("corpus")
    (root / "in").mkdir()
    (root / "ref").mkdir()
    automation = root / "automation.txt"
    automation.write_text(AUTOMATION)
    names = []
    for i in range(64):
        kind, ext, options = FORMATS[i % len(FORMATS)]
        name = "f%02d.%s" % (i, ext)
        src = root / "in" / name
        if i == 37:
            src.write_bytes(b"fLaC this is no audio file at all")
        else:
            tools.signal(kind, src, "--seconds", "%.2f" % (0.2 + 0.01 * i), "--amplitude", "0.8", *options)
            tools.reference(src, root / "ref" / name, "--gain", "1.5", "--automation", automation)
        names.append(name)
    return root, names, automation


def test_four_local_workers_over_64_files(corpus, tmp_path):
    root, names, automation = corpus
    out = tmp_path / "out"
    run = run_batch(*(root / "in" / n for n in names), "--out", out, "--gain", "1.5", "--automation", automation,
                    "--workers", "4")
    assert run.returncode == 1, run.stderr
    assert "63 files rendered, 1 failed" in run.stdout
    assert "hours of audio" in run.stdout and "x real time" in run.stdout
    failures = [line for line in run.stderr.splitlines() if "failed:" in line]
    assert len(failures) == 1 and "f37.wav" not in failures[0] and "f37.flac" in failures[0]
    assert "is not an audio file in a supported format" in failures[0]
    assert sorted(p.name for p in out.iterdir()) == sorted(n for n in names if n != "f37.flac")
    for n in names:
        if n != "f37.flac":
            assert float_wav_bytes(out / n) == float_wav_bytes(root / "ref" / n), n


def test_an_existing_cluster_by_its_address(corpus, tmp_path):
    from distributed import LocalCluster

    root, names, automation = corpus
    with LocalCluster(n_workers=2, threads_per_worker=1, host="127.0.0.1", dashboard_address=None,
                      local_directory=str(tmp_path / "dask")) as cluster:
        run = run_batch(*(root / "in" / n for n in names[:6]), "--out", tmp_path / "out", "--gain", "1.5",
                        "--automation", automation, "--scheduler", cluster.scheduler_address, "--quiet")
    assert run.returncode == 0, run.stderr
    assert run.stdout == ""
    for n in names[:6]:
        assert float_wav_bytes(tmp_path / "out" / n) == float_wav_bytes(root / "ref" / n), n


@pytest.mark.parametrize("args, words", [
    (["--gain", "20"], "--gain 20 is out of range: Gain goes from 0.1 to 10"),
    (["--bias", "0x1p-1"], "--bias needs a number, not '0x1p-1' (hexadecimal numbers are not accepted)"),
    (["--gain", "nan"], "--gain needs a number"),
    (["--workers", "0"], "--workers needs a whole number from 1 on"),
    (["--workers", "2", "--scheduler", "tcp://127.0.0.1:1"], "not allowed with argument"),
    (["same"], "would both be written to"),
])
def test_command_line_errors(corpus, tmp_path, args, words):
    root, names, _ = corpus
    inputs = [root / "in" / names[0]]
    if args == ["same"]:
        other = tmp_path / "elsewhere"
        other.mkdir()
        (other / names[0]).write_bytes((root / "in" / names[0]).read_bytes())
        inputs.append(other / names[0])
        args = []
    run = run_batch(*inputs, "--out", tmp_path / "out", *args)
    assert run.returncode == 2
    assert words in run.stderr
    assert not (tmp_path / "out").exists()


def test_a_bad_automation_file_renders_nothing(corpus, tmp_path):
    root, names, _ = corpus
    bad = tmp_path / "bad.txt"
    bad.write_text("0 Gain 3\n1 Volume 2\n")
    run = run_batch(root / "in" / names[0], "--out", tmp_path / "out", "--automation", bad)
    assert run.returncode == 1
    assert "bad.txt:2: unknown parameter 'Volume'" in run.stderr
    assert not (tmp_path / "out").exists()
