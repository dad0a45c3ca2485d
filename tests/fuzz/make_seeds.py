#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets: a few inputs per target that
spell out ordinary host behaviour and the edges that matter, in each target's
input layout, so the fuzzer starts from calls that reach deep.

    tests/fuzz/make_seeds.py [corpus dir]   (default: tests/fuzz/corpus)

The layouts are those of fuzz_state.cpp, fuzz_text.cpp, fuzz_sequencer.cpp,
fuzz_clap.cpp and fuzz_lv2.cpp (their Reader takes bytes from the front; an
exhausted input reads as zeros).
"""
import os
import struct
import sys

# Index of a special double in fuzz_host.h's specialDoubles.
SPECIAL = {
    0.0: 0, 0.5: 1, 1.0: 2, "-0": 3, -1.0: 4, 2.0: 5, "inf": 12, "-inf": 13, "nan": 14,
    0.09090909090909091: 16, 1.2: 17, -0.25: 18, 1e8: 19, "1e8+1": 20, 44100.0: 21,
    48000.0: 22, 192000.0: 23, 1e-45: 24, 0.75: 27, 0.25: 28,
}


def special(v):
    return bytes([SPECIAL[v]])


def raw_double(v):
    return bytes([255]) + struct.pack("<d", v)


def f32(*values):
    return struct.pack("<%df" % len(values), *values)


# --- fuzz_state: flags, fault plan (length, bytes), stream contents ---------
def state_seed(flags, plan, data):
    return bytes([flags, len(plan)]) + bytes(plan) + data


def tell_lie(k):  # a tell that reports lie number k (see FaultStream::tell)
    return (k << 2) | 2


STATE = {
    "defaults": state_seed(1 | 2, [], f32(1.0, 0.0)),
    "in_range": state_seed(1 | 2 | 8, [], f32(2.5, -1.25)),
    "clamped": state_seed(3, [], f32(50.0, float("-inf"))),
    "nan_second": state_seed(4 | 3, [], f32(1.0, float("nan"))),
    "twelve_bytes": state_seed(4, [], f32(2.0, -1.0, 123.0)),
    "empty": state_seed(4, [], b""),
    "seven_bytes": state_seed(4 | 16, [], f32(2.0, -1.0)[:7]),
    "tell_fails": state_seed(4, [0, 1], f32(2.0, -1.0)),
    "tell_claims_huge": state_seed(4, [0, tell_lie(5)], f32(2.0, -1.0)),
    "tell_claims_int64_max": state_seed(4, [0, tell_lie(2)], f32(2.0, -1.0)),
    "tell_claims_eight_of_twelve": state_seed(4, [0, tell_lie(8)], f32(2.0, -1.0, 3.0)),
    "seek_back_ignored": state_seed(4, [0, 0, 2], f32(2.0, -1.0)),
    "short_read": state_seed(4, [0, 0, 0, (3 << 2) | 2], f32(2.0, -1.0)),
    "read_overreports": state_seed(4, [0, 0, 0, (1 << 2) | 3], f32(2.0, -1.0)[:7]),
}


# --- fuzz_text: ID choice, double, UTF-16 text ------------------------------
GAIN, BIAS, RAW_ID = 0, 2, 4


def text_seed(id_choice, value, text, raw_id=None):
    out = bytes([id_choice])
    if id_choice == RAW_ID:
        out += struct.pack("<I", raw_id)
    return out + value + text.encode("utf-16-le")


TEXT = {
    "gain_half": text_seed(GAIN, special(0.5), "5.05"),
    "bias_three_quarters": text_seed(BIAS, special(0.75), "-1.25"),
    "gain_default": text_seed(GAIN, special(0.09090909090909091), "1"),
    "unknown_id": text_seed(RAW_ID, special("nan"), "abc", 0x12345678),
    "huge_value": text_seed(GAIN, raw_double(1e200), "1e3"),
    "near_overflow": text_seed(BIAS, raw_double(-2.5e122), "1.2.3"),
    "infinite": text_seed(BIAS, special("inf"), "-"),
    "bias_raw_half": text_seed(BIAS, raw_double(0.5), ".5"),
    "long_digits": text_seed(GAIN, special(2.0), "9" * 400 + ".9999"),
    "point_at_end": text_seed(BIAS, special(0.25), "5."),
}


# --- fuzz_sequencer: one op byte per call, then its arguments ---------------
(INITIALIZE, TERMINATE, ACTIVATE_BUS, SET_BUS_ARRANGEMENTS, SETUP_PROCESSING, SET_ACTIVE,
 PROCESS, FLUSH, GET_STATE, SET_STATE, SET_PROCESSING, QUERY_RELEASE, PROCESS64) = range(13)

# Sample mode 5: one byte a sample, below 16 an index into badSamples
# (fuzz_sequencer.cpp), else the byte as a signed number over 64.
NAN_SAMPLE, INF_SAMPLE, MINUS_INF_SAMPLE, FLT_MAX_SAMPLE, LIMIT_SAMPLE, BELOW_LIMIT_SAMPLE = 0, 2, 3, 4, 8, 10


def initialize(null_context=False):
    return bytes([INITIALIZE, 3 if null_context else 0])


def activate(direction, on=True):
    return bytes([ACTIVATE_BUS, direction | (0 if on else 6)])


def setup(rate_bytes, max_block=512, sample64=False):
    how = 225 if sample64 else 0  # 225: 64-bit samples
    return bytes([SETUP_PROCESSING, how]) + struct.pack("<I", max_block) + rate_bytes


def set_active(on):
    return bytes([SET_ACTIVE, 0 if on else 1])


def samples16(values):
    return b"".join(struct.pack("<h", max(-32768, min(32767, int(v * 32768)))) for v in values)


def block(values, mode):
    """A block's samples as fuzz_input.h's pickBlockSample reads them: 16-bit
    (mode 0, and mode 1, which scales them by 1e26) or floats (mode 2)."""
    return f32(*values) if mode == 2 else samples16(values)


def num_samples(n):
    if n == 0:
        return bytes([4])
    if n == 16:
        return bytes([8])
    if n == 17:
        return bytes([9])
    if n < 0:
        return bytes([5, -1 - n])
    if n <= 300:
        return bytes([0]) + struct.pack("<H", n - 1)
    return bytes([7]) + struct.pack("<H", n - 1024)


def samples_with_bad(values, bad):
    """Mode 5: values (each within +-1.98) with bad[i] (an index) at sample i."""
    out = b""
    for i, v in enumerate(values):
        if i in bad:
            out += bytes([bad[i]])
        else:
            b = max(16, min(127, int(round(v * 64)))) if v >= 0 else max(-128, int(round(v * 64)))
            out += struct.pack("<b", b) if b < 0 else bytes([b])
    return out


def mono_bus(samples=None, raw=None):
    """One bus, one channel; samples for an input bus (16-bit mode), or raw
    sample bytes of another mode."""
    out = bytes([0, 0])  # shape: 1 channel; channel pointer present
    if samples is not None:
        out += samples16(samples)
    if raw is not None:
        out += raw
    return out


def changes(queues, count_lie=0):
    out = bytes([len(queues)])
    for pid, points in queues:
        out += bytes([pid]) + (struct.pack("<I", 0xDEADBEEF) if pid == RAW_ID else b"") + bytes([len(points)])
        for offset, value in points:
            if offset == 0:
                out += bytes([0])
            elif offset < 0:
                out += bytes([2]) + struct.pack("<H", -1 - offset)
            else:
                out += bytes([4]) + struct.pack("<H", offset - 1)
            out += value
        out += bytes([0])  # no lie about the point count
    return out + bytes([count_lie])


def process(n, ins, outs, params=None, in_place=False, csr=0, sample_mode=0):
    """ins/outs: lists of bus byte strings; params: changes() bytes or None."""
    out = bytes([PROCESS]) + num_samples(n)
    counts = {0: 1, 1: 0, 2: 2, 3: 3}
    pick = {v: k for k, v in counts.items()}
    out += bytes([pick[len(ins)], pick[len(outs)], sample_mode])  # counts, sample mode
    if ins:
        out += bytes([0]) + b"".join(ins)
    if outs:
        out += bytes([0]) + b"".join(outs)
    out += (bytes([0]) + params) if params is not None else bytes([3])
    if ins and outs:
        out += bytes([1 if in_place else 0])
    return out + bytes([csr])


def process64(n, params, size=None):
    """One mono bus of doubles in and out, 64-bit samples or (size) another."""
    out = bytes([PROCESS64]) + num_samples(n)
    out += bytes([0]) if size is None else bytes([3, size - 2])
    out += bytes([0, 0, 0, 0])  # one input bus: one channel, claimed, present
    out += bytes([0, 0, 0, 0])  # one output bus, likewise
    return out + params


def flush(params):
    return bytes([FLUSH, 0]) + params + bytes([0])


def set_state_values(a, b):
    return bytes([SET_STATE, 0]) + a + b + bytes([0])


def set_state_bytes(data, plan=None):
    out = bytes([SET_STATE, 1, len(data)]) + data
    if plan is None:
        return out + bytes([0])
    return out + bytes([3, len(plan)]) + bytes(plan)


def sine(n, amp=0.8, period=37):
    import math
    return [amp * math.sin(2 * math.pi * i / period) for i in range(n)]


SEQUENCER = {
    "host_session": b"".join([
        initialize(), activate(0), activate(1), setup(special(48000.0)), set_active(True),
        process(64, [mono_bus(sine(64))], [mono_bus()],
                changes([(GAIN, [(0, special(0.5))]), (BIAS, [(0, special(0.5)), (32, special(0.75))])])),
        bytes([GET_STATE]),
        set_state_values(raw_double(1.5), raw_double(0.5)),
        process(17, [mono_bus(sine(17, 1.0))], [mono_bus()]),
        set_active(False), bytes([TERMINATE]), bytes([0]),
    ]),
    "before_initialize": b"".join([
        process(32, [mono_bus(sine(32))], [mono_bus()]),
        flush(changes([(GAIN, [(0, special(1.0))])])),
        bytes([GET_STATE]), set_state_values(special(2.0), special(-0.25)),
        initialize(), set_active(True), bytes([3]),
    ]),
    "flush_and_odd_points": b"".join([
        initialize(), activate(0), activate(1), setup(special(44100.0)), set_active(True),
        flush(changes([(GAIN, [(0, special("nan")), (5, special("inf"))]),
                       (BIAS, [(-3, special(0.25)), (7, special("-inf"))]),
                       (RAW_ID, [])], count_lie=6)),
        process(0, [mono_bus([])], [mono_bus()]),
        process(-5, [mono_bus([])], [mono_bus()]),
        bytes([GET_STATE]), bytes([2]),
    ]),
    "in_place_large_block": b"".join([
        initialize(), activate(1), activate(0), setup(special(192000.0)), set_active(True),
        process(4096, [mono_bus(sine(4096, 1.5, 101))], [mono_bus()], in_place=True, csr=3),
        process(16, [mono_bus(sine(16))], [mono_bus()], in_place=True),
        set_active(True), bytes([0]),
    ]),
    "only_output_active": b"".join([
        initialize(), activate(1), setup(special(48000.0)), set_active(True),
        process(40, [mono_bus(sine(40))], [mono_bus()]),
        activate(0), process(40, [mono_bus(sine(40))], [mono_bus()]),
        set_active(False), process(8, [mono_bus(sine(8))], [mono_bus()]), bytes([1]),
    ]),
    "bad_setup_and_states": b"".join([
        initialize(), setup(special(0.0)), setup(special("nan")), setup(special("1e8+1")),
        setup(special(1e-45)), activate(0), activate(1), set_active(True), set_active(True),
        set_state_bytes(f32(1.0, 0.0, 0.0)), set_state_bytes(f32(float("nan"), 0.0)),
        set_state_bytes(f32(3.0, 1.0), plan=[0, tell_lie(2)]),
        set_state_values(special("inf"), special("-inf")),
        process(24, [mono_bus(sine(24))], [mono_bus()]),
        bytes([QUERY_RELEASE, SET_PROCESSING, 0, SET_BUS_ARRANGEMENTS, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]),
        initialize(), bytes([TERMINATE]), initialize(null_context=True), bytes([3]),
    ]),
    "bad_samples": b"".join([
        initialize(), activate(0), activate(1), setup(special(48000.0)), set_active(True),
        process(64, [mono_bus(raw=samples_with_bad(sine(64), {5: NAN_SAMPLE, 40: FLT_MAX_SAMPLE}))],
                [mono_bus()], sample_mode=5),
        process(64, [mono_bus(sine(64))], [mono_bus()]),
        process(48, [mono_bus(raw=samples_with_bad(sine(48, 1.5), {0: INF_SAMPLE, 1: MINUS_INF_SAMPLE,
                                                                  20: LIMIT_SAMPLE, 21: BELOW_LIMIT_SAMPLE}))],
                [mono_bus()], in_place=True, sample_mode=5),
        process(17, [mono_bus(sine(17))], [mono_bus()]), bytes([0]),
    ]),
    "sixty_four_bits": b"".join([
        initialize(), activate(0), activate(1), setup(special(192000.0), sample64=True),
        setup(special(48000.0)), set_active(True),
        process64(32, changes([(GAIN, [(0, special(0.5))])])),
        process64(16, changes([]), size=7),
        process(32, [mono_bus(sine(32))], [mono_bus()]),
        bytes([GET_STATE]), bytes([0]),
    ]),
}


# --- fuzz_clap: one op byte per call, then its arguments -------------------
(C_ACTIVATE, C_DEACTIVATE, C_PROCESS, C_FLUSH, C_GET_VALUE, C_SAVE, C_LOAD, C_TEXT, C_RESET,
 C_START_STOP) = range(10)
# Index in fuzz_input.h's hostControlWords: the default, and the four masks
# with exceptions unmasked that hosts leave (0x1900, 0x1f00, 0x1d00, 0x1980),
# and all unmasked (0).
WORD_DEFAULT, WORD_1900, WORD_1F00, WORD_1D00, WORD_1980, WORD_NONE_MASKED = 0, 6, 7, 8, 9, 12
# Index in the targets' oddRates.
CLAP_RATE = {1.0: 0, 1e-45: 1, 1e8: 2, "1e8+": 3, 3e38: 4, 1980136192.0: 5, 5714449920.0: 6,
             2842170943.0: 7, 22050.0: 8, 8000.0: 9, 768000.0: 10, -44100.0: 11}
GAIN_ID, BIAS_ID, OTHER_ID = 0, 2, 4


def frames(n):
    """A block length as fuzz_input.h's pickFrames reads it."""
    fixed = {0: 0, 1: 1, 16: 2, 17: 3}
    if n in fixed:
        return bytes([fixed[n]])
    if n <= 300:
        return bytes([5]) + struct.pack("<H", n - 1)
    return bytes([4]) + struct.pack("<H", n - 1024)


