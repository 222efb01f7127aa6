// The control file as the administration programs write it: each record
// gives the golden file's bytes, the reader takes the file back to the
// same values, and a value holding a line end writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "delivery/mailbox_control.h"
#include "tests/platform/scratch_root.h"

namespace orvel::delivery {
namespace {

namespace fs = std::filesystem;

std::string Golden(const char* name) {
  std::ifstream in(fs::path(ORVEL_DELIVERY_GOLDEN_DIR) / name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

MailboxControl Forward() {
  MailboxControl mc;
  mc.state = ControlState::kForward;
  mc.forwardto = "hanako@one.test";
  mc.forwardfrom = " ";  // the null sender
  mc.datadiscard = 1;
  mc.datasize_set = 1;
  mc.datasize = 5000;
  return mc;
}

MailboxControl Reply() {
  MailboxControl mc;
  mc.state = ControlState::kReply;
  mc.replyfrom = "taro@one.test";
  mc.subject = "Away until Monday";
  mc.echomessage = mc.deleteheader = mc.recordreplies = mc.copyreplies = 1;
  mc.deliver = 0;
  mc.module = "\"sluice.so\" -x";
  mc.autoprocess = 1;
  return mc;
}

// The values a written file carries (what the reader gives back).
void ExpectSameMeaning(const MailboxControl& a, const MailboxControl& b) {
  EXPECT_EQ(a.state, b.state);
  EXPECT_EQ(a.forwardto, b.forwardto);
  EXPECT_EQ(a.forwardfrom, b.forwardfrom);
  EXPECT_EQ(a.datadiscard, b.datadiscard);
  EXPECT_EQ(a.datasize_set, b.datasize_set);
  EXPECT_EQ(a.datasize, b.datasize);
  EXPECT_EQ(a.replyfrom, b.replyfrom);
  EXPECT_EQ(a.replyto, b.replyto);
  EXPECT_EQ(a.subject, b.subject);
  EXPECT_EQ(a.echomessage, b.echomessage);
  EXPECT_EQ(a.deleteheader, b.deleteheader);
  EXPECT_EQ(a.recordreplies, b.recordreplies);
  EXPECT_EQ(a.copyreplies, b.copyreplies);
  EXPECT_EQ(a.deliver, b.deliver);
  EXPECT_EQ(a.module, b.module);
  EXPECT_EQ(a.autoprocess, b.autoprocess);
}

TEST(MailboxControlWrite, RecordsGiveTheGoldenFilesAndReadBack) {
  test::ScratchRoot root;
  struct Case {
    const char* golden;
    MailboxControl record;
  } cases[] = {{"zeb_forward.ctl", Forward()}, {"zeb_reply.ctl", Reply()}};
  for (const Case& c : cases) {
    const fs::path file = root.path() / "ZEB.CTL";
    ASSERT_TRUE(WriteMailboxControl(c.record, file)) << c.golden;
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), Golden(c.golden)) << c.golden;
    MailboxControl back;
    EXPECT_EQ(ReadMailboxControl(back, file), 1);
    ExpectSameMeaning(back, c.record);
  }
}

TEST(MailboxControlWrite, KeysWrittenOnlyWhenTheyMeanSomething) {
  // A plain forward with reports to the postmaster and a kept copy: six
  // lines, ForwardFrom empty; a reply without options: its section line
  // only; DeleteHeader never without EchoMessage, DataSize never without
  // DataDiscard.
  MailboxControl forward;
  forward.state = ControlState::kForward;
  forward.forwardto = "a@b.test";
  forward.datasize_set = 1;
  forward.datasize = 10;
  MailboxControl reply;
  reply.state = ControlState::kReply;
  reply.deleteheader = 1;
  std::string text;
  ASSERT_TRUE(FormatMailboxControl(forward, text));
  EXPECT_EQ(text, "[autoforward]\r\nForwardTo=a@b.test\r\nForwardFrom=\r\n\r\n[Delivery]\r\nDiscard=no\r\n");
  ASSERT_TRUE(FormatMailboxControl(reply, text));
  EXPECT_EQ(text, "[autoreply]\r\n\r\n[Delivery]\r\nDiscard=no\r\n");
}

TEST(MailboxControlWrite, LineEndsInAnyValueWriteNothing) {
  test::ScratchRoot root;
  const fs::path file = root.path() / "zeb.ctl";
  ASSERT_TRUE(WriteMailboxControl(Forward(), file));
  const std::string before = Golden("zeb_forward.ctl");
  for (const std::string& bad :
       {std::string("x\r\n[autoforward]"), std::string("x\ny"), std::string("x\0y", 3)}) {
    for (std::string MailboxControl::*field :
         {&MailboxControl::subject, &MailboxControl::forwardto, &MailboxControl::forwardfrom,
          &MailboxControl::replyfrom, &MailboxControl::replyto, &MailboxControl::module}) {
      MailboxControl mc = Reply();
      mc.*field = bad;
      std::string text = "old";
      EXPECT_FALSE(FormatMailboxControl(mc, text));
      EXPECT_TRUE(text.empty());
      EXPECT_FALSE(WriteMailboxControl(mc, file));
    }
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), before);
}

// The reader takes 255 characters of a line and reads the rest as a line
// of its own: a value that would be cut so is not written.
TEST(MailboxControlWrite, ValuesLongerThanTheReaderTakesWriteNothing) {
  test::ScratchRoot root;
  const fs::path file = root.path() / "zeb.ctl";
  ASSERT_TRUE(WriteMailboxControl(Forward(), file));
  const std::string tail = std::string(250, 'a') + "[AutoProcess]";
  const std::pair<MailboxControl, std::string MailboxControl::*> cases[] = {
      {Forward(), &MailboxControl::forwardto}, {Forward(), &MailboxControl::forwardfrom},
      {Forward(), &MailboxControl::module},    {Reply(), &MailboxControl::subject},
      {Reply(), &MailboxControl::replyfrom},   {Reply(), &MailboxControl::replyto},
  };
  for (auto [mc, field] : cases) {
    mc.*field = tail;
    std::string text = "old";
    EXPECT_FALSE(FormatMailboxControl(mc, text)) << tail;
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(WriteMailboxControl(mc, file));
    mc.*field = tail.substr(0, 240);
    EXPECT_TRUE(FormatMailboxControl(mc, text));
  }
  MailboxControl read;
  ReadMailboxControl(read, file);
  EXPECT_EQ(read.autoprocess, 0);
  EXPECT_EQ(read.forwardto, Forward().forwardto);
}

}  // namespace
}  // namespace orvel::delivery
