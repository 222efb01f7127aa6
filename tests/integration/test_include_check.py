"""The include check of scripts/test (scripts/check-includes over the layer
table scripts/include-layers): the tree as it stands passes, and an include
that crosses a layer the table forbids, planted into a copy of the tree,
fails the check with the file and the rule named, while the includes the
table allows still pass."""
import os
import pathlib
import shutil
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("ORVEL_SOURCE", pathlib.Path(__file__).resolve().parents[2]))
CHECK = SOURCE / "scripts" / "check-includes"
FOLDERS = sorted({line.split()[0] for line in (SOURCE / "scripts" / "include-layers").read_text().splitlines()
                  if line.strip() and not line.startswith("#")})


def run(root=None):
    args = [str(CHECK)] + ([str(root)] if root else [])
    return subprocess.run(args, capture_output=True, text=True, timeout=120)


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    """The sources' headers and source files, copied."""
    root = tmp_path_factory.mktemp("tree")
    for folder in FOLDERS:
        for path in (SOURCE / folder).rglob("*"):
            if path.suffix in (".h", ".cpp") and path.is_file():
                target = root / path.relative_to(SOURCE)
                target.parent.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(path, target)
    return root


def test_the_tree_passes():
    result = run()
    assert result.returncode == 0, result.stdout
    assert result.stdout == ""


@pytest.mark.parametrize("planted_in, include, allowed", [
    ("manager", "delivery/mailbox_control.h", False),   # a program includes a service
    ("usercgi", "delivery/local_delivery.h", False),
    ("wizard", "backup/import_settings.h", False),      # a program includes another program
    ("manager", "control/domain_page.h", False),
    ("receiver", "admin/setting_catalogue.h", False),    # a service includes an administration folder
    ("pop3", "imap4/mail_store.h", False),               # services include each other
    ("delivery", "plugin/sluice_command.h", False),      # only the plug-in's published headers
    ("platform", "common/accounts/accounts.h", False),  # the platform includes nothing above it
    ("common/mailtext", "common/accounts/accounts.h", False),  # a room of common/ includes no room below it
    ("common/mailbox", "common/net/session_listener.h", False),
    ("common/net", "common/accounts/accounts.h", True),
    ("admin", "manager/manager_context.h", False),       # admin/ lies below the programs
    ("delivery", "plugin/message_proc.h", True),
    ("control", "admin/domain_detail.h", True),
    ("manager", "common/mailbox/mailbox_control.h", True),
])
def test_a_planted_include(tree, planted_in, include, allowed):
    planted = tree / planted_in / "planted_include.cpp"
    planted.write_text('#include <string>\n#include "%s"\n' % include)
    try:
        result = run(tree)
    finally:
        planted.unlink()
    if allowed:
        assert result.returncode == 0, result.stdout
    else:
        assert result.returncode == 1
        assert result.stdout.splitlines()[0] == (
            "%s/planted_include.cpp:2: includes %s: not allowed for %s" % (planted_in, include, planted_in))
