// The folder commands byte for byte: SELECT, EXAMINE, STATUS, CLOSE and
// EXPUNGE on folders laid out as the store keeps them, names that must not
// reach the disk, the recovery after a start, the session's view of a
// folder that others change, and message sets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "imap4/folder_store.h"
#include "imap4/message_set.h"
#include "platform/files/file_time.h"
#include "tests/imap4/session_harness.h"

namespace orvel::imap4 {
namespace {

namespace fs = std::filesystem;
using test::ImapInstallation;
using test::ImapSession;
using test::Put;

// The reply is compared whole, with its untagged lines, so a line too many fails a step just as a
// missing one does.
struct Step {
  std::string send;
  std::string reply;
};

// The steps share one session and run in order, so a later step may build on what an earlier one
// changed on disk. A mismatch does not stop the run; the command sent is printed to tell which
// step it was.
void RunSteps(ImapSession& session, const std::vector<Step>& steps) {
  for (const Step& step : steps) EXPECT_EQ(session.Command(step.send), step.reply) << step.send;
}

// The expected UIDVALIDITY is worked out from the folder itself: the low 32 bits of its creation
// time, since IMAP allows the number no more than 32 bits. The folder must exist before this is
// called, and one that is made anew may get another value.
std::string UidValidity(const fs::path& folder) {
  std::uint64_t born = 0;
  platform::FileCreationTime(folder, born);
  return std::to_string(static_cast<std::uint32_t>(born & 0xFFFFFFFFu));
}

// Every file below `root` with its content: what a command must leave as
// it was.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Folders get an entry of their own, so that an empty folder made or removed also shows up as
    // a difference between two trees.
    std::string content = "<folder>";
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      content.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Paths relative to the root in a sorted map make two snapshots comparable whatever order the
    // directory is read in.
    tree[entry.path().lexically_relative(root).string()] = content;
  }
  return tree;
}

// Gives each test a session already logged in as taro and an INBOX without messages. Tests put
// their files into the folder after the login, so what they check is read from the disk by the
// commands themselves.
class FolderCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    inbox_ = inst_.Mailbox("taro") / "INBOX";
    fs::create_directories(inbox_);
    session_.Start();
    // A fatal failure here keeps the test body from running, so no test goes on without a login.
    ASSERT_EQ(session_.Command("a LOGIN taro secret\r\n"), "a OK LOGIN completed\r\n");
  }
  // Both lines are expected after EXAMINE as well as after SELECT; read-only access shows only in
  // the code of the tagged reply.
  [[nodiscard]] std::string Flags() const {
    return "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft $Forwarded)\r\n"
           "* OK [PERMANENTFLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft $Forwarded)] "
           "Limited\r\n";
  }
  // Declared before the session, so it is built first and destroyed last: the installation
  // outlives the session that works in it.
  ImapInstallation inst_;
  ImapSession session_;
  fs::path inbox_;
};

