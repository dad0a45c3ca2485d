"""Every bad call: its exception, a message that names what is wrong, and
nothing changed by it."""
import numpy as np
import pytest

import ostrilo

RATE = 48000
X = np.linspace(-1, 1, 256, dtype=np.float32)


@pytest.mark.parametrize("audio, error, words", [
    (np.zeros(8, np.int16), TypeError, "int16"),
    (np.zeros(8, np.int32), TypeError, "int32"),
    (np.zeros(8, np.uint8), TypeError, "uint8"),
    (np.zeros(8, bool), TypeError, "bool"),
    ([0, 1, 2], TypeError, "int64"),
    (np.zeros(8, np.complex64), TypeError, "complex"),
    (np.zeros(8, np.complex128), TypeError, "complex"),
    (np.array(["a", "b"]), TypeError, "not floating-point"),
    (np.array([object(), object()]), TypeError, "not floating-point"),
    (np.float32(1.0), ValueError, "0-D"),
    (np.zeros((2, 3, 4), np.float32), ValueError, "3-D of shape (2, 3, 4)"),
    (np.zeros(0, np.float32), ValueError, "no frames"),
    (np.zeros((2, 0), np.float32), ValueError, "(2, 0) has no frames"),
    (np.zeros((0, 16), np.float32), ValueError, "(0, 16) has no channels"),
    (np.zeros((100000, 2), np.float32), ValueError, "is it (frames, channels)? (channels_last=True takes that)"),
])
def test_bad_audio(audio, error, words):
    with pytest.raises(error) as e:
        ostrilo.process(audio, RATE)
    assert words in str(e.value)


@pytest.mark.parametrize("rate", [0, -48000, float("nan"), float("inf"), 1e8 * 1.0000001, 1e300])
def test_refused_sample_rates(rate):
    for call in (lambda: ostrilo.process(X, rate), lambda: ostrilo.Clipper(rate)):
        with pytest.raises(ValueError, match="sample_rate .* not one the plug-in runs at"):
            call()


@pytest.mark.parametrize("rate", [1, 22050.5, 1e8])
def test_accepted_sample_rates_at_the_edges(rate):
    assert np.all(np.isfinite(ostrilo.process(X, rate, gain=4.0)))


@pytest.mark.parametrize("values, words", [
    (dict(gain=0.09), "Gain 0.09 is out of range (0.1 to 10)"),
    (dict(gain=10.01), "Gain 10.01 is out of range"),
    (dict(gain=float("nan")), "Gain must be a finite number"),
    (dict(gain=float("inf")), "Gain must be a finite number"),
    (dict(bias=-2.6), "Bias -2.6 is out of range (-2.5 to 2.5)"),
    (dict(bias=float("-inf")), "Bias must be a finite number"),
])
def test_bad_values(values, words):
    with pytest.raises(ValueError) as e:
        ostrilo.process(X, RATE, **values)
    assert words in str(e.value)
    with pytest.raises(ValueError) as e:
        ostrilo.Clipper(RATE, **values)
    assert words in str(e.value)


@pytest.mark.parametrize("automation, error, words", [
    ([(0.1, "Volume", 1.0)], ValueError, "automation[0]: unknown parameter 'Volume' (the plug-in has: Gain, Bias)"),
    ([(0, "Gain", 2), (0.1, "Bias", 3.0)], ValueError, "automation[1]: Bias 3 is out of range"),
    ([(0.1, "Gain", float("nan"))], ValueError, "automation[0]: Gain must be a finite number"),
    ([(-0.1, "Gain", 2.0)], ValueError, "automation[0]: the time must be a finite number of seconds from 0 on"),
    ([(float("inf"), "Gain", 2.0)], ValueError, "the time must be a finite number"),
    ([(0.1, "Gain")], ValueError, "automation[0]: expected (seconds, name, value)"),
    (["0 Gain 2"], ValueError, "expected (seconds, name, value)"),
    ([(0.1, 3, 2.0)], ValueError, "the name must be a string"),
    ([("soon", "Gain", 2.0)], ValueError, "the time and the value must be numbers"),
    ([("1.5", "Gain", 2.0)], ValueError, "the time and the value must be numbers"),
    ([(1.5, "Gain", "2")], ValueError, "the time and the value must be numbers"),
    ("0 Gain 2", TypeError, "automation must be a sequence"),
    (5, TypeError, "automation must be a sequence"),
])
def test_bad_automation(automation, error, words):
    with pytest.raises(error) as e:
        ostrilo.process(X, RATE, automation=automation)
    assert words in str(e.value)


def clipper_and_reference():
    return ostrilo.Clipper(RATE, gain=2.0), ostrilo.Clipper(RATE, gain=2.0)


@pytest.mark.parametrize("call, error, words", [
    (lambda c: setattr(c, "gain", 11.0), ValueError, "Gain 11 is out of range"),
    (lambda c: setattr(c, "gain", float("nan")), ValueError, "finite"),
    (lambda c: setattr(c, "bias", 2.51), ValueError, "Bias 2.51 is out of range"),
    (lambda c: c.process(np.zeros((2, 8), np.float32)), ValueError, "does not fit a Clipper of 1 channel"),
    (lambda c: c.process(np.zeros(8, np.int16)), TypeError, "int16"),
    (lambda c: c.process(X, out=np.zeros(256, np.float64)), TypeError, "out must be float32"),
    (lambda c: c.process(X, out=np.zeros(255, np.float32)), ValueError, "does not match"),
    (lambda c: c.process(X, out=np.zeros(512, np.float32)[::2]), ValueError, "C-contiguous"),
    (lambda c: c.process(X, out=[0.0] * 256), TypeError, "numpy array"),
])
def test_bad_clipper_calls_change_nothing(call, error, words):
    c, reference = clipper_and_reference()
    reference.process(X)
    c.process(X)
    with pytest.raises(error) as e:
        call(c)
    assert words in str(e.value)
    assert (c.gain, c.bias) == (2.0, 0.0)
    assert np.array_equal(c.process(X), reference.process(X))


def test_read_only_out():
    out = np.zeros(256, np.float32)
    out.setflags(write=False)
    with pytest.raises(ValueError, match="read-only"):
        ostrilo.Clipper(RATE).process(X, out=out)


@pytest.mark.parametrize("channels", [0, -1, 70000])
def test_bad_channel_counts(channels):
    with pytest.raises(ValueError, match="channels must be a whole number from 1"):
        ostrilo.Clipper(RATE, channels=channels)


@pytest.mark.parametrize("name, value", [("Gain", 0.0), ("Gain", 11.0), ("Bias", float("nan"))])
def test_parameter_text_of_a_value_the_plug_in_cannot_take(name, value):
    with pytest.raises(ValueError):
        {p.name: p for p in ostrilo.parameters}[name].text(value)
