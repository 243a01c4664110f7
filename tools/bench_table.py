#!/usr/bin/env python3
"""Prints one table from the JSON files of a benchmark run: each figure beside its anchor.

The pairing convention: a benchmark that is a row of the table sets its label to
  row:TITLE|anchor:NAME|value:FIELD
TITLE names the row; NAME is the full reported name of the anchor benchmark, found in any of the
files of the same run; FIELD is what is compared: "real_time" (the default), "cpu_time", or a user
counter of both benchmarks. "anchor:" may be left out for a figure without one. One benchmark may
give several rows: their label parts are separated by ";". Entries of files
that are not Google Benchmark output (such as the host memory sample) follow the same form.
A benchmark run in repetitions gives its row once, from its median; name the anchor's median
("..._median") when the anchor repeats too.
"""
import json
import sys


def parse_label(label):
    fields = {}
    for part in label.split("|"):
        key, _, value = part.partition(":")
        fields[key.strip()] = value.strip()
    return fields


def gives_row(entry):
    """One row per benchmark: the median of repeated runs, else the single run."""
    if entry.get("repetitions", 1) > 1:
        return entry.get("aggregate_name") == "median"
    return entry.get("run_type") != "aggregate"


def figure(entry, field):
    value = entry.get(field)
    if value is None:
        return None, ""
    unit = entry.get("time_unit", "") if field in ("real_time", "cpu_time") else field
    return float(value), unit


def fmt(value, unit):
    if value is None:
        return "missing"
    return ("%.4g %s" if abs(value) < 1e4 else "%.0f %s") % (value, unit)


def main(paths):
    by_name, rows, contexts = {}, [], []
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        if "context" in data:
            contexts.append(data["context"])
        for entry in data.get("benchmarks", []):
            by_name[entry["name"]] = entry
            label = entry.get("label", "")
            if label.startswith("row:") and gives_row(entry):
                rows.extend((entry, part) for part in label.split(";"))
    library = sorted({c.get("library_build_type", "?") for c in contexts})
    print("Benchmark programs: RelWithDebInfo (-O2 -g -DNDEBUG), with the timed loop inlined in them.")
    print("Benchmark library: it reports a %s build." % ", ".join(library), end=" ")
    if library == ["debug"]:
        print("Debian compiles it with -O2 and leaves NDEBUG undefined, which is all that "
              "\"debug\" means here; it only reads the timers around the inlined loop.")
    else:
        print()
    header = ("figure", "value", "anchor", "anchor value", "ratio")
    lines = []
    for entry, part in rows:
        fields = parse_label(part)
        field = fields.get("value", "real_time")
        value, unit = figure(entry, field)
        anchor_name = fields.get("anchor", "")
        anchor = by_name.get(anchor_name) if anchor_name else None
        anchor_value, anchor_unit = figure(anchor, field) if anchor else (None, "")
        ratio = "%.2f" % (value / anchor_value) if value is not None and anchor_value else "-"
        lines.append((fields["row"], fmt(value, unit), anchor_name or "-",
                      fmt(anchor_value, anchor_unit) if anchor_name else "-", ratio))
    widths = [max(len(r[i]) for r in [header] + lines) for i in range(len(header))]
    for line in [header, tuple("-" * w for w in widths)] + lines:
        print("  ".join(cell.ljust(widths[i]) for i, cell in enumerate(line)).rstrip())


if __name__ == "__main__":
    main(sys.argv[1:])