TEST_F(FolderCommands, SelectAndExamineReportTheFolder) {
  // A name is the UID in ten digits and six flag characters. The first marks a recent message, the
  // fourth a deleted one and the fifth a seen one. So 000010 is seen and not recent, while 100000
  // below is recent and unseen, which gives RECENT 1 and UNSEEN 3.
  Put(inbox_ / "0000000001-000010.MSG");
  Put(inbox_ / "0000000002-000010.MSG");
  Put(inbox_ / "0000000003-100000.MSG");
  // The uid file holds the next UID to give, here the 4 that UIDNEXT reports.
  Put(inbox_ / "uid", "4");
  // The same text is expected from three openings in a row, so opening the folder must not use up
  // the recent mark of message 3.
  const std::string state =
      "* 3 EXISTS\r\n* 1 RECENT\r\n"
      "* OK [UNSEEN 3] Message 3 is first unseen\r\n"
      "* OK [UIDVALIDITY " +
      UidValidity(inbox_) +
      "] UIDs valid\r\n"
      "* OK [UIDNEXT 4] Predicted next UID\r\n" +
      Flags();
  EXPECT_EQ(session_.Command("s1 SELECT INBOX\r\n"), state + "s1 OK [READ-WRITE] SELECT completed\r\n");
  // The tagged reply repeats the command word as the client typed it, here in small letters.
  EXPECT_EQ(session_.Command("s2 examine \"inbox\"\r\n"), state + "s2 OK [READ-ONLY] examine completed\r\n");
  // The alias names the same folder.
  EXPECT_EQ(session_.Command("s3 SELECT &U9dP4TDIMOwwpA-\r\n"),
            state + "s3 OK [READ-WRITE] SELECT completed\r\n");
  // All seen: no UNSEEN code (it would carry no message).
  fs::create_directories(inbox_.parent_path() / "Work");
  // Work has no uid file, so the next UID comes from the highest one among the names: 9 + 1 = 10.
  Put(inbox_.parent_path() / "Work" / "0000000009-000010.MSG");
  // The folder on disk is "Work": names are matched without regard to case.
  EXPECT_EQ(session_.Command("s4 SELECT work\r\n"),
            "* 1 EXISTS\r\n* 0 RECENT\r\n"
            "* OK [UIDVALIDITY " +
                UidValidity(inbox_.parent_path() / "Work") +
                "] UIDs valid\r\n"
                "* OK [UIDNEXT 10] Predicted next UID\r\n" +
                Flags() + "s4 OK [READ-WRITE] SELECT completed\r\n");
  // A failed SELECT leaves no folder selected.
  EXPECT_EQ(session_.Command("s5 SELECT nothere\r\n"), "s5 NO No such mailbox\r\n");
  // Work was selected before the failed SELECT. EXPUNGE being unknown here shows that this
  // selection is gone and was not kept.
  EXPECT_EQ(session_.Command("s6 EXPUNGE\r\n"), "s6 NO Command unrecognized: EXPUNGE\r\n");
  EXPECT_EQ(session_.Command("s7 SELECT\r\n"), "s7 BAD illegal argument.(SELECT)\r\n");
}

TEST_F(FolderCommands, HostileNamesLeaveTheTreeAsItWas) {
  // The names below should point at things that exist, such as this file, the message and the
  // other mailbox. Otherwise a refusal could come merely from there being nothing to open.
  Put(inbox_.parent_path() / "apop.dat", "secret\r\n");
  Put(inbox_ / "0000000001-100000.MSG");
  fs::create_directories(inst_.root() / "mail" / "hanako" / "INBOX");
  // Taken after the setup and over all mailboxes, so a change in hanako's folders counts as much
  // as one in taro's.
  const auto before = Tree(inst_.root() / "mail");
  const char* names[] = {"../hanako",
                         "../hanako/INBOX",
                         "a/../..",
                         "INBOX/..",
                         "#shared/../x",
                         "uid",
                         "INBOX/uid",
                         "$LockFile",
                         "INBOX/$lockfile",
                         "apop.dat",
                         "INBOX/0000000001-100000.MSG",
                         "/etc",
                         "INBOX//x",
                         "\"\"",
                         "rid",
                         "INBOX\\..\\..\\hanako"};
  int n = 0;
  for (const char* name : names) {
    for (const char* command : {"SELECT", "EXAMINE", "STATUS"}) {
      const std::string tag = "h" + std::to_string(++n);
      std::string line = tag;
      line.append(" ").append(command).append(" ").append(name);
      // STATUS without an item list is answered BAD for its syntax, and the name would not be put
      // to the test.
      if (std::string(command) == "STATUS") line += " (MESSAGES)";
      // All 48 replies (16 names, three commands) are the same as for a folder that does not
      // exist, so the client cannot tell a forbidden name from a missing one.
      EXPECT_EQ(session_.Command(line + "\r\n"), tag + " NO No such mailbox\r\n") << command << " " << name;
    }
  }
  EXPECT_EQ(Tree(inst_.root() / "mail"), before);
}

