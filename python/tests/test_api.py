"""The module's calls as a caller uses them: shapes and types, settling,
gliding, automation at its own sample, streaming, reset, the parameter
table and its text, bad samples, threads."""
import threading

import numpy as np
import pytest

import ostrilo

RATE = 48000


def noise(shape, seed=1, scale=1.5):
    return (np.random.default_rng(seed).uniform(-scale, scale, size=shape)).astype(np.float32)


def stream(clipper, x, sizes=(64,)):
    """x through the clipper in blocks of the given sizes, in turn."""
    out, at, k = [], 0, 0
    while at < x.shape[-1]:
        n = sizes[k % len(sizes)]
        out.append(clipper.process(x[..., at:at + n]))
        at, k = at + n, k + 1
    return np.concatenate(out, axis=-1)


@pytest.mark.parametrize("position, name, symbol, minimum, maximum, default", [
    (0, "Gain", "gain", 0.1, 10.0, 1.0),
    (1, "Bias", "bias", -2.5, 2.5, 0.0),
])
def test_parameter_table(position, name, symbol, minimum, maximum, default):
    p = ostrilo.parameters[position]
    assert (p.name, p.symbol, p.minimum, p.maximum, p.default) == (name, symbol, minimum, maximum, default)
    assert [q.name for q in ostrilo.Clipper.parameters] == ["Gain", "Bias"]


# The plug-in shows the plain value with two decimals cut off, not rounded.
@pytest.mark.parametrize("name, value, text", [
    ("Gain", 1.0, "1.00"),
    ("Gain", 10.0, "10.00"),
    ("Gain", 0.1, "0.10"),
    ("Gain", 2.345, "2.34"),
    ("Gain", 9.999, "9.99"),
    ("Bias", -2.5, "-2.50"),
    ("Bias", 0.0, "0.00"),
    ("Bias", 0.5, "0.50"),
    ("Bias", -1.257, "-1.25"),
])
def test_parameter_text(name, value, text):
    assert {q.name: q for q in ostrilo.parameters}[name].text(value) == text


@pytest.mark.parametrize("shape, channels_last", [((1000,), False), ((1, 1000), False), ((2, 1000), False),
                                                  ((3, 1000), False), ((1000, 2), True), ((1000, 5), True)])
def test_process_returns_a_new_float32_array_of_the_same_shape(shape, channels_last):
    x = noise(shape)
    before = x.copy()
    y = ostrilo.process(x, RATE, gain=4.0, channels_last=channels_last)
    assert y.shape == shape and y.dtype == np.float32
    assert not np.shares_memory(x, y)
    assert np.array_equal(x, before)
    assert np.all(np.isfinite(y)) and not np.array_equal(y, x)


def test_every_channel_is_one_plug_in_instance_of_its_own():
    x = noise((3, 3000))
    y = ostrilo.process(x, RATE, gain=3.0, bias=0.2)
    for ch in range(3):
        assert np.array_equal(y[ch], ostrilo.process(x[ch], RATE, gain=3.0, bias=0.2))
    assert np.array_equal(ostrilo.process(x.T, RATE, gain=3.0, bias=0.2, channels_last=True), y.T)
    # A non-contiguous view is read as the array it shows.
    assert np.array_equal(ostrilo.process(x[:, ::2], RATE), ostrilo.process(np.ascontiguousarray(x[:, ::2]), RATE))


@pytest.mark.parametrize("dtype", [np.float64, np.float16, np.longdouble])
def test_other_floats_are_converted_to_float32(dtype):
    x = noise(2000).astype(dtype)
    y = ostrilo.process(x, RATE, gain=2.0)
    assert y.dtype == np.float32
    assert np.array_equal(y, ostrilo.process(x.astype(np.float32), RATE, gain=2.0))
    assert np.array_equal(ostrilo.process(list(x.astype(np.float64)), RATE, gain=2.0), y)


def test_process_starts_settled_and_a_clipper_glides_to_a_new_value():
    x = noise(4000)
    settled = ostrilo.process(x, RATE, gain=6.0, bias=-0.5)
    assert np.array_equal(stream(ostrilo.Clipper(RATE, gain=6.0, bias=-0.5), x, (1, 63, 500)), settled)
    c = ostrilo.Clipper(RATE)
    c.gain, c.bias = 6.0, -0.5
    assert (c.gain, c.bias) == (6.0, -0.5)
    glided = stream(c, x)
    assert not np.array_equal(glided[:200], settled[:200])
    # The glide has ended well before the end: the last samples agree.
    np.testing.assert_allclose(glided[-500:], settled[-500:], atol=1e-6)


