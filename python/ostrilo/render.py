"""One file through the plug-in, by ostrilo-render's rules.

The input is read with soundfile and written in its own format (container,
sample format, byte order, rate, channels and text fields kept), through a
temporary file beside the output that takes its place only when it reads
back whole; on any failure the temporary file goes and an existing output
stays as it was. Gain, Bias and the changes at time 0 are in place before
the first sample; every later change takes effect at its own sample.
"""
import errno
import os
import resource
import stat
import tempfile

import numpy as np
import soundfile

from ._ostrilo import Clipper, parameters
from .automation import sample_of
from .header_frames import declared_frames

# Frames a read at most; each read also ends where a change falls.
BLOCK = 65536
SF_COUNT_MAX = 0x7FFFFFFFFFFFFFFF
_KIND = 0x0FFF0000 | 0x0000FFFF  # libsndfile's container and sample format masks


class RenderError(Exception):
    """A file that could not be rendered; the message says why."""


def _strerror(e):
    return e.strerror or str(e)


def _sf_message(e):
    return getattr(e, "error_string", None) or str(e)


def follow_links(path):
    """The file a chain of symbolic links ends at, existing or not."""
    at = path
    for _ in range(40):
        try:
            if not stat.S_ISLNK(os.lstat(at).st_mode):
                return at
            link = os.readlink(at)
        except OSError:
            return at
        if not link.startswith("/"):
            link = os.path.join(os.path.dirname(at), link)
        at = link
    raise RenderError("cannot write '%s': %s" % (path, os.strerror(errno.ELOOP)))


class OutputPlan:
    """Where the output goes and what stands there now."""

    def __init__(self, output, input_stat):
        self.target = follow_links(output)
        self.shown = "'%s'" % output + ("" if self.target == output else " (a link to '%s')" % self.target)
        self.stat = None
        try:
            st = os.stat(self.target)
        except FileNotFoundError:
            return
        except OSError as e:
            raise RenderError("cannot write %s: %s" % (self.shown, _strerror(e))) from None
        self.stat = st
        mode = "%04o" % (st.st_mode & 0o7777)
        if st.st_dev == input_stat.st_dev and st.st_ino == input_stat.st_ino:
            raise RenderError("the output %s is the input file itself: choose another folder" % self.shown)
        if stat.S_ISDIR(st.st_mode):
            raise RenderError("cannot write %s: it is a folder" % self.shown)
        if not stat.S_ISREG(st.st_mode):
            raise RenderError("cannot write %s: it is not a regular file" % self.shown)
        if not os.access(self.target, os.W_OK):
            raise RenderError("cannot write %s: %s (mode %s)" % (self.shown, os.strerror(errno.EACCES), mode))
        # Write-protected for everyone: even a user who may write it anyway
        # (root) asked for it to be kept.
        if st.st_mode & 0o222 == 0:
            raise RenderError("cannot write %s: it is write-protected (mode %s): make it writable (chmod u+w) "
                              "to replace it" % (self.shown, mode))

    def failed(self, why):
        left = "it is left as it was" if self.stat else "nothing was written"
        return RenderError("cannot write %s: %s; %s" % (self.shown, why, left))


def temporary_name_prefix(target):
    """Beside the target, named after it, short enough for a file name."""
    folder, base = os.path.split(target)
    raw = base.encode("utf-8", "surrogateescape")
    keep = min(len(raw), 255 - len(".partial-XXXXXX"))
    while 0 < keep < len(raw) and (raw[keep] & 0xC0) == 0x80:
        keep -= 1
    return folder or ".", raw[:keep].decode("utf-8", "surrogateescape") + ".partial-"