TEST_F(FolderCommands, StatusAnswersTheNamedItemsInItsOwnOrder) {
  Put(inbox_ / "0000000001-000010.MSG");
  Put(inbox_ / "0000000002-100000.MSG");
  fs::create_directories(inbox_.parent_path() / "Sent");
  Put(inbox_.parent_path() / "Sent" / "0000000005-000000.MSG");
  ASSERT_NE(session_.Command("s SELECT INBOX\r\n").find("s OK"), std::string::npos);
  // UNSEEN is asked for first but MESSAGES is answered first: the order of the request does not
  // count.
  EXPECT_EQ(session_.Command("t1 STATUS INBOX (UNSEEN MESSAGES)\r\n"),
            "* STATUS INBOX (MESSAGES 2 UNSEEN 1)\r\nt1 OK STATUS completed\r\n");
  // The command word and the folder name come back as typed, quotes included, while the item names
  // come back in capitals. Sent has no uid file and its highest UID is 5, hence UIDNEXT 6.
  EXPECT_EQ(session_.Command("t2 status \"Sent\" (uidnext recent uidvalidity)\r\n"),
            "* status \"Sent\" (RECENT 0 UIDNEXT 6 UIDVALIDITY " +
                UidValidity(inbox_.parent_path() / "Sent") + ")\r\nt2 OK status completed\r\n");
  // A missing item list and an unknown item are both BAD, but with different texts.
  EXPECT_EQ(session_.Command("t3 STATUS INBOX\r\n"), "t3 BAD illegal argument.(STATUS)\r\n");
  EXPECT_EQ(session_.Command("t4 STATUS INBOX (SIZE)\r\n"), "t4 BAD STATUS illegal argument\r\n");
  // The selected folder reports as before.
  EXPECT_EQ(session_.Command("t5 NOOP\r\n"), "t5 OK NOOP completed\r\n");
}

TEST_F(FolderCommands, ExpungeNumbersFollowTheShrinkingFolder) {
  const char* names[] = {"0000000001-000010.MSG", "0000000002-000110.MSG", "0000000003-000010.MSG",
                         "0000000004-000110.MSG", "0000000005-000010.MSG"};
  for (const char* name : names) Put(inbox_ / name);
  Put(inbox_ / "0000000002-000110.RCP", "envelope");
  MutableSettings().ignore_rcp = 0;  // the twin goes with its message
  ASSERT_NE(session_.Command("s SELECT INBOX\r\n").find("s OK"), std::string::npos);
  // The messages with UIDs 2 and 4 are marked deleted. Once number 2 is gone, UID 4 has moved up
  // from number 4 to number 3, so the second line says 3. A client that applies the lines one
  // after the other would otherwise drop the wrong message.
  EXPECT_EQ(session_.Command("e1 EXPUNGE\r\n"), "* 2 EXPUNGE\r\n* 3 EXPUNGE\r\ne1 OK EXPUNGE completed\r\n");
  EXPECT_FALSE(fs::exists(inbox_ / "0000000002-000110.RCP"));
  EXPECT_EQ(common::ListMessageFiles(inbox_).names.size(), 3u);
  // Read-only: EXPUNGE is refused and CLOSE keeps the messages.
  Put(inbox_ / "0000000006-000110.MSG");
  // This replaces the writable selection of the same folder, so the refusal below must come from
  // the new one.
  ASSERT_NE(session_.Command("x EXAMINE INBOX\r\n").find("x OK [READ-ONLY]"), std::string::npos);
  EXPECT_EQ(session_.Command("e2 EXPUNGE\r\n"), "e2 NO EXPUNGE refused: the folder is read-only\r\n");
  EXPECT_EQ(session_.Command("e3 CLOSE\r\n"), "e3 OK CLOSE completed\r\n");
  EXPECT_TRUE(fs::exists(inbox_ / "0000000006-000110.MSG"));
  // CLOSE after SELECT removes them without a word.
  ASSERT_NE(session_.Command("y SELECT INBOX\r\n").find("y OK"), std::string::npos);
  // Only the tagged line comes back: the removed message is not announced, since the client has no
  // selected folder left whose numbers it would have to correct.
  EXPECT_EQ(session_.Command("e4 CLOSE\r\n"), "e4 OK CLOSE completed\r\n");
  EXPECT_FALSE(fs::exists(inbox_ / "0000000006-000110.MSG"));
  // CLOSE ended the selection, and without a selected folder the command is not known.
  EXPECT_EQ(session_.Command("e5 CLOSE\r\n"), "e5 NO Command unrecognized: CLOSE\r\n");
}

