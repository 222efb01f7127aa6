// Updates between sessions and IDLE, byte for byte: two or three sessions
// of one mailbox on socket pairs, the folder changed through the commands
// and, for flag changes (whose commands live elsewhere), through the
// hand-over interface the way those commands call it.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/service/service_state.h"
#include "imap4/session_updates.h"
#include "tests/imap4/session_harness.h"

namespace orvel::imap4 {
namespace {

namespace fs = std::filesystem;
using test::ImapInstallation;
using test::ImapSession;

void Put(const fs::path& path) { std::ofstream(path, std::ios::binary) << "Subject: x\r\n\r\nbody\r\n"; }

// An installation with INBOX holding messages 1 to 3 (none recent) and a
// folder Work, Broadcast and IDLE on; `idle_loop` seconds between an
// idling session's looks at its folder.
class SessionUpdates : public ::testing::Test {
 protected:
  explicit SessionUpdates(common::DWORD idle_loop = 60)
      : inst_({{"taro", "secret"}}, [idle_loop](Imap4Settings& s, const fs::path&) {
          s.broadcast = 1;
          s.idle_cmd = 1;
          s.idle_loop = idle_loop;
        }) {
    inbox_ = inst_.Mailbox("taro") / "INBOX";
    fs::create_directories(inbox_);
    fs::create_directories(inst_.Mailbox("taro") / "Work");
    for (const char* name : {"0000000001-000010.MSG", "0000000002-000010.MSG", "0000000003-000010.MSG"}) {
      Put(inbox_ / name);
    }
  }

  // A session logged in with `folder` selected.
  void Open(ImapSession& session, const std::string& folder = "INBOX") {
    session.Start();
    ASSERT_EQ(session.Command("l LOGIN taro secret\r\n"), "l OK LOGIN completed\r\n");
    ASSERT_NE(session.Command("s SELECT " + folder + "\r\n").find("s OK [READ-WRITE]"), std::string::npos);
  }

  // Marks a message Deleted as STORE does: by its file's name.
  void MarkDeleted(std::uint32_t uid) {
    const std::string n = std::to_string(uid);
    const std::string base = std::string(10 - n.size(), '0') + n;
    fs::rename(inbox_ / (base + "-000010.MSG"), inbox_ / (base + "-000110.MSG"));
  }

