#!/usr/bin/env python3
"""The report of bench/compare: reads OUT/results.csv and OUT/facts.txt,
prints a markdown table per corpus (medians, spreads, ratios), writes it to
OUT/results.md, and plots the install times to OUT/install.png with gnuplot.

    compare_report.py OUT
"""
import csv
import os
import statistics
import subprocess
import sys

ALL_CANDIDATES = ["velt-none", "velt-fast", "velt-best", "velt-lzma", "base-none", "base-fast",
                  "nsis-zlib", "nsis-lzma"]
SHOWN = {"velt-none": "Velt stored", "velt-fast": "Velt fast", "velt-best": "Velt best",
         "velt-lzma": "Velt lzma",
         "base-none": "baseline stub stored", "base-fast": "baseline stub fast",
         "nsis-zlib": "NSIS zlib", "nsis-lzma": "NSIS lzma"}


def read_facts(path):
    facts = {"empty": {}, "corpus": {}, "build": {}, "decoder": {}}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            if parts[0] == "empty":
                facts["empty"][parts[1]] = int(parts[2])
            elif parts[0] == "corpus":
                facts["corpus"][parts[1]] = dict(p.split("=") for p in parts[2:])
            elif parts[0] == "decoder":
                facts["decoder"][parts[1]] = dict(p.split("=") for p in parts[2:])
            elif parts[0] == "build":
                # ms, bytes, and the builder's peak resident KiB where measured
                peak = int(parts[5]) if len(parts) > 5 else None
                facts["build"][(parts[1], parts[2])] = (int(parts[3]), int(parts[4]), peak)
    return facts


def read_results(path):
    rows = {}
    with open(path) as f:
        for row in csv.DictReader(f):
            key = (row["corpus"], row["what"])
            entry = rows.setdefault(key, {"ms": [], "private": [], "ok": True})
            try:
                ms = float(row["ms"])
            except ValueError:
                ms = -1
            if ms < 0 or row["ok"] != "1":
                entry["ok"] = False
            if ms >= 0:
                entry["ms"].append(ms)
            if row["peak_private_kib"]:
                entry["private"].append(int(row["peak_private_kib"]))
    return rows


def median(values):
    return statistics.median(values) if values else None


def spread(values):
    return max(values) - min(values) if values else None


def ms_text(entry):
    if not entry or not entry["ms"]:
        return "failed"
    text = f"{median(entry['ms']):,.0f} ± {spread(entry['ms']) / 2:,.0f}"
    return text if entry["ok"] else text + " (failed check)"


def ratio(a, b):
    return f"{a / b:.2f}" if a is not None and b else "-"


