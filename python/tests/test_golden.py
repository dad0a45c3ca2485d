"""The three golden sessions, whose outputs were evaluated outside this code
base, through process() and through Clipper in uneven blocks. The sessions
give the engine's parameter values; here they go in as a host's automation
does, so the bits also show that the values arrive unchanged."""
import itertools

import numpy as np
import pytest

import ostrilo


def fnv1a(data):
    h = 0xCBF29CE484222325
    for b in bytes(data):
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


# name, rate, frames, scale, zero_from, input hash, settled, changes (sample,
# name, value), output hash, first four words, last word
SESSIONS = {
    "S1": (48000, 4800, 1.0, 4800, 0x7B6E668C116D3D32, True, [(0, "gain", 2.0), (0, "bias", 0.3)],
           0x1FD0967AADB72472, [0xBC503416, 0xBEAF2B3A, 0xBF3AA7C5, 0xBEFC205F], 0xBF0A383C),
    "S2": (44100, 4410, 0.6, 4410, 0x862C3ABF0E5663AB, False,
           [(0, "gain", 7.5), (768, "bias", -1.1), (1536, "gain", 0.4), (2048, "bias", 2.5), (3072, "gain", 10.0),
            (3072, "bias", -2.5)],
           0xFED241149CAF389F, [0xBBF9D857, 0xBE8BA81E, 0xBF6DAA6C, 0xBF0C4BBB], 0x3DB13D5C),
    "S3": (96000, 9600, 1e-35, 4800, 0x5C927310968116F5, True, [(0, "gain", 3.0)],
           0x14FB4CDB9C4B8EA2, [0x822CF871, 0x84C2C948, 0x85AB7B7B, 0x8548E7EF], 0x00000000),
}


def session_input(name):
    rate, n, scale, zero_from = SESSIONS[name][:4]
    r = 12345
    words = np.empty(n, dtype=np.uint32)
    for i in range(n):
        r = (r * 1664525 + 1013904223) & 0xFFFFFFFF
        words[i] = r >> 8
    f32 = np.float32
    x = ((words.astype(f32) / f32(16777216.0) - f32(0.5)) * f32(3.0)) * f32(scale)
    x[zero_from:] = 0
    return x.astype(np.float32)


def check_output(name, y):
    *_, out_hash, first, last = SESSIONS[name]
    words = y.view(np.uint32)
    assert ["%08x" % w for w in words[:4]] == ["%08x" % w for w in first], name
    assert "%08x" % words[-1] == "%08x" % last, name
    assert "%016x" % fnv1a(y.tobytes()) == "%016x" % out_hash, name


@pytest.mark.parametrize("name", sorted(SESSIONS))
def test_session_input_hashes_as_published(name):
    assert "%016x" % fnv1a(session_input(name).tobytes()) == "%016x" % SESSIONS[name][4]


# S2 glides from the defaults to its first values, which process() cannot
# express: it starts settled at what it is given.
@pytest.mark.parametrize("name", ["S1", "S3"])
def test_process_gives_the_golden_bits(name):
    rate, *_, changes = SESSIONS[name][:7]
    start = {c[1]: c[2] for c in changes}
    y = ostrilo.process(session_input(name), rate, **start)
    check_output(name, y)


@pytest.mark.parametrize("name", ["S1", "S3"])
def test_process_gives_the_golden_bits_as_two_channels(name):
    rate, *_, changes = SESSIONS[name][:7]
    x = session_input(name)
    y = ostrilo.process(np.stack([x, x]), rate, **{c[1]: c[2] for c in changes})
    check_output(name, y[0])
    check_output(name, y[1])


@pytest.mark.parametrize("name", sorted(SESSIONS))
@pytest.mark.parametrize("sizes", [(1, 7, 33, 511), (97,), (4099,)])
def test_clipper_gives_the_golden_bits_in_uneven_blocks(name, sizes):
    rate, n, _, _, _, settled, changes = SESSIONS[name][:7]
    x = session_input(name)
    start = {c[1]: c[2] for c in changes} if settled else {}
    c = ostrilo.Clipper(rate, **start)
    pending = [] if settled else list(changes)
    out, at, size = [], 0, itertools.cycle(sizes)
    while at < n:
        while pending and pending[0][0] == at:
            setattr(c, pending[0][1], pending[0][2])
            pending.pop(0)
        end = min(n, at + next(size), pending[0][0] if pending else n)
        out.append(c.process(x[at:end]))
        at = end
    check_output(name, np.concatenate(out))
