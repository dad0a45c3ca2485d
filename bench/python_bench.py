#!/usr/bin/python3
"""The Python package's speed, three ways, each run in rounds that alternate
with what it is compared to, the spread reported:

  binding   Clipper.process(block, out=...) and process() against
            engine_process alone (build/bench/engine_bench's PythonBlocks) at blocks of 64
            and 48000 samples: the binding's overhead per call
  threads   Clipper objects on two threads against one (the GIL released)
  batch     python3 -m ostrilo's render task on a local Dask cluster of 1, 2
            and 4 workers over the same files, timed from submission to the
            last result (the cluster started and warmed up beforehand), and
            the command line end to end

Usage (Debian's interpreter, the build tree's package):
  PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py [binding|threads|batch ...]
      [--rounds N] [--build DIR] [--files N] [--seconds S]
Pin the binding part to one core (taskset -c K) so that both sides share it.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

import ostrilo

RATE = 48000


def bench_noise(n=1 << 17):
    """bench/floor.h's white noise of peak 1.5."""
    seed = 12345
    words = np.empty(n, dtype=np.uint32)
    for i in range(n):
        seed = (seed * 1664525 + 1013904223) & 0xFFFFFFFF
        words[i] = seed
    return (np.float32(1.5) * (words.view(np.int32).astype(np.float32) * np.float32(1.0 / 2147483648.0)))


def spread(values):
    return "median %.3f, min %.3f, max %.3f (%d runs)" % (statistics.median(values), min(values), max(values),
                                                           len(values))


def time_per_sample(call, n, seconds=0.3):
    """ns per sample of call(), repeated for about `seconds`."""
    calls = max(1, int(2e6 / n))
    best = None
    end = time.perf_counter() + seconds
    while time.perf_counter() < end or best is None:
        t0 = time.perf_counter_ns()
        for _ in range(calls):
            call()
        t = (time.perf_counter_ns() - t0) / (calls * n)
        best = t if best is None else min(best, t)
    return best


def engine_alone(build, n):
    out = subprocess.run([os.path.join(build, "bench", "engine_bench"), "--benchmark_filter=PythonBlocks/n:%d/" % n,
                          "--benchmark_min_time=0.3", "--benchmark_format=json"], check=True, capture_output=True,
                         text=True).stdout
    b = json.loads(out)["benchmarks"][0]
    assert b["time_unit"] == "ns"
    return b["real_time"] / n


def binding(args):
    sig = bench_noise()
    for n in (64, 48000):
        clipper = ostrilo.Clipper(RATE, gain=2.0, bias=0.3)
        out = np.empty(n, np.float32)
        blocks = [sig[at:at + n] for at in range(0, len(sig) - n + 1, n)] or [np.resize(sig, n)]
        k = [0]

        def stream():
            clipper.process(blocks[k[0] % len(blocks)], out=out)
            k[0] += 1

        whole = np.resize(sig, n)
        rows = {"engine_process": [], "Clipper.process": [], "process()": []}
        for _ in range(args.rounds):
            rows["engine_process"].append(engine_alone(args.build, n))
            rows["Clipper.process"].append(time_per_sample(stream, n))
            rows["process()"].append(time_per_sample(lambda: ostrilo.process(whole, RATE, 2.0, 0.3), n))
        print("block of %d samples, ns per sample:" % n)
        for name, v in rows.items():
            print("  %-16s %s" % (name, spread(v)))
        for name in ("Clipper.process", "process()"):
            over = [100.0 * (b / a - 1.0) for a, b in zip(rows["engine_process"], rows[name])]
            print("  %-16s overhead %% of the engine: %s" % (name, spread(over)))