  ImapInstallation inst_;
  fs::path inbox_;
};

TEST_F(SessionUpdates, ExpungeReachesTheOtherSessionOnlyWhereItMayGo) {
  ImapSession a, b, elsewhere;
  Open(a);
  Open(b);
  Open(elsewhere, "Work");
  MarkDeleted(2);
  EXPECT_EQ(a.Command("e EXPUNGE\r\n"), "* 2 EXPUNGE\r\ne OK EXPUNGE completed\r\n");
  // Never while answering FETCH, STORE or SEARCH (nor their UID forms).
  for (const char* held : {"f1 FETCH 1 (FLAGS)\r\n", "f2 UID STORE 9 +FLAGS (\\Seen)\r\n",
                           "f3 SEARCH ALL\r\n", "f4 uid search all\r\n"}) {
    const std::string reply = b.Command(held);
    EXPECT_EQ(reply.find("EXPUNGE"), std::string::npos) << held << reply;
  }
  EXPECT_EQ(b.Command("c CHECK\r\n"), "* 2 EXPUNGE\r\nc OK CHECK completed\r\n");
  EXPECT_EQ(b.ctx.view, (std::vector<std::uint32_t>{1, 3}));
  // Once only: the next look at the folder finds nothing more.
  EXPECT_EQ(b.Command("n NOOP\r\n"), "n OK NOOP completed\r\n");
  EXPECT_EQ(elsewhere.Command("c CHECK\r\n"), "c OK CHECK completed\r\n");

  // After CLOSE the session hears nothing of the folder it left.
  EXPECT_EQ(elsewhere.Command("x CLOSE\r\n"), "x OK CLOSE completed\r\n");
  ASSERT_NE(elsewhere.Command("y SELECT INBOX\r\n").find("* 2 EXISTS"), std::string::npos);
  EXPECT_EQ(b.Command("z CLOSE\r\n"), "z OK CLOSE completed\r\n");
  MarkDeleted(1);
  EXPECT_EQ(a.Command("e EXPUNGE\r\n"), "* 1 EXPUNGE\r\ne OK EXPUNGE completed\r\n");
  EXPECT_EQ(b.Command("l LIST \"\" INBOX\r\n"), "* LIST () \"/\" \"INBOX\"\r\nl OK LIST completed\r\n");
  EXPECT_EQ(elsewhere.Command("c CHECK\r\n"), "* 1 EXPUNGE\r\nc OK CHECK completed\r\n");
}

TEST_F(SessionUpdates, FlagChangesCarryEachSessionsOwnNumber) {
  ImapSession a, b;
  Open(a);
  Open(b);
  // b has seen message 1 leave; a has not looked yet: their numbers for
  // message 3 differ.
  fs::remove(inbox_ / "0000000001-000010.MSG");
  EXPECT_EQ(b.Command("n NOOP\r\n"), "* 1 EXPUNGE\r\nn OK NOOP completed\r\n");
  fs::rename(inbox_ / "0000000003-000010.MSG", inbox_ / "0000000003-000011.MSG");
  PublishUpdate(a.ctx, FolderUpdate::Flags(3, "0000000003-000011.MSG", "FLAGS (\\Seen) UID 3"));
  EXPECT_EQ(b.Command("c CHECK\r\n"), "* 2 FETCH (FLAGS (\\Seen) UID 3)\r\nc OK CHECK completed\r\n");
  // Not back to the session that made the change; and even during FETCH.
  EXPECT_EQ(a.Command("c CHECK\r\n"), "c OK CHECK completed\r\n");
  fs::rename(inbox_ / "0000000002-000010.MSG", inbox_ / "0000000002-000001.MSG");
  PublishUpdate(a.ctx, FolderUpdate::Flags(2, "0000000002-000001.MSG", "FLAGS (\\Draft)"));
  EXPECT_EQ(b.Command("f FETCH 1 (FLAGS)\r\n").find("* 1 FETCH (FLAGS (\\Draft))\r\n"), 0u);
  // A change overtaken by a newer one is not shown: the file has another
  // name by now.
  PublishUpdate(a.ctx, FolderUpdate::Flags(2, "0000000002-000011.MSG", "FLAGS (\\Seen \\Draft)"));
  EXPECT_EQ(b.Command("c CHECK\r\n"), "c OK CHECK completed\r\n");
  // STORE passes its changes on, silent or not (silence is for the client
  // that asked), each with the other session's own number.
  EXPECT_EQ(a.Command("s STORE 3 +FLAGS (\\Flagged)\r\n"),
            "* 3 FETCH (FLAGS (\\Flagged \\Seen \\Draft) UID 3)\r\ns OK STORE completed\r\n");
  EXPECT_EQ(a.Command("t STORE 2 +FLAGS.SILENT (\\Seen)\r\n"), "t OK STORE completed\r\n");
  EXPECT_EQ(b.Command("c CHECK\r\n"),
            "* 1 FETCH (FLAGS (\\Seen \\Draft))\r\n* 2 FETCH (FLAGS (\\Flagged \\Seen \\Draft))\r\n"
            "c OK CHECK completed\r\n");
}

TEST_F(SessionUpdates, IdleSendsHandedOverUpdatesAtOnceUntilDone) {
  ImapSession a, b;
  Open(a);
  Open(b);
  a.Send("i IDLE\r\n");
  ASSERT_EQ(a.Line(), "+ idling\r\n");
  MarkDeleted(2);
  EXPECT_EQ(b.Command("e EXPUNGE\r\n"), "* 2 EXPUNGE\r\ne OK EXPUNGE completed\r\n");
  EXPECT_EQ(a.Line(), "* 2 EXPUNGE\r\n");
  fs::rename(inbox_ / "0000000003-000010.MSG", inbox_ / "0000000003-000011.MSG");
  PublishUpdate(b.ctx, FolderUpdate::Flags(3, "0000000003-000011.MSG", "FLAGS (\\Seen) UID 3"));
  EXPECT_EQ(a.Line(), "* 2 FETCH (FLAGS (\\Seen) UID 3)\r\n");
  // However long the IDLE ran, NOOP's idle test counts from its end.
  a.ctx.last_activity = std::time(nullptr) - 7200;
  EXPECT_EQ(a.Command("DONE\r\n", "i"), "i OK IDLE terminated\r\n");
  EXPECT_EQ(a.Command("n NOOP\r\n"), "n OK NOOP completed\r\n");
  EXPECT_EQ(a.Command("c CHECK\r\n"), "c OK CHECK completed\r\n");
}

TEST_F(SessionUpdates, ACommandInsteadOfDoneEndsTheIdleAndRuns) {
  ImapSession a;
  Open(a);
  a.Send("i IDLE\r\n");
  ASSERT_EQ(a.Line(), "+ idling\r\n");
  const std::string reply = a.Command("x EXAMINE Work\r\n");
  EXPECT_EQ(reply.find("i OK IDLE terminated\r\n* 0 EXISTS\r\n"), 0u) << reply;
  EXPECT_NE(reply.find("x OK [READ-ONLY] EXAMINE completed\r\n"), std::string::npos) << reply;
  // DONE and IDLE pipelined with it are read in order.
  EXPECT_EQ(a.Command("j IDLE\r\nDONE\r\nk IDLE\r\nDONE\r\n", "k"),
            "+ idling\r\nj OK IDLE terminated\r\n+ idling\r\nk OK IDLE terminated\r\n");
  EXPECT_EQ(a.Command("DONE\r\n", "DONE"), "DONE BAD illegal argument.(NULL)\r\n");
}

TEST(SessionIdle, RefusedBeforeLoginAndUnknownWhenOff) {
  ImapInstallation inst;
  MutableSettings().idle_cmd = 1;
  ImapSession session;
  session.Start();
  EXPECT_EQ(session.Command("i IDLE\r\n"), "i NO IDLE failure\r\n");
  MutableSettings().idle_cmd = 0;
  EXPECT_EQ(session.Command("i IDLE\r\n"), "i BAD illegal argument.(IDLE)\r\n");
}

TEST(SessionIdle, ASilentClientOrAStopEndsTheSession) {
  for (const bool stop : {false, true}) {
    ImapInstallation inst({{"taro", "secret"}}, [stop](Imap4Settings& s, const fs::path&) {
      s.idle_cmd = 1;
      s.timeout = stop ? 600 : 1;
    });
    ImapSession session;
    session.Start();
    ASSERT_EQ(session.Command("l LOGIN taro secret\r\n"), "l OK LOGIN completed\r\n");
    session.Send("i IDLE\r\n");
    ASSERT_EQ(session.Line(), "+ idling\r\n");
    if (stop) {
      common::ServiceStopFlag() = true;
      // A stopping server says so.
      EXPECT_EQ(session.Line(), "* BYE ORVEL IMAP4rev1 Server shutting down\r\n");
    }
    EXPECT_TRUE(session.Closed()) << (stop ? "stop" : "time-out");
    session.Join();
    common::ServiceStopFlag() = false;
  }
}

class SessionPolls : public SessionUpdates {
 protected:
  SessionPolls() : SessionUpdates(1) {}
};

TEST_F(SessionPolls, NewMailFoundByAnIdlePollReachesTheOthers) {
  ImapSession a, b;
  Open(a);
  Open(b);
  a.Send("i IDLE\r\n");
  ASSERT_EQ(a.Line(), "+ idling\r\n");
  Put(inbox_ / "0000000004-100000.MSG");
  EXPECT_EQ(a.Line(), "* 4 EXISTS\r\n");
  EXPECT_EQ(a.Line(), "* 1 RECENT\r\n");
  EXPECT_EQ(b.Command("l LSUB \"\" Work\r\n"),
            "* 4 EXISTS\r\n* 1 RECENT\r\n* LSUB () \"/\" \"Work\"\r\nl OK LSUB completed\r\n");
  EXPECT_EQ(a.Command("DONE\r\n", "i"), "i OK IDLE terminated\r\n");
}

}  // namespace
}  // namespace orvel::imap4
