#!/usr/bin/env python3
"""Groups C++ sources into batch files for clang-tidy, and writes their compile commands.

Usage: lint-batches.py COMPILE_DB OUT_DIR SIZE < sources

clang-tidy spends most of a file's time on the headers every file includes (nlohmann-json,
toml++, the standard library), so it lints a batch of files that share one compile command in
about the time of two alone. A batch holds at most SIZE sources of one command, in path order (as
the build's own unity batches do), by paths relative to OUT_DIR, so that another clone writes the
same bytes. Prints each batch's path. A source with no command in COMPILE_DB (one this tree does
not build) is an error: clang-tidy would lint it with a command guessed from its neighbours.
"""
import json
import os
import shlex
import sys


def command_without_source(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    kept, skip = [], False
    for arg in args:
        if skip:
            skip = False
        elif arg in ("-o", "-c"):
            skip = True
        else:
            kept.append(arg)
    return entry["directory"], tuple(kept)


def main():
    db_path, out_dir, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(db_path, encoding="utf-8") as db_file:
        entries = json.load(db_file)
    by_source = {}
    for entry in entries:
        by_source[os.path.realpath(os.path.join(entry["directory"], entry["file"]))] = entry
    groups, missing = {}, []
    for source in sorted(line.strip() for line in sys.stdin if line.strip()):
        entry = by_source.get(os.path.realpath(source))
        if entry is None:
            missing.append(source)
        else:
            groups.setdefault(command_without_source(entry), []).append(source)
    if missing:
        print("lint-batches: %s has no compile command for: %s" % (db_path, " ".join(missing)),
              file=sys.stderr)
        return 1
    os.makedirs(out_dir, exist_ok=True)
    batches = []
    for (directory, args), sources in groups.items():
        for start in range(0, len(sources), size):
            path = os.path.join(out_dir, "batch_%03d.cpp" % len(batches))
            with open(path, "w", encoding="utf-8") as batch:
                batch.write("// lint batch\n")
                for source in sources[start:start + size]:
                    batch.write('#include "%s"  // NOLINT(bugprone-suspicious-include)\n'
                                % os.path.relpath(source, out_dir))
            full = os.path.realpath(path)
            batches.append({"directory": directory, "file": full,
                            "arguments": list(args) + ["-c", full]})
            print(path)
    with open(os.path.join(out_dir, "compile_commands.json"), "w", encoding="utf-8") as db_out:
        json.dump(batches, db_out, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