def clap_activate(rate=None, raw=None):
    how = bytes([64]) if rate is None else bytes([CLAP_RATE[rate]])  # 64: 44100 Hz
    if raw is not None:
        how = bytes([128]) + raw
    return bytes([C_ACTIVATE]) + how + bytes([0, 0])


def clap_event(pid, value, time_mode=3, time_arg=b"", shape=0, space=None, kind=None, null=False):
    """shape 0: a whole value record; 5 or 6 with a size byte follow."""
    out = bytes([shape | (0x18 if space is not None else 0) | (0x60 if kind is not None else 0)])
    if shape in (5, 6):
        out += bytes([3])  # the size's offset
    out += bytes([time_mode]) + time_arg
    if space is not None:
        out += struct.pack("<H", space)
    if kind is not None:
        out += bytes([kind])
    out += bytes([0])  # flags
    if shape != 5:
        out += bytes([pid]) + (struct.pack("<I", 0xDEADBEEF) if pid == OTHER_ID else b"") + value
    return out + bytes([15 if null else 0])


def clap_events(events):
    return bytes([len(events)]) + b"".join(events)


def clap_process(n, samples=None, events=None, word=WORD_DEFAULT, mode=0, in_place=False, loud=False, share=None):
    """One port in and out of the plug-in's channels; samples in 16-bit mode
    (mode 1: times 1e26), a list of channels for the stereo plug-in; share a
    byte of shareBuffers in place of in_place."""
    out = bytes([C_PROCESS]) + frames(n) + bytes([mode])
    channels = samples if samples is not None and samples and isinstance(samples[0], list) else [samples]
    out += bytes([0, 0, 0])  # inputs: one port, the plug-in's channels, data present
    for values in channels:
        out += block(values if values is not None else [0.0] * n, mode)
    out += bytes(len(channels))  # the channel pointers present
    out += bytes([0, 0, 0]) + bytes(len(channels))  # outputs: likewise, pointers present
    out += bytes([share if share is not None else 1 if in_place else 0])
    out += (bytes([0]) + clap_events(events)) if events is not None else bytes([7])
    return out + bytes([0, word])


