// The forwarding and reply forms write zeb.ctl as the golden pair of the
// file says (tests/common/golden/mailbox_control.ref), and the delivery
// agent's reader takes what they wrote with the same meaning. The encoded
// subject of the golden file comes from Python's iso-2022-jp codec.
#include "usercgi/mailbox_control_form.h"

#include <gtest/gtest.h>

#include "common/accounts/domain_store.h"
#include "common/mailbox/mailbox_control.h"
#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"
#include "platform/registry/registry.h"
#include "tests/common/golden.h"
#include "tests/usercgi/cgi_test_support.h"
#include "usercgi/mailbox_files.h"

namespace orvel::usercgi {
namespace {

namespace fs = std::filesystem;

// Every test works on the account kim of example.test, whose mailbox folder lies under the scratch
// root. The forms write through the request in s_, and the results are read back from disk in two
// ways: as raw bytes and through the delivery agent's reader.
class ControlFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mail_ = s_.root.path() / "mail";
    // %USERNAME% stands for the account name, so kim's mailbox is mail/kim, the folder that the
    // helpers below open directly.
    platform::RegWriteString("SOFTWARE\\TRALM\\ZEB", "MailInBoxDir", (mail_ / "%USERNAME%").string());
    common::DomainStore(s_.layer).AddLocalDomain("example.test");
    Request& r = s_.ctx.request;
    r.SetText(Field::id, "kim");
    r.SetText(Field::group, "example.test");
  }
  std::string Control() {
    std::string text;
    platform::ReadFile(mail_ / "kim" / "zeb.ctl", text);
    return text;
  }
  // Starts from a fresh MailboxControl on each call, so that nothing from an earlier read can pass
  // for a value in the file.
  common::MailboxControl Delivered() {
    common::MailboxControl mc;
    common::ReadMailboxControl(mc, common::ControlFilePath((mail_ / "kim").string() + "/"));
    return mc;
  }

  test::ScratchContext s_;
  fs::path mail_;
};

TEST_F(ControlFormTest, ForwardFormMatchesGoldenAndTheAgentReadsIt) {
  Request& r = s_.ctx.request;
  r.SetText(Field::forward, "hanako@one.test");
  r.SetNumber(Field::returnfrom, 2);
  r.SetNumber(Field::datadiscard, 1);
  r.SetNumber(Field::definedata, 1);
  r.SetText(Field::datasize, "5000");
  r.SetNumber(Field::discard, 1);
  ASSERT_TRUE(WriteForwardControl(s_.ctx));
  EXPECT_EQ(Control(), orvel::testing::GoldenControlFile("forward"));

  const common::MailboxControl mc = Delivered();
  EXPECT_EQ(mc.state, common::ControlState::kForward);
  EXPECT_EQ(mc.forwardto, "hanako@one.test");
  // This follows the discard field, which was set to 1 above. The reply test leaves discard alone
  // and reads 0 here.
  EXPECT_EQ(mc.deliver, 1);
  EXPECT_EQ(mc.datadiscard, 1);
  EXPECT_EQ(mc.datasize, 5000);

  Request back;
  // forward and returnfrom are emptied before the read, so the values checked for these two can
  // only have come from the file.
  s_.ctx.request.SetText(Field::forward, "");
  s_.ctx.request.SetNumber(Field::returnfrom, 0);
  ASSERT_TRUE(ReadForwardControl(s_.ctx));
  EXPECT_EQ(s_.ctx.request.text(Field::forward), "hanako@one.test");
  EXPECT_EQ(s_.ctx.request.number(Field::returnfrom), 2);
  EXPECT_EQ(s_.ctx.request.text(Field::datasize), "5000");
  EXPECT_TRUE(s_.ctx.request.on(Field::discard));
}

TEST_F(ControlFormTest, SeveralAddressesGoToTheMailboxsOwnList) {
  Request& r = s_.ctx.request;
  // The fields are filled out of order and with a gap on purpose. The list is written in field
  // order with the gap closed, so forward comes first and forward3 second.
  r.SetText(Field::forward3, "c@example.org");
  r.SetText(Field::forward, "a@example.org");
  ASSERT_TRUE(WriteForwardControl(s_.ctx));
  std::string list;
  platform::ReadFile(mail_ / "kim" / "send.txt", list);
  EXPECT_EQ(list, "a@example.org\r\nc@example.org\r\n");
  EXPECT_EQ(Delivered().forwardto, "file:" + (mail_ / "kim" / "send.txt").string());

  // A control line naming another file still reads the mailbox's own list.
  platform::PublishFile(mail_ / "kim" / "zeb.ctl", "[AutoForward]\r\nForwardTo=file:/etc/passwd\r\n");
  ASSERT_TRUE(ReadForwardControl(s_.ctx));
  EXPECT_EQ(r.text(Field::forward), "a@example.org");
  // The list does not record which field an address came from: what was saved as forward3 comes
  // back as forward1.
  EXPECT_EQ(r.text(Field::forward1), "c@example.org");
}

