"""python3 -m ostrilo render: many files through the plug-in on Dask.

Each file is one task, rendered by ostrilo-render's rules (ostrilo.render)
into the output folder under its own name. A local cluster of worker
processes on 127.0.0.1 (one a core unless --workers says) runs them, or an
existing cluster given by its scheduler's address, whose workers must have
ostrilo installed and see the same paths. A progress bar on a terminal, a
summary at the end; exit status 0 when every file was rendered, 1 when any
failed (the others are still done), 2 for a bad command line.
"""
import argparse
import os
import shutil
import sys
import tempfile
import time

from ._ostrilo import __version__
from .automation import AutomationError, find_parameter, parse_number, number_hint, quoted, range_text, \
    read_automation
from .render import RenderError, render_file

PROG = "python3 -m ostrilo"
EXIT_FAILURE, EXIT_USAGE = 1, 2


def render_task(src, dst, gain, bias, changes):
    """One file on a worker: the render's result, or its failure as text."""
    started = time.monotonic()
    try:
        result = render_file(src, dst, gain=gain, bias=bias, changes=changes)
        result["ok"] = True
    except RenderError as e:
        result = {"input": src, "output": dst, "ok": False, "error": str(e)}
    except Exception as e:  # a fault of the worker's, reported with the file
        result = {"input": src, "output": dst, "ok": False, "error": "%s: %s" % (type(e).__name__, e)}
    result["seconds"] = time.monotonic() - started
    return result


class UsageError(Exception):
    pass


def _value_option(text, option, name):
    v = parse_number(text)
    if v is None:
        raise UsageError("%s needs a number, not %s%s" % (option, quoted(text), number_hint(text)))
    p = find_parameter(name)
    if not p.minimum <= v <= p.maximum:
        raise UsageError("%s %.10g is out of range: %s goes from %s" % (option, v, p.name, range_text(p)))
    return v


def _arguments(argv):
    parser = argparse.ArgumentParser(
        prog=PROG, description="Renders audio files through the ostrilo plug-in, in their own format, with the "
        "same bits as ostrilo-render.")
    parser.add_argument("--version", action="version", version="%s %s" % (PROG, __version__))
    sub = parser.add_subparsers(dest="command", metavar="render")
    r = sub.add_parser(
        "render", help="render files on a Dask cluster", description=(
            "Renders each IN into DIR under its own name, on a local Dask cluster of one worker a core "
            "(--workers N) or on an existing one (--scheduler ADDRESS). Gain, Bias and the automation's changes "
            "at time 0 are in place before the first sample; later changes take effect at their own sample. "
            "Each output is written to a temporary file beside it and renamed into place when it reads back "
            "whole; an existing file is kept when its render fails."),
        epilog="Exit status: 0 when every file was rendered, 1 when any failed, 2 for a bad command line.")
    r.add_argument("inputs", nargs="+", metavar="IN", help="audio files (WAV, FLAC, AIFF, ...)")
    r.add_argument("--out", required=True, metavar="DIR", help="folder for the outputs (made if missing)")
    r.add_argument("--gain", metavar="G", help="Gain as a plain value, 0.1 to 10 (default 1)")
    r.add_argument("--bias", metavar="B", help="Bias as a plain value, -2.5 to 2.5 (default 0)")
    r.add_argument("--automation", metavar="FILE",
                   help="parameter changes over time, one a line: 'TIME NAME VALUE' (as ostrilo-render reads)")
    where = r.add_mutually_exclusive_group()
    where.add_argument("--workers", type=int, metavar="N",
                       help="worker processes of the local cluster (default: one a core)")
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="an existing cluster's scheduler, e.g. tcp://10.0.0.5:8786")
    r.add_argument("-q", "--quiet", action="store_true", help="no progress bar and no summary")
    args = parser.parse_args(argv)
    if args.command != "render":
        parser.print_usage(sys.stderr)
        raise UsageError("the command is 'render'")
    if args.workers is not None and args.workers < 1:
        raise UsageError("--workers needs a whole number from 1 on, not %d" % args.workers)
    args.gain = None if args.gain is None else _value_option(args.gain, "--gain", "Gain")
    args.bias = None if args.bias is None else _value_option(args.bias, "--bias", "Bias")
    return args


def _jobs(inputs, out):
    """(input, output) pairs; two inputs of one name would write one file."""
    jobs, seen = [], {}
    for src in inputs:
        dst = os.path.join(out, os.path.basename(os.path.normpath(src)))
        key = os.path.abspath(dst)
        if key in seen:
            raise UsageError("'%s' and '%s' would both be written to '%s'" % (seen[key], src, dst))
        seen[key] = src
        jobs.append((os.path.abspath(src), dst, key))
    return jobs


