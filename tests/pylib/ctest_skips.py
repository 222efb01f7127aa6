"""Makes pytest's skips visible to CTest and to the summary of scripts/test.

Every skipped test is printed at the end as one line
"ORVEL-SKIP <node id> :: <reason>", which the summary collects from CTest's
record of the output. A file whose tests were all skipped ends with
SKIP_CODE, which CTest (SKIP_RETURN_CODE) counts as "not run" rather than
"passed"."""

SKIP_CODE = 77
MARK = "ORVEL-SKIP"

_skipped = []
_counts = {"passed": 0, "failed": 0}


def _reason(report):
    longrepr = report.longrepr
    if isinstance(longrepr, tuple) and len(longrepr) == 3:
        text = str(longrepr[2])
    else:
        text = str(longrepr)
    if text.startswith("Skipped: "):
        text = text[len("Skipped: "):]
    return " ".join(text.split())


def pytest_collectreport(report):
    if report.skipped:
        _skipped.append((report.nodeid, _reason(report)))
    elif report.failed:
        _counts["failed"] += 1


def pytest_runtest_logreport(report):
    if report.skipped and not hasattr(report, "wasxfail"):
        _skipped.append((report.nodeid, _reason(report)))
    elif report.failed:
        _counts["failed"] += 1
    elif report.passed and report.when == "call":
        _counts["passed"] += 1


def pytest_terminal_summary(terminalreporter):
    for nodeid, reason in _skipped:
        terminalreporter.write_line("%s %s :: %s" % (MARK, nodeid, reason))


def pytest_sessionfinish(session, exitstatus):
    # 5: nothing was collected, which a file skipped as a whole also gives.
    if _skipped and not _counts["passed"] and not _counts["failed"] and int(exitstatus) in (0, 5):
        session.exitstatus = SKIP_CODE
