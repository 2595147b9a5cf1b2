#!/usr/bin/python3
"""Draws the load benchmark's CSV files (movara-bench-load) as one PNG:
registrations a second of all operators together, and the median and
99th-percentile time of one request, against the number of operators at
once; one line per engine and setup, each point the median of its rounds.

    bench/plot-load.py OUT.png LOAD.csv [LOAD.csv ...]

Debian's interpreter, where python3-matplotlib is installed.
"""

import csv
import statistics
import sys
from collections import defaultdict

import matplotlib

matplotlib.use("Agg")  # no screen
import matplotlib.pyplot as plt  # noqa: E402
import matplotlib.ticker  # noqa: E402


def read(paths):
    """{(engine, setup): {operators: [row, ...]}} from every file."""
    series = defaultdict(lambda: defaultdict(list))
    for path in paths:
        with open(path, newline="") as file:
            for row in csv.DictReader(file):
                series[(row["engine"], row["setup"])][int(row["operators"])].append(row)
    return series


def medians(rounds, field):
    return statistics.median(float(row[field]) for row in rounds)


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    series = read(argv[2:])
    if not series:
        print("no measurements in " + ", ".join(argv[2:]), file=sys.stderr)
        return 1
    figure, (rates, latencies) = plt.subplots(1, 2, figsize=(12, 5))
    for (engine, setup), points in sorted(series.items()):
        counts = sorted(points)
        label = engine + ", " + setup
        rates.plot(counts, [medians(points[k], "per_second") for k in counts], marker="o", label=label)
        line, = latencies.plot(counts, [medians(points[k], "p99_ms") for k in counts], marker="o",
                               label=label + ", p99")
        latencies.plot(counts, [medians(points[k], "median_ms") for k in counts], marker=".", linestyle="--",
                       color=line.get_color(), label=label + ", median")
    counts = sorted({k for points in series.values() for k in points})
    for axes in (rates, latencies):
        axes.set_xscale("log", base=2)
        axes.set_xticks(counts)
        axes.xaxis.set_major_formatter(matplotlib.ticker.ScalarFormatter())
        axes.set_yscale("log")
        axes.set_xlabel("operators at once")
        axes.grid(True, which="both", alpha=0.3)
        axes.legend(fontsize="small")
    rates.set_ylabel("registrations a second, all operators")
    rates.set_title("Rate")
    latencies.set_ylabel("one request, ms")
    latencies.set_title("Latency")
    figure.tight_layout()
    figure.savefig(argv[1], dpi=100)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
