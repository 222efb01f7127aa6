"""What the benchmarks take of the processes they measure (CPU time,
resident and proportional memory) and how they print it.
"""
import os
import pathlib
import resource
import sys

CLK_TCK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


def cpu_seconds(pid):
    if not pid:
        return None
    try:
        fields = pathlib.Path("/proc/%d/stat" % pid).read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLK_TCK
    except (OSError, IndexError, ValueError):
        return None


def rss_bytes(pid):
    try:
        return int(pathlib.Path("/proc/%d/statm" % pid).read_text().split()[1]) * PAGE
    except (OSError, IndexError, ValueError):
        return None


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def pss_bytes(pid):
    """Proportional resident bytes of a process (its shared pages divided
    among their users), so that a process per session is not charged the
    whole of its shared libraries each time."""
    try:
        for line in pathlib.Path("/proc/%d/smaps_rollup" % pid).read_text().splitlines():
            if line.startswith("Pss:"):
                return int(line.split()[1]) * 1024
    except (OSError, ValueError, IndexError):
        pass
    return rss_bytes(pid) or 0


def tree_pss(root_pid):
    """Proportional resident bytes of a process and every process below it."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = pathlib.Path("/proc/%s/stat" % entry).read_text()
        except OSError:
            continue
        parents[int(entry)] = int(stat.rsplit(")", 1)[1].split()[1])
    tree, grown = {root_pid}, True
    while grown:
        below = {pid for pid, parent in parents.items() if parent in tree} - tree
        grown = bool(below)
        tree |= below
    return sum(pss_bytes(pid) for pid in tree)


def progress(text):
    sys.stderr.write("-- %s\n" % text)
    sys.stderr.flush()


def raise_file_limit(need):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < need:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(need, hard), hard))


def fmt(value, unit=""):
    if value is None:
        return "n/a"
    if isinstance(value, float):
        text = "%.3f" % value if value < 10 else "%.1f" % value
    else:
        text = str(value)
    return text + unit


def growth(small, large):
    """Ratio of the per-item figure at the largest size to the smallest."""
    if small in (None, 0) or large is None:
        return "n/a"
    return "x%.2f" % (large / small)
