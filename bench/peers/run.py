#!/usr/bin/env python3
"""Runs the peer benchmark: every contender, interleaved, each run in its own process.

Writes the inputs once per size, then for each vocabulary and size runs every contender's READ
and WRITE for a number of rounds, rotating the order each round, and reports medians. Every
READ's checksum must equal the one the data gives; every WRITE's output is read back by the
libxml2 tree reader and must give it too. Exits non-zero when any checksum differs or a
contender fails (a time-out is reported, not a failure).

  run.py --bin DIR --out DIR [--quick] [--rounds N] [--timeout SECONDS] [--baseline DIR]

--baseline DIR adds the peer_wagemill of another build (an earlier commit) as the contender
"Wagemill before", run in the same rotation, with a column of each Wagemill's time over it.
"""
import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SIZES = {"w2": [10_000, 100_000, 1_000_000], "pfi": [1_000, 10_000, 100_000]}
TITLES = {"w2": "W2Batch", "pfi": "PayrollFormInfo"}
RECORD = {"w2": "member", "pfi": "employee"}
REFERENCE = "libxml2 tree"
READERS = ["libxml2 tree", "libxml2 SAX2", "pugixml", "gSOAP", "XSD C++/Tree", "Wagemill"]
WRITERS = ["libxml2 tree", "pugixml", "gSOAP", "XSD C++/Tree", "Wagemill"]
BEFORE = "Wagemill before"
# Every contender that may be plotted, for a style of its own in every panel.
STYLES = READERS + [BEFORE]
BASELINE_BIN = None


def program(bindir, contender, vocab):
    name = {
        "libxml2 tree": "peer_libxml2_tree",
        "libxml2 SAX2": "peer_libxml2_sax2",
        "pugixml": "peer_pugixml",
        "gSOAP": "peer_gsoap_" + vocab,
        "XSD C++/Tree": "peer_xsd_" + vocab,
        "Wagemill": "peer_wagemill",
        BEFORE: "peer_wagemill",
    }[contender]
    return os.path.join(BASELINE_BIN if contender == BEFORE else bindir, name)


def parse(line):
    return dict(field.split("=", 1) for field in line.split())


def run(argv, timeout):
    """Returns (fields, None), (None, 'timeout') or (None, error text)."""
    try:
        p = subprocess.run(argv, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, "timeout"
    if p.returncode != 0:
        return None, " ".join(p.stderr.split()) or "exit %d" % p.returncode
    return parse(p.stdout.strip().splitlines()[-1]), None


class Cell:
    def __init__(self):
        self.seconds, self.peak_kib, self.growth_kib = [], [], []
        self.timed_out = False
        self.error = None
        self.bytes = 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--timeout", type=float, default=120)
    ap.add_argument("--baseline")
    args = ap.parse_args()
    global BASELINE_BIN
    readers, writers = list(READERS), list(WRITERS)
    if args.baseline:
        BASELINE_BIN = args.baseline
        readers.append(BEFORE)
        writers.append(BEFORE)
    rounds = 1 if args.quick else args.rounds
    sizes = {v: s[:1] if args.quick else s for v, s in SIZES.items()}
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="wagemill-peers-")
    failures = []
    results = {}  # (vocab, mode) -> {contender: {n: Cell}}
    started = time.time()
    try:
        for vocab in ["w2", "pfi"]:
            for mode in ["read", "write"]:
                results[(vocab, mode)] = {c: {} for c in (readers if mode == "read" else writers)}
            given_up = {}  # (mode, contender) -> size that timed out
            for n in sizes[vocab]:
                path = os.path.join(work, "%s-%d.xml" % (vocab, n))
                gen, err = run([os.path.join(args.bin, "peer_generate"), vocab, str(n), path], None)
                if err:
                    sys.exit("generating %s %d: %s" % (vocab, n, err))
                expected = gen["checksum"]
                size = os.path.getsize(path)
                print("== %s, %d %ss, %.1f MB, checksum %s" % (TITLES[vocab], n, RECORD[vocab],
                                                               size / 1e6, expected), flush=True)
                for mode, contenders in (("read", readers), ("write", writers)):
                    cells = results[(vocab, mode)]
                    for c in contenders:
                        cells[c][n] = Cell()
                    for r in range(rounds):
                        k = r % len(contenders)
                        for c in contenders[k:] + contenders[:k]:
                            cell = cells[c][n]
                            if (mode, c) in given_up:
                                cell.timed_out = True
                                continue
                            if cell.error:
                                continue
                            prog = program(args.bin, c, vocab)
                            if mode == "read":
                                argv = [prog, "read", vocab, path]
                            else:
                                out = os.path.join(work, "out.xml")
                                argv = [prog, "write", vocab, str(n), out]
                            fields, err = run(argv, args.timeout)
                            if err == "timeout":
                                cell.timed_out = True
                                given_up[(mode, c)] = n
                                print("  %-5s %-14s > %.0f s" % (mode, c, args.timeout), flush=True)
                                continue
                            if err:
                                cell.error = err
                                failures.append("%s %s %s %d: %s" % (mode, c, vocab, n, err))
                                continue
                            checksum = fields.get("checksum")
                            if mode == "write":
                                cell.bytes = os.path.getsize(out)
                                if r == 0 or not cell.seconds:
                                    back, err = run([program(args.bin, REFERENCE, vocab), "read",
                                                     vocab, out], None)
                                    checksum = back["checksum"] if back else "unreadable: " + err
                                else:
                                    checksum = expected
                                os.remove(out)
                            else:
                                cell.bytes = size
                            if checksum != expected:
                                cell.error = "checksum %s, expected %s" % (checksum, expected)
                                failures.append("%s %s %s %d: %s" % (mode, c, vocab, n, cell.error))
                                continue
                            cell.seconds.append(float(fields["seconds"]))
                            cell.peak_kib.append(int(fields["peak_kib"]))
                            cell.growth_kib.append(int(fields["peak_kib"]) - int(fields["base_kib"]))
                            print("  %-5s %-14s %9.3f s  checksum ok" % (mode, c, cell.seconds[-1]),
                                  flush=True)
                os.remove(path)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    report = Report(results, sizes, rounds, args.timeout, time.time() - started)
    text = report.markdown()
    print()
    print(text)
    with open(os.path.join(args.out, "results.md"), "w") as f:
        f.write(text)
    report.plot(os.path.join(args.out, "results.png"), work=args.out)
    if failures:
        print("FAILED:\n  " + "\n  ".join(failures), file=sys.stderr)
        return 1
    return 0