def clap_flush(events, word=WORD_DEFAULT):
    return bytes([C_FLUSH]) + clap_events(events) + bytes([0, word])


def clap_load(a, b, how=0, extra=b""):
    return bytes([C_LOAD, how]) + a + b + extra


def clap_text(pid, text, value=None):
    out = bytes([C_TEXT]) + (bytes([1]) + bytes([pid == BIAS_ID]) if pid != OTHER_ID else bytes([2]) + struct.pack("<I", 7))
    raw = text.encode()
    out += bytes([63]) + raw.ljust(600, b"\0") if len(raw) > 23 else bytes([0, len(raw)]) + raw
    return out + bytes([1]) + (value if value is not None else special(0.5))


CLAP_MONO = {
    "host_session": b"".join([
        clap_activate(), clap_process(64, sine(64), [clap_event(GAIN_ID, special(2.0)),
                                                    clap_event(BIAS_ID, special(0.5), 2, struct.pack("<H", 32))]),
        bytes([C_SAVE, 0]), clap_load(raw_double(1.5), raw_double(0.5)),
        clap_process(17, sine(17, 1.0)), bytes([C_GET_VALUE]) + struct.pack("<I", 0x686AF6FF),
        bytes([C_DEACTIVATE, 0, 1]),
    ]),
    "unmasked_exceptions": b"".join(
        [clap_activate()] +
        [clap_process(48, None, None, w) + clap_process(48, sine(48), None, w) +
         clap_process(48, sine(48, 1.0), None, w, mode=1) for w in (WORD_1900, WORD_1F00, WORD_1D00, WORD_1980,
                                                                   WORD_NONE_MASKED)] +
        [clap_flush([clap_event(GAIN_ID, special("inf"))], WORD_1F00), bytes([C_RESET, WORD_1900]),
         clap_process(32, sine(32), [clap_event(BIAS_ID, special("nan"))], WORD_1D00)]),
    "odd_rates": b"".join(
        [clap_activate(r) + bytes([C_DEACTIVATE, 0]) for r in CLAP_RATE] +
        [clap_activate(raw=special("nan")), clap_activate(raw=special("inf")), clap_activate(raw=special(1e8)),
         clap_activate(1e8), clap_activate(1.0), clap_process(16, sine(16))]),
    "events_of_every_kind": b"".join([
        clap_activate(),
        clap_process(40, sine(40), [
            clap_event(GAIN_ID, special(5.0) if False else raw_double(5.0), 2, struct.pack("<H", 30)),
            clap_event(BIAS_ID, special(-1.0), 2, struct.pack("<H", 3)),  # before the last
            clap_event(GAIN_ID, special(1.2), 1, struct.pack("<H", 9000)),  # beyond the block
            clap_event(GAIN_ID, special(0.25), space=7),
            clap_event(BIAS_ID, special(0.75), kind=4),
            clap_event(GAIN_ID, b"", shape=5),  # too short for a value
            clap_event(BIAS_ID, special(1.0), shape=6),  # longer than a value
            clap_event(OTHER_ID, special(2.0)),
            clap_event(GAIN_ID, special("-inf"), null=True),
        ]),
        clap_flush([clap_event(GAIN_ID, raw_double(1e300)), clap_event(BIAS_ID, special("-0"))]),
        bytes([C_DEACTIVATE, 0]), clap_flush([clap_event(BIAS_ID, special(-1.0))]),
        clap_activate(), clap_process(0, [], [clap_event(GAIN_ID, special(0.5))]),
    ]),
    "state_streams": b"".join([
        bytes([C_SAVE, 3, 2 | (5 << 2), 2, 2]), bytes([C_SAVE, 1, 0]), bytes([C_SAVE, 1, 1]),
        bytes([C_SAVE, 1, 3]),
        clap_load(special(2.0), special(-0.25), 4, bytes([4, 2 | (1 << 2), 2, 2, 2])),
        clap_load(special(2.0), special(-0.25), 4, bytes([1, 0])),
        clap_load(special(2.0), special(-0.25), 4, bytes([1, 1])),
        clap_load(special(2.0), special(-0.25), 4, bytes([1, 3 | (2 << 2)])),
        clap_load(special(2.0), special(-0.25), 1, bytes([2, 0xFF])),  # a damaged version
        clap_load(special(2.0), special(-0.25), 2, bytes([9])),  # nine bytes only
        clap_load(special("nan"), special(1.0)), clap_load(special("inf"), special("-inf")),
        clap_activate(), clap_process(16, sine(16)),
    ]),
    "typed_text": b"".join([
        clap_text(GAIN_ID, "9" * 400), clap_text(BIAS_ID, "-" + "9" * 400), clap_text(GAIN_ID, ""),
        clap_text(BIAS_ID, "-"), clap_text(BIAS_ID, "abc"), clap_text(GAIN_ID, "1.5"),
        clap_text(BIAS_ID, ".5"), clap_text(OTHER_ID, "1"), clap_text(GAIN_ID, "2", special("inf")),
    ]),
}

