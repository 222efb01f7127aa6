// APPEND and COPY byte for byte: what lands in the folder (name, flag
// characters, UID, dot-stuffed text, modification time), the refusals
// before any data is asked for, data that must never be read as commands,
// a client that goes away in the middle, a disk that refuses the data, and
// COPY's one answer with the target left as it was when a copy fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "imap4/date_time_argument.h"
#include "imap4/folder_store.h"
#include "imap4/message_flags.h"
#include "tests/imap4/session_harness.h"

namespace orvel::imap4 {
namespace {

namespace fs = std::filesystem;
using test::ImapInstallation;
using test::ImapSession;
using test::Put;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The files of a folder with their contents (hidden temporaries included).
std::map<std::string, std::string> Files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().filename() != "$LockFile") {
      files[entry.path().filename().string()] = Read(entry.path());
    }
  }
  return files;
}

std::time_t Modified(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtime;
}

std::string Append(const std::string& tag, const std::string& args, const std::string& data) {
  return tag + " APPEND " + args + " {" + std::to_string(data.size()) + "}\r\n";
}

// The tagged OK of an APPEND that stored the message as `uid` in `folder`.
std::string Appended(const std::string& tag, const fs::path& folder, int uid) {
  return tag + " OK [APPENDUID " + std::to_string(FolderUidValidity(folder)) + " " + std::to_string(uid) +
         "] APPEND completed\r\n";
}

// The tagged OK of a COPY that gave the messages `sources` the UIDs `made`
// in `folder`.
std::string Copied(const std::string& tag, const fs::path& folder, const std::string& sources,
                   const std::string& made) {
  return tag + " OK [COPYUID " + std::to_string(FolderUidValidity(folder)) + " " + sources + " " + made +
         "] COPY completed\r\n";
}

class AppendCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = inst_.Mailbox("taro");
    inbox_ = root_ / "INBOX";
    fs::create_directories(inbox_);
    fs::create_directories(root_ / "Sent");
    session_.Start();
    ASSERT_EQ(session_.Command("a LOGIN taro secret\r\n"), "a OK LOGIN completed\r\n");
  }

  // An APPEND sent as a client does: the command, the wait for the
  // request, the data and the line end. The lines up to the tagged reply.
  std::string AppendMessage(const std::string& tag, const std::string& args, const std::string& data) {
    session_.Send(Append(tag, args, data));
    std::string ready = session_.Line();
    if (ready != "+ Ready for literal data\r\n") return ready;
    return session_.Command(data + "\r\n", tag);
  }

  ImapInstallation inst_;
  ImapSession session_;
  fs::path root_;
  fs::path inbox_;
};

TEST_F(AppendCopy, AppendStoresTheMessageAsTheStoreKeepsIt) {
  Put(root_ / "Sent" / "uid", "20");
  // A line that begins with "." is kept with one more in front (also after
  // a LF alone); the command's line end is not part of the message.
  const std::string data = "Subject: hi\r\n\r\n.hidden\r\nx\n.y\r\n..\r\n";
  EXPECT_EQ(AppendMessage("b", "Sent (\\Seen) \"17-Jul-1996 02:44:25 -0700\"", data),
            Appended("b", root_ / "Sent", 20));
  const fs::path first = root_ / "Sent" / "0000000020-100010.MSG";
  EXPECT_EQ(Read(first), "Subject: hi\r\n\r\n..hidden\r\nx\n..y\r\n...\r\n");
  EXPECT_EQ(Modified(first), 837596665);  // 1996-07-17 09:44:25 UTC
  EXPECT_EQ(Read(root_ / "Sent" / "uid"), "21");

  // Flag words in any case; $Forwarded shares the Answered character; a
  // keyword and \Recent are not kept. Without a date the time is now.
  const std::time_t before = std::time(nullptr);
  EXPECT_EQ(
      AppendMessage("c", "sent (\\DRAFT $Forwarded \\answered \\Flagged \\Deleted $Junk \\Recent)", "x\r\n"),
      Appended("c", root_ / "Sent", 21));
  const fs::path second = root_ / "Sent" / "0000000021-131101.MSG";
  ASSERT_TRUE(fs::exists(second));
  EXPECT_GE(Modified(second), before);
  EXPECT_EQ(Read(root_ / "Sent" / "uid"), "22");

  // A folder name sent as a literal, no flags; INBOX by its alias.
  session_.Send("d APPEND {4}\r\n");
  EXPECT_EQ(session_.Line(), "+ Ready for additional command text\r\n");
  session_.Send("Sent {3}\r\n");
  EXPECT_EQ(session_.Line(), "+ Ready for literal data\r\n");
  EXPECT_EQ(session_.Command("abc\r\n", "d"), Appended("d", root_ / "Sent", 22));
  EXPECT_EQ(Read(root_ / "Sent" / "0000000022-100000.MSG"), "abc");
  EXPECT_EQ(AppendMessage("e", "&U9dP4TDIMOwwpA-", "m\r\n"), Appended("e", inbox_, 1));
  EXPECT_EQ(Read(inbox_ / "0000000001-100000.MSG"), "m\r\n");
  EXPECT_EQ(Read(inbox_ / "uid"), "2");
  // A message above the uid file (put there by hand) is never replaced.
  Put(inbox_ / "0000000007-000000.MSG", "by hand");
  EXPECT_EQ(AppendMessage("f", "INBOX", "n\r\n"), Appended("f", inbox_, 8));
  EXPECT_EQ(Read(inbox_ / "0000000007-000000.MSG"), "by hand");
  EXPECT_EQ(Read(inbox_ / "0000000008-100000.MSG"), "n\r\n");
}