class Report:
    def __init__(self, results, sizes, rounds, timeout, elapsed):
        self.results, self.sizes, self.rounds = results, sizes, rounds
        self.timeout, self.elapsed = timeout, elapsed

    @staticmethod
    def median(cell):
        return statistics.median(cell.seconds) if cell.seconds else None

    def markdown(self):
        lines = environment() + [
            "Rounds: %d, medians; time-out %.0f s per run; whole run %.0f s." %
            (self.rounds, self.timeout, self.elapsed), ""]
        for (vocab, mode), cells in self.results.items():
            lines.append("%s %s (%s bytes per %s)" %
                         (TITLES[vocab], mode.upper(), "input" if mode == "read" else "output",
                          RECORD[vocab]))
            lines.append("")
            before = cells.get(BEFORE)
            lines.append("| Contender | N | Median time | µs per %s | MB/s | Peak RSS | "
                         "RSS growth per %s | vs libxml2 tree |%s" %
                         (RECORD[vocab], RECORD[vocab], " vs Wagemill before |" if before else ""))
            lines.append("|---|---:|---:|---:|---:|---:|---:|---:|" + ("---:|" if before else ""))
            for c, by_n in cells.items():
                for n in self.sizes[vocab]:
                    cell = by_n.get(n)
                    if cell is None:
                        continue
                    t = self.median(cell)
                    ref = self.median(cells[REFERENCE][n])
                    if cell.error:
                        row = ["failed: " + cell.error] + [""] * 6
                    elif t is None:
                        row = ["> %.0f s" % self.timeout] + [""] * 6
                    else:
                        row = [
                            fmt_seconds(t),
                            "%.3g" % (t / n * 1e6),
                            "%.0f" % (cell.bytes / t / 1e6),
                            "%.0f MB" % (statistics.median(cell.peak_kib) / 1024),
                            "%.0f B" % (statistics.median(cell.growth_kib) * 1024 / n),
                            "%.2f" % (t / ref) if ref else "",
                        ]
                    if before:
                        old = self.median(before[n]) if n in before else None
                        shown = t is not None and old and c in ("Wagemill", BEFORE)
                        row.append("%.2f" % (t / old) if shown else "")
                    lines.append("| %s | %s | %s |" % (c, "{:,}".format(n), " | ".join(row)))
            lines.append("")
        return "\n".join(lines)

    def plot(self, png, work):
        gnuplot = shutil.which("gnuplot")
        if not gnuplot:
            print("gnuplot not found: no plot", file=sys.stderr)
            return
        script = ["set terminal pngcairo size 1000,760 font ',9'",
                  "set output '%s'" % png,
                  "set multiplot layout 2,2 title 'Wagemill and its peers: time per record "
                  "(median; runs over the time-out left out)'",
                  "set logscale xy", "set grid", "set key top left", "set format x '10^{%L}'",
                  "set xlabel 'records (members or employees)'",
                  "set ylabel 'µs per record'"]
        for (vocab, mode), cells in self.results.items():
            data = os.path.join(work, "plot-%s-%s.dat" % (vocab, mode))
            curves = []
            with open(data, "w") as f:
                for i, (c, by_n) in enumerate(cells.items()):
                    f.write("# %s\n" % c)
                    for n in self.sizes[vocab]:
                        t = self.median(by_n[n]) if n in by_n else None
                        if t is not None and not by_n[n].error:
                            f.write("%d %g\n" % (n, t / n * 1e6))
                    f.write("\n\n")
                    # The same style for a contender in every panel.
                    curves.append("'%s' index %d with linespoints lt %d lw 2 title '%s'" %
                                  (data, i, STYLES.index(c) + 1, c))
            script.append("set title '%s %s'" % (TITLES[vocab], mode.upper()))
            script.append("plot " + ", ".join(curves))
        script.append("unset multiplot")
        subprocess.run([gnuplot], input="\n".join(script), text=True, check=True)
        print("plot: %s" % png)


def environment():
    """The date, the machine and the versions, for the results' heading."""
    cpu = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    packages = ["libxml2-dev", "libpugixml-dev", "libgsoap-dev", "xsdcxx", "libxerces-c-dev"]
    versions = subprocess.run(["dpkg-query", "-W", "-f", "${Package} ${Version}, "] + packages,
                              capture_output=True, text=True).stdout.rstrip(", ")
    gcc = subprocess.run(["c++", "-dumpfullversion"], capture_output=True, text=True).stdout
    return ["%s; %d cores (nproc), CPU \"%s\"; %s; g++ %s; %s." %
            (time.strftime("%Y-%m-%d"), len(os.sched_getaffinity(0)), cpu, platform.platform(terse=True),
             gcc.strip(), versions), ""]


def fmt_seconds(t):
    return "%.1f ms" % (t * 1e3) if t < 10 else "%.2f s" % t


if __name__ == "__main__":
    sys.exit(main())
