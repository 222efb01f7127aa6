// The control file zeb.ctl and the small files of a mailbox that its
// actions consult: how lines become keys and values, permitted forward
// senders, cleared and no-reply senders, reply records, and the plug-in
// module call with its program-folder rule and the lines it refuses.
#include "delivery/mailbox_control.h"

#include <gtest/gtest.h>

#include "tests/delivery/local_delivery_fixture.h"

namespace orvel::delivery::test {
namespace {

class MailboxControlRead : public LocalDeliveryTest {
 protected:
  MailboxControl Read(const std::string& text, int* result = nullptr) {
    const fs::path file = Mailbox("taro") / "zeb.ctl";
    WriteText(file, text);
    MailboxControl mc;
    const int r = ReadMailboxControl(mc, ControlFilePath(Mailbox("taro").string() + "/"));
    if (result != nullptr) *result = r;
    return mc;
  }
};

TEST_F(MailboxControlRead, SectionsAndKeys) {
  int result = -1;
  // What the account manager writes for a forward, keys under [Delivery]
  // still counting, and the last action line winning.
  MailboxControl mc = Read(
      "[autoreply]\r\nSubject=Away\r\n\r\n[AutoForward]\r\nForwardTo=hanako@example.com\r\n"
      "ForwardFrom=*\r\nDataDiscard=YES\r\nDatasize=100\r\n\r\n[Delivery]\r\nDiscard=yes\r\n",
      &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(mc.state, ControlState::kForward);
  EXPECT_EQ(mc.subject, "Away");
  EXPECT_EQ(mc.forwardto, "hanako@example.com");
  EXPECT_EQ(mc.forwardfrom, "*");
  EXPECT_EQ(mc.datadiscard, 1);
  EXPECT_EQ(mc.datasize_set, 1);
  EXPECT_EQ(mc.datasize, 100);
  EXPECT_EQ(mc.deliver, 0);

  // Only "[Delivery]" and a discard line: no action, nothing applies.
  mc = Read("[Delivery]\r\nDiscard=yes\r\n", &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(mc.state, ControlState::kNone);

  mc = Read("[AutoProcess]\r\nModule=\"my mod.so\" abc\r\n", &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(mc.autoprocess, 1);
  EXPECT_EQ(mc.module, "\"my mod.so\" abc");

  Read("", &result);
  EXPECT_EQ(result, 0);
  MailboxControl missing;
  EXPECT_EQ(ReadMailboxControl(missing, Mailbox("nobody") / "ZEB.CTL"), 0);
  EXPECT_EQ(missing.deliver, 1);
}

TEST_F(MailboxControlRead, ValuesAsTheLineGivesThem) {
  struct Case {
    std::string line;
    std::string subject;
    std::string forwardfrom;
    int deliver;
  } cases[] = {
      {"subject=Hello", "Hello", "", 1},
      {"subject Hello", "Hello", "", 1},
      {"subject = Hello", "= Hello", "", 1},  // the blank separates; "=" is value
      {"   SUBJECT=Lead blanks", "Lead blanks", "", 1},
      {"\tsubject=tab", "", "", 1},   // a tab is not skipped: no key
      {"subjectless", "", "", 1},     // no separator: ignored
      {"ForwardFrom= ", "", " ", 1},  // the null sender
      {"ForwardFrom=", "", "", 1},    // the postmaster
      {"ForwardFrom=a@b.c", "", "a@b.c", 1},
      {"discard=YES", "", "", 0},
      {"discard=no", "", "", 1},
      {"discard=yess", "", "", 1},
  };
  for (const Case& c : cases) {
    const MailboxControl mc = Read("[autoreply]\r\n" + c.line + "\r\n");
    EXPECT_EQ(mc.subject, c.subject) << c.line;
    EXPECT_EQ(mc.forwardfrom, c.forwardfrom) << c.line;
    EXPECT_EQ(mc.deliver, c.deliver) << c.line;
  }
  // Yes-flags: "yes" in any case sets, anything else clears.
  MailboxControl mc = Read(
      "EchoMessage=Yes\r\nDeleteHeader=no\r\nRecordReplies=yes\r\nCopyReplies=YES\r\nEchoSubject=y\r\n"
      "RecordDate=yes\r\nReplyFrom=Boss <boss@example.com>\r\nReplyTo=other@example.com\r\n"
      "RecordForward=copy@example.com\r\nForwardSubject=Copy\r\nCharset=iso-2022-jp\r\n");
  EXPECT_EQ(mc.echomessage, 1);
  EXPECT_EQ(mc.deleteheader, 0);
  EXPECT_EQ(mc.recordreplies, 1);
  EXPECT_EQ(mc.copyreplies, 1);
  EXPECT_EQ(mc.echosubject, 0);
  EXPECT_EQ(mc.recorddate, 1);
  EXPECT_EQ(mc.replyfrom, "Boss <boss@example.com>");
  EXPECT_EQ(mc.replyto, "other@example.com");
  EXPECT_EQ(mc.recordforward, "copy@example.com");
  EXPECT_EQ(mc.forwardsubject, "Copy");
  EXPECT_EQ(mc.charset, "iso-2022-jp");
}

TEST_F(MailboxControlRead, SenderLists) {
  const fs::path box = Mailbox("taro");
  RcpInfo rcp;
  rcp.mFrom = "Friend@Example.NET";

  EXPECT_EQ(QueryPermitFrom(rcp.mFrom, box / "permitfrom.txt"), 1);  // no file: everybody
  WriteText(box / "permitfrom.txt", "*@example.org\r\nfriend@example.net\r\n");
  EXPECT_EQ(QueryPermitFrom(rcp.mFrom, box / "permitfrom.txt"), 1);
  EXPECT_EQ(QueryPermitFrom("stranger@example.net", box / "permitfrom.txt"), 0);

  EXPECT_EQ(IsNoReplySender(rcp, box / "NOREPLY.TXT"), 0);
  AppendReplyRecord(rcp.mFrom, box / "NOREPLY.TXT", false);
  AppendReplyRecord("x@y", box / "REPLIED.TXT", true);
  EXPECT_EQ(ReadText(box / "NOREPLY.TXT"), "Friend@Example.NET\r\n");
  EXPECT_EQ(ReadText(box / "REPLIED.TXT").substr(0, 4), "x@y ");
  EXPECT_EQ(IsNoReplySender(rcp, box / "NOREPLY.TXT"), 1);

  // A planted link is not written through.
  fs::create_symlink(root_.path() / "elsewhere.txt", box / "LINKED.TXT");
  AppendReplyRecord("x@y", box / "LINKED.TXT", false);
  EXPECT_FALSE(fs::exists(root_.path() / "elsewhere.txt"));
}

TEST_F(MailboxControlRead, YesReplyKeys) {
  const fs::path box = Mailbox("taro");
  RcpInfo rcp = QueueMessage("B0000000001", "friend@example.net", "taro@example.com",
                             "Subject: x\r\n\r\nplease #key#open-sesame\r\n.\r\n");
  const fs::path yes = box / "YESREPLY.TXT";
  const fs::path key = box / "KEY.TXT";
  struct Case {
    std::string yes_lines;
    int result;
  } cases[] = {
      {"friend@example.net open-sesame\r\n", 0},
      {"FRIEND@example.net\r\n", 0},  // no key: cleared
      {"friend@example.net wrong\r\n", 1},
      {"* *\r\n", 0},  // any sender with any key
      {"other@example.net\r\n", 1},
      {"file:more.txt\r\n", 0},          // continues in a file of the mailbox
      {"file:/etc/../more.txt\r\n", 0},  // taken by its file name only
      {"file:missing.txt\r\n", 0},
      {"file:ring.txt\r\n", 0},  // files that name each other
  };
  WriteText(box / "more.txt", "nobody@x\r\nfriend@example.net open-sesame\r\n");
  WriteText(box / "ring.txt", "file:ring.txt\r\n");
  for (const Case& c : cases) {
    WriteText(yes, c.yes_lines);
    EXPECT_EQ(CheckYesReply(rcp, yes, key), c.result) << c.yes_lines;
  }
  // Another marker, from KEY.TXT.
  WriteText(key, "please \r\n");
  WriteText(yes, "* #key#open-sesame\r\n");
  EXPECT_EQ(CheckYesReply(rcp, yes, key), 0);
  WriteText(yes, "* open-sesame\r\n");
  EXPECT_EQ(CheckYesReply(rcp, yes, key), 1);
  fs::remove(yes);
  EXPECT_EQ(CheckYesReply(rcp, yes, key), 0);  // no list: everybody is answered
}

TEST_F(MailboxControlRead, ModulesComeFromTheProgramFolderOnly) {
  fs::copy_file(SLUICE_LIBRARY, program_ / "sluice.so");
  fs::copy_file(SLUICE_PROBE, program_ / "probe");
  const fs::path args = root_.path() / "args.txt";
  setenv("SLUICE_PROBE_ARGS", args.c_str(), 1);
  const std::string message = (root_.path() / "B1.MSG").string();
  WriteText(message, "x\r\n");

  // A quoted path with blanks names the module by its file name.
  EXPECT_EQ(CallMessageProc("\"C:\\Program Files\\x\\sluice.so\" probe+abc", "/box/", message, nullptr), 1);
  EXPECT_EQ(ReadText(args), "abc\n--\n");

  // A path elsewhere does not load that file: only the program folder's.
  fs::create_directories(root_.path() / "other");
  fs::copy_file(SLUICE_LIBRARY, root_.path() / "other" / "evil.so");
  EXPECT_EQ(
      CallMessageProc((root_.path() / "other" / "evil.so").string() + " probe+x", "/box/", message, nullptr),
      0);
  EXPECT_EQ(CallMessageProc("", "/box/", message, nullptr), 0);
  EXPECT_EQ(CallMessageProc("missing.so probe+x", "/box/", message, nullptr), 0);

  // The buffer's answer "CharSet:" sets the charset of the mailbox's
  // replies (the plug-in leaves the program path there; a program of that
  // name lets it run cleanly).
  fs::copy_file(SLUICE_PROBE, program_ / "charset:iso-2022-jp");
  MailboxControl mc;
  mc.module = "sluice.so charset:iso-2022-jp";
  CallMessageProc(mc, "/box/", message);
  EXPECT_EQ(mc.charset, "iso-2022-jp");
  unsetenv("SLUICE_PROBE_ARGS");
}

// A line the plug-in's checks refuse is not loaded at all: nothing runs,
// the answer keeps the record's charset, and one event names the line.
TEST_F(MailboxControlRead, RefusedPlugInLinesAreLoggedAndNotLoaded) {
  fs::copy_file(SLUICE_LIBRARY, program_ / "sluice.so");
  fs::copy_file(SLUICE_PROBE, program_ / "probe");
  fs::copy_file(SLUICE_PROBE, program_ / "orvlsc");
  fs::copy_file(SLUICE_LIBRARY, program_ / "loose.so");
  fs::permissions(program_ / "loose.so", fs::perms::group_write, fs::perm_options::add);
  const fs::path args = root_.path() / "args.txt";
  setenv("SLUICE_PROBE_ARGS", args.c_str(), 1);
  const std::string message = (root_.path() / "B1.MSG").string();
  WriteText(message, "x\r\n");
  const std::string box = Mailbox("taro").string() + "/";
  fs::create_directories(box);
  const auto events = [this] {
    std::vector<std::string> lines;
    platform::ReadTextLines(root_.path() / "log" / "eventlog", lines);
    return lines;
  };

  struct Case {
    std::string module;
    std::string reason;
  } cases[] = {
      {"sluice.so orvlsc+query ORVLRS > x", "a program of the suite"},
      {"sluice.so probe+-p $MAIL$ > ../x", "a redirection outside its folder"},
      {"sluice.so probe%2B-p $MAIL$ %3E ../x", "a redirection outside its folder"},  // decoded first
      {"loose.so probe+abc", "a file others may change"},
  };
  for (const Case& c : cases) {
    MailboxControl mc;
    mc.module = c.module;
    mc.charset = "us-ascii";
    const std::size_t before = events().size();
    EXPECT_EQ(CallMessageProc(mc, box, message), 0) << c.module;
    EXPECT_EQ(mc.charset, "us-ascii");
    EXPECT_FALSE(fs::exists(args)) << c.module;
    const std::vector<std::string> after = events();
    ASSERT_EQ(after.size(), before + 1) << c.module;
    EXPECT_NE(after.back().find("Plug-in line not run (" + c.reason + "): " + c.module + " in " + box),
              std::string::npos)
        << after.back();
  }
  EXPECT_FALSE(fs::exists(Mailbox("taro") / "x"));
  EXPECT_FALSE(fs::exists(mail_ / "x"));
  // The same program writing into the mailbox runs.
  EXPECT_EQ(CallMessageProc("sluice.so probe+-p $MAIL$ > out.txt", box, message, nullptr), 1);
  EXPECT_EQ(ReadText(Mailbox("taro") / "out.txt"), "x\r\n");
  unsetenv("SLUICE_PROBE_ARGS");
}

}  // namespace
}  // namespace orvel::delivery::test