TEST_F(FolderCommands, TheViewChangesOnlyThroughItsOwnLines) {
  Put(inbox_ / "0000000001-000010.MSG");
  Put(inbox_ / "0000000002-000010.MSG");
  Put(inbox_ / "0000000003-000010.MSG");
  ASSERT_NE(session_.Command("s SELECT INBOX\r\n").find("* 3 EXISTS"), std::string::npos);
  // Another session removes 1 and 3 and a message arrives.
  fs::remove(inbox_ / "0000000001-000010.MSG");
  fs::remove(inbox_ / "0000000003-000010.MSG");
  Put(inbox_ / "0000000004-100000.MSG");
  // The disk has changed but the view has not. The client still counts by these numbers, so they
  // may move only together with the lines that tell it.
  EXPECT_EQ(session_.ctx.view, (std::vector<std::uint32_t>{1, 2, 3}));
  // UID 1 goes as number 1, which makes UID 3 number 2, so it goes as number 2. Only then is the
  // new message counted: UID 2 is left and UID 4 joins it, 2 EXISTS.
  EXPECT_EQ(session_.Command("n1 NOOP\r\n"),
            "* 1 EXPUNGE\r\n* 2 EXPUNGE\r\n* 2 EXISTS\r\n* 1 RECENT\r\nn1 OK NOOP completed\r\n");
  EXPECT_EQ(session_.ctx.view, (std::vector<std::uint32_t>{2, 4}));
  // The changes were reported once and the view now matches the folder, so nothing is said again.
  EXPECT_EQ(session_.Command("n2 NOOP\r\n"), "n2 OK NOOP completed\r\n");
}

TEST_F(FolderCommands, RecoveryRenumbersDuplicatesAboveEveryUidGiven) {
  // Two messages share UID 5. The one whose name sorts first keeps it, and the other must get a
  // new UID.
  Put(inbox_ / "0000000005-000010.MSG", "first");
  Put(inbox_ / "0000000005-100000.MSG", "second");
  Put(inbox_ / "uid", "9");  // 6..8 were given to messages since removed
  Put(inbox_ / "~0000000003-000010.MSG", "work file of a command");
  Put(inbox_ / "0000000007-000010.~SG", "another work file");
  Put(inbox_ / "0000000008-000010.~SG", "a work file whose message is there");
  Put(inbox_ / "0000000008-000010.MSG", "the message");
  // The login was before the files were put there, so the recovery has to happen when the folder
  // is opened. The five messages are UIDs 3 and 7 back from work files, 5, 8, and the second 5
  // under a new UID.
  const std::string reply = session_.Command("s SELECT INBOX\r\n");
  EXPECT_NE(reply.find("* 5 EXISTS"), std::string::npos) << reply;
  EXPECT_NE(reply.find("[UIDNEXT 10]"), std::string::npos) << reply;
  // The duplicate becomes 9, the number in the uid file, and not 6, which is free on disk but was
  // given before. A client may still know 6 as another message. UIDNEXT then moves on to 10.
  EXPECT_EQ(
      common::ListMessageFiles(inbox_).names,
      (std::vector<std::string>{"0000000003-000010.MSG", "0000000005-000010.MSG", "0000000007-000010.MSG",
                                "0000000008-000010.MSG", "0000000009-100000.MSG"}));
  // Never over a message: that work file stays as it is.
  EXPECT_TRUE(fs::exists(inbox_ / "0000000008-000010.~SG"));
  // The test never puts this file there, so finding it shows that opening the folder wrote it.
  EXPECT_TRUE(fs::exists(inbox_ / "rid"));
}

