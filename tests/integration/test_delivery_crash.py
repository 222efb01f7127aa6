"""The delivery agent killed with SIGKILL in the middle of a batch and
started again through the service manager: every message of the batch
still reaches its mailbox, at least once."""
import subprocess
import time
import uuid

import pytest

from road import DemoInstallation, missing_programs

REQUIRED = ("ORVLRS", "ORVLDS", "ORVLPOP3S")
BATCH = 200
KILL_AFTER = 20


@pytest.mark.skipif(bool(missing_programs(*REQUIRED)),
                    reason="service programs not built: %s" % missing_programs(*REQUIRED))
def test_every_message_arrives_after_the_delivery_agent_is_killed_mid_batch():
    with DemoInstallation() as demo:
        demo.quickstart()
        demo.add_account("carol", "carol-pw-3K8")
        # The batch waits in the queue while the delivery agent is stopped,
        # so the kill below lands while it is working through it.
        demo.orvlsc("stop", "ORVLDS")
        tokens = [uuid.uuid4().hex for _ in range(BATCH)]
        client = demo.smtp()
        try:
            for i, token in enumerate(tokens):
                data = ("Subject: batch %d %s\r\n\r\nbody %s\r\n" % (i, token, token)).encode()
                assert client.sendmail("batch@outside.test", ["carol@demo.test"], data) == {}
        finally:
            client.quit()

        # The agent kills itself right after its 20th mailbox copy: the
        # kill lands in the middle of the batch without racing a poll.
        # orvlsc may see the agent gone before it ever sees it running, so
        # its status says nothing here; the copies in the mailbox do.
        subprocess.run([str(demo.bin / "orvlsc"), "start", "ORVLDS"],
                       env=demo.env(ORVEL_CRASH_POINT="deliver-after-local@%d" % KILL_AFTER),
                       capture_output=True, text=True, timeout=120)
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            state = demo.orvlsc("query", "ORVLDS", check=False).stdout
            if "stopped" in state:
                break
            time.sleep(0.1)
        delivered_before_kill = len(demo.mailbox_files("carol"))
        assert KILL_AFTER <= delivered_before_kill < BATCH, \
            "the kill did not land in the middle of the batch (%d delivered)" % delivered_before_kill
        assert "stopped" in state, "the service manager still sees the killed agent: " + state

        demo.orvlsc("start", "ORVLDS")
        deadline = time.monotonic() + 240
        missing = set(tokens)
        while missing and time.monotonic() < deadline:
            for f in demo.mailbox_files("carol"):
                text = f.read_bytes().decode(errors="replace")
                missing = {t for t in missing if t not in text}
            if missing:
                time.sleep(0.5)
        assert not missing, "%d of %d messages never arrived" % (len(missing), BATCH)
        assert demo.wait_queue_empty()