# The plug-in each input drives, its first byte.
MONO, STEREO = b"\0", b"\1"
# Port and channel counts: the index in buildPorts' tables.
ONE_PORT, NO_PORT, TWO_PORTS = 0, 3, 4
OWN_CHANNELS, OTHER_CHANNELS, NO_CHANNEL, THREE_CHANNELS = 0, 3, 4, 5
# shareBuffers' byte: what each output channel of the first port writes.
OUT0_IN0, OUT0_IN1, OUT1_IN1, OUT1_IN0, ONE_INPUT = 1, 2, 4, 8, 16


def clap_port(channels, samples=None, null_data=False, null_pointers=(), want=2):
    """One port: channels an index as above (want the plug-in's channels),
    samples a list per channel (inputs only), null_pointers the channels
    handed over as null."""
    out = bytes([channels, 7 if null_data else 0])
    for values in samples or []:
        out += samples16(values)
    count = len(samples) if samples else {OTHER_CHANNELS: 3 - want, NO_CHANNEL: 0, THREE_CHANNELS: 3}.get(channels, want)
    return out + bytes(7 if c in null_pointers else 0 for c in range(count))


def clap_process_ports(n, ins, outs, share=None, events=None, word=WORD_DEFAULT, mode=0):
    """ins/outs: (port count index, [clap_port bytes]); share read only when
    both first ports have a channel 0 (share not None)."""
    out = bytes([C_PROCESS]) + frames(n) + bytes([mode])
    for count, ports in (ins, outs):
        out += bytes([count]) + b"".join(ports)
    if share is not None:
        out += bytes([share])
    out += (bytes([0]) + clap_events(events)) if events is not None else bytes([7])
    return out + bytes([0, word])


