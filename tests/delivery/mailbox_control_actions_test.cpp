// The actions of a mailbox's control file: the reduced forward copy, the
// forward handed to remote delivery, and automatic replies queued as new
// messages.
#include <gtest/gtest.h>

#include "common/spool/spool_envelope.h"
#include "delivery/auto_forward.h"
#include "delivery/auto_reply.h"
#include "tests/delivery/local_delivery_fixture.h"

namespace orvel::delivery::test {
namespace {

// The outer Content-Type is folded over two lines and stands before the transfer encoding, and the
// first part has no encoding of its own. The reduction has to drop the folded line too and keep
// the outer encoding.
const std::string kMultipart =
    "Received: from x\r\n"
    "Subject: parts\r\n"
    "Content-Type: multipart/mixed;\r\n"
    "\tboundary=\"XYZ\"\r\n"
    "Content-Transfer-Encoding: 7bit\r\n"
    "\r\n"
    "This is the preamble.\r\n"
    "--XYZ\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "first part line 1\r\n"
    "first part line 2\r\n"
    "--XYZ\r\n"
    "Content-Type: application/octet-stream\r\n"
    "\r\n"
    "AAAA\r\n"
    "--XYZ--\r\n"
    ".\r\n";

// Calls the action functions directly, without SendLocalMail. No mailbox folder is made
// beforehand; a test gets one by writing a file into it.
class MailboxControlActions : public LocalDeliveryTest {};

TEST_F(MailboxControlActions, ReducedCopyKeepsTheFirstPart) {
  const fs::path source = Queue() / "B0000000001.MSG";
  const fs::path target = Queue() / "B0000000001-C00000001.MSG";
  WriteText(source, kMultipart);
  MailboxControl mc;
  mc.datadiscard = 1;
  ASSERT_EQ(CutMessageData(mc, source, target), 1);
  // The header of the first part takes the place of the outer Content-Type. Preamble, boundary
  // lines and the second part are gone, and the closing dot line is still there.
  EXPECT_EQ(ReadText(target),
            "Received: from x\r\n"
            "Subject: parts\r\n"
            "Content-Type: text/plain\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"  // the held-back encoding
            "\r\n"
            "first part line 1\r\n"
            "first part line 2\r\n"
            ".\r\n");

  // With datasize: exactly that many body bytes, the empty line included.
  mc.datasize_set = 1;
  // The limit takes in the 2 bytes of the empty line, which leaves 98 of text: eight lines of 12
  // bytes and the first 2 characters of the ninth.
  mc.datasize = 100;
  std::string big = "Subject: big\r\n\r\n";
  // 20 lines of 12 bytes make 240 bytes of body, well above the limit, so the cut falls inside a
  // line.
  for (int i = 0; i < 20; ++i) big += "0123456789\r\n";
  big += ".\r\n";
  WriteText(source, big);
  ASSERT_EQ(CutMessageData(mc, source, target), 1);
  const std::string cut = ReadText(target);
  const std::string header = "Subject: big\r\n";
  ASSERT_EQ(cut.substr(0, header.size()), header);
  const std::string tail = "\r\n.\r\n";
  // Keeps the unsigned subtraction and the substr below from going under zero when the copy is too
  // short.
  ASSERT_GE(cut.size(), header.size() + tail.size());
  // The header and the added line end with its closing dot do not count towards the limit.
  EXPECT_EQ(cut.size() - header.size() - tail.size(), 100u);
  EXPECT_EQ(cut.substr(cut.size() - tail.size()), tail);

  // A message that cannot be read writes nothing and still counts.
  fs::remove(target);
  // A result of 1 therefore does not prove that the source was read or that the target was
  // written.
  EXPECT_EQ(CutMessageData(mc, Queue() / "missing.MSG", target), 1);
}

TEST_F(MailboxControlActions, RepliesGoOnlyWhereAnAutomaticAnswerBelongs) {
  // answer is the expected result. Names and values are compared without regard to case and to
  // extra blanks: "AUTO-SUBMITTED:  No" still allows a reply. The last case has its own empty
  // line, so its List-Id belongs to the body and must not count.
  struct Case {
    std::string from;
    std::string header;
    bool answer;
  } cases[] = {
      {"friend@example.net", "Subject: hi\r\n", true},
      {"", "Subject: bounce\r\n", false},  // the null sender
      {"friend@example.net", "Auto-Submitted: auto-replied\r\n", false},
      {"friend@example.net", "Auto-Submitted: auto-generated (x)\r\n", false},
      {"friend@example.net", "AUTO-SUBMITTED:  No\r\n", true},
      {"friend@example.net", "Precedence: bulk\r\n", false},
      {"friend@example.net", "Precedence: list\r\n", false},
      {"friend@example.net", "List-Id: <ml.example.org>\r\n", false},
      {"friend@example.net", "X-Unsub: To leave, send text 'LEAVE' to <ml-request@example.com>\r\n", false},
      {"friend@example.net", "Subject: x\r\n\r\nList-Id: only in the body\r\n", true},
  };
  for (const Case& c : cases) {
    // All cases use one queue name; the message file is written anew for each, so no header is
    // left from the case before.
    const RcpInfo rcp =
        QueueMessage("B0000000002", c.from, "taro@example.com", c.header + "\r\nbody\r\n.\r\n");
    EXPECT_EQ(MayAutoReply(rcp), c.answer) << c.header;
  }
}

TEST_F(MailboxControlActions, ReplyIsQueuedWithItsEnvelope) {
  RcpInfo rcp = QueueMessage(
      "B0000000003", "friend@example.net", "taro@example.com",
      "Received: from x\r\nSubject: Question\r\n continued\r\nX-A: 1\r\n\r\n..dotted\r\nbody\r\n.\r\n");
  // Covers two rules for the text file: a line that begins with a dot is sent with a second dot,
  // and a line with a single dot ends the text, so "after the end" must not appear.
  WriteText(Mailbox("taro") / "AUTORPLY.TXT", "I am away.\r\n.leading dot\r\n.\r\nafter the end\r\n");
  WriteText(Mailbox("taro") / "RPLYUSER.TXT", "A copy.\r\n");
  MailboxControl mc;
  mc.state = ControlState::kReply;
  mc.echomessage = 1;
  mc.echosubject = 1;
  // The value is a whole envelope line; the address between the angle brackets becomes the
  // recipient of the copy.
  mc.recordforward = "Recipient: <boss@example.com>";
  const std::string msg = rcp.mMSG;

  // The call changes the record: mTo becomes the address replied to and mSuffix the suffix of the
  // new message, -Y001 for index 1. The path of the message and the sender stay.
  ASSERT_TRUE(AutoReply(Queue().string() + "/", rcp, mc, Mailbox("taro") / "AUTORPLY.TXT", false, 1));
  EXPECT_EQ(rcp.mTo, "friend@example.net");
  EXPECT_EQ(rcp.mMSG, msg);
  EXPECT_EQ(rcp.mFrom, "friend@example.net");
  EXPECT_EQ(rcp.mSuffix, "-Y001");
  // Has to be put back, since the reply above left the sender's address here and the next call
  // works from this record again.
  rcp.mTo = "taro@example.com";
  // With true the text goes to the address in recordforward instead of the sender. The index is
  // the same, so the name -Y001 is already taken and the copy gets -Y001-2.
  ASSERT_TRUE(AutoReply(Queue().string() + "/", rcp, mc, Mailbox("taro") / "RPLYUSER.TXT", true, 1));

  // The reply and its copy under names of their own, each message with its
  // envelope.
  EXPECT_TRUE(fs::exists(Queue() / "B0000000003-Y001.MSG"));
  EXPECT_TRUE(fs::exists(Queue() / "B0000000003-Y001-2.MSG"));
  common::EnvelopeFile reply_env, copy_env;
  ASSERT_TRUE(common::ReadEnvelopeFile(Queue() / "B0000000003-Y001.RCP", reply_env));
  ASSERT_TRUE(common::ReadEnvelopeFile(Queue() / "B0000000003-Y001-2.RCP", copy_env));
  // The reply's envelope carries the message id of the message it answers.
  EXPECT_EQ(reply_env.message_id_line, "Message-ID: <B0000000003@mail.example.com>");
  EXPECT_EQ(reply_env.return_path_line, "Return-path: taro@example.com");
  EXPECT_EQ(reply_env.recipients, std::vector<std::string>{"friend@example.net"});
  EXPECT_EQ(copy_env.return_path_line, "Return-path: postmaster@example.com");
  EXPECT_EQ(copy_env.recipients, std::vector<std::string>{"boss@example.com"});

  const std::string reply = ReadText(Queue() / "B0000000003-Y001.MSG");
  // The Date line depends on the clock, so the text is compared in two pieces, before and after
  // it.
  const std::size_t date = reply.find("Date: ");
  ASSERT_NE(date, std::string::npos);
  // Adding 2 steps over the line's CR LF, so the second piece begins at the empty line.
  const std::size_t date_end = reply.find("\r\n", date) + 2;
  EXPECT_EQ(reply.substr(0, date),
            "Subject: Question\r\n continued\r\n"
            "From: taro@example.com\r\n"
            "To: friend@example.net\r\n"
            "Auto-Submitted: auto-replied\r\n"
            "Content-Type: text/plain; charset=\"us-ascii\"\r\n"
            "Content-Transfer-Encoding: 7bit\r\n");
  // The quoted message is already stuffed in the spool, so "..dotted" keeps its two dots and gets
  // no third. Its own closing dot line is left out, or the reply would end there, and one is
  // written at the very end.
  EXPECT_EQ(reply.substr(date_end),
            "\r\n"
            "I am away.\r\n"
            "..leading dot\r\n"  // stuffed like the data of the message it becomes
            "\r\n\r\nYour message reads:\r\n\r\n"
            "Received: from x\r\nSubject: Question\r\n continued\r\nX-A: 1\r\n\r\n..dotted\r\nbody\r\n"
            "\r\n\r\n.\r\n");

  const std::string copy = ReadText(Queue() / "B0000000003-Y001-2.MSG");
  // The copy names the original sender in From, although its envelope is sent by the postmaster,
  // so a failed copy does not go back to the sender.
  EXPECT_EQ(
      copy.substr(0, copy.find("Auto-Submitted")),
      "Subject: Automatic reply address (success)\r\nFrom: friend@example.net\r\nTo: boss@example.com\r\n");
}

TEST_F(MailboxControlActions, ReplyFromReplyToAndCharset) {
  RcpInfo rcp =
      QueueMessage("B0000000004", "friend@example.net", "taro@example.com", "Subject: q\r\n\r\nb\r\n.\r\n");
  MailboxControl mc;
  // Already encoded, so it must reach the Subject line unchanged.
  mc.subject = "=?ISO-2022-JP?B?GyRCJF4bKEI=?=";
  // The From line keeps the display name, while the envelope takes just the address between the
  // brackets.
  mc.replyfrom = "Taro <t.yamada@example.com>";
  // Replaces the message's sender in both the To line and the envelope.
  mc.replyto = "other@example.net";
  mc.charset = "iso-2022-jp";
  // AUTORPLY.TXT is not created here, and the reply must be queued all the same. Index 2 gives the
  // suffix -Y002.
  ASSERT_TRUE(AutoReply(Queue().string() + "/", rcp, mc, Mailbox("taro") / "AUTORPLY.TXT", false, 2));
  common::EnvelopeFile env;
  ASSERT_TRUE(common::ReadEnvelopeFile(Queue() / "B0000000004-Y002.RCP", env));
  EXPECT_EQ(env.return_path_line, "Return-path: t.yamada@example.com");
  EXPECT_EQ(env.recipients, std::vector<std::string>{"other@example.net"});
  const std::string reply = ReadText(Queue() / "B0000000004-Y002.MSG");
  // The given charset takes the place of us-ascii, and no 7bit encoding line stands before the
  // date.
  EXPECT_EQ(reply.substr(0, reply.find("Date: ")),
            "Subject: =?ISO-2022-JP?B?GyRCJF4bKEI=?=\r\n"
            "From: Taro <t.yamada@example.com>\r\n"
            "To: other@example.net\r\n"
            "Auto-Submitted: auto-replied\r\n"
            "Content-Type: text/plain; charset=\"iso-2022-jp\"\r\n");
  EXPECT_NE(reply.find("\r\n\r\n\r\n\r\n.\r\n"), std::string::npos);  // no text file: an empty reply
}

TEST_F(MailboxControlActions, ForwardSendersAndTheLoopGuard) {
  // An empty forwardfrom sends as the postmaster, a star keeps the original sender, a single blank
  // gives the null sender, and an address is used as it is. When both the original and the
  // resulting sender are the postmaster, nothing is sent, whatever the case of the letters; this
  // stops mail that would return to the postmaster again and again.
  struct Case {
    std::string forwardfrom;
    std::string from;
    std::vector<std::string> senders;  // envelope senders handed to the SMTP client
  } cases[] = {
      {"", "friend@example.net", {"postmaster@example.com"}},
      {"*", "friend@example.net", {"friend@example.net"}},
      {" ", "friend@example.net", {""}},
      {"fw@example.com", "friend@example.net", {"fw@example.com"}},
      // The postmaster's own mail, forwarded as the postmaster again: no.
      {"", "postmaster@example.com", {}},
      {"*", "POSTMASTER@example.com", {}},
  };
  for (const Case& c : cases) {
    remote_->sent.clear();
    RcpInfo rcp = QueueMessage("B0000000005", c.from, "taro@example.com", "Subject: f\r\n\r\nbody\r\n.\r\n");
    MailboxControl mc;
    mc.state = ControlState::kForward;
    mc.forwardto = "hanako@example.org";
    mc.forwardfrom = c.forwardfrom;
    // The result is true even where the loop guard sends nothing, so the recorded mails have to be
    // counted as well.
    EXPECT_TRUE(AutoTransfar("", Queue().string() + "/", rcp, mc, Mailbox("taro").string() + "/", 1));
    std::vector<std::string> senders;
    for (const SentMail& m : remote_->sent) {
      senders.push_back(m.from);
      EXPECT_EQ(m.to, "hanako@example.org");
      EXPECT_EQ(m.server, "mx.example.org");
      EXPECT_EQ(m.message, "Subject: f\r\n\r\nbody\r\n.\r\n");
    }
    // Comparing the whole list also catches a forward sent twice or sent where none is expected.
    EXPECT_EQ(senders, c.senders) << "forwardfrom=[" << c.forwardfrom << "] from=" << c.from;
  }
}

TEST_F(MailboxControlActions, ForwardListFileAndFailures) {
  // The web manager's several addresses: send.txt in the mailbox folder,
  // named by a path of its own; lines that begin with a blank or the
  // full-width blank are passed over.
  WriteText(Mailbox("taro") / "send.txt",
            "a@example.org\r\n\r\n skipped@example.org\r\n\x81\x40wide@example.org\r\nb@example.net\r\n");
  RcpInfo rcp =
      QueueMessage("B0000000006", "friend@example.net", "taro@example.com", "Subject: f\r\n\r\nb\r\n.\r\n");
  MailboxControl mc;
  // Only the last part of this path is of use: send.txt is looked for in the mailbox folder passed
  // to the call.
  mc.forwardto = "file:C:\\ORVEL\\MAIL\\taro\\send.txt";
  ASSERT_TRUE(AutoTransfar("", Queue().string() + "/", rcp, mc, Mailbox("taro").string() + "/", 3));
  // Of five lines one is empty and two begin with a blank, which leaves two forwards in the order
  // of the file.
  ASSERT_EQ(remote_->sent.size(), 2u);
  EXPECT_EQ(remote_->sent[0].to, "a@example.org");
  EXPECT_EQ(remote_->sent[1].to, "b@example.net");
  // The suffix is made from the index: 3 gives -T003.
  EXPECT_EQ(rcp.mSuffix, "-T003");

  // A file outside the mailbox folder is not read.
  remote_->sent.clear();
  WriteText(root_.path() / "outside.txt", "leak@example.org\r\n");
  mc.forwardto = "file:" + (root_.path() / "outside.txt").string();
  // An unusable list still returns true and simply forwards nothing.
  EXPECT_TRUE(AutoTransfar("", Queue().string() + "/", rcp, mc, Mailbox("taro").string() + "/", 3));
  EXPECT_TRUE(remote_->sent.empty());

  // A final refusal is reported to the forward's sender.
  remote_->result = 550;
  settings().send_refusal_time = 0;
  // A new record, so that the file names checked below belong to this message.
  rcp = QueueMessage("B0000000007", "friend@example.net", "taro@example.com", "Subject: f\r\n\r\nb\r\n.\r\n");
  mc.forwardto = "gone@example.net";
  mc.forwardfrom = "*";
  EXPECT_TRUE(AutoTransfar("", Queue().string() + "/", rcp, mc, Mailbox("taro").string() + "/", 1));
  ASSERT_EQ(report_->reports.size(), 1u);
  EXPECT_EQ(report_->reports[0].from, "friend@example.net");
  EXPECT_EQ(report_->reports[0].to, "gone@example.net");
  // The recording step writes refused recipients to the list it is handed, so none may be left
  // under the queued message's name once the report is made.
  EXPECT_FALSE(fs::exists(rcp.mNGList));
}

}  // namespace
}  // namespace orvel::delivery::test
