#!/usr/bin/env python3
"""Where the bytes of a linked Windows binary go, read from its GNU ld link map.

    size_table.py MAPFILE [SHIPPED_FILE [MAX_UNACCOUNTED]]

Prints a markdown table: each part (our code by folder, each runtime library, imports,
resources) with the bytes it puts into the file and how many of those are unwind tables
(.eh_frame, .gcc_except_table). Only sections that stay in the shipped (stripped) file count;
SHIPPED_FILE, when given, adds the file's size and what section alignment and headers add;
with MAX_UNACCOUNTED the exit status is 1 when that rest is negative or larger (the map was not
read whole).
"""
import os
import re
import sys

# Output sections that stay after stripping; debug sections and .bss take no file space.
KEPT = {".text", ".data", ".rdata", ".eh_frame", ".gcc_except_table", ".idata", ".tls", ".CRT",
        ".pdata", ".xdata", ".rsrc", ".reloc", ".edata", ".buildid"}
UNWIND = (".eh_frame", ".gcc_except_table", ".pdata", ".xdata")

# libstdc++ members by what they are for.
STRING_MEMBERS = re.compile(r"(string-inst|cow-string-inst|cow-stdexcept|cow-shim_facets|string-io-inst"
                            r"|cow-fstream-inst|sstream-inst|cow-sstream-inst|functexcept|snprintf_lite)\.o")
DEMANGLER_MEMBERS = re.compile(r"(cp-demangle|vterminate)\.o")

RUNTIME_LIBRARIES = {
    "libz.a": "zlib",
    "libpthread.a": "winpthread (the runtime's static-init guards and exception allocator lock)",
    "libwinpthread.a": "winpthread (the runtime's static-init guards and exception allocator lock)",
    "libgcc.a": "libgcc (helpers)",
    "libgcc_eh.a": "libgcc unwinder",
    "libmingwex.a": "mingw C runtime (printf family, gdtoa, startup)",
    "libmingw32.a": "mingw C runtime (printf family, gdtoa, startup)",
    "libmsvcrt.a": "mingw C runtime (printf family, gdtoa, startup)",
    "libmoldname.a": "mingw C runtime (printf family, gdtoa, startup)",
}


def part_of(origin, output_section):
    """The row an input section belongs to."""
    if output_section == ".rsrc":
        return "resources (icon, version, manifest)"
    if output_section == ".reloc":
        return "base relocations"
    if output_section == ".edata":
        return "export table"
    if origin.startswith("LONG "):  # the linker's own words in the start-up tables
        return "mingw C runtime (printf family, gdtoa, startup)"
    archive = re.match(r"(.*?)([^/]+\.a)\(([^)]+)\)$", origin)
    if archive:
        folder, library, member = archive.groups()
        if library == "libstdc++.a":
            if STRING_MEMBERS.search(member):
                return "libstdc++ string classes"
            if DEMANGLER_MEMBERS.search(member):
                return "libstdc++ demangler (the default terminate handler)"
            return "libstdc++ rest (exception support, allocation)"
        if library in RUNTIME_LIBRARIES:
            return RUNTIME_LIBRARIES[library]
        if folder.startswith("/") or library.endswith(".dll.a"):
            return "imports (DLL calls)"
        return "our code: " + our_folder(folder)
    if origin.startswith("/") or origin.startswith("linker stubs") or not origin:
        return "mingw C runtime (printf family, gdtoa, startup)"
    return "our code: " + our_folder(origin)


def our_folder(path):
    """stub/util/libstub_util_win.a -> stub/util; selvid/core/CMakeFiles/... -> selvid/core."""
    parts = [p for p in path.split("/") if p and p != "CMakeFiles"]
    keep = []
    for p in parts:
        if p.endswith(".a") or p.endswith(".dir") or p.endswith(".obj") or p.endswith(".o") or p.endswith(".res"):
            break
        keep.append(p)
    return "/".join(keep[:2]) if keep else "(top)"


ENTRY = re.compile(r"^ (\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
OUTPUT = re.compile(r"^(\.\S+)\s+0x[0-9a-f]+\s+0x[0-9a-f]+")


def read_map(path):
    """{part: [bytes, unwind bytes]} over the kept output sections."""
    totals = {}
    with open(path, encoding="utf-8", errors="replace") as lines:
        in_memory_map = False
        output = None
        pending_name = None
        for line in lines:
            line = line.rstrip("\n")
            if not in_memory_map:
                in_memory_map = line.startswith("Linker script and memory map")
                continue
            top = OUTPUT.match(line)
            if top or (line.startswith(".") and " " not in line):
                output = (top.group(1) if top else line).strip()
                pending_name = None
                continue
            if output not in KEPT:
                continue
            if re.match(r"^ \S+$", line):
                pending_name = line.strip()  # a long name: address, size and origin follow
                continue
            entry = ENTRY.match(line)
            if not entry:
                continue
            name = entry.group(1) or pending_name or ""
            pending_name = None
            size = int(entry.group(3), 16)
            origin = entry.group(4).strip()
            if size == 0 or name.startswith("*") or origin.startswith("0x"):
                continue
            row = totals.setdefault(part_of(origin, output), [0, 0])
            row[0] += size
            if name.startswith(UNWIND) or output in UNWIND:
                row[1] += size
    return totals


def main():
    if len(sys.argv) not in (2, 3, 4):
        sys.exit(__doc__)
    totals = read_map(sys.argv[1])
    rows = sorted(totals.items(), key=lambda item: (not item[0].startswith("our code"), -item[1][0]))
    ours = [sum(v[i] for k, v in totals.items() if k.startswith("our code")) for i in (0, 1)]
    counted = sum(v[0] for v in totals.values())
    print("| part | bytes | of which unwind tables |")
    print("|---|---|---|")
    print(f"| our code, all of it | {ours[0]:,} | {ours[1]:,} |")
    for part, (size, unwind) in rows:
        print(f"| {part} | {size:,} | {unwind:,} |")
    if len(sys.argv) >= 3:
        shipped = os.path.getsize(sys.argv[2])
        print(f"| section alignment and headers | {shipped - counted:,} | - |")
        print(f"| the shipped file | {shipped:,} | - |")
        if len(sys.argv) == 4 and not 0 <= shipped - counted <= int(sys.argv[3]):
            sys.exit(f"{shipped - counted} bytes of {sys.argv[2]} are not accounted for (at most {sys.argv[3]})")
    else:
        print(f"| all parts | {counted:,} | - |")


if __name__ == "__main__":
    main()
