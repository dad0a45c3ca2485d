"""Files through ostrilo.render and process() against ostrilo-render through
the VST 3 plug-in: the same bytes, the same automation rules, the same
refusals, and nothing half-written."""
import pathlib
import subprocess
import sys

import numpy as np
import pytest
import soundfile

import ostrilo
from ostrilo.automation import AutomationError, read_automation
from ostrilo.render import RenderError, render_file

AUTOMATION = """\
\xef\xbb\xbf# a ramp, a jump, a point at 0 and two at one moment
0 Gain 2.5
0.1 Bias 0.4
0.2 Gain 4   # the later of two at one moment wins
0.2 Gain 6.5
0.2500104 BIAS -1.2
0.5 gain 0.3
99 Gain 1
"""


def float_wav_bytes(path):
    """A float WAV's bytes with its PEAK chunk's time stamp (the second it was
    written) set to zero."""
    data = bytearray(pathlib.Path(path).read_bytes())
    at = data.find(b"PEAK")
    if at >= 0:
        data[at + 12:at + 16] = b"\0\0\0\0"
    return bytes(data)


@pytest.fixture(scope="module")
def automation_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("automation") / "changes.txt"
    path.write_bytes(AUTOMATION.encode("latin-1"))
    return path


# kind, file name, siggen options
SIGNALS = [
    ("demo", "mono16.wav", ["--subtype", "pcm16", "--amplitude", "0.9"]),
    ("chord", "stereo24.wav", ["--channels", "2", "--rate", "44100"]),
    ("sweep", "float3.wav", ["--channels", "3", "--subtype", "float", "--amplitude", "1"]),
    ("demo", "mono24.flac", ["--rate", "96000"]),
    ("chord", "stereo16.flac", ["--channels", "2", "--subtype", "pcm16"]),
    ("sine", "sine.aiff", ["--frequency", "440"]),
]


@pytest.mark.parametrize("kind, name, options", SIGNALS)
@pytest.mark.parametrize("settings", [[], ["--gain", "3", "--bias", "-0.25"], ["--gain", "1.7", "automation"]])
def test_the_same_bytes_as_ostrilo_render(tools, tmp_path, automation_file, kind, name, options, settings):
    src = tmp_path / name
    tools.signal(kind, src, "--seconds", "0.75", *options)
    settings = [str(automation_file) if s == "automation" else s for s in settings]
    if str(automation_file) in settings:
        settings.insert(settings.index(str(automation_file)), "--automation")
    tools.reference(src, tmp_path / ("ref-" + name), *settings)
    opts = dict(zip(settings[::2], settings[1::2]))
    result = render_file(str(src), str(tmp_path / ("py-" + name)),
                         gain=float(opts["--gain"]) if "--gain" in opts else None,
                         bias=float(opts["--bias"]) if "--bias" in opts else None,
                         changes=read_automation(opts["--automation"]) if "--automation" in opts else ())
    assert result["frames"] == soundfile.info(str(src)).frames
    assert float_wav_bytes(tmp_path / ("py-" + name)) == float_wav_bytes(tmp_path / ("ref-" + name))


def test_process_gives_the_float_samples_of_ostrilo_render(tools, tmp_path, automation_file):
    src = tmp_path / "in.wav"
    tools.signal("demo", src, "--seconds", "0.75", "--channels", "2", "--subtype", "float", "--amplitude", "1")
    tools.reference(src, tmp_path / "ref.wav", "--gain", "1.7", "--automation", automation_file)
    x, rate = soundfile.read(str(src), dtype="float32")
    want, _ = soundfile.read(str(tmp_path / "ref.wav"), dtype="float32")
    automation = read_automation(str(automation_file))
    y = ostrilo.process(x, rate, gain=1.7, automation=automation, channels_last=True)
    assert np.array_equal(y, want)
    # A change one sample late is told apart.
    late = [(t + (1 / rate if t == 0.5 else 0), n, v) for t, n, v in automation]
    assert not np.array_equal(ostrilo.process(x, rate, gain=1.7, automation=late, channels_last=True), want)


# Automation files ostrilo-render refuses, and the words of the refusal.
@pytest.mark.parametrize("text, words", [
    ("0 Gain\n", "expected 'TIME NAME VALUE'"),
    ("0x1p-1 Gain 2\n", "hexadecimal"),
    ("-1 Gain 2\n", "the time must be a number of seconds from 0 on"),
    ("nan Gain 2\n", "the time must be a number"),
    ("1 Gain inf\n", "the value must be a number, not 'inf'"),
    ("1 Gain 1e999\n", "the value must be a number"),
    ("1 Volume 2\n", "unknown parameter 'Volume' (the plug-in has: Gain, Bias)"),
    ("# fine\n\n1 Gain 20\n", ":3: Gain 20 is out of range (0.1 to 10)"),
    ("1 Bias 0 0\n", "a line holds one change"),
    ("1 Gain 2\x00\n", "NUL byte"),
])
def test_automation_files_refused_like_ostrilo_render(tools, tmp_path, text, words):
    path = tmp_path / "bad.txt"
    path.write_bytes(text.encode())
    with pytest.raises(AutomationError) as e:
        read_automation(str(path))
    assert words in str(e.value)
    src = tmp_path / "in.wav"
    tools.signal("sine", src, "--seconds", "0.1")
    with pytest.raises(Exception):
        tools.reference(src, tmp_path / "out.wav", "--automation", path)


