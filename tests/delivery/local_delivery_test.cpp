// SendLocalMail: the mailbox copy (byte for byte, X-UIDL, scrambled, never
// replacing another message, never through a link, a failed copy is a
// temporary failure), the control-file paths (discard, forward, reply once,
// plug-in), the list path, and the hours-of-use windows.
#include "delivery/local_delivery.h"

#include <gtest/gtest.h>

#include "common/mailtext/scrambled_text.h"
#include "common/spool/spool_envelope.h"
#include "delivery/mailbox_copy.h"
#include "tests/delivery/local_delivery_fixture.h"

namespace orvel::delivery::test {
namespace {

// Has a dot-stuffed line, an empty line inside the body and the closing dot line, so a copy that
// unstuffs, trims or stops early differs from it.
const std::string kMessage =
    "Received: from client (127.0.0.1) by mail.example.com\r\n"
    "From: friend@example.net\r\n"
    "Subject: Hello\r\n"
    "\r\n"
    "line one\r\n"
    "..stuffed line\r\n"
    "\r\n"
    ".\r\n";

// Gives taro and hanako a mailbox folder. Other users have none, and the tests for a missing
// mailbox depend on that.
class LocalDelivery : public LocalDeliveryTest {
 protected:
  void SetUp() override {
    LocalDeliveryTest::SetUp();
    fs::create_directories(Mailbox("taro"));
    fs::create_directories(Mailbox("hanako"));
  }