def stereo(n, a=0.8, b=0.5):
    return [sine(n, a), sine(n, b, 23)]


def stereo_bad(n):
    """Floats (mode 2), a NaN on the left and a sample beyond the engine's
    input limit on the right."""
    left, right = stereo(n, 1.2, 0.9)
    left[5], right[n - 3] = float("nan"), 3e30
    return [left, right]


CLAP = {name: MONO + data for name, data in CLAP_MONO.items()}
CLAP.update({
    "stereo_session": STEREO + b"".join([
        clap_activate(),
        clap_process(64, stereo(64), [clap_event(GAIN_ID, special(2.0)),
                                      clap_event(BIAS_ID, special(0.5), 2, struct.pack("<H", 32))]),
        bytes([C_SAVE, 0]), clap_load(raw_double(1.5), raw_double(0.5)),
        clap_process(17, stereo(17, 1.0, 1.5), mode=1), clap_process(1024 + 300, stereo(1324)),
        bytes([C_RESET, 0]), clap_process(16, stereo(16)), bytes([C_DEACTIVATE, 0, 1]),
    ]),
    "stereo_shared_buffers": STEREO + b"".join(
        [clap_activate(), clap_process(40, stereo(40))] +
        [clap_process(40, stereo(40, 1.2, 0.9), [clap_event(GAIN_ID, special(2.0), 2, struct.pack("<H", 20))],
                      share=share)
         for share in (OUT0_IN0 | OUT1_IN1, OUT0_IN0, OUT1_IN1, OUT0_IN1 | OUT1_IN0, OUT0_IN1, OUT1_IN0,
                       ONE_INPUT, ONE_INPUT | OUT0_IN0, ONE_INPUT | OUT1_IN1, ONE_INPUT | OUT0_IN0 | OUT1_IN1)]),
    "stereo_shared_odd_blocks": STEREO + b"".join(
        [clap_activate()] +
        [clap_process(n, stereo_bad(n) if mode == 2 else stereo(n, 1.2, 0.9), share=share, mode=mode)
         for n, mode in ((1, 0), (17, 0), (33, 2))
         for share in (OUT0_IN1 | OUT1_IN0, OUT0_IN1, ONE_INPUT | OUT0_IN0, ONE_INPUT | OUT1_IN1)]),
    "stereo_port_shapes": STEREO + b"".join([
        clap_activate(),
        # one input channel for two: silence on every output
        clap_process_ports(32, (ONE_PORT, [clap_port(OTHER_CHANNELS, [sine(32)])]),
                           (ONE_PORT, [clap_port(OWN_CHANNELS)]), share=0),
        clap_process_ports(32, (ONE_PORT, [clap_port(OWN_CHANNELS, stereo(32))]),
                           (ONE_PORT, [clap_port(OTHER_CHANNELS)]), share=0),
        clap_process_ports(32, (ONE_PORT, [clap_port(OWN_CHANNELS, stereo(32), null_pointers=(1,))]),
                           (ONE_PORT, [clap_port(OWN_CHANNELS)]), share=0),
        clap_process_ports(32, (ONE_PORT, [clap_port(THREE_CHANNELS, stereo(32) + [sine(32)])]),
                           (TWO_PORTS, [clap_port(THREE_CHANNELS), clap_port(OWN_CHANNELS)]), share=0),
        clap_process_ports(32, (NO_PORT, []), (ONE_PORT, [clap_port(OWN_CHANNELS)])),
        clap_process_ports(32, (ONE_PORT, [clap_port(OWN_CHANNELS, stereo(32))]),
                           (ONE_PORT, [clap_port(OWN_CHANNELS, null_data=True)])),
        clap_process(32, stereo(32)),
    ]),
    "mono_on_two_channels": MONO + b"".join([
        clap_activate(),
        clap_process_ports(32, (ONE_PORT, [clap_port(OTHER_CHANNELS, stereo(32))]),
                           (ONE_PORT, [clap_port(OTHER_CHANNELS, want=1)]), share=OUT0_IN0 | OUT1_IN1),
        clap_process_ports(32, (ONE_PORT, [clap_port(OWN_CHANNELS, [sine(32)])]),
                           (TWO_PORTS, [clap_port(OTHER_CHANNELS, want=1), clap_port(OWN_CHANNELS, want=1)]),
                           share=0),
    ]),
    "stereo_state_across": STEREO + b"".join([
        clap_load(special(2.0), special(-0.25)), bytes([C_SAVE, 0]),
        clap_flush([clap_event(GAIN_ID, special(0.5)), clap_event(BIAS_ID, special(1.2))]), bytes([C_SAVE, 0]),
        clap_activate(), clap_process(16, stereo(16)), bytes([C_SAVE, 0]),
    ]),
    "mono_state_across": MONO + b"".join([
        clap_load(special(0.75), special(1.0)), bytes([C_SAVE, 0]),
    ]),
})


