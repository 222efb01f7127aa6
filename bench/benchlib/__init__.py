"""What the benchmarks in bench/ share: our installation and the peers they
run against on loopback (a private Postfix and Dovecot), the load
(smtplib sessions, postfix's smtp-source), the timings, CPU and memory
figures, strace counts, and the rounds of the side-by-side tables. Each
benchmark is one script in bench/ that imports this package and no other
script.
"""
import pathlib
import sys

SOURCE = pathlib.Path(__file__).resolve().parents[2]

# The test fixture (throw-away installations, loopback peers) and the demo
# installation's account writer are shared with the tests and the quick start.
for folder in (SOURCE / "tests" / "pylib", SOURCE / "scripts" / "quickstart.d"):
    if str(folder) not in sys.path:
        sys.path.insert(0, str(folder))