  // The envelope name, not the record, decides the name of the mailbox copy: B0000000124.rcp gives
  // B0000000124.MSG even when the record was queued as B0000000123. The index is the recipient's
  // number and appears in the names of files made for it, such as -C00000007 or -Y001.
  LocalOutcome Deliver(RcpInfo& rcp, const std::string& envelope = "B0000000123.rcp", int index = 1) {
    return SendLocalMail("", Queue().string() + "/", rcp, envelope, index);
  }
};

TEST_F(LocalDelivery, PlainCopyIsTheSpoolMessage) {
  RcpInfo rcp = QueueMessage("B0000000123", "friend@example.net", "taro@example.com", kMessage);
  EXPECT_EQ(Deliver(rcp), LocalOutcome::kDone);
  EXPECT_EQ(ReadText(Mailbox("taro") / "B0000000123.MSG"), kMessage);
  // Nothing else: no temporaries, no index.
  EXPECT_EQ(Entries(Mailbox("taro")), std::vector<std::string>{"B0000000123.MSG"});
  // Delivery copies and does not move: the spool message has to stay for further recipients.
  EXPECT_EQ(ReadText(rcp.mMSG), kMessage);

  // A list piece's longer name carries over.
  RcpInfo piece = QueueMessage("B0000000124-M00000001", "", "taro@example.com", kMessage);
  // The record's queue id is cut to 11 characters, so the full name can only come through if the
  // copy is named after the file or envelope.
  EXPECT_EQ(Deliver(piece, "B0000000124-M00000001.rcp"), LocalOutcome::kDone);
  EXPECT_TRUE(fs::exists(Mailbox("taro") / "B0000000124-M00000001.MSG"));
}

TEST_F(LocalDelivery, HomeFolderPatternTakesTheAccountsHome) {
  const fs::path home = root_.path() / "home" / "taro";
  // The home folder comes from the fifth field of the account record, so the account file must be
  // there before the delivery.
  WriteAccountDb("example.com", {AccountLine("taro", "", home.string())});
  // Replaces the pattern set by the fixture, so the folders below mail/ play no part in this test.
  settings().mailbox.mail_in_box_dir = "%HOME%/INETMAIL/INBOX";
  fs::create_directories(home / "INETMAIL" / "INBOX");
  RcpInfo rcp = QueueMessage("B0000000123", "friend@example.net", "taro@example.com", kMessage);
  EXPECT_EQ(Deliver(rcp), LocalOutcome::kDone);
  EXPECT_EQ(ReadText(home / "INETMAIL" / "INBOX" / "B0000000123.MSG"), kMessage);
  // An account without a home has no mailbox: the message waits.
  rcp.mTo = "hanako@example.com";
  // hanako has a folder below mail/ but no account record, and the pattern asks for a home. The
  // failure therefore comes from the missing home and is one that can be tried again.
  EXPECT_EQ(Deliver(rcp), LocalOutcome::kTemporary);
}

TEST_F(LocalDelivery, XuidlHeadsTheCopyAndLeavesTheSpoolAlone) {
  settings().xuidl = 1;
  RcpInfo rcp = QueueMessage("B0000000123", "friend@example.net", "taro@example.com", kMessage);
  EXPECT_EQ(Deliver(rcp), LocalOutcome::kDone);
  // The value of the added line is the file name of the copy, extension included, and the message
  // follows it unchanged.
  EXPECT_EQ(ReadText(Mailbox("taro") / "B0000000123.MSG"), "X-UIDL: B0000000123.MSG\r\n" + kMessage);
  EXPECT_EQ(ReadText(rcp.mMSG), kMessage);
  // The full listing also shows that no working file is left in the queue. The dollar sign sorts
  // before the letter M, hence the order.
  EXPECT_EQ(Entries(Queue()), (std::vector<std::string>{"B0000000123.$CP", "B0000000123.MSG"}));
}

// Both settings are on, so this also fixes their order: the X-UIDL line is added first and is
// scrambled together with the message.
TEST_F(LocalDelivery, ScrambledCopyReadsBack) {
  settings().inbox_data = 1;
  settings().xuidl = 1;
  RcpInfo rcp = QueueMessage("B0000000123", "friend@example.net", "taro@example.com", kMessage);
  EXPECT_EQ(Deliver(rcp), LocalOutcome::kDone);
  const std::string stored = ReadText(Mailbox("taro") / "B0000000123.MSG");
  // Stops the test on an empty file, because the next check reads its first byte.
  ASSERT_FALSE(stored.empty());
  // A scrambled file begins with the byte 0xFF. The cast is needed where char is signed, as the
  // byte would otherwise compare as -1.
  EXPECT_EQ(static_cast<unsigned char>(stored[0]), 0xFF);
  EXPECT_EQ(stored.find("Hello"), std::string::npos);
  // Unscrambling must give back the exact bytes, including the added line.
  EXPECT_EQ(common::UnscrambleText(stored), "X-UIDL: B0000000123.MSG\r\n" + kMessage);
}

TEST_F(LocalDelivery, AnExistingFileIsNeverReplaced) {
  RcpInfo rcp = QueueMessage("B0000000123", "friend@example.net", "taro@example.com", kMessage);
  // The same message delivered again (a second recipient line for the same
  // mailbox, a repeat after a crash): one copy, counted as delivered.
  EXPECT_EQ(Deliver(rcp), LocalOutcome::kDone);
  // The first delivery has already made the file. Both values of overlap_file must lead to the
  // same answer, since a file with the same content counts as this message already delivered.
  for (int overlap : {0, 1}) {
    settings().overlap_file = static_cast<DWORD>(overlap);
    EXPECT_EQ(Deliver(rcp), LocalOutcome::kDone);
  }
  EXPECT_EQ(Entries(Mailbox("taro")), std::vector<std::string>{"B0000000123.MSG"});

  // Another message under the same name stays; the new one waits.
  const std::string other = "Subject: older\r\n\r\nkeep me\r\n.\r\n";
  // Same name but other content: this is what separates a repeated delivery from a clash of names.
  WriteText(Mailbox("taro") / "B0000000123.MSG", other);
  for (int overlap : {0, 1}) {
    settings().overlap_file = static_cast<DWORD>(overlap);
    // A temporary failure keeps the new message in the queue, so neither message is lost. An
    // answer text has to be set to explain the wait.
    EXPECT_EQ(Deliver(rcp), LocalOutcome::kTemporary);
    EXPECT_FALSE(rcp.mAnswer.empty());
    EXPECT_EQ(ReadText(Mailbox("taro") / "B0000000123.MSG"), other);
  }
  // A clash must leave no temporary file behind and no second copy under a changed name.
  EXPECT_EQ(Entries(Mailbox("taro")), std::vector<std::string>{"B0000000123.MSG"});
}

TEST_F(LocalDelivery, AFailedCopyIsATemporaryFailure) {
  RcpInfo rcp = QueueMessage("B0000000123", "friend@example.net", "saburo@example.com", kMessage);
  // saburo has no folder and automatic creation is off, so the copy fails. The recipient in the
  // record must come out unchanged, because the same record is delivered again below.
  EXPECT_EQ(Deliver(rcp), LocalOutcome::kTemporary);  // no mailbox folder
  EXPECT_FALSE(rcp.mAnswer.empty());
  EXPECT_EQ(rcp.mTo, "saburo@example.com");

  // Stays on for the rest of the test. The later failures therefore come from the links and the
  // name, not from a folder that is merely missing.
  settings().auto_create_inbox_dir = 1;
  EXPECT_EQ(Deliver(rcp), LocalOutcome::kDone);
  EXPECT_EQ(ReadText(Mailbox("saburo") / "B0000000123.MSG"), kMessage);

  // A mailbox folder that is a link is not written through, nor is a file
  // link planted under the message's name.
  fs::create_directories(root_.path() / "victim");
  // The link leads to an existing folder that could be written to, so following it would succeed
  // and leave a file in victim.
  fs::create_symlink(root_.path() / "victim", Mailbox("jiro"));
  rcp.mTo = "jiro@example.com";
  EXPECT_EQ(Deliver(rcp), LocalOutcome::kTemporary);
  EXPECT_TRUE(Entries(root_.path() / "victim").empty());

  // The target planted does not exist, so a plain existence test that follows links reports
  // nothing there, and a write through the link would create the file in victim.
  fs::create_symlink(root_.path() / "victim" / "planted", Mailbox("hanako") / "B0000000123.MSG");
  rcp.mTo = "hanako@example.com";
  EXPECT_EQ(Deliver(rcp), LocalOutcome::kTemporary);
  EXPECT_TRUE(Entries(root_.path() / "victim").empty());
  // The link itself must survive as well: it is neither followed nor replaced by the copy.
  EXPECT_TRUE(fs::is_symlink(Mailbox("hanako") / "B0000000123.MSG"));

  // A recipient name that is no plain folder name has no mailbox.
  rcp.mTo = "../etc@example.com";
  // Put into the pattern, this name would lead out of the mail folder. It must be refused although
  // automatic creation is on.
  EXPECT_EQ(Deliver(rcp), LocalOutcome::kTemporary);
}

TEST_F(LocalDelivery, DiscardAndDeliveryOnlyLines) {
  // copy_kept tells whether the mailbox copy must exist after the delivery. Discard counts only
  // together with an action section; the first and the last case differ in just that.
  struct Case {
    std::string control;
    bool copy_kept;
  } cases[] = {
      {"[Delivery]\r\nDiscard=yes\r\n", true},  // no action section: delivered as it is
      {"[autoreply]\r\nDiscard=yes\r\n", false},
      {"[autoreply]\r\nDiscard=no\r\n", true},
      {"[AutoForward]\r\nForwardTo=hanako@example.org\r\n\r\n[Delivery]\r\nDiscard=YES\r\n", false},
  };
  for (const Case& c : cases) {
    // All cases use one message name, so the copy of the case before has to go. Removing the
    // folder also removes the old control file; WriteText creates both again.
    fs::remove_all(Mailbox("taro"));
    // The name is in lower case here and in upper case in other tests, so the control file must be
    // found either way.
    WriteText(Mailbox("taro") / "zeb.ctl", c.control);
    RcpInfo rcp = QueueMessage("B0000000123", "friend@example.net", "taro@example.com", kMessage);
    // A discarded message is still done: the mailbox owner asked for it, so it is neither retried
    // nor reported.
    EXPECT_EQ(Deliver(rcp), LocalOutcome::kDone) << c.control;
    EXPECT_EQ(fs::exists(Mailbox("taro") / "B0000000123.MSG"), c.copy_kept) << c.control;
    EXPECT_EQ(rcp.mTo, "taro@example.com");
    EXPECT_EQ(rcp.mFrom, "friend@example.net");
  }
}

TEST_F(LocalDelivery, ForwardToAnotherLocalUser) {
  WriteText(Mailbox("taro") / "ZEB.CTL",
            "[AutoForward]\r\nForwardTo=hanako@example.com\r\nForwardFrom=*\r\n");
  RcpInfo rcp = QueueMessage("B0000000123", "friend@example.net", "taro@example.com", kMessage);
  // Stands for the envelope reader the queue engine keeps open while it walks the recipients. The
  // forward must put the pointer and the read result back, or the engine would lose its place.
  EnvelopeReader reader;
  rcp.mRcpStream = &reader;
  rcp.mReadResult = true;
  EXPECT_EQ(Deliver(rcp), LocalOutcome::kDone);
  ASSERT_EQ(remote_->sent.size(), 1u);
  // ForwardFrom=* keeps the original sender on the forward.
  EXPECT_EQ(remote_->sent[0].from, "friend@example.net");
  EXPECT_EQ(remote_->sent[0].to, "hanako@example.com");
  EXPECT_EQ(remote_->sent[0].message, kMessage);
  // A forward does not replace the mailbox copy; without Discard both are made.
  EXPECT_EQ(ReadText(Mailbox("taro") / "B0000000123.MSG"), kMessage);
  // The record is as it was, the envelope reader included.
  EXPECT_EQ(rcp.mTo, "taro@example.com");
  EXPECT_EQ(rcp.mRcpStream, &reader);
  EXPECT_TRUE(rcp.mReadResult);
  EXPECT_TRUE(rcp.mSuffix.empty());

  // A sender that permitfrom.txt does not name is not forwarded; the copy
  // is made all the same. A forward address beginning with the full-width
  // blank does nothing.
  remote_->sent.clear();
  WriteText(Mailbox("taro") / "permitfrom.txt", "*@example.org\r\n");
  // A new envelope name gives the copy a name of its own, so its existence proves this delivery
  // and not the one before.
  EXPECT_EQ(Deliver(rcp, "B0000000124.rcp"), LocalOutcome::kDone);
  EXPECT_TRUE(remote_->sent.empty());
  EXPECT_TRUE(fs::exists(Mailbox("taro") / "B0000000124.MSG"));
  fs::remove(Mailbox("taro") / "permitfrom.txt");
  // The two escapes are one double-byte character. The escape ends at the letter h because h is no
  // hexadecimal digit; a letter from a to f there would be taken into it.
  WriteText(Mailbox("taro") / "ZEB.CTL", "[AutoForward]\r\nForwardTo=\x81\x40hanako@example.com\r\n");
  EXPECT_EQ(Deliver(rcp, "B0000000125.rcp"), LocalOutcome::kDone);
  EXPECT_TRUE(remote_->sent.empty());
}

TEST_F(LocalDelivery, ForwardOfTheReducedCopy) {
  // DataSize counts the empty line after the header: its CR LF takes 2 of the 8 bytes, which
  // leaves 6 for the text, "line o".
  WriteText(Mailbox("taro") / "ZEB.CTL",
            "[AutoForward]\r\nForwardTo=hanako@example.org\r\nDataDiscard=yes\r\nDataSize=8\r\n");
  RcpInfo rcp = QueueMessage("B0000000123", "friend@example.net", "taro@example.com", kMessage);
  // The index 7 becomes the suffix -C00000007 of the reduced copy, which is looked for below.
  EXPECT_EQ(Deliver(rcp, "B0000000123.rcp", 7), LocalOutcome::kDone);
  ASSERT_EQ(remote_->sent.size(), 1u);
  // Adding 2 keeps the CR LF that ends the last header line and leaves out the empty line.
  const std::string header = kMessage.substr(0, kMessage.find("\r\n\r\n") + 2);
  EXPECT_EQ(remote_->sent[0].message, header + "\r\nline o\r\n.\r\n");
  EXPECT_FALSE(fs::exists(Queue() / "B0000000123-C00000007.MSG"));  // the reduced copy is gone
  // The reduction applies to the forward alone; the mailbox gets the full message.
  EXPECT_EQ(ReadText(Mailbox("taro") / "B0000000123.MSG"), kMessage);
}

TEST_F(LocalDelivery, AutomaticReplyOncePerSender) {
  WriteText(Mailbox("taro") / "ZEB.CTL",
            "[autoreply]\r\nSubject=Away\r\nCopyReplies=yes\r\nRecordReplies=yes\r\n");
  WriteText(Mailbox("taro") / "AUTORPLY.TXT", "Back on Monday.\r\n");
  // Two different messages from one sender: both are stored, but the second must not cause another
  // reply.
  for (const std::string name : {"B0000000123", "B0000000124"}) {
    RcpInfo rcp = QueueMessage(name, "friend@example.net", "taro@example.com", kMessage);
    EXPECT_EQ(Deliver(rcp, name + ".rcp"), LocalOutcome::kDone);
    EXPECT_TRUE(fs::exists(Mailbox("taro") / (name + ".MSG")));
  }
  // One reply: the second message finds the sender in NOREPLY.TXT.
  EXPECT_TRUE(fs::exists(Queue() / "B0000000123-Y001.RCP"));
  EXPECT_FALSE(fs::exists(Queue() / "B0000000124-Y001.RCP"));
  // Both files hold the address twice after two messages and one reply, so the number of lines is
  // not the number of replies.
  EXPECT_EQ(ReadText(Mailbox("taro") / "NOREPLY.TXT"), "friend@example.net\r\nfriend@example.net\r\n");
  EXPECT_EQ(ReadText(Mailbox("taro") / "REPLIED.TXT"), "friend@example.net\r\nfriend@example.net\r\n");
  common::EnvelopeFile env;
  ASSERT_TRUE(common::ReadEnvelopeFile(Queue() / "B0000000123-Y001.RCP", env));
  EXPECT_EQ(env.return_path_line, "Return-path: taro@example.com");
  EXPECT_EQ(env.recipients, std::vector<std::string>{"friend@example.net"});
  const std::string reply = ReadText(Queue() / "B0000000123-Y001.MSG");
  // The line "Subject: Away" and its CR LF are 13 + 2 = 15 characters, so the subject must be the
  // very first line.
  EXPECT_EQ(reply.substr(0, 15), "Subject: Away\r\n");
  EXPECT_NE(reply.find("\r\nBack on Monday.\r\n"), std::string::npos);

  // No reply to an automatic message, nor to the null sender.
  const std::string automatic = "Auto-Submitted: auto-replied\r\n\r\nx\r\n.\r\n";
  for (const std::string name : {"B0000000125", "B0000000126"}) {
    const bool bounce = name == "B0000000126";
    RcpInfo rcp = QueueMessage(name, bounce ? "" : "new@example.net", "taro@example.com",
                               bounce ? kMessage : automatic);
    EXPECT_EQ(Deliver(rcp, name + ".rcp"), LocalOutcome::kDone);
    EXPECT_FALSE(fs::exists(Queue() / (name + "-Y001.RCP")));
  }
}

TEST_F(LocalDelivery, FailureNoticeForAnUnclearedSender) {
  WriteText(Mailbox("taro") / "ZEB.CTL", "[autoreply]\r\n");
  // With this file present a sender has to be cleared before the normal reply goes out. The first
  // message carries no key, so the text of AUTOFAIL.TXT is sent instead.
  WriteText(Mailbox("taro") / "YESREPLY.TXT", "* *\r\n");
  WriteText(Mailbox("taro") / "AUTOFAIL.TXT", "Say the key.\r\n");
  RcpInfo rcp = QueueMessage("B0000000123", "friend@example.net", "taro@example.com", kMessage);
  EXPECT_EQ(Deliver(rcp), LocalOutcome::kDone);
  common::EnvelopeFile env;
  ASSERT_TRUE(common::ReadEnvelopeFile(Queue() / "B0000000123-Y001.RCP", env));
  // The notice goes out under the postmaster's address, while a normal reply carries the mailbox
  // owner's. The check after the keyed message relies on this to tell the two apart.
  EXPECT_EQ(env.return_path_line, "Return-path: postmaster@example.com");
  EXPECT_EQ(env.recipients, std::vector<std::string>{"friend@example.net"});
  EXPECT_NE(ReadText(Queue() / "B0000000123-Y001.MSG").find("Say the key."), std::string::npos);

  // The key after the marker clears the sender: the normal reply.
  RcpInfo keyed = QueueMessage("B0000000124", "friend@example.net", "taro@example.com",
                               "Subject: x\r\n\r\n#key#letmein\r\n.\r\n");
  // Written only now, so the first message could not have been answered with it.
  WriteText(Mailbox("taro") / "AUTORPLY.TXT", "Welcome.\r\n");
  EXPECT_EQ(Deliver(keyed, "B0000000124.rcp"), LocalOutcome::kDone);
  ASSERT_TRUE(common::ReadEnvelopeFile(Queue() / "B0000000124-Y001.RCP", env));
  EXPECT_EQ(env.return_path_line, "Return-path: taro@example.com");
}

TEST_F(LocalDelivery, PlugInCommandWithShellCharactersInItsFileName) {
  // Library and helper program are put into the program folder because the Module line names them
  // without a path.
  fs::copy_file(SLUICE_LIBRARY, program_ / "sluice.so");
  fs::copy_file(SLUICE_PROBE, program_ / "append");
  // Handed to a shell, this name would be split at the semicolon and touch would create the file
  // pwned. It must be taken as one plain file name.
  const std::string target = (root_.path() / "got; touch pwned && echo $(id) | cat > x").string();
  // The quotation marks keep the target one argument in spite of its blanks.
  WriteText(Mailbox("taro") / "ZEB.CTL",
            "[AutoProcess]\r\nModule=sluice.so append+-a \"" + target + "\" $MAIL$\r\n");
  RcpInfo rcp = QueueMessage("B0000000123", "friend@example.net", "taro@example.com", kMessage);
  EXPECT_EQ(Deliver(rcp), LocalOutcome::kDone);
  // The whole message under the exact odd name shows that the name arrived unsplit and unexpanded.
  EXPECT_EQ(ReadText(target), kMessage);
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_FALSE(fs::exists(root_.path() / "x"));
  EXPECT_EQ(ReadText(Mailbox("taro") / "B0000000123.MSG"), kMessage);
}

TEST_F(LocalDelivery, ListRecipientsGoToTheDistribution) {
  // The list must exist in the registry, otherwise the addresses below would be treated as
  // ordinary mailbox users.
  AddList("ml@example.com", {"taro@example.com"});
  std::vector<std::string> calls;
  // The function holds calls by reference, so it has to be replaced before this test ends; the
  // later SetListDistribution calls do that.
  SetListDistribution([&](RcpInfo& rcp, const std::string& list, int index) {
    calls.push_back(list + "|" + rcp.mTo + "|" + std::to_string(index));
    rcp.mFrom.clear();  // a distribution may change the record
    return list == "ml@example.com" ? 1 : 0;
  });
  RcpInfo rcp = QueueMessage("B0000000123", "friend@example.net", "ML-request@example.com", kMessage);
  // The -request address leads to the same list, whose name arrives in lower case and without the
  // suffix. The record keeps the address as it was written, so the distribution can tell the two
  // apart.
  EXPECT_EQ(Deliver(rcp, "B0000000123.rcp", 2), LocalOutcome::kDone);
  RcpInfo plain = QueueMessage("B0000000124", "friend@example.net", "ml@example.com", kMessage);
  EXPECT_EQ(Deliver(plain, "B0000000124.rcp", 1), LocalOutcome::kDone);
  EXPECT_EQ(calls, (std::vector<std::string>{"ml@example.com|ML-request@example.com|2",
                                             "ml@example.com|ml@example.com|1"}));
  // The distribution emptied mFrom, so the sender can be here only because it was put back
  // afterwards.
  EXPECT_EQ(rcp.mFrom, "friend@example.net");
  EXPECT_EQ(rcp.mTo, "ML-request@example.com");
  EXPECT_TRUE(report_->reports.empty());

  // A list that cannot be distributed is reported to the sender.
  SetListDistribution([](RcpInfo&, const std::string&, int) { return 0; });
  // The outcome is still kDone: the sender has been told, and a retry would send the report again.
  EXPECT_EQ(Deliver(plain, "B0000000124.rcp", 1), LocalOutcome::kDone);
  ASSERT_EQ(report_->reports.size(), 1u);
  EXPECT_EQ(report_->reports[0].answer,
            "It wasn't possible to deliver to the list user(It wasn't possible to have taken out a list).\n");

  // Without a distribution the message waits.
  SetListDistribution(nullptr);
  // Without a distribution nothing has been tried, so the message is kept and no report is made.
  EXPECT_EQ(Deliver(plain, "B0000000124.rcp", 1), LocalOutcome::kTemporary);
}

TEST_F(LocalDelivery, HoursOfUse) {
  settings().use_time_file_enabled = 1;
  std::tm monday{};
  monday.tm_wday = 1;
  // Builds the time by hand, so the result does not depend on the clock. tm_wday counts from
  // Sunday as 0, which makes 1 Monday and 6 Saturday.
  auto at = [&](int wday, int hour, int minute) {
    std::tm t = monday;
    t.tm_wday = wday;
    t.tm_hour = hour;
    t.tm_min = minute;
    return CheckUseTimeAt("friend@example.net", "taro@example.com", "mail.example.com", t);
  };
  EXPECT_EQ(at(1, 3, 0), 1);  // no usetime.dat: always

  // A day without a range is open all day, and a day without a line is closed once the file
  // exists.
  WriteText(program_ / "usetime.dat", "Mon,9:00-17:00\r\nSat,\r\n");
  struct Case {
    // Both ends of the range count to the minute: 9:00 and 17:00 are allowed, 8:59 and 17:01 are
    // not. Tuesday has no line and is refused; Saturday is open from 0:00 to 23:59.
    int wday, hour, minute, allowed;
  } cases[] = {
      {1, 8, 59, 0}, {1, 9, 0, 1}, {1, 17, 0, 1}, {1, 17, 1, 0}, {2, 12, 0, 0}, {6, 0, 0, 1}, {6, 23, 59, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(at(c.wday, c.hour, c.minute), c.allowed) << c.wday << " " << c.hour;

  // Sections: by recipient address (with "@") or by server name.
  WriteText(program_ / "usetime.dat",
            "[other@example.com]\r\nMon,0:00-23:59\r\n[taro@*]\r\nTue,9:00-10:00\r\n[*]\r\nWed,\r\n");
  // Tuesday 9:30 lies in the range of [taro@*], the section that matches the recipient.
  EXPECT_EQ(at(2, 9, 30), 1);
  // Monday is open in the section of another recipient, which must not apply to taro, and taro's
  // own section has no Monday.
  EXPECT_EQ(at(1, 9, 30), 0);
  // WriteText replaces the file, so the sections above are gone. The pattern has no at sign and is
  // therefore compared with the server name, mail.example.com.
  WriteText(program_ / "usetime.dat", "[mail.example.*]\r\nWed,\r\n");
  EXPECT_EQ(at(3, 1, 0), 1);
  EXPECT_EQ(at(4, 1, 0), 0);
  WriteText(program_ / "usetime.dat", "[nothing.here]\r\nWed,\r\n");
  EXPECT_EQ(at(4, 1, 0), 1);  // no section applies

  // With 2, the sender's own file decides when it has one.
  settings().use_time_file_enabled = 2;
  fs::create_directories(Mailbox("friend"));
  WriteText(Mailbox("friend") / "usetime.dat", "Thu,1:00-2:00\r\n");
  EXPECT_EQ(at(4, 1, 30), 1);
  // The general file from the step before would allow this time, as no section of it applies. The
  // refusal therefore comes from the sender's own file, which has a line for Thursday alone.
  EXPECT_EQ(at(3, 1, 0), 0);
}

}  // namespace
}  // namespace orvel::delivery::test