# --- fuzz_lv2: the rate, activation, then one op byte per call ---------------
(L_RUN, L_CONNECT, L_CONTROL, L_ACTIVATE, L_DEACTIVATE) = range(5)
LV2_RATE = {44100.0: 0, 48000.0: 1, 1.0: 2, 1e-45: 3, 1e8: 4, "1e8+": 5, 3e38: 6, 1980136192.0: 7,
            5714449920.0: 8, 2842170943.0: 9, 8000.0: 10, 768000.0: 11, -48000.0: 12, 0.0: 13}
PORT_IN, PORT_OUT, PORT_GAIN, PORT_BIAS, PORT_OTHER = range(5)


def lv2_run(n, samples=None, word=WORD_DEFAULT, mode=0, in_place=False, share=None):
    """samples: one list, or a list per channel for the stereo plug-in;
    share a byte of shareBuffers in place of in_place."""
    out = bytes([L_RUN]) + frames(n)
    out += bytes([mode, share if share is not None else 3 if in_place else 0])
    channels = samples if samples and isinstance(samples[0], list) else [samples]
    for values in channels:
        out += block(values if values is not None else [0.0] * n, mode)
    return out + bytes([word])


def lv2_control(which, value):
    """which 0 Gain, 1 Bias; value a float given as raw bits."""
    return bytes([L_CONTROL, which, 1]) + struct.pack("<f", value)


