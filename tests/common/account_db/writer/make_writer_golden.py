#!/usr/bin/env python3
"""Expected account databases after the writer's steps, computed with
Python's own base64 (an encoder independent of the one under test).

    make_writer_golden.py OUT_FOLDER

The steps (account_db_writer_test.cpp performs the same ones):
1. append.idx: taro, Hanako (a group and a home), and a record of exactly
   189 bytes (252 Base64 characters and two padding blanks);
2. update.idx: Hanako renamed to hanako2 with a new password, full name,
   no group and another home; the other records unchanged;
3. delete.idx: TARO deleted (found without regard to case).
"""
import base64
import pathlib
import sys

LONGEST = ["m" * 40, "p" * 40, "f" * 40, "g" * 30, "h" * 35]


def line(fields):
    text = base64.b64encode("\t".join(fields).encode()).decode()
    assert len(text) <= 254
    return (text.ljust(254) + "\r\n").encode()


def main(out):
    out = pathlib.Path(out)
    taro = line(["taro", "pass1", "Taro Yamada", "", "/home/taro"])
    hanako = line(["Hanako", "hana", "Hanako Sato", "sales.example.org", "/home/hanako"])
    longest = line(LONGEST)
    hanako2 = line(["hanako2", "newpass", "H. Sato", "", "/srv/hanako"])
    (out / "append.idx").write_bytes(taro + hanako + longest)
    (out / "update.idx").write_bytes(taro + hanako2 + longest)
    (out / "delete.idx").write_bytes(hanako2 + longest)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent)
