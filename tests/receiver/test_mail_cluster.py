"""orvlrs on a spool shared by two machines (Clustering): its work files
live in a temp folder of its own computer, so its start-up clean-up never
touches the other machine's messages in flight, and it starts counting
messages from the number the cluster folder keeps."""
import pathlib
import socket
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "pylib"))

from orvel_fixture import Installation, free_port  # noqa: E402


@pytest.fixture
def inst():
    with Installation() as installation:
        yield installation


def test_temp_folder_per_computer_and_shared_message_counter(inst):
    port = free_port()
    inst.set_settings("Clustering", 1)
    inst.set_settings("LastMsgId", 7)
    inst.set_service("ORVLRS", "ListenMode", 1)
    inst.set_service("ORVLRS", "ListenIP", ["127.0.0.1 %d" % port])
    inst.write_settings()
    computer = socket.gethostname().split(".")[0]
    temp = inst.spool / "temp"
    (temp / computer).mkdir(parents=True)
    (temp / "partner").mkdir()
    (temp / "partner" / "B0000000124.MSG").write_text("in flight")
    (temp / computer / "B0000000125.RCP").write_text("left by a crash")
    (inst.spool / "cluster").mkdir()
    (inst.spool / "cluster" / "msg.id").write_text("500")
    with inst.start("orvlrs", ports=[port]) as svc:
        assert svc.wait_for_output("-------------------\n"), svc.output()
    assert "LastMsgId            0000000500" in svc.output()
    assert "Clustering           on" in svc.output()
    assert (temp / "partner" / "B0000000124.MSG").read_text() == "in flight"
    assert not (temp / computer / "B0000000125.RCP").exists()
