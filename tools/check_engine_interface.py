#!/usr/bin/env python3
"""Checks the line between the host and the engine library: the engine library exports every
function of the engine's C headers, and each program or library of the host imports from it
nothing else (in particular none of the stand-in's own functions), so that it also runs on the
real engine library.

  check_engine_interface.py --headers DIR --engine LIBRARY [--importer FILE ...]

DIR holds the engine's C headers (flutter_*.h); LIBRARY is the engine library (an ELF shared
library, or a PE DLL, read with the mingw-w64 objdump); each FILE is an executable or library of
the host. Exits 1, naming what is missing or imported beyond the interface."""

import argparse
import glob
import os
import re
import subprocess
import sys

DECLARATION = re.compile(r"FLUTTER_EXPORT\s[^;{}]*?\b(\w+)\s*\(", re.S)
PE_OBJDUMP = "x86_64-w64-mingw32-objdump"


def declared_functions(folder):
    names = set()
    for header in glob.glob(os.path.join(folder, "flutter_*.h")):
        with open(header, encoding="utf-8") as f:
            # Declarations only: the macro's own definitions are preprocessor lines.
            code = "".join(line for line in f if not line.lstrip().startswith("#"))
        names.update(DECLARATION.findall(code))
    return names


def is_pe(path):
    with open(path, "rb") as f:
        return f.read(2) == b"MZ"


def run(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def elf_symbols(path, undefined):
    flag = "--undefined-only" if undefined else "--defined-only"
    names = set()
    for line in run(["nm", "-D", flag, path]).splitlines():
        parts = line.split()
        if parts:
            names.add(parts[-1].split("@")[0])
    return names


def pe_exports(path):
    names, in_table = set(), False
    for line in run([PE_OBJDUMP, "-p", path]).splitlines():
        if "[Ordinal/Name Pointer] Table" in line:
            in_table = True
        elif in_table:
            match = re.match(r"\s*\[\s*\d+\]\s+(\S+)", line)
            if not match:
                break
            names.add(match.group(1))
    return names


def pe_imports(path, dll):
    """The names `path` imports from `dll`."""
    names, current = set(), None
    for line in run([PE_OBJDUMP, "-p", path]).splitlines():
        match = re.match(r"\s*DLL Name: (\S+)", line)
        if match:
            current = match.group(1).lower()
            continue
        if current == dll.lower():
            match = re.match(r"\s*[0-9a-fA-F]+\s+\d+\s+(\S+)\s*$", line)
            if match:
                names.add(match.group(1))
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--headers", required=True)
    parser.add_argument("--engine", required=True)
    parser.add_argument("--importer", action="append", default=[])
    options = parser.parse_args()

    interface = declared_functions(options.headers)
    if len(interface) < 40:
        sys.exit("only %d functions declared in %s: not the engine's headers"
                 % (len(interface), options.headers))
    pe = is_pe(options.engine)
    exported = pe_exports(options.engine) if pe else elf_symbols(options.engine, False)
    faults = ["the engine library lacks %s" % name for name in sorted(interface - exported)]

    engine_name = os.path.basename(options.engine)
    for importer in options.importer:
        if pe:
            imported = pe_imports(importer, engine_name)
        else:
            # What the engine library defines and the importer needs from outside.
            imported = elf_symbols(importer, True) & exported
        for name in sorted(imported - interface):
            faults.append("%s imports %s, which the engine's interface lacks"
                          % (os.path.basename(importer), name))
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("%s exports the %d functions of the engine's interface; %d programs and libraries "
          "import nothing else from it" % (engine_name, len(interface), len(options.importer)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