def lv2_connect(port, on=True, channel=0):
    """port one of PORT_*, channel that of an audio port."""
    out = bytes([L_CONNECT, port + 5 * channel, 0 if on else 1])
    return out + (struct.pack("<I", 12) if port == PORT_OTHER else b"")


def lv2_start(rate=44100.0, activate=True):
    return bytes([LV2_RATE[rate], 1 if activate else 0])


LV2_MONO = {
    "host_session": b"".join([
        lv2_start(), lv2_run(64, sine(64)), lv2_control(0, 4.0), lv2_control(1, 0.5), lv2_run(17, sine(17, 1.0)),
        lv2_run(1024 + 100, sine(1124)), bytes([L_DEACTIVATE, L_ACTIVATE]), lv2_run(16, sine(16)), bytes([1]),
    ]),
    "unmasked_exceptions": lv2_start() + b"".join(
        lv2_run(48, None, w) + lv2_run(48, sine(48), w) + lv2_run(48, sine(48, 1.0), w, mode=1)
        for w in (WORD_1900, WORD_1F00, WORD_1D00, WORD_1980, WORD_NONE_MASKED)),
    "bad_controls_and_ports": b"".join([
        lv2_start(48000.0), lv2_control(0, float("nan")), lv2_run(32, sine(32)),
        lv2_control(0, float("inf")), lv2_control(1, -1e30), lv2_run(32, sine(32), WORD_1F00),
        lv2_control(0, 1e-40), lv2_control(1, 3.0), lv2_run(17, sine(17), in_place=True),
        lv2_connect(PORT_IN, False), lv2_run(20, sine(20)), lv2_connect(PORT_IN),
        lv2_connect(PORT_OUT, False), lv2_run(20, sine(20)), lv2_connect(PORT_OUT),
        lv2_connect(PORT_GAIN, False), lv2_connect(PORT_OTHER), lv2_run(0), lv2_run(16, sine(16)),
    ]),
}
for _name, _rate in [("1_hz", 1.0), ("1e-45_hz", 1e-45), ("1e8_hz", 1e8), ("above_1e8_hz", "1e8+"),
                     ("3e38_hz", 3e38), ("1980136192_hz", 1980136192.0), ("5714449920_hz", 5714449920.0),
                     ("2842170943_hz", 2842170943.0), ("768000_hz", 768000.0), ("negative", -48000.0),
                     ("zero", 0.0)]:
    LV2_MONO["rate_" + _name] = lv2_start(_rate) + lv2_control(0, 2.5) + lv2_run(40, sine(40))
