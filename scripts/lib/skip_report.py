#!/usr/bin/python3
"""Lists the tests that were skipped, by name and with their reason, from
the JUnit records that `ctest --output-junit` wrote:

    skip_report.py <label>=<junit.xml> ...

A GoogleTest case that skipped is a test CTest did not run; its reason is
the text after "Skipped" in its output. A Python test file prints one
"ORVEL-SKIP <test> :: <reason>" line per skipped test (tests/pylib/
ctest_skips.py), whether the file as a whole ran or not."""
import re
import sys
import xml.etree.ElementTree as ET

MARK = re.compile(r"^ORVEL-SKIP (.+?) :: (.*)$", re.M)
GTEST = re.compile(r": Skipped\n(.*?)\n\s*\n?\[  SKIPPED \]", re.S)


def skips(path):
    """(test, reason) of every skip the record holds."""
    found = []
    for case in ET.parse(path).getroot().iter("testcase"):
        name = case.get("name")
        out = case.findtext("system-out") or ""
        marked = MARK.findall(out)
        if marked:
            found += [("%s %s" % (name, test), reason) for test, reason in marked]
            continue
        if case.get("status") != "notrun":
            continue
        skipped = case.find("skipped")
        message = skipped.get("message") if skipped is not None else "not run"
        gtest = GTEST.search(out)
        reason = " ".join(gtest.group(1).split()) if gtest else message
        found.append((name, reason or message))
    return found


def main(args):
    total = 0
    counts = []
    for arg in args:
        label, _, path = arg.partition("=")
        try:
            found = skips(path)
        except (OSError, ET.ParseError):
            continue
        for test, reason in found:
            print("  %s: %s -- %s" % (label, test, reason))
        total += len(found)
        counts.append("%s %d" % (label, len(found)))
    print("== skipped tests: %d (%s)" % (total, ", ".join(counts) or "no test record"))


if __name__ == "__main__":
    main(sys.argv[1:])