def threads(args):
    sig = np.resize(bench_noise(), 48000 * 4)

    def work(count):
        c = ostrilo.Clipper(RATE, gain=2.0, bias=0.3)
        out = np.empty(4800, np.float32)
        for _ in range(count):
            for at in range(0, len(sig), 4800):
                c.process(sig[at:at + 4800], out=out)

    def run(n_threads, per_thread):
        ts = [threading.Thread(target=work, args=(per_thread,)) for _ in range(n_threads)]
        t0 = time.perf_counter()
        for t in ts:
            t.start()
        for t in ts:
            t.join()
        return n_threads * per_thread * len(sig) / (time.perf_counter() - t0) / 1e6

    ratios = []
    for _ in range(args.rounds):
        one = run(1, 10)
        two = run(2, 10)
        ratios.append(two / one)
        print("  one thread %.1f, two threads %.1f Msamples/s" % (one, two))
    print("two threads over one (throughput): %s" % spread(ratios))


def batch(args):
    from distributed import Client, LocalCluster, wait

    from ostrilo.batch import render_task

    work = tempfile.mkdtemp(prefix="ostrilo-bench-", dir=args.work)
    try:
        src = os.path.join(work, "in")
        os.makedirs(src)
        siggen = os.path.join(args.build, "render", "ostrilo-siggen")
        kinds = ["demo", "chord", "sweep"]
        files = []
        for i in range(args.files):
            path = os.path.join(src, "f%03d.wav" % i)
            subprocess.run([siggen, kinds[i % 3], path, "--seconds", str(args.seconds), "--channels", "2"],
                           check=True, capture_output=True)
            files.append(path)
        audio = args.files * args.seconds
        print("%d stereo 24-bit WAV files of %g s at 48 kHz (%.1f min of audio)" % (args.files, args.seconds,
                                                                                   audio / 60))
        speeds = {1: [], 2: [], 4: []}
        for r in range(args.rounds):
            for workers in (1, 2, 4):
                out = os.path.join(work, "out-%d" % workers)
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
                with LocalCluster(n_workers=workers, threads_per_worker=1, host="127.0.0.1", dashboard_address=None,
                                  local_directory=os.path.join(work, "dask"), silence_logs=40) as cluster, \
                        Client(cluster) as client:
                    client.run(lambda: __import__("ostrilo.batch"))  # every worker imports first
                    t0 = time.perf_counter()
                    futures = [client.submit(render_task, f, os.path.join(out, os.path.basename(f)), 2.0, 0.3, [],
                                             pure=False) for f in files]
                    wait(futures)
                    took = time.perf_counter() - t0
                    assert all(f.result()["ok"] for f in futures)
                speeds[workers].append(audio / took)
            print("  round %d: %s x real time" % (r + 1, ", ".join(
                "%d worker%s %.0f" % (w, "" if w == 1 else "s", speeds[w][-1]) for w in (1, 2, 4))))
        for w in (2, 4):
            print("%d workers over one: %s" % (w, spread([b / a for a, b in zip(speeds[1], speeds[w])])))
        # The command line end to end, cluster start included.
        for workers in (1, 4):
            out = os.path.join(work, "cli-%d" % workers)
            t0 = time.perf_counter()
            subprocess.run([sys.executable, "-m", "ostrilo", "render", *files, "--out", out, "--gain", "2",
                            "--workers", str(workers), "--quiet"], check=True)
            print("command line, %d worker%s: %.2f s (%.0f x real time)" % (
                workers, "" if workers == 1 else "s", time.perf_counter() - t0,
                audio / (time.perf_counter() - t0)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("parts", nargs="*", default=["binding", "threads", "batch"])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("--files", type=int, default=32)
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--work", default=None, help="folder for the batch's files (default: TMPDIR)")
    args = parser.parse_args()
    print("ostrilo %s, numpy %s, %d cores; %s" % (ostrilo.__version__, np.__version__, os.cpu_count(),
                                                   time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())))
    for part in args.parts:
        print("\n== %s" % part)
        {"binding": binding, "threads": threads, "batch": batch}[part](args)


if __name__ == "__main__":
    main()