# shareBuffers' byte: what each output writes.
L_OUT0_IN0, L_OUT0_IN1, L_OUT1_IN1, L_OUT1_IN0, L_ONE_INPUT = 3, 2, 12, 8, 16

LV2 = {name: MONO + data for name, data in LV2_MONO.items()}
LV2.update({
    "stereo_session": STEREO + b"".join([
        lv2_start(), lv2_run(64, stereo(64)), lv2_control(0, 4.0), lv2_control(1, 0.5),
        lv2_run(17, stereo(17, 1.0, 1.5)), lv2_run(1024 + 100, stereo(1124)), lv2_run(40, stereo(40), mode=1),
        bytes([L_DEACTIVATE, L_ACTIVATE]), lv2_run(16, stereo(16)), bytes([1]),
    ]),
    "stereo_shared_buffers": STEREO + lv2_start() + b"".join(
        lv2_control(0, 2.0 + k / 4) + lv2_run(40, stereo(40, 1.2, 0.9), share=share)
        for k, share in enumerate((L_OUT0_IN0 | L_OUT1_IN1, L_OUT0_IN0, L_OUT1_IN1, L_OUT0_IN1 | L_OUT1_IN0,
                                   L_OUT0_IN1, L_OUT1_IN0, L_ONE_INPUT, L_ONE_INPUT | L_OUT0_IN0,
                                   L_ONE_INPUT | L_OUT1_IN1, L_ONE_INPUT | L_OUT0_IN1 | L_OUT1_IN0))),
    "stereo_shared_odd_blocks": STEREO + lv2_start() + b"".join(
        lv2_run(n, stereo_bad(n) if mode == 2 else stereo(n, 1.2, 0.9), share=share, mode=mode)
        for n, mode in ((1, 0), (17, 0), (33, 2))
        for share in (L_OUT0_IN1 | L_OUT1_IN0, L_OUT0_IN1, L_ONE_INPUT | L_OUT0_IN0, L_ONE_INPUT | L_OUT1_IN1)),
    "stereo_unconnected": STEREO + b"".join([
        lv2_start(48000.0), lv2_run(32, stereo(32)),
        lv2_connect(PORT_IN, False, 1), lv2_run(20, stereo(20)),
        lv2_run(20, stereo(20), share=L_OUT0_IN1 | L_OUT1_IN0), lv2_connect(PORT_IN, True, 1),
        lv2_connect(PORT_OUT, False, 0), lv2_run(20, stereo(20)), lv2_run(20, stereo(20), share=L_OUT1_IN0),
        lv2_connect(PORT_OUT, True, 0), lv2_connect(PORT_IN, False, 0), lv2_run(20, stereo(20)),
        lv2_connect(PORT_IN, True, 0), lv2_run(20, stereo(20)),
        lv2_connect(PORT_GAIN, False), lv2_connect(PORT_OTHER), lv2_control(0, 8.0), lv2_run(16, stereo(16)),
    ]),
    "stereo_rate_1e8_hz": STEREO + lv2_start(1e8) + lv2_control(0, 2.5) + lv2_run(40, stereo(40)),
})


def write(corpus, target, seeds):
    d = os.path.join(corpus, target)
    os.makedirs(d, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus")
    write(corpus, "fuzz_state", STATE)
    write(corpus, "fuzz_text", TEXT)
    write(corpus, "fuzz_sequencer", SEQUENCER)
    write(corpus, "fuzz_clap", CLAP)
    write(corpus, "fuzz_lv2", LV2)


if __name__ == "__main__":
    main()
