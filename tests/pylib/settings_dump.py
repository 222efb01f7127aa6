"""The settings dump a service program prints at start in "-debug" mode,
compared line by line with a golden file.

In a golden file "@SPOOL@" stands for the installation's spool root and
"@PROGRAM@" for its program folder (both with their trailing "/").
ORVEL_UPDATE_GOLDEN=1 rewrites the golden file instead of comparing.
"""
import difflib
import os

from orvel_fixture import Installation

FIRST_LINE = "---- regestry ----\n"
LAST_LINE = "-------------------\n"


def set_values(inst, service, shared=None, own=None, parameters=None):
    """Values of the shared settings key, of the service's key and of its
    Parameters sub-key, collected for inst.write_settings()."""
    for name, value in (shared or {}).items():
        inst.set_settings(name, value)
    for name, value in (own or {}).items():
        inst.set_service(service, name, value)
    for name, value in (parameters or {}).items():
        inst.set_service(service, name, value, parameters=True)


def dump_of(output):
    """The dump inside a program's console output, first and last line
    included."""
    start = output.index(FIRST_LINE)
    end = output.index(LAST_LINE, start) + len(LAST_LINE)
    return output[start:end]


def _placeholders(inst):
    return [("@SPOOL@", str(inst.spool) + "/"), ("@PROGRAM@", str(inst.program_folder) + "/")]


def check_dump(inst, program, golden):
    """Starts `program` in the installation (its settings already written),
    waits for its dump, stops it and compares the dump with `golden`."""
    svc = inst.start(program)
    try:
        assert svc.wait_for_output(LAST_LINE), svc.output()
    finally:
        svc.stop()
    dump = dump_of(svc.output())
    if os.environ.get("ORVEL_UPDATE_GOLDEN") == "1":
        text = dump
        for marker, value in _placeholders(inst):
            text = text.replace(value, marker)
        golden.write_text(text)
        return
    expected = golden.read_text()
    for marker, value in _placeholders(inst):
        expected = expected.replace(marker, value)
    diff = list(difflib.unified_diff(expected.splitlines(), dump.splitlines(), str(golden),
                                     "dump", lineterm=""))
    assert not diff, "\n".join(diff)


def check_store_dump(program, service, store, golden):
    """In a fresh installation filled by `store` (a function of it, or None
    for an empty store), the dump of `program` (service `service`) matches
    `golden`. Returns the warnings of features not available yet that the
    start wrote into the event log."""
    with Installation() as inst:
        if store is not None:
            store(inst)
        inst.write_settings(services=(service,))
        check_dump(inst, program, golden)
        mark = " %s warning 1 %s " % (service, service)
        return [line for line in (inst.root / "log" / "eventlog").read_text().splitlines()
                if mark in line]