def test_missing_automation_file(tmp_path):
    with pytest.raises(AutomationError, match="cannot read the automation file"):
        read_automation(str(tmp_path / "none.txt"))


def leftovers(folder):
    return sorted(p.name for p in pathlib.Path(folder).iterdir() if ".partial-" in p.name)


@pytest.mark.parametrize("case, words", [
    ("not audio", "is not an audio file in a supported format"),
    ("empty wav", "holds no audio frames"),
    ("missing", "cannot open"),
    ("folder", "it is a folder, not an audio file"),
    ("output is a folder", "it is a folder"),
    ("write-protected output", "write-protected (mode 0444)"),
    ("output is the input", "is the input file itself"),
])
def test_refusals_keep_the_existing_output(tools, tmp_path, case, words):
    src, dst = tmp_path / "in.wav", tmp_path / "out" / "in.wav"
    dst.parent.mkdir()
    tools.signal("sine", src, "--seconds", "0.1")
    dst.write_bytes(b"old contents")
    if case == "not audio":
        src.write_bytes(b"RIFF but nothing more " * 10)
    elif case == "empty wav":
        soundfile.write(str(src), np.zeros((0, 1), np.float32), 48000, subtype="PCM_16")
    elif case == "missing":
        src = tmp_path / "gone.wav"
    elif case == "folder":
        src = tmp_path / "out"
    elif case == "output is a folder":
        dst.unlink()
        dst.mkdir()
    elif case == "write-protected output":
        dst.chmod(0o444)
    elif case == "output is the input":
        dst = src
    before = dst.read_bytes() if dst.is_file() else None
    with pytest.raises(RenderError) as e:
        render_file(str(src), str(dst), gain=2.0)
    assert words in str(e.value)
    if before is not None:
        assert dst.read_bytes() == before
    assert leftovers(dst.parent) == [] and leftovers(tmp_path) == []


def test_a_file_shorter_than_its_header_says_is_rendered_as_far_as_it_goes(tools, tmp_path):
    src = tmp_path / "cut.wav"
    tools.signal("sine", src, "--seconds", "0.2", "--subtype", "pcm16")
    data = src.read_bytes()
    src.write_bytes(data[:len(data) - 2000])  # 1000 frames short of the header
    result = render_file(str(src), str(tmp_path / "out.wav"))
    assert result["frames"] == 9600 - 1000
    assert "ends early" in result["warning"]
    assert soundfile.info(str(tmp_path / "out.wav")).frames == 8600


def test_output_replaces_an_old_file_with_its_permissions_and_through_links(tools, tmp_path):
    src = tmp_path / "in.flac"
    tools.signal("chord", src, "--seconds", "0.2")
    real = tmp_path / "real.flac"
    real.write_bytes(b"old")
    real.chmod(0o640)
    link = tmp_path / "link.flac"
    link.symlink_to("real.flac")
    render_file(str(src), str(link), gain=2.0)
    assert link.is_symlink() and (real.stat().st_mode & 0o777) == 0o640
    tools.reference(src, tmp_path / "ref.flac", "--gain", "2")
    assert real.read_bytes() == (tmp_path / "ref.flac").read_bytes()


@pytest.mark.parametrize("existing", [False, True])
def test_a_write_cut_short_by_the_file_size_limit_leaves_nothing(tools, tmp_path, existing):
    src, dst = tmp_path / "in.wav", tmp_path / "out" / "out.wav"
    dst.parent.mkdir()
    tools.signal("demo", src, "--seconds", "2")
    if existing:
        dst.write_bytes(b"old contents")
    code = ("import resource, sys; resource.setrlimit(resource.RLIMIT_FSIZE, (50000, 50000)); "
            "from ostrilo.render import render_file, RenderError\n"
            "try: render_file(sys.argv[1], sys.argv[2])\n"
            "except RenderError as e: print(e); sys.exit(3)")
    run = subprocess.run([sys.executable, "-c", code, str(src), str(dst)], capture_output=True, text=True)
    assert run.returncode == 3, run.stderr
    assert "cannot write" in run.stdout and "the file size limit, ulimit -f, is 50000 bytes" in run.stdout
    assert ("it is left as it was" if existing else "nothing was written") in run.stdout
    assert sorted(p.name for p in dst.parent.iterdir()) == (["out.wav"] if existing else [])
    if existing:
        assert dst.read_bytes() == b"old contents"


@pytest.mark.parametrize("fmt, subtype", [("WAV", "PCM_16"), ("FLAC", "PCM_24"), ("AIFF", "PCM_24")])
def test_text_fields_are_kept_as_ostrilo_render_keeps_them(tools, tmp_path, fmt, subtype):
    src = tmp_path / ("tagged." + fmt.lower())
    x = np.sin(np.arange(4800, dtype=np.float32) / 7.0)
    with soundfile.SoundFile(str(src), "w", 48000, 1, subtype=subtype, format=fmt) as f:
        f.title, f.artist, f.comment = "A title", "Some artist", "caf\u00e9"
        f.write(x)
    tools.reference(src, tmp_path / ("ref." + fmt.lower()), "--gain", "2")
    render_file(str(src), str(tmp_path / ("py." + fmt.lower())), gain=2.0)
    assert (tmp_path / ("py." + fmt.lower())).read_bytes() == (tmp_path / ("ref." + fmt.lower())).read_bytes()
    assert soundfile.info(str(tmp_path / ("py." + fmt.lower()))).frames == 4800
