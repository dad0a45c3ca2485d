"""The frames an audio file's header announces, read from the file itself.

libsndfile quietly shortens a WAV or AIFF whose data chunk runs past the end
of the file to what is there, so a truncated file looks complete through it;
the header still says how long it was meant to be. WAV (RIFF, RIFX, RF64,
BW64), AIFF/AIFC and FLAC; -1 for anything else or a header that does not
say. Reads with pread, leaving the descriptor's position alone.
"""
import os

UNKNOWN = -1
_MAX_CHUNKS = 512  # a header ends long before; a corrupt size cannot loop for long


def _read(fd, offset, n):
    try:
        data = os.pread(fd, n, offset) if offset >= 0 else b""
    except OSError:
        return None
    return data if len(data) == n else None


def _wave(fd, big, rf64):
    order = "big" if big else "little"
    at, ds64, block_align, frame_format = 12, 0, 0, False
    for _ in range(_MAX_CHUNKS):
        ck = _read(fd, at, 8)
        if ck is None:
            return UNKNOWN
        size = int.from_bytes(ck[4:8], order)
        if rf64 and ck[:4] == b"ds64" and size >= 16:
            d = _read(fd, at + 8, 16)
            if d is None:
                return UNKNOWN
            ds64 = int.from_bytes(d[8:16], "little")
        elif ck[:4] == b"fmt " and size >= 16:
            f = _read(fd, at + 8, 16)
            if f is None:
                return UNKNOWN
            tag = int.from_bytes(f[0:2], order)
            block_align = int.from_bytes(f[12:14], order)
            # PCM, IEEE float, A-law, mu-law and the extensible header.
            frame_format = tag in (1, 3, 6, 7, 0xFFFE)
        elif ck[:4] == b"data":
            n = size
            if size == 0xFFFFFFFF:
                n = ds64 if rf64 else 0
            if not frame_format or block_align == 0 or n == 0:
                return UNKNOWN
            return n // block_align
        at += 8 + size + (size & 1)
    return UNKNOWN


def _aiff(fd):
    at = 12
    for _ in range(_MAX_CHUNKS):
        ck = _read(fd, at, 8)
        if ck is None:
            return UNKNOWN
        size = int.from_bytes(ck[4:8], "big")
        if ck[:4] == b"COMM" and size >= 18:
            comm = _read(fd, at + 8, 6)
            return UNKNOWN if comm is None else int.from_bytes(comm[2:6], "big")
        at += 8 + size + (size & 1)
    return UNKNOWN


def _flac(fd):
    at = 0
    h = _read(fd, 0, 10)
    if h is not None and h[:3] == b"ID3":
        at = 10 + ((h[6] & 0x7F) << 21 | (h[7] & 0x7F) << 14 | (h[8] & 0x7F) << 7 | (h[9] & 0x7F))
    magic, block, info = _read(fd, at, 4), _read(fd, at + 4, 4), _read(fd, at + 8, 18)
    if magic != b"fLaC" or block is None or (block[0] & 0x7F) != 0 or info is None:
        return UNKNOWN
    total = ((info[13] & 0x0F) << 32) | int.from_bytes(info[14:18], "big")
    return total or UNKNOWN


def declared_frames(fd):
    head = _read(fd, 0, 12)
    if head is None:
        return UNKNOWN
    if head[:4] in (b"RIFF", b"RIFX", b"RF64", b"BW64") and head[8:12] == b"WAVE":
        return _wave(fd, head[3:4] == b"X", head[:4] in (b"RF64", b"BW64"))
    if head[:4] == b"FORM" and head[8:12] in (b"AIFF", b"AIFC"):
        return _aiff(fd)
    return _flac(fd)