TEST_F(AppendCopy, AppendRefusesBeforeAskingForTheData) {
  struct Case {
    std::string args;
    std::string reply;
  } cases[] = {
      {"nothere", "NO [TRYCREATE] APPEND failed: no such folder"},
      {"Sent/sub", "NO [TRYCREATE] APPEND failed: no such folder"},
      {"\"\"", "NO APPEND doesn't have right"},
      {"../hanako", "NO APPEND doesn't have right"},
      {"INBOX/uid", "NO APPEND doesn't have right"},
      {"Sent \"31-Feb-2020 00:00:00 +0000\"", "BAD APPEND illegal argument"},
      {"Sent \"1-Jul-2020 00:00:00\"", "BAD APPEND illegal argument"},
      {"Sent (\\Seen", "BAD APPEND illegal argument"},
      {"Sent (\\Seen) x", "BAD APPEND illegal argument"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string tag = "r" + std::to_string(++n);
    // The client waits for the request; the tagged reply comes instead.
    EXPECT_EQ(session_.Command(Append(tag, c.args, "abc"), tag), tag + " " + c.reply + "\r\n") << c.args;
  }
  // No announcement at all; an announcement that is no number.
  EXPECT_EQ(session_.Command("s1 APPEND Sent\r\n"), "s1 BAD APPEND illegal argument\r\n");
  EXPECT_EQ(session_.Command("s2 APPEND Sent {x}\r\n"), "s2 BAD APPEND illegal argument\r\n");
  EXPECT_EQ(session_.Command("s3 APPEND Sent {0}\r\n"), "s3 NO APPEND failed: the message is empty\r\n");
  // Not logged in.
  ImapSession anonymous;
  anonymous.Start();
  EXPECT_EQ(anonymous.Command("t APPEND Sent {3}\r\n"), "t NO Command unrecognized: APPEND\r\n");
  EXPECT_TRUE(Files(root_ / "Sent").empty());
}

TEST(AppendShared, ReadOnlySharedFoldersRefuseAppendAndCopy) {
  ImapInstallation inst({{"taro", "secret"}}, [](Imap4Settings& s, const fs::path& root) {
    s.shared_root = (root / "shared").string();
  });
  const fs::path shared = inst.root() / "shared";
  fs::create_directories(shared / "team");
  const fs::path mailbox = inst.Mailbox("taro");
  fs::create_directories(mailbox / "INBOX");
  for (const char* mode : {"", " w"}) {
    Put(mailbox / "$Shared", shared.string() + mode + "\r\n");
    ImapSession session;
    session.Start();
    ASSERT_EQ(session.Command("a LOGIN taro secret\r\n"), "a OK LOGIN completed\r\n");
    session.Send("b APPEND #shared/team {3}\r\n");
    if (*mode == '\0') {
      EXPECT_EQ(session.Line(), "b NO APPEND doesn't have right\r\n");
      Put(mailbox / "INBOX" / "0000000001-000000.MSG");
      ASSERT_NE(session.Command("c SELECT INBOX\r\n").find("c OK"), std::string::npos);
      EXPECT_EQ(session.Command("d COPY 1 #shared/team\r\n"), "d NO COPY doesn't have right\r\n");
    } else {
      EXPECT_EQ(session.Line(), "+ Ready for literal data\r\n");
      EXPECT_EQ(session.Command("abc\r\n", "b"), Appended("b", shared / "team", 1));
    }
  }
  EXPECT_EQ(Files(shared / "team"),
            (std::map<std::string, std::string>{{"0000000001-100000.MSG", "abc"}, {"uid", "2"}}));
}

TEST_F(AppendCopy, MessageTextIsNeverReadAsCommands) {
  // Data sent without waiting for the request, to a refused folder: it is
  // dropped, and the command behind it is answered.
  const std::string evil = "x DELETE Sent\r\n";
  EXPECT_EQ(session_.Command(Append("a1", "nothere", evil) + evil + "\r\nb1 NOOP\r\n", "b1"),
            "a1 NO [TRYCREATE] APPEND failed: no such folder\r\nb1 OK NOOP completed\r\n");
  // Text behind the literal other than the line end: nothing is stored.
  session_.Send(Append("a2", "Sent", evil));
  EXPECT_EQ(session_.Line(), "+ Ready for literal data\r\n");
  EXPECT_EQ(session_.Command(evil + " (\\Seen)\r\nb2 NOOP\r\n", "b2"),
            "a2 BAD APPEND illegal argument\r\nb2 OK NOOP completed\r\n");
  EXPECT_TRUE(fs::is_directory(root_ / "Sent"));
  EXPECT_TRUE(Files(root_ / "Sent").empty());

  // A disk that refuses the data: NO, the rest of the literal is read and
  // dropped, nothing is left behind, and the session goes on.
  const std::string big(std::size_t{256} * 1024, 'z');
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const std::string reply = AppendMessage("a3", "Sent", big);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(reply, "a3 NO APPEND failed: the message could not be stored\r\n");
  EXPECT_EQ(session_.Command("b3 NOOP\r\n"), "b3 OK NOOP completed\r\n");
  EXPECT_TRUE(Files(root_ / "Sent").empty());
  // Room again: the same message is stored whole.
  EXPECT_EQ(AppendMessage("a4", "Sent", big), Appended("a4", root_ / "Sent", 1));
  EXPECT_EQ(Read(root_ / "Sent" / "0000000001-100000.MSG"), big);
}

TEST_F(AppendCopy, ClientGoneMidLiteralLeavesNothing) {
  Put(root_ / "Sent" / "uid", "5");
  session_.Send(Append("a", "Sent", std::string(100000, 'q')));
  EXPECT_EQ(session_.Line(), "+ Ready for literal data\r\n");
  session_.Send(std::string(50000, 'q'));
  session_.Finish();
  EXPECT_EQ(Files(root_ / "Sent"), (std::map<std::string, std::string>{{"uid", "5"}}));
}

TEST_F(AppendCopy, AppendAndCopyToTheSelectedFolderReportExists) {
  Put(inbox_ / "0000000001-000010.MSG");
  Put(inbox_ / "uid", "2");
  const std::string selected = session_.Command("s SELECT INBOX\r\n");
  ASSERT_NE(selected.find("s OK [READ-WRITE]"), std::string::npos);
  EXPECT_EQ(AppendMessage("a", "INBOX", "new\r\n"),
            "* 2 EXISTS\r\n* 1 RECENT\r\n" + Appended("a", inbox_, 2));
  EXPECT_EQ(session_.Command("c COPY 1:2 INBOX\r\n"),
            "* 4 EXISTS\r\n* 2 RECENT\r\n" + Copied("c", inbox_, "1:2", "3:4"));
  // Into another folder: no untagged line.
  EXPECT_EQ(session_.Command("d COPY 2 Sent\r\n"), Copied("d", root_ / "Sent", "2", "1"));
}

TEST_F(AppendCopy, CopyGivesNewUidsAndKeepsFlagsTimesAndTwins) {
  MutableSettings().ignore_rcp = 0;  // twins go along
  Put(inbox_ / "0000000001-000010.MSG", "one");
  Put(inbox_ / "0000000001-000010.RCP", "twin one");
  Put(inbox_ / "0000000002-110000.MSG", "two");
  Put(inbox_ / "0000000004-000011.MSG", "four");
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, (inbox_ / "0000000002-110000.MSG").c_str(), times, 0);
  Put(root_ / "Sent" / "uid", "20");
  ASSERT_NE(session_.Command("s SELECT INBOX\r\n").find("s OK"), std::string::npos);
  const fs::path sent = root_ / "Sent";
  // The source UIDs, in runs, beside the new ones (RFC 4315).
  EXPECT_EQ(session_.Command("c COPY 1:3 Sent\r\n"), Copied("c", sent, "1:2,4", "20:22"));
  EXPECT_EQ(Files(sent), (std::map<std::string, std::string>{{"0000000020-000010.MSG", "one"},
                                                             {"0000000020-000010.RCP", "twin one"},
                                                             {"0000000021-110000.MSG", "two"},
                                                             {"0000000022-000011.MSG", "four"},
                                                             {"uid", "23"}}));
  EXPECT_EQ(Modified(sent / "0000000021-110000.MSG"), 1000000000);
  // The source is as it was.
  EXPECT_EQ(Read(inbox_ / "0000000001-000010.MSG"), "one");
  EXPECT_EQ(Read(inbox_ / "0000000001-000010.RCP"), "twin one");

  // A message whose flags changed since the view was taken is found by
  // its UID; the quoted set and name lose their quotes.
  fs::rename(inbox_ / "0000000002-110000.MSG", inbox_ / "0000000002-110010.MSG");
  EXPECT_EQ(session_.Command("d COPY \"2\" \"Sent\"\r\n"), Copied("d", sent, "2", "23"));
  EXPECT_EQ(Read(sent / "0000000023-110010.MSG"), "two");

  // Under the UID prefix the set names UIDs: 4:* is the message with UID
  // 4, and UID 3 names nothing.
  EXPECT_EQ(session_.Command("e UID COPY 4:* Sent\r\n"), Copied("e", sent, "4", "24"));
  EXPECT_EQ(session_.Command("f UID COPY 3 Sent\r\n"), "f OK COPY completed\r\n");
  EXPECT_EQ(Read(sent / "0000000024-000011.MSG"), "four");
  EXPECT_EQ(Read(sent / "uid"), "25");
}

