"""Round trips of real Japanese text through the converter, checked byte for
byte against python's codecs (shift_jis, cp932, euc_jp, iso2022_jp) for the
characters that both sides of each conversion cover; and file mode driven
from outside as a user would run it (terminal, redirected output, pipes)."""
import os
import pathlib
import pty
import re
import subprocess
import tempfile

import pytest

HERE = pathlib.Path(__file__).resolve().parent
TOOL = pathlib.Path(os.environ.get("ORVEL_BUILD", "build/release")) / "tests" / "kanji" / "kanji_tool"

FIXTURE = (HERE / "fixtures" / "japanese.txt").read_text(encoding="utf-8") + \
    (HERE / "fixtures" / "halfwidth.txt").read_text(encoding="utf-8")

# Option that asks the converter for each codec's family. Python writes
# ESC ( B after a kanji run, which is what "bj" asks for.
OPTION = {"shift_jis": "-s", "cp932": "-s", "euc_jp": "-e", "iso2022_jp": "-bj"}
FAMILY = {"shift_jis": "sjis", "cp932": "sjis", "euc_jp": "euc", "iso2022_jp": "jis"}


def mixed_line_ends(text):
    """Joins the lines with LF, CR LF and CR in turn (LF first)."""
    ends = ["\n", "\r\n", "\r"]
    lines = text.split("\n")
    return "".join(line + ends[i % 3] for i, line in enumerate(lines[:-1])) + lines[-1]


def covered(text, *codecs):
    """The text without the characters that one of the codecs cannot write."""
    def ok(ch):
        for c in codecs:
            try:
                if ch.encode(c).decode(c) != ch:
                    return False
            except UnicodeError:
                return False
        return True
    return "".join(ch for ch in text if ok(ch))


TEXT = mixed_line_ends(FIXTURE)

PAIRS = [(a, b) for a in OPTION for b in OPTION if FAMILY[a] != FAMILY[b]]


def run_tool(*args, **kw):
    if not TOOL.exists():
        pytest.fail(f"{TOOL} is not built")
    return subprocess.run([str(TOOL), *args], capture_output=True, timeout=60, **kw)


@pytest.fixture
def workdir():
    with tempfile.TemporaryDirectory(prefix="kj", dir="/tmp") as d:
        yield pathlib.Path(d)


@pytest.mark.parametrize("src,dst", PAIRS, ids=[f"{a}->{b}" for a, b in PAIRS])
def test_string_mode_agrees_with_python_codecs(src, dst):
    text = covered(TEXT, src, dst)
    assert len(text) > 0.9 * len(covered(TEXT, "iso2022_jp")), "the fixture lost too much"
    source = text.encode(src)
    r = run_tool("string", OPTION[dst], source)
    assert r.returncode == 0, r.stderr
    assert r.stdout == text.encode(dst)


def test_fixture_holds_what_the_round_trips_must_cover():
    sjis_euc = covered(TEXT, "shift_jis", "euc_jp")
    assert re.search("[\uff61-\uff9f]", sjis_euc), "half-width katakana"
    assert re.search("[\u3041-\u3096]", sjis_euc) and re.search("[\u30a1-\u30fa]", sjis_euc)
    assert re.search("[\u4e00-\u9fff]", sjis_euc) and re.search("[A-Za-z]", sjis_euc)
    assert "\r\n" in TEXT and "\r" in TEXT.replace("\r\n", "") and "\n" in TEXT.replace("\r\n", "")


def test_nkf_mode_writes_iso_2022_jp():
    text = covered(TEXT, "shift_jis", "iso2022_jp")
    r = run_tool("string", "-nkf", text.encode("shift_jis"))
    assert r.returncode == 0, r.stderr
    assert r.stdout == text.encode("iso2022_jp")


def large_text():
    """More than two 64 KiB blocks of mixed text, in Shift-JIS and EUC-JP."""
    text = covered(TEXT, "shift_jis", "euc_jp")
    return mixed_line_ends("\n".join([text.replace("\r\n", "\n").replace("\r", "\n")] * 200))


def run_on_terminal(*args):
    """Runs the tool with a terminal as its standard output, as a user would."""
    master, slave = pty.openpty()
    try:
        r = subprocess.run([str(TOOL), *args], stdout=slave, stderr=subprocess.PIPE, timeout=60)
    finally:
        os.close(slave)
        os.close(master)
    return r


@pytest.mark.parametrize("src,dst", [("shift_jis", "euc_jp"), ("euc_jp", "shift_jis"),
                                     ("iso2022_jp", "euc_jp"), ("euc_jp", "iso2022_jp")])
def test_file_converted_in_place_across_blocks(workdir, src, dst):
    text = large_text()
    if "iso2022_jp" in (src, dst):
        text = covered(text, "iso2022_jp")
    path = workdir / "mail.txt"
    path.write_bytes(text.encode(src))
    assert path.stat().st_size > 2 * 65536
    os.chmod(path, 0o604)
    r = run_on_terminal("files", OPTION[dst], str(path))
    assert r.returncode == 0, r.stderr
    assert path.read_bytes() == text.encode(dst)
    assert oct(path.stat().st_mode & 0o777) == oct(0o604)
    assert sorted(p.name for p in workdir.iterdir()) == ["mail.txt"]


@pytest.mark.parametrize("options,end", [(["-m"], "\r\n"), (["-ul"], "\n"), (["-ma"], "\r")],
                         ids=["crlf", "lf", "cr"])
def test_file_line_ends_with_conversion(workdir, options, end):
    text = large_text()
    path = workdir / "lines.txt"
    path.write_bytes(text.encode("euc_jp"))
    r = run_on_terminal("files", "-s", *options, str(path))
    assert r.returncode == 0, r.stderr
    want = re.sub("\r\n|\r|\n", end, text).encode("shift_jis")
    assert path.read_bytes() == want


def test_redirected_output_gets_the_text_and_the_file_stays(workdir):
    text = covered(TEXT, "shift_jis", "euc_jp")
    path = workdir / "a.txt"
    path.write_bytes(text.encode("euc_jp"))
    with open(workdir / "out", "wb") as out:
        r = subprocess.run([str(TOOL), "files", "-s", str(path)], stdout=out,
                           stderr=subprocess.PIPE, timeout=60)
    assert r.returncode == 0, r.stderr
    assert (workdir / "out").read_bytes() == text.encode("shift_jis")
    assert path.read_bytes() == text.encode("euc_jp")


def test_standard_input_to_standard_output():
    text = large_text()
    r = run_tool("files", "-e", input=text.encode("shift_jis"))
    assert r.returncode == 0, r.stderr
    assert r.stdout == text.encode("euc_jp")


def test_closed_output_pipe_is_an_error_not_a_dead_process():
    text = large_text().encode("shift_jis") * 4
    p = subprocess.Popen([str(TOOL), "files", "-e"], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    p.stdout.close()
    try:
        p.stdin.write(text)
        p.stdin.close()
    except BrokenPipeError:
        pass
    err = p.stderr.read()
    assert p.wait(timeout=60) == 1, "ended by a signal instead of returning the failure"
    assert b"CodeConvertor: Write error" in err


def test_missing_file_alone_fails_with_message(workdir):
    r = run_on_terminal("files", "-s", str(workdir / "nothing.txt"))
    assert r.returncode == 1
    assert r.stderr.strip() == b"CodeConvertor: File not found or permission denied"