@pytest.mark.parametrize("seconds, sample", [(0.01, 480), (0.0100104, 480), (0.0100105, 481), (1 / 48000, 1)])
def test_an_automation_point_takes_effect_at_its_nearest_sample(seconds, sample):
    x = noise(2000)
    y = ostrilo.process(x, RATE, gain=1.5, automation=[(seconds, "Gain", 8.0)])
    c = ostrilo.Clipper(RATE, gain=1.5)
    first = c.process(x[:sample])
    c.gain = 8.0
    assert np.array_equal(y, np.concatenate([first, c.process(x[sample:])]))
    late = ostrilo.process(x, RATE, gain=1.5, automation=[((sample + 1) / RATE, "Gain", 8.0)])
    assert not np.array_equal(y, late)


def test_automation_rules():
    x = noise(3000)
    base = dict(gain=2.0, bias=0.1)
    # A point at 0 is in place before the first sample, instead of the argument.
    assert np.array_equal(ostrilo.process(x, RATE, automation=[(0, "gain", 5.0)], **base),
                          ostrilo.process(x, RATE, gain=5.0, bias=0.1))
    # Of two points at one sample the later wins; order otherwise does not matter;
    # points at or beyond the end are passed over; names in any case.
    one = ostrilo.process(x, RATE, automation=[(0.02, "Gain", 7.0), (0.03, "BIAS", -1.0)], **base)
    assert np.array_equal(ostrilo.process(x, RATE, automation=[
        (0.03, "bias", -1.0), (0.02, "Gain", 3.0), (0.02, "Gain", 7.0), (3000 / RATE, "Gain", 0.2), (9, "Gain", 1)],
        **base), one)
    assert np.array_equal(ostrilo.process(x, RATE, automation=[], **base), ostrilo.process(x, RATE, **base))


def test_clipper_writes_into_out_and_in_place():
    x = noise((2, 700))
    want = ostrilo.process(x, RATE, gain=3.0)
    c = ostrilo.Clipper(RATE, channels=2, gain=3.0)
    out = np.empty_like(x)
    assert c.process(x[:, :300], out=out[:, :300].copy()) is not None
    c = ostrilo.Clipper(RATE, channels=2, gain=3.0)
    buf = x.copy()
    assert c.process(buf, out=buf) is buf
    assert np.array_equal(buf, want)
    c = ostrilo.Clipper(RATE, channels=2, gain=3.0)
    assert c.process(x, out=out) is out and np.array_equal(out, want)
    assert c.process(np.zeros((2, 0), np.float32)).shape == (2, 0)


def test_reset_is_a_fresh_start_at_the_current_values():
    x = noise(1500)
    c = ostrilo.Clipper(RATE, gain=2.0)
    c.process(x)
    c.gain, c.bias = 4.0, 0.7
    c.reset()
    assert np.array_equal(c.process(x), ostrilo.Clipper(RATE, gain=4.0, bias=0.7).process(x))


@pytest.mark.parametrize("bad", [np.nan, np.inf, -np.inf, 1e31, -3e38])
def test_bad_samples_are_silence_as_in_the_plug_in(bad):
    x = noise(1000)
    x[[0, 100, 999]] = bad
    zeroed = x.copy()
    zeroed[[0, 100, 999]] = 0
    y = ostrilo.process(x, RATE, gain=5.0)
    assert np.all(np.isfinite(y))
    assert np.array_equal(y, ostrilo.process(zeroed, RATE, gain=5.0))


def test_objects_in_parallel_threads_give_their_serial_bits():
    xs = [noise(48000, seed=s) for s in range(6)]
    want = [ostrilo.process(x, RATE, gain=1.0 + s) for s, x in enumerate(xs)]
    got = [None] * len(xs)

    def run(s):
        got[s] = stream(ostrilo.Clipper(RATE, gain=1.0 + s), xs[s], (512,))

    threads = [threading.Thread(target=run, args=(s,)) for s in range(len(xs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for s in range(len(xs)):
        assert np.array_equal(got[s], want[s]), s


def test_the_gil_is_released_and_a_busy_clipper_refuses_a_second_thread():
    c = ostrilo.Clipper(RATE)
    x = noise(12_000_000)  # some 70 ms of work: the other thread is sure to get a turn
    t = threading.Thread(target=c.process, args=(x,))
    refused = 0
    t.start()
    while t.is_alive():
        try:
            c.gain = 2.0  # runs only while the other thread holds no GIL
        except RuntimeError as e:
            assert "another thread" in str(e)
            refused += 1
    t.join()
    assert refused > 0