TEST_F(ControlFormTest, ReplyFormEncodesTheSubjectAndReadsItBack) {
  Request& r = s_.ctx.request;
  std::string subject = "\x8e\xa9\x93\xae\x89\x9e\x93\x9a\x82\xcc\x82\xa8\x92\x6d\x82\xe7\x82\xb9";
  r.SetNumber(Field::autoreply, 1);
  r.SetText(Field::replysubject, subject);
  r.SetText(Field::replyfrom, "kim@example.test");
  r.SetNumber(Field::echomessage, 1);
  r.SetNumber(Field::recordreplies, 1);
  ASSERT_TRUE(WriteAutoReplyControl(s_.ctx));
  EXPECT_EQ(Control(), orvel::testing::GoldenControlFile("reply-with-every-key-spelled-out"));
  const common::MailboxControl mc = Delivered();
  EXPECT_EQ(mc.state, common::ControlState::kReply);
  EXPECT_EQ(mc.replyfrom, "kim@example.test");
  EXPECT_EQ(mc.echomessage, 1);
  EXPECT_EQ(mc.deliver, 0);

  // Cleared so that the comparison below proves the whole way round: encoded into the file,
  // decoded again to the same bytes.
  r.SetText(Field::replysubject, "");
  ASSERT_TRUE(ReadAutoReplyControl(s_.ctx));
  EXPECT_EQ(r.text(Field::replysubject), subject);
  EXPECT_TRUE(r.on(Field::autoreply));
  // A subject of plain ASCII is passed through without encoding.
  EXPECT_EQ(EncodeReplySubject("Out of office"), "Out of office");

  // Saving the forwarding form replaces the reply; turning it off removes
  // the file.
  r.SetText(Field::forward, "a@example.org");
  // Both forms write the same zeb.ctl, so an account has either a forward or a reply, whichever
  // was saved last.
  ASSERT_TRUE(WriteForwardControl(s_.ctx));
  EXPECT_EQ(Delivered().state, common::ControlState::kForward);
  r.SetText(Field::forward, "");
  ASSERT_TRUE(WriteForwardControl(s_.ctx));
  EXPECT_FALSE(fs::exists(mail_ / "kim" / "zeb.ctl"));
}

TEST_F(ControlFormTest, ValuesWithLineEndsLeaveTheFileAsItWas) {
  Request& r = s_.ctx.request;
  r.SetText(Field::forward, "a@example.org");
  ASSERT_TRUE(WriteForwardControl(s_.ctx));
  const std::string before = Control();
  // The last value is given its length of 5 explicitly. Without it the string would end at the NUL
  // and hold just "b@c", which is no case for this test.
  const std::pair<Field, std::string> cases[] = {
      {Field::forward, std::string("a@b\r\n[autoprocess]\r\nmodule=x")},
      {Field::returnfromstring, std::string("x\ny")},
      {Field::forward2, std::string("b@c\0d", 5)},
  };
  for (const auto& [field, value] : cases) {
    // r refers to the context's own request, so each case has to put it back. Otherwise the bad
    // value of one row would make the next row fail for the wrong reason.
    Request saved = r;
    r.SetText(field, value);
    // With returnfrom at 3 the text of returnfromstring goes into the file, as the ForwardFrom
    // line that the next test looks for. The second row needs this to have an effect.
    r.SetNumber(Field::returnfrom, 3);
    EXPECT_FALSE(WriteForwardControl(s_.ctx));
    EXPECT_EQ(Control(), before);
    r = saved;
  }
  r.SetNumber(Field::autoreply, 1);
  r.SetText(Field::replyto, "x\r\n[autoprocess]");
  EXPECT_FALSE(WriteAutoReplyControl(s_.ctx));
  EXPECT_EQ(Control(), before);
  // The bracketed text in the refused values has not become a section of its own for the agent.
  EXPECT_EQ(Delivered().autoprocess, 0);
}

// The agent reads 255 characters of a line; the rest of a longer line
// would stand as a line of its own ("[AutoProcess]", "Module=..."). A
// value that would make such a line is refused, one that fits is kept.
TEST_F(ControlFormTest, NoValueOutgrowsTheLineTheAgentReads) {
  Request& r = s_.ctx.request;
  r.SetText(Field::forward, "a@example.org");
  ASSERT_TRUE(WriteForwardControl(s_.ctx));
  const std::string before = Control();
  struct Case {
    Field field;
    std::string key;  // the line's key as the form writes it
    bool reply;
  } cases[] = {
      {Field::forward, "ForwardTo=", false},   {Field::returnfromstring, "ForwardFrom=", false},
      {Field::replysubject, "Subject=", true}, {Field::replyfrom, "ReplyFrom=", true},
      {Field::replyto, "ReplyTo=", true},
  };
  for (const Case& c : cases) {
    const Request saved = r;
    // Both switches are set for every row, so that the ForwardFrom line and the reply lines are
    // really written whichever form the row uses.
    r.SetNumber(Field::returnfrom, 3);
    r.SetNumber(Field::autoreply, 1);
    const auto write = [&] { return c.reply ? WriteAutoReplyControl(s_.ctx) : WriteForwardControl(s_.ctx); };
    // Fills the line to exactly 255 characters together with its key: "ForwardTo=" has 10, so 245
    // follow. Whatever is appended to the pad would then start the agent's next read.
    const std::string pad(255 - c.key.size(), 'a');
    r.SetText(c.field, pad + "[AutoProcess]");
    EXPECT_FALSE(write()) << c.key;
    EXPECT_EQ(Control(), before) << c.key;
    EXPECT_EQ(Delivered().autoprocess, 0);
    EXPECT_EQ(Delivered().module, "");

    // The same line without the extra text is 255 characters long and must be accepted, which pins
    // the limit from both sides. The line end does not count towards it.
    r.SetText(c.field, pad);
    EXPECT_TRUE(write()) << c.key;
    // The line ends on both sides make this a match of the whole line, so a value that was cut or
    // continued would not pass.
    EXPECT_NE(Control().find("\r\n" + c.key + pad + "\r\n"), std::string::npos) << c.key;
    // The accepted write has replaced the file. The next case compares with the earlier content
    // again, so that has to be back in place first.
    ASSERT_TRUE(platform::PublishFile(mail_ / "kim" / "zeb.ctl", before));
    r = saved;
  }
}

}  // namespace
}  // namespace orvel::usercgi