def _start_values(gain, bias, changes, rate, frames):
    """The values at sample 0 and the later changes as (sample, name, value)
    in time order, and how many lie beyond the end."""
    start = {p.name: p.default for p in parameters}
    if gain is not None:
        start["Gain"] = gain
    if bias is not None:
        start["Bias"] = bias
    end = float(2 ** 62) if frames < 0 else frames - 0.5
    later, beyond = [], 0
    timed = []
    for seconds, name, value in changes:
        if seconds * rate >= end:
            beyond += 1
            continue
        timed.append((sample_of(seconds, rate), name, value))
    timed.sort(key=lambda c: c[0])  # stable: of two at one sample the later wins
    for sample, name, value in timed:
        if sample == 0:
            start[name] = value
        else:
            later.append((sample, name, value))
    return start, later, beyond


def _copy_strings(src, dst):
    """The text fields (title, artist, ...) as they are, in libsndfile's order."""
    snd, ffi = soundfile._snd, soundfile._ffi
    for strid in sorted(soundfile._str_types.values()):
        text = snd.sf_get_string(src._file, strid)
        if text != ffi.NULL:
            snd.sf_set_string(dst._file, strid, ffi.string(text))


def _read_back_problem(path, want, frames):
    """Why the finished temporary file is not the whole render, or None."""
    try:
        f = soundfile.SoundFile(path)
    except Exception as e:
        return "the finished file cannot be read back (%s)" % _sf_message(e)
    with f:
        got = f._info
        if (got.format & _KIND) != (want.format & _KIND) or got.channels != want.channels or \
                got.samplerate != want.samplerate:
            return "the finished file reads back as %s %s, %d Hz, %d channels" % (
                f.format, f.subtype, got.samplerate, got.channels)
        decoded = 0
        for block in f.blocks(blocksize=BLOCK, dtype="float32", always_2d=True):
            decoded += len(block)
        if f.frames != frames or decoded != frames:
            return "the finished file reads back as %d of the %d frames written" % (min(decoded, f.frames), frames)
    return None


def render_file(src, dst, gain=None, bias=None, changes=()):
    """Renders ``src`` into ``dst``. ``changes`` are (seconds, name, value) as
    read_automation gives them. Returns a dict: input, output, frames, rate,
    channels, beyond_end, warning (or None). Raises RenderError."""
    try:
        fd = os.open(src, os.O_RDONLY | os.O_CLOEXEC)
        in_stat = os.fstat(fd)
    except OSError as e:
        raise RenderError("cannot open '%s': %s" % (src, _strerror(e))) from None
    if stat.S_ISDIR(in_stat.st_mode):
        os.close(fd)
        raise RenderError("cannot open '%s': it is a folder, not an audio file" % src)
    declared = declared_frames(fd) if stat.S_ISREG(in_stat.st_mode) else -1
    try:
        infile = soundfile.SoundFile(fd, closefd=True)
    except Exception as e:
        try:
            os.close(fd)
        except OSError:
            pass  # libsndfile closed it
        raise RenderError("'%s' is not an audio file in a supported format (WAV, FLAC, AIFF, ...): %s" %
                          (src, _sf_message(e))) from None
    with infile:
        return _render_open(infile, in_stat, declared, src, dst, gain, bias, changes)


