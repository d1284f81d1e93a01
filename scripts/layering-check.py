#!/usr/bin/env python3
"""Checks the module layering and the module maps; scripts/test.sh runs it.

1. Includes: a module's sources include headers of its own folder and of the
   modules it stands on (directly or through another), never of one above
   or beside it. A test folder (tests/<module>/) may include what its
   quarnel_test(... DEPS ...) links, and tests/ itself. bench/ and fuzz/
   link every library and are not checked.
2. Build: the modules a quarnel_module(... DEPS ...) line names are among
   those the module stands on.
3. Maps: every path a module's README.md names in backticks exists, and
   every header of the mapped modules appears in its README.

Prints one line per finding and exits 1 if there is any.
Usage: scripts/layering-check.py [SOURCE]
"""
import fnmatch
import os
import re
import sys

# What each module stands on directly (shared/DECISIONS.md, "Build").
STANDS_ON = {
    "support": [],
    "net": ["support"],
    "client": ["net"],
    "coreutil": ["support"],
    "tags": ["support"],
    "op": ["client", "coreutil", "tags"],
    "obj": ["op"],
    "daemon": ["obj"],
    "script": ["client", "support"],
}

# Modules whose every header must appear in their README.
MAPPED = ["client", "op", "obj", "daemon", "script"]

# A backticked name counts as a path when it has one of these endings or
# names a folder of the tree ("platform/", "lua/cURL.lua").
PATH_ENDINGS = (".h", ".cpp", ".c", ".inc", ".cmake", ".py", ".sh", ".md")

INCLUDE = re.compile(r'^\s*#\s*include\s+["<]([^">]+)[">]')
BACKTICKED = re.compile(r"`([^`\n]+)`")
TEST_DEPS = re.compile(r"quarnel_test\(\s*\S+\s+DEPS\s+([^)]*)\)")
MODULE_DEPS = re.compile(r"quarnel_module\(\s*(\S+)\s+DEPS\s+([^)]*)\)")


def reachable(modules):
    """The modules given and everything they stand on."""
    seen = set()
    todo = list(modules)
    while todo:
        module = todo.pop()
        if module in seen:
            continue
        seen.add(module)
        todo.extend(STANDS_ON[module])
    return seen


def sources(folder):
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            if name.endswith((".h", ".cpp", ".c", ".inc")):
                yield os.path.join(root, name)


def check_includes(top, folder, allowed, extra_prefixes, findings):
    for path in sources(os.path.join(top, folder)):
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                first = match.group(1).split("/", 1)[0]
                if "/" not in match.group(1) or first not in STANDS_ON:
                    continue
                if first in allowed or first in extra_prefixes:
                    continue
                findings.append(f"{os.path.relpath(path, top)}:{number}: includes "
                                f"{match.group(1)}, but {folder} does not stand on {first}")


def check_layering(top, findings):
    for module in STANDS_ON:
        check_includes(top, module, reachable([module]), (), findings)
        cmake = os.path.join(top, module, "CMakeLists.txt")
        if os.path.exists(cmake):
            with open(cmake, encoding="utf-8") as f:
                for name, deps in MODULE_DEPS.findall(f.read()):
                    for dep in deps.split():
                        if dep in STANDS_ON and dep not in STANDS_ON[name]:
                            findings.append(f"{module}/CMakeLists.txt: {name} links {dep}, "
                                            f"which it does not stand on")
    tests = os.path.join(top, "tests")
    for folder in sorted(os.listdir(tests)) if os.path.isdir(tests) else []:
        cmake = os.path.join(tests, folder, "CMakeLists.txt")
        if not os.path.exists(cmake):
            continue
        with open(cmake, encoding="utf-8") as f:
            found = TEST_DEPS.search(f.read())
        if not found:
            continue
        linked = [dep for dep in found.group(1).split() if dep in STANDS_ON]
        check_includes(top, os.path.join("tests", folder), reachable(linked), ("tests",),
                       findings)


def named_paths(text):
    for match in BACKTICKED.finditer(text):
        name = match.group(1).strip()
        # Commands, addresses and bare endings ("_p.h") are no paths.
        if " " in name or "://" in name or name.startswith(("-", "$", "_")):
            continue
        line = text.count("\n", 0, match.start()) + 1
        # "fileioutf8.h/.cpp" names a file pair.
        pair = re.fullmatch(r"(.+)\.(\w+)/\.(\w+)", name)
        if pair:
            yield line, f"{pair.group(1)}.{pair.group(2)}"
            yield line, f"{pair.group(1)}.{pair.group(3)}"
        elif name.endswith(PATH_ENDINGS + (".*",)) or ("/" in name and
                                                        re.fullmatch(r"[\w./*+-]+", name)):
            yield line, name


def exists(top, module, name):
    for base in (os.path.join(top, module), top):
        candidate = os.path.normpath(os.path.join(base, name))
        if "*" in name:
            folder, pattern = os.path.split(candidate)
            if os.path.isdir(folder) and fnmatch.filter(os.listdir(folder), pattern):
                return True
        elif os.path.exists(candidate):
            return True
    return False


def check_maps(top, findings):
    for module in STANDS_ON:
        readme = os.path.join(top, module, "README.md")
        if not os.path.exists(readme):
            if module in MAPPED:
                findings.append(f"{module}/README.md: missing")
            continue
        with open(readme, encoding="utf-8") as f:
            text = f.read()
        named = set()
        for line, name in named_paths(text):
            named.add(name)
            if not exists(top, module, name):
                findings.append(f"{module}/README.md:{line}: names {name}, which does not exist")
        if module not in MAPPED:
            continue
        folder = os.path.join(top, module)
        for path in sources(folder):
            if not path.endswith(".h"):
                continue
            relative = os.path.relpath(path, folder)
            # "thumbutil.*" names the pair.
            if any(fnmatch.fnmatchcase(relative, name) or
                   fnmatch.fnmatchcase(f"{module}/{relative}", name) for name in named):
                continue
            findings.append(f"{module}/README.md: does not map {relative}")


def main():
    top = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                          os.path.join(os.path.dirname(__file__), ".."))
    findings = []
    check_layering(top, findings)
    check_maps(top, findings)
    for finding in findings:
        print(finding)
    if findings:
        print(f"layering-check: {len(findings)} finding(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