def main():
    global CANDIDATES
    out = sys.argv[1]
    facts = read_facts(os.path.join(out, "facts.txt"))
    rows = read_results(os.path.join(out, "results.csv"))
    # The candidates this run measured (NSIS and the baseline stub are optional).
    CANDIDATES = [c for c in ALL_CANDIDATES if any(w == "install:" + c for _, w in rows)]
    lines = []
    empty_v, empty_n = facts["empty"].get("velt"), facts["empty"].get("nsis")
    nsis_text = f", NSIS zlib {empty_n:,} bytes (ratio {ratio(empty_v, empty_n)})" if empty_n else ""
    lines.append(f"Empty installer: Velt {empty_v:,} bytes{nsis_text}; "
                 f"target at most 65,536 bytes.")
    lines.append("")
    plot_rows = []
    for corpus, info in facts["corpus"].items():
        tar = int(info["tar_bytes"])
        lines.append(f"### {corpus} corpus: {int(info['files']):,} files, "
                     f"{int(info['bytes']) / 1e6:.1f} MB (tar {tar / 1e6:.1f} MB)")
        lines.append("")
        get = lambda what: rows.get((corpus, what))
        floor = median((get("install:write-floor") or {"ms": []})["ms"])
        dfloor = median((get("uninstall:delete-floor") or {"ms": []})["ms"])
        nsis_zlib_install = median((get("install:nsis-zlib") or {"ms": []})["ms"])
        nsis_zlib_size = facts["build"].get((corpus, "nsis-zlib"), (0, 0, None))[1]
        nsis_zlib_build = facts["build"].get((corpus, "nsis-zlib"), (0, 0, None))[0]
        nsis_lzma_install = median((get("install:nsis-lzma") or {"ms": []})["ms"])
        nsis_lzma_size = facts["build"].get((corpus, "nsis-lzma"), (0, 0, None))[1]
        nsis_lzma_build = facts["build"].get((corpus, "nsis-lzma"), (0, 0, None))[0]
        lines.append("| | " + " | ".join(SHOWN[c] for c in CANDIDATES) + " |")
        lines.append("|---" * (len(CANDIDATES) + 1) + "|")

        def row(label, cells):
            lines.append(f"| {label} | " + " | ".join(cells) + " |")

        sizes = [facts["build"].get((corpus, c), (0, 0, None))[1] for c in CANDIDATES]
        builds = [facts["build"].get((corpus, c), (0, 0, None))[0] for c in CANDIDATES]
        peaks = [facts["build"].get((corpus, c), (0, 0, None))[2] for c in CANDIDATES]
        row("installer bytes", [f"{s:,}" for s in sizes])
        row("size / tar", [ratio(s, tar) for s in sizes])
        row("size / NSIS zlib", [ratio(s, nsis_zlib_size) for s in sizes])
        row("size / NSIS lzma", [ratio(s, nsis_lzma_size) for s in sizes])
        row("build ms", [f"{b:,}" for b in builds])
        row("build / NSIS zlib", [ratio(b, nsis_zlib_build) for b in builds])
        row("build / NSIS lzma", [ratio(b, nsis_lzma_build) for b in builds])
        row("build peak resident MiB", [f"{p / 1024:,.0f}" if p else "-" for p in peaks])
        row("build peak / payload", [ratio(p * 1024 if p else None, int(info["bytes"]))
                                     for p in peaks])
        installs = [get("install:" + c) for c in CANDIDATES]
        row("install ms (median ± half spread)", [ms_text(e) for e in installs])
        row("install / write floor", [ratio(median(e["ms"]) if e else None, floor) for e in installs])
        row("install / NSIS zlib", [ratio(median(e["ms"]) if e else None, nsis_zlib_install)
                                    for e in installs])
        row("install / NSIS lzma", [ratio(median(e["ms"]) if e else None, nsis_lzma_install)
                                    for e in installs])
        # What the files add to a run of the installer: the install less the
        # whole run of a Velt installer without files, against the floor.
        empty = median((get("install:velt-empty") or {"ms": []})["ms"])
        if empty is not None:
            row("(install - empty Velt) / write floor",
                [ratio(median(e["ms"]) - empty if e and e["ms"] else None, floor)
                 for e in installs])
        uninstalls = [get("uninstall:" + c) for c in CANDIDATES]
        row("uninstall ms", [ms_text(e) for e in uninstalls])
        row("uninstall / delete floor", [ratio(median(e["ms"]) if e else None, dfloor)
                                         for e in uninstalls])
        row("peak private MiB (installer)",
            [f"{median(e['private']) / 1024:.1f}" if e and e["private"] else "-" for e in installs])
        lines.append("")
        refs = [("write floor", "install:write-floor"), ("xcopy /E", "install:xcopy"),
                ("empty Velt installer", "install:velt-empty"),
                ("its uninstaller", "uninstall:velt-empty"),
                ("delete floor", "uninstall:delete-floor"), ("rmdir /S", "uninstall:rmdir")]
        lines.append("References in the same run: " + "; ".join(
            f"{label} {ms_text(get(key))} ms" for label, key in refs) + ".")
        decoder = facts["decoder"].get(corpus)
        if decoder:
            lines.append(f"The stub's decoder under Wine on the fast payload (median MB/s of output): "
                         f"UnpackFrom {float(decoder['unpack']):,.0f}, UnpackLzmaFrom (lzma "
                         f"payload) {float(decoder.get('lzma', 0)):,.0f}, BlockChecksum "
                         f"{float(decoder['checksum']):,.0f}, memcpy {float(decoder['memcpy']):,.0f}.")
        lines.append("")
        plot_rows.append((corpus, [median(e["ms"]) if e and e["ms"] else 0 for e in installs],
                          floor or 0, median((get("install:xcopy") or {"ms": []})["ms"]) or 0))
    text = "\n".join(lines)
    print(text)
    with open(os.path.join(out, "results.md"), "w") as f:
        f.write(text + "\n")

    data = os.path.join(out, "install.dat")
    with open(data, "w") as f:
        f.write("what " + " ".join(c for c, _, _, _ in plot_rows) + "\n")
        labels = [SHOWN[c] for c in CANDIDATES] + ["write floor", "xcopy"]
        for i, label in enumerate(labels):
            values = []
            for _, installs, floor, xcopy in plot_rows:
                values.append((installs + [floor, xcopy])[i] / 1000.0)
            f.write('"' + label + '" ' + " ".join(f"{v:.3f}" for v in values) + "\n")
    columns = " , ".join(f"'{data}' using {i + 2}:xtic(1) title '{c} corpus'"
                         for i, (c, _, _, _) in enumerate(plot_rows))
    script = f"""
set terminal png size 900,500
set output '{os.path.join(out, 'install.png')}'
set title 'Silent install time under Wine (median seconds, lower is better)'
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set ylabel 'seconds'
set logscale y
set grid ytics
set key top left
plot {columns}
"""
    try:
        subprocess.run(["gnuplot"], input=script, text=True, check=True)
        print(f"\nPlot: {os.path.join(out, 'install.png')}")
    except (OSError, subprocess.CalledProcessError) as e:
        print(f"\n(no plot: {e})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
