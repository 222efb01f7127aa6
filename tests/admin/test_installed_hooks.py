"""The programs an installation gets carry no test-only window or hook.

The test hooks (crash points, the computer-name stand-in, the windows the
smoke option opens) are compiled only with ORVEL_TEST_HOOKS; the quick
start builds without them. Each build's installed programs are listed by
their symbols (nm -C) and read for the hooks' environment names:

- in a build with the hooks, the names are found: the check sees them;
- in a build without them (this build when it was configured so, and the
  quick start's build tree when there is one), none is in any program.
"""
import os
import pathlib
import re
import subprocess

import pytest

BUILD = pathlib.Path(os.environ["ORVEL_BUILD"])
SOURCE = pathlib.Path(os.environ.get("ORVEL_SOURCE", pathlib.Path(__file__).resolve().parents[2]))
QUICKSTART_BUILD = SOURCE / "build" / "quickstart"

# Names that exist only in a build with the test hooks.
HOOK_SYMBOLS = [
    re.compile(r"\borvel::platform::CrashPoint\("),
    re.compile(r"\borvel::\w+::OpenSmokeWindow\("),
    re.compile(r"\bOpenPromptWindow\("),
]
HOOK_TEXTS = [b"ORVEL_CRASH_POINT", b"ORVEL_COMPUTER_NAME"]


def hooks_on(build):
    cache = (build / "CMakeCache.txt").read_text(errors="replace")
    match = re.search(r"^ORVEL_TEST_HOOKS:BOOL=(\w+)", cache, re.MULTILINE)
    return match is None or match.group(1).upper() in ("ON", "1", "TRUE", "YES")


def installed_programs(build, into):
    """The ELF files `cmake --install` puts into the program folder."""
    subprocess.run(["cmake", "--install", str(build), "--prefix", str(into)],
                   check=True, capture_output=True, timeout=300)
    return sorted(p for p in into.iterdir() if p.is_file() and p.read_bytes()[:4] == b"\x7fELF")


def hooks_in(program):
    """The hook names found in one program: symbols and environment names."""
    listing = subprocess.run(["nm", "-C", "--defined-only", str(program)],
                             capture_output=True, text=True, timeout=120)
    assert listing.returncode == 0, f"{program.name}: {listing.stderr}"
    assert listing.stdout.strip(), f"{program.name} has no symbols to list (stripped?)"
    found = {m.group(0) for pattern in HOOK_SYMBOLS for m in pattern.finditer(listing.stdout)}
    data = program.read_bytes()
    found |= {text.decode() for text in HOOK_TEXTS if text in data}
    return found


def hook_free_builds():
    builds = []
    if not hooks_on(BUILD):
        builds.append(BUILD)
    if (QUICKSTART_BUILD / "CMakeCache.txt").exists() and not hooks_on(QUICKSTART_BUILD) \
            and QUICKSTART_BUILD.resolve() != BUILD.resolve():
        builds.append(QUICKSTART_BUILD)
    return builds


def test_a_build_with_hooks_shows_them(tmp_path):
    if not hooks_on(BUILD):
        pytest.skip("this build has no test hooks (ORVEL_TEST_HOOKS=OFF): nothing to find")
    programs = {p.name: p for p in installed_programs(BUILD, tmp_path)}
    # The receiver has crash points; the windowed programs (when wx is
    # built) have the windows of the smoke option.
    assert "orvel::platform::CrashPoint(" in hooks_in(programs["orvlrs"])
    for name in ("orvlcontrol", "manager", "quickset", "tallyrawin"):
        if name in programs:
            assert any("OpenSmokeWindow" in h for h in hooks_in(programs[name])), name


def test_hook_free_builds_install_no_hook(tmp_path):
    builds = hook_free_builds()
    if not builds:
        pytest.skip("this build has the test hooks on (ORVEL_TEST_HOOKS=ON) and there is no build of the "
                    "quick start (build/quickstart, hooks off) to look at: run scripts/quickstart, or "
                    "configure a build with -DORVEL_TEST_HOOKS=OFF and run this test there")
    for index, build in enumerate(builds):
        programs = installed_programs(build, tmp_path / str(index))
        assert programs, f"{build}: nothing installed"
        found = {p.name: sorted(hooks_in(p)) for p in programs}
        assert {name: hooks for name, hooks in found.items() if hooks} == {}, build