TEST_F(AppendCopy, CopyRefusalsAndFailuresLeaveTheTargetAsItWas) {
  Put(inbox_ / "0000000001-000010.MSG", "one");
  Put(inbox_ / "0000000002-000010.MSG", "two");
  Put(inbox_ / "0000000003-000010.MSG", "three");
  EXPECT_EQ(session_.Command("a COPY 1 Sent\r\n"), "a NO Command unrecognized: COPY\r\n");
  ASSERT_NE(session_.Command("s SELECT INBOX\r\n").find("s OK"), std::string::npos);
  Put(root_ / "Sent" / "uid", "7");
  const auto before = Files(root_ / "Sent");
  struct Case {
    std::string args;
    std::string reply;
  } cases[] = {
      {"1 nothere", "NO [TRYCREATE] COPY failed: no such folder"},
      {"1 \"\"", "NO COPY doesn't have right"},
      {"1 ../hanako", "NO COPY doesn't have right"},
      {"4 Sent", "BAD COPY illegal argument"},
      {"0 Sent", "BAD COPY illegal argument"},
      {"1,x Sent", "BAD COPY illegal argument"},
      {"1", "BAD COPY illegal argument"},
      {"1 Sent extra", "BAD COPY illegal argument"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string tag = "r" + std::to_string(++n);
    EXPECT_EQ(session_.Command(tag + " COPY " + c.args + "\r\n"), tag + " " + c.reply + "\r\n") << c.args;
  }
  // A message gone since the view was taken: one NO, nothing copied.
  fs::remove(inbox_ / "0000000002-000010.MSG");
  EXPECT_EQ(session_.Command("b COPY 1:3 Sent\r\n"), "b NO COPY failed: a message no longer exists\r\n");
  EXPECT_EQ(Files(root_ / "Sent"), before);
  // A copy that fails half-way (the third message is a link, which is
  // never followed): the copies made are removed again, and their UIDs
  // are not given again.
  Put(inbox_ / "0000000002-000010.MSG", "two");
  Put(inst_.root() / "elsewhere", "not a message of this folder");
  fs::remove(inbox_ / "0000000003-000010.MSG");
  fs::create_symlink(inst_.root() / "elsewhere", inbox_ / "0000000003-000010.MSG");
  EXPECT_EQ(session_.Command("c COPY 1:3 Sent\r\n"),
            "c NO COPY failed: the messages could not be stored\r\n");
  auto after = before;
  after["uid"] = "10";
  EXPECT_EQ(Files(root_ / "Sent"), after);
  EXPECT_EQ(session_.Command("d COPY 2 Sent\r\n"), Copied("d", root_ / "Sent", "2", "10"));
  after["0000000010-000010.MSG"] = "two";
  after["uid"] = "11";
  EXPECT_EQ(Files(root_ / "Sent"), after);
}

TEST(DateTimeArgument, FormsAndRanges) {
  struct Case {
    const char* text;
    bool ok;
    std::time_t when;
  } cases[] = {
      {"17-Jul-1996 02:44:25 -0700", true, 837596665},
      {" 7-jul-1996 02:44:25 +0000", true, 836707465},
      {"7-JUL-1996 02:44:25 +0130", true, 836702065},
      {"29-Feb-2024 23:59:59 +0000", true, 1709251199},
      {"29-Feb-2023 23:59:59 +0000", false, 0},
      {"17-Jul-1996 24:00:00 +0000", false, 0},
      {"17-Jul-1996 02:44:25 +0060", false, 0},
      {"17-Jly-1996 02:44:25 +0000", false, 0},
      {"17-Jul-96 02:44:25 +0000", false, 0},
      {"17-Jul-1996 02:44:25 +0000x", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    std::time_t when = 0;
    EXPECT_EQ(ParseDateTimeArgument(c.text, when), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(when, c.when) << c.text;
    }
  }
}

}  // namespace
}  // namespace orvel::imap4