TEST(SharedFolders, ReadOnlyUnlessWritableAndLinksStayInTheirRoots) {
  ImapInstallation inst({{"taro", "secret"}}, [](Imap4Settings& s, const fs::path& root) {
    s.shared_root = (root / "shared").string();
  });
  const fs::path shared = inst.root() / "shared";
  fs::create_directories(shared / "team");
  // A plain folder whose name ends in ".lnk". The link file of the same name in the mailbox leads
  // here.
  fs::create_directories(shared / "proj.lnk");
  Put(shared / "team" / "0000000001-000010.MSG");
  Put(shared / "proj.lnk" / "0000000004-000010.MSG");
  const fs::path mailbox = inst.Mailbox("taro");
  fs::create_directories(mailbox / "INBOX");
  // The line names the shared area; without " w" behind it the area is read-only, even for SELECT.
  Put(mailbox / "$Shared", shared.string() + "\r\n");
  Put(mailbox / "proj.lnk", shared.string() + "/\r\n");
  // This link names a place outside both the mailbox and the shared area, and is to be answered
  // like a missing folder.
  Put(mailbox / "out.lnk", "/etc/\r\n");
  ImapSession session;
  session.Start();
  ASSERT_EQ(session.Command("a LOGIN taro secret\r\n"), "a OK LOGIN completed\r\n");
  std::string reply = session.Command("b SELECT #shared/team\r\n");
  EXPECT_NE(reply.find("* 1 EXISTS\r\n"), std::string::npos) << reply;
  EXPECT_NE(reply.find("b OK [READ-ONLY] SELECT completed\r\n"), std::string::npos) << reply;
  EXPECT_EQ(session.Command("c EXPUNGE\r\n"), "c NO EXPUNGE refused: the folder is read-only\r\n");
  // A link opens the folder of its name in the folder its line names.
  reply = session.Command("d EXAMINE proj.lnk\r\n");
  // Only the folder in the shared area holds a message with UID 4, so UIDNEXT 5 tells which folder
  // the link opened.
  EXPECT_NE(reply.find("[UIDNEXT 5]"), std::string::npos) << reply;
  EXPECT_EQ(session.Command("e SELECT out.lnk\r\n"), "e NO No such mailbox\r\n");
  EXPECT_EQ(session.Command("f SELECT #shared/../taro\r\n"), "f NO No such mailbox\r\n");
  session.Finish();

  // With " w" the shared area is writable.
  Put(mailbox / "$Shared", shared.string() + " w\r\n");
  ImapSession writer;
  writer.Start();
  ASSERT_EQ(writer.Command("a LOGIN taro secret\r\n"), "a OK LOGIN completed\r\n");
  // The shared prefix is accepted in any case, like the folder names.
  reply = writer.Command("b SELECT #SHARED/team\r\n");
  EXPECT_NE(reply.find("b OK [READ-WRITE] SELECT completed\r\n"), std::string::npos) << reply;
}

TEST(MessageSet, ParsesAndResolvesAgainstTheView) {
  // Four messages, so message numbers run from 1 to 4 and positions from 0 to 3. The same digits
  // mean different things by kind: 7:8 as UIDs gives positions 1 and 2, but as numbers it lies
  // outside the folder.
  const std::vector<std::uint32_t> view = {3, 7, 8, 20};
  struct Case {
    const char* set;
    bool uid;
    bool parses;
    SetResult result;
    std::vector<std::size_t> positions;
  };
  // Positions come out ascending and without repeats, however the set is written. A range may run
  // backwards: *:2 is 4:2, thus 2 to 4, and 21:* as UIDs is 21:20, which takes in UID 20. A number
  // beyond the folder is an error, while a UID that names nothing is simply passed over. The
  // largest number that parses is 4294967295, the end of 32 bits.
  const Case cases[] = {
      {"1", false, true, SetResult::kOk, {0}},
      {"2:3,1", false, true, SetResult::kOk, {0, 1, 2}},
      {"*", false, true, SetResult::kOk, {3}},
      {"3:*", false, true, SetResult::kOk, {2, 3}},
      {"*:2", false, true, SetResult::kOk, {1, 2, 3}},
      {"1:4,2:3,1:4", false, true, SetResult::kOk, {0, 1, 2, 3}},
      {"5", false, true, SetResult::kBadNumber, {}},
      {"7:8", true, true, SetResult::kOk, {1, 2}},
      {"4:6", true, true, SetResult::kOk, {}},
      {"21:*", true, true, SetResult::kOk, {3}},  // "*" is the highest UID
      {"1:4294967295", true, true, SetResult::kOk, {0, 1, 2, 3}},
      {"0", false, false, SetResult::kOk, {}},
      {"4294967296", true, false, SetResult::kOk, {}},
      {"", false, false, SetResult::kOk, {}},
      {"1,", false, false, SetResult::kOk, {}},
      {"1:", false, false, SetResult::kOk, {}},
      {"1 2", false, false, SetResult::kOk, {}},
      {"-1", false, false, SetResult::kOk, {}},
  };
  for (const Case& c : cases) {
    std::vector<SetRange> ranges;
    ASSERT_EQ(ParseMessageSet(c.set, ranges), c.parses) << c.set;
    // A set that does not parse has no ranges to resolve; the result in its row is only a filler.
    if (!c.parses) continue;
    std::vector<std::size_t> positions;
    EXPECT_EQ(ResolveMessageSet(ranges, c.uid, view, positions), c.result) << c.set;
    if (c.result == SetResult::kOk) {
      EXPECT_EQ(positions, c.positions) << c.set;
    }
  }
  std::vector<SetRange> ranges;
  // The last argument limits the number of ranges: three do not fit into a limit of two.
  EXPECT_FALSE(ParseMessageSet("1,2,3", ranges, 2));
  std::vector<std::size_t> positions;
  ASSERT_TRUE(ParseMessageSet("1:*", ranges));
  // In an empty folder "*" stands for no message, so a set of numbers is refused, while the same
  // set read as UIDs is valid and yields no positions.
  EXPECT_EQ(ResolveMessageSet(ranges, false, {}, positions), SetResult::kBadNumber);
  EXPECT_EQ(ResolveMessageSet(ranges, true, {}, positions), SetResult::kOk);
  EXPECT_TRUE(positions.empty());
}

}  // namespace
}  // namespace orvel::imap4