class Progress:
    """One updating line on stderr when it is a terminal."""

    def __init__(self, total, quiet):
        self.total, self.done, self.failed = total, 0, 0
        self.shown = not quiet and sys.stderr.isatty()

    def update(self, ok):
        self.done += 1
        self.failed += 0 if ok else 1
        if not self.shown:
            return
        width = 30
        filled = width * self.done // max(self.total, 1)
        sys.stderr.write("\r%s: [%s%s] %d/%d files%s" % (
            PROG, "#" * filled, "." * (width - filled), self.done, self.total,
            ", %d failed" % self.failed if self.failed else ""))
        sys.stderr.flush()

    def finish(self):
        if self.shown:
            sys.stderr.write("\r\033[K")
            sys.stderr.flush()


def _client(args, scratch):
    """A Dask client on the local cluster or the given scheduler."""
    import dask
    from distributed import Client, LocalCluster

    # Spill and lock files of the workers in this run's own folder.
    dask.config.set({"temporary-directory": scratch})
    if args.scheduler:
        return Client(args.scheduler, timeout="30s"), None
    workers = args.workers or os.cpu_count() or 1
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                           dashboard_address=None, local_directory=scratch, silence_logs=40)
    return Client(cluster), cluster


def _summary(results, took, out):
    ok = [r for r in results if r["ok"]]
    failed = [r for r in results if not r["ok"]]
    audio = sum(r["frames"] / r["rate"] for r in ok)
    out.write("%s: %d file%s rendered, %d failed\n" % (PROG, len(ok), "" if len(ok) == 1 else "s", len(failed)))
    speed = " (%.0fx real time)" % (audio / took) if took > 0 else ""
    out.write("  %.4f hours of audio in %.2f s%s\n" % (audio / 3600.0, took, speed))
    for r in ok:
        if r.get("beyond_end"):
            out.write("  %s: %d automation point%s after the end of the file ignored\n" % (
                r["input"], r["beyond_end"], "" if r["beyond_end"] == 1 else "s"))


def main(argv=None):
    try:
        args = _arguments(sys.argv[1:] if argv is None else argv)
        jobs = _jobs(args.inputs, args.out)
    except UsageError as e:
        sys.stderr.write("%s: %s\nTry '%s render --help' for more information.\n" % (PROG, e, PROG))
        return EXIT_USAGE
    changes = []
    if args.automation:
        try:
            changes = read_automation(args.automation)
        except AutomationError as e:
            sys.stderr.write("%s: %s\n" % (PROG, e))
            return EXIT_FAILURE
    try:
        os.makedirs(args.out, exist_ok=True)
    except OSError as e:
        sys.stderr.write("%s: cannot make the output folder '%s': %s\n" % (PROG, args.out, e.strerror or e))
        return EXIT_FAILURE

    scratch = tempfile.mkdtemp(prefix="ostrilo-dask-")
    started = time.monotonic()
    results = []
    client = cluster = None
    try:
        client, cluster = _client(args, scratch)
        from distributed import as_completed

        futures = [client.submit(render_task, src, dst, args.gain, args.bias, changes, key="render-%d-%s" % (
            i, os.path.basename(dst)), pure=False) for i, (src, dst, _) in enumerate(jobs)]
        progress = Progress(len(futures), args.quiet)
        for future in as_completed(futures):
            try:
                r = future.result()
            except Exception as e:  # the worker died under the task
                src, dst, _ = jobs[futures.index(future)]
                r = {"input": src, "output": dst, "ok": False, "error": "the worker failed: %s" % e}
            results.append(r)
            progress.update(r["ok"])
        progress.finish()
    except KeyboardInterrupt:
        sys.stderr.write("\n%s: stopped\n" % PROG)
        return 130
    except OSError as e:
        sys.stderr.write("%s: cannot reach the cluster: %s\n" % (PROG, e))
        return EXIT_FAILURE
    finally:
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()
        shutil.rmtree(scratch, ignore_errors=True)
    took = time.monotonic() - started

    order = {src: i for i, (src, _, _) in enumerate(jobs)}
    results.sort(key=lambda r: order.get(r["input"], 0))
    for r in results:
        if r["ok"] and r.get("warning"):
            sys.stderr.write("%s: warning: %s\n" % (PROG, r["warning"]))
    failed = [r for r in results if not r["ok"]]
    if not args.quiet:
        _summary(results, took, sys.stdout)
    for r in failed:
        sys.stderr.write("%s: failed: %s\n" % (PROG, r["error"]))
    return EXIT_FAILURE if failed else 0
