#!/usr/bin/env python3
"""Makes a benchmark payload corpus from files of the build machine.

    make_corpus.py small|large OUTPUT_DIR

"small": about 250 files / 20 MB (Windows DLLs and programs of the Wine
packages, fonts, text); "large": about 3,000 files / 300 MB of the same kinds
and more. The choice depends only on the machine's files (sorted paths, fixed
rules), so the same machine always gives the same corpus. The files keep
their modification times. Prints "files=N bytes=B tar_bytes=T"; the tar size
is that of an uncompressed tar of the tree, the reference of the size ratios.
"""
import os
import shutil
import sys
import tarfile

WINE_WINDOWS = ["/usr/lib/i386-linux-gnu/wine/i386-windows",
                "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
                "/usr/lib/wine/i386-windows", "/usr/lib/wine/x86_64-windows"]
FONTS = "/usr/share/fonts"
DOCS = "/usr/share/doc"
LOCALES = "/usr/share/locale"
SHARED_LIBRARIES = "/usr/lib/x86_64-linux-gnu"


def files_below(root, suffixes=None, largest=None):
    found = []
    if not os.path.isdir(root):
        return found
    for directory, subdirs, names in os.walk(root):
        subdirs.sort()
        for name in sorted(names):
            path = os.path.join(directory, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            if suffixes and not name.lower().endswith(suffixes):
                continue
            size = os.path.getsize(path)
            if largest is not None and size > largest:
                continue
            found.append((path, size))
    return found


def every_nth(items, count):
    """`count` items spread evenly over the sorted list."""
    if count >= len(items):
        return items
    step = len(items) / count
    return [items[int(i * step)] for i in range(count)]


def take(items, budget_bytes, budget_files):
    chosen, total = [], 0
    for path, size in items:
        if len(chosen) >= budget_files or total + size > budget_bytes:
            continue
        chosen.append((path, size))
        total += size
    return chosen


def plan(kind):
    """(source path, relative destination) pairs."""
    binaries = []
    for root in WINE_WINDOWS:
        arch = "x64" if "x86_64" in root else "x86"
        for path, size in files_below(root, (".dll", ".exe", ".drv", ".ocx", ".acm", ".cpl"),
                                      largest=8 << 20):
            binaries.append((path, size, arch))
    fonts = files_below(FONTS, (".ttf", ".otf"))
    docs = files_below(DOCS, largest=256 << 10)
    locales = files_below(LOCALES, (".mo",))

    def placed(path, base, prefix):
        return prefix + "/" + os.path.relpath(path, base)

    libraries = files_below(SHARED_LIBRARIES, (".so",), largest=16 << 20) + \
        [(p, s) for p, s in files_below(SHARED_LIBRARIES, largest=16 << 20) if ".so." in p]
    libraries.sort()

    def binary_place(path, arch):
        name = os.path.basename(path)
        kind_dir = "programs/" if name.endswith(".exe") else "lib/"
        return "bin/" + arch + "/" + kind_dir + name[0].lower() + "/" + name

    pairs = []
    if kind == "small":
        small = [(p, s) for p, s, a in binaries if a == "x86" and s <= 400 << 10]
        pairs += [(p, binary_place(p, "x86")) for p, _ in take(every_nth(small, 160), 14 << 20, 160)]
        pairs += [(p, placed(p, FONTS, "fonts")) for p, _ in take(fonts, 4 << 20, 6)]
        pairs += [(p, placed(p, DOCS, "doc")) for p, _ in take(every_nth(docs, 400), 3 << 20, 120)]
    else:
        arch_of = {p: a for p, s, a in binaries}
        pairs += [(p, binary_place(p, arch_of[p]))
                  for p, _ in take([(p, s) for p, s, a in binaries if s <= 3 << 20], 190 << 20, 1200)]
        pairs += [(p, "lib/" + os.path.relpath(p, SHARED_LIBRARIES))
                  for p, _ in take(every_nth(libraries, 600), 70 << 20, 500)]
        pairs += [(p, placed(p, FONTS, "fonts")) for p, _ in take(fonts, 30 << 20, 200)]
        pairs += [(p, placed(p, DOCS, "doc")) for p, _ in take(every_nth(docs, 2500), 16 << 20, 1300)]
        pairs += [(p, placed(p, LOCALES, "locale")) for p, _ in take(every_nth(locales, 1600), 30 << 20, 800)]
    # One destination per name, letter case ignored, as Windows sees them.
    seen, unique = set(), []
    for source, destination in pairs:
        key = destination.lower()
        if key not in seen:
            seen.add(key)
            unique.append((source, destination))
    return unique


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("small", "large"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    kind, output = sys.argv[1], sys.argv[2]
    if os.path.exists(output):
        shutil.rmtree(output)
    os.makedirs(output)
    total = 0
    pairs = plan(kind)
    for source, destination in pairs:
        target = os.path.join(output, destination)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(source, target)
        os.chmod(target, 0o644)
        total += os.path.getsize(target)
    tar_path = output.rstrip("/") + ".tar"
    with tarfile.open(tar_path, "w", format=tarfile.GNU_FORMAT) as tar:
        tar.add(output, arcname=os.path.basename(output.rstrip("/")))
    tar_bytes = os.path.getsize(tar_path)
    os.remove(tar_path)
    print(f"files={len(pairs)} bytes={total} tar_bytes={tar_bytes}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