namespace orvel::imap4 {
namespace {

TEST_F(FolderCommands, CreateRenameDeleteAndTheInboxRules) {
  const fs::path root = inbox_.parent_path();
  // The order matters: Work/Old needs Work, and r2 needs the Archive that r1 made out of Work/Old.
  // In c3 a quote inside an unquoted name is a syntax error, hence BAD, whereas well-formed names
  // that cannot be used get NO.
  RunSteps(session_, {
                         {"c1 CREATE Work\r\n", "c1 OK CREATE completed\r\n"},
                         // The superior folders come with the name (RFC 3501).
                         {"c2 CREATE New/2026/\r\n", "c2 OK CREATE completed\r\n"},
                         {"c3 CREATE work/\"x\r\n", "c3 BAD CREATE illegal argument\r\n"},
                         {"c4 CREATE Work/Old\r\n", "c4 OK CREATE completed\r\n"},
                         {"c5 CREATE Work\r\n", "c5 NO [TRYCREATE] Work failed\r\n"},
                         {"d1 DELETE inbox\r\n", "d1 NO DELETE failed\r\n"},
                         {"r1 RENAME Work/Old Archive\r\n", "r1 OK RENAME successful\r\n"},
                         {"r2 RENAME Archive Work\r\n", "r2 NO RENAME fails\r\n"},  // never over a folder
                         {"r3 RENAME nothere x\r\n", "r3 NO RENAME fails\r\n"},
                         {"r4 RENAME Work\r\n", "r4 BAD RENAME illegal argument\r\n"},
                     });
  EXPECT_TRUE(fs::is_directory(root / "Archive"));
  EXPECT_TRUE(fs::is_directory(root / "New" / "2026"));
  EXPECT_FALSE(fs::exists(root / "Work" / "Old"));
  // RENAME of INBOX moves its messages and leaves an empty INBOX.
  Put(inbox_ / "0000000001-100000.MSG");
  RunSteps(session_, {{"r5 RENAME INBOX Saved\r\n", "r5 OK RENAME successful\r\n"}});
  EXPECT_TRUE(fs::exists(root / "Saved" / "0000000001-100000.MSG"));
  EXPECT_TRUE(fs::is_directory(inbox_));
  // Really empty: not even a uid file may be there after the move.
  EXPECT_TRUE(fs::is_empty(inbox_));
  // DELETE with AutoSubDirAndMsg 0 keeps a folder that holds messages (and
  // its uid file); with 1 everything goes.
  Put(root / "Saved" / "uid", "2");
  // Changed while the session is running; the next DELETE must already follow it. Archive goes
  // even with 0 because it holds no messages.
  MutableSettings().auto_sub_dir_and_msg = 0;
  RunSteps(session_, {{"d2 DELETE Saved\r\n", "d2 NO DELETE failed\r\n"},
                      {"d3 DELETE Archive\r\n", "d3 OK DELETE successful\r\n"}});
  // The refused DELETE must not have begun to clear the folder before it gave up.
  EXPECT_TRUE(fs::exists(root / "Saved" / "uid"));
  MutableSettings().auto_sub_dir_and_msg = 1;
  RunSteps(session_, {{"d4 DELETE Saved\r\n", "d4 OK DELETE successful\r\n"}});
  EXPECT_FALSE(fs::exists(root / "Saved"));
}

TEST_F(FolderCommands, ListAndLsubMatchAtEveryLevel) {
  const fs::path root = inbox_.parent_path();
  fs::create_directories(root / "Work" / "2026");
  fs::create_directories(root / "Private");
  // "*" also matches across "/", "%" stops at it: % finds Work but not Work/2026, and %/% finds
  // only names with one "/". Folders count as subscribed until UNSUBSCRIBE, so LSUB shows them
  // without any SUBSCRIBE. After s1 Work is still listed, as \Noselect, because Work/2026 below it
  // is subscribed and % cannot show that one itself.
  RunSteps(session_,
           {
               {"l1 LIST \"\" *\r\n",
                "* LIST () \"/\" \"INBOX\"\r\n* LIST () \"/\" \"Private\"\r\n* LIST () \"/\" \"Work\"\r\n"
                "* LIST () \"/\" \"Work/2026\"\r\nl1 OK LIST completed\r\n"},
               {"l2 LIST \"\" %\r\n",
                "* LIST () \"/\" \"INBOX\"\r\n* LIST () \"/\" \"Private\"\r\n* LIST () \"/\" \"Work\"\r\n"
                "l2 OK LIST completed\r\n"},
               {"l3 list \"\" \"\"\r\n", "* list (\\Noselect) \"/\" \"\"\r\nl3 OK list completed\r\n"},
               {"l4 LIST Work/ %\r\n", "* LIST () \"/\" \"Work/2026\"\r\nl4 OK LIST completed\r\n"},
               {"l5 LIST \"\" %/%\r\n", "* LIST () \"/\" \"Work/2026\"\r\nl5 OK LIST completed\r\n"},
               {"s1 UNSUBSCRIBE Work\r\n", "s1 OK UNSUBSCRIBE completed\r\n"},
               {"s2 LSUB \"\" %\r\n",
                "* LSUB () \"/\" \"INBOX\"\r\n* LSUB () \"/\" \"Private\"\r\n"
                "* LSUB (\\Noselect) \"/\" \"Work\"\r\ns2 OK LSUB completed\r\n"},
               {"s3 SUBSCRIBE Work\r\n", "s3 OK SUBSCRIBE completed\r\n"},
               {"s4 LSUB \"\" W*\r\n",
                "* LSUB () \"/\" \"Work\"\r\n* LSUB () \"/\" \"Work/2026\"\r\ns4 OK LSUB completed\r\n"},
               {"s5 SUBSCRIBE nothere\r\n", "s5 NO SUBSCRIBE failed\r\n"},
           });
}

TEST_F(FolderCommands, HostileNamesForFolderManagementChangeNothing) {
  fs::create_directories(inst_.root() / "mail" / "hanako" / "INBOX");
  Put(inst_.root() / "mail" / "hanako" / "INBOX" / "0000000001-100000.MSG");
  // With a message in INBOX, a RENAME INBOX that got through would move it and show in the
  // comparison at the end.
  Put(inbox_ / "0000000001-100000.MSG");
  const auto before = Tree(inst_.root() / "mail");
  const char* names[] = {"..",
                         "x/..",
                         "../hanako",
                         "#shared/../",
                         "uid",
                         "INBOX/uid",
                         "$LockFile",
                         "INBOX/$Unsubscribed",
                         "INBOX/0000000001-100000.MSG",
                         "a/../../hanako",
                         "\"\"",
                         "INBOX\\..\\..\\hanako"};
  int n = 0;
  for (const char* name : names) {
    // The "%" is where the name goes, not a wildcard. RENAME appears twice so that each name is
    // tried both as the source and as the target.
    for (const std::string command :
         {"CREATE %", "DELETE %", "RENAME % x", "RENAME INBOX %", "SUBSCRIBE %", "UNSUBSCRIBE %"}) {
      std::string text = command;
      text.replace(text.find('%'), 1, name);
      const std::string tag = "h" + std::to_string(++n);
      std::string line = tag + " ";
      line += text;
      line += "\r\n";
      const std::string reply = session_.Command(line);
      // Either refusal will do, since some names already fail as arguments and others only as
      // folders. The blank after the word keeps the match to the whole status.
      EXPECT_TRUE(reply.starts_with(tag + " NO ") || reply.starts_with(tag + " BAD "))
          << text << " " << reply;
    }
  }
  // Compared once after all 72 commands, so a failure here does not say which of them changed the
  // tree.
  EXPECT_EQ(Tree(inst_.root() / "mail"), before);
}

}  // namespace
}  // namespace orvel::imap4