def _render_open(infile, in_stat, declared, src, dst, gain, bias, changes):
    info = infile._info
    if info.channels < 1 or info.samplerate < 1:
        raise RenderError("'%s' has no channels or no sample rate" % src)
    # The longest length the file claims, or -1 when nothing says.
    frames = max(info.frames if 0 <= info.frames != SF_COUNT_MAX else -1, declared)
    plan = OutputPlan(dst, in_stat)
    start, later, beyond = _start_values(gain, bias, changes, info.samplerate, frames)
    clipper = Clipper(info.samplerate, info.channels, gain=start["Gain"], bias=start["Bias"])

    folder, prefix = temporary_name_prefix(plan.target)
    try:
        tfd, tpath = tempfile.mkstemp(prefix=prefix, dir=folder)
    except OSError as e:
        hint = " (no new file can be made in its folder)" if e.errno in (errno.EACCES, errno.EROFS) else ""
        raise RenderError("cannot write %s: %s%s" % (plan.shown, _strerror(e), hint)) from None
    try:
        _set_mode(tfd, plan)
        done = _write(infile, tfd, plan, clipper, later)
        if done == 0:
            raise RenderError("'%s' holds no audio frames: nothing to render" % src if frames <= 0 else
                              "'%s' ends before its first frame: its header announces %d frames, none could be "
                              "read" % (src, frames))
        try:
            os.fsync(tfd)
        except OSError as e:
            raise plan.failed(_strerror(e)) from None
        problem = _read_back_problem(tpath, info, done)
        if problem:
            raise plan.failed(problem)
        os.close(tfd)
        tfd = -1
        try:
            os.rename(tpath, plan.target)
        except OSError as e:
            raise plan.failed(_strerror(e)) from None
    except BaseException:
        if tfd >= 0:
            os.close(tfd)
        try:
            os.unlink(tpath)
        except OSError:
            pass
        raise
    warning = None
    if 0 <= frames and done < frames:
        warning = ("'%s' ends early: only %d of the %d frames that its header announces could be read; '%s' "
                   "holds those %d" % (src, done, frames, dst, done))
    return {"input": src, "output": dst, "frames": done, "rate": info.samplerate, "channels": info.channels,
            "beyond_end": beyond + sum(1 for c in later if c[0] >= done), "warning": warning}


def _write_error(fd, e):
    """What stopped a write: libsndfile reports a failed write as a bare
    "System error", so the limits it may have met are looked at here."""
    if isinstance(e, OSError):
        return _strerror(e)
    try:
        size = os.fstat(fd).st_size
        limit = resource.getrlimit(resource.RLIMIT_FSIZE)[0]
        if limit != resource.RLIM_INFINITY and size >= limit:
            return "%s (the file size limit, ulimit -f, is %d bytes)" % (os.strerror(errno.EFBIG), limit)
        if os.fstatvfs(fd).f_bavail == 0:
            return os.strerror(errno.ENOSPC)
    except OSError:
        pass
    return _sf_message(e)


def _set_mode(fd, plan):
    """An existing output's owner and permissions, else a new file's usual ones."""
    if plan.stat is not None:
        st = plan.stat
        if st.st_uid != os.geteuid() or st.st_gid != os.getegid():
            try:
                os.fchown(fd, st.st_uid, st.st_gid)  # only root may give a file away
            except OSError:
                pass
        os.fchmod(fd, st.st_mode & 0o777)
    else:
        mask = os.umask(0)
        os.umask(mask)
        os.fchmod(fd, 0o666 & ~mask)


def _write(infile, fd, plan, clipper, later):
    """Reads, processes and writes in blocks that end where a change falls;
    returns the frames rendered."""
    info = infile._info
    try:
        out = soundfile.SoundFile(fd, "w", samplerate=info.samplerate, channels=info.channels,
                                  format=infile.format, subtype=infile.subtype, endian=infile.endian, closefd=False)
    except Exception as e:
        raise RenderError("cannot write %s as %s %s: %s" % (plan.shown, infile.format, infile.subtype,
                                                            _sf_message(e))) from None
    done, k = 0, 0
    try:
        _copy_strings(infile, out)
        while True:
            want = BLOCK
            after = k
            while after < len(later) and later[after][0] <= done:
                after += 1
            if after < len(later):
                want = min(want, later[after][0] - done)
            block = infile.read(want, dtype="float32", always_2d=True)
            got = len(block)
            if got == 0:
                break
            while k < len(later) and later[k][0] == done:
                setattr(clipper, later[k][1].lower(), later[k][2])
                k += 1
            y = clipper.process(np.ascontiguousarray(block.T))
            out.write(np.ascontiguousarray(y.T))
            done += got
            if got < want:
                break
        out.close()
    except RenderError:
        raise
    except Exception as e:
        raise plan.failed(_write_error(fd, e)) from None
    finally:
        if not out.closed:
            try:
                out.close()
            except Exception:
                pass
    return done
