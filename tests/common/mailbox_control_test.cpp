// zeb.ctl: the golden pair golden/mailbox_control.in / .ref (each control
// file as the reader takes it, and the file the writer makes of that
// record, which reads back to the same record); values the writer refuses;
// and the forward list beside it.
#include "common/mailbox/mailbox_control.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"
#include "tests/common/golden.h"
#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

namespace fs = std::filesystem;

struct Case {
  std::string name;
  std::string text;  // CR LF lines
};

std::vector<Case> InputCases() {
  std::ifstream in(orvel::testing::GoldenFile("mailbox_control.in"), std::ios::binary);
  std::vector<Case> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("#")) continue;
    if (line.starts_with("== ")) {
      cases.push_back({line.substr(3), ""});
      continue;
    }
    if (cases.empty()) continue;
    if (line.ends_with("~")) line.back() = ' ';
    cases.back().text += line + "\r\n";
  }
  return cases;
}

std::string Text(const std::string& value) { return "[" + value + "]"; }

// The record's fields that are not at their defaults, one a line.
std::string Dump(const MailboxControl& mc) {
  std::string out;
  const MailboxControl none;
  const auto text = [&out](const char* name, const std::string& value) {
    if (!value.empty()) out += std::string(name) + "=" + Text(value) + "\n";
  };
  const auto number = [&out](const char* name, long value, long default_value) {
    if (value != default_value) out += std::string(name) + "=" + std::to_string(value) + "\n";
  };
  constexpr const char* kStates[] = {"none", "forward", "reply"};
  if (mc.state != none.state) out += std::string("state=") + kStates[static_cast<int>(mc.state)] + "\n";
  text("subject", mc.subject);
  text("forwardsubject", mc.forwardsubject);
  text("recordforward", mc.recordforward);
  text("replyfrom", mc.replyfrom);
  text("replyto", mc.replyto);
  // The null sender is a single blank; an empty ForwardFrom is the default.
  text("forwardfrom", mc.forwardfrom);
  text("forwardto", mc.forwardto);
  number("deliver", mc.deliver, none.deliver);
  number("recordreplies", mc.recordreplies, 0);
  number("recorddate", mc.recorddate, 0);
  number("copyreplies", mc.copyreplies, 0);
  number("echosubject", mc.echosubject, 0);
  number("echomessage", mc.echomessage, 0);
  number("deleteheader", mc.deleteheader, 0);
  number("datadiscard", mc.datadiscard, 0);
  number("datasize_set", mc.datasize_set, 0);
  number("datasize", mc.datasize, 0);
  number("autoprocess", mc.autoprocess, 0);
  text("module", mc.module);
  text("charset", mc.charset);
  return out;
}

// What the writer keeps of a record: the fields it writes.
MailboxControl Written(const MailboxControl& mc) {
  MailboxControl w;
  w.state = mc.state;
  w.deliver = mc.deliver;
  w.module = mc.module;
  w.autoprocess = mc.module.empty() ? 0 : 1;
  if (mc.state == ControlState::kForward) {
    w.forwardto = mc.forwardto;
    w.forwardfrom = mc.forwardfrom;
    w.datadiscard = mc.datadiscard != 0 ? 1 : 0;
    w.datasize_set = mc.datadiscard != 0 && mc.datasize_set != 0 ? 1 : 0;
    w.datasize = w.datasize_set != 0 ? mc.datasize : 0;
  } else if (mc.state == ControlState::kReply) {
    w.replyfrom = mc.replyfrom;
    w.replyto = mc.replyto;
    w.subject = mc.subject;
    w.echomessage = mc.echomessage != 0 ? 1 : 0;
    w.deleteheader = mc.echomessage != 0 && mc.deleteheader != 0 ? 1 : 0;
    w.recordreplies = mc.recordreplies != 0 ? 1 : 0;
    w.copyreplies = mc.copyreplies != 0 ? 1 : 0;
  }
  return w;
}

std::string Render(const Case& c, const fs::path& file) {
  std::string out = "== " + c.name + "\n";
  EXPECT_TRUE(platform::PublishFile(file, c.text)) << c.name;
  MailboxControl mc;
  const int result = ReadMailboxControl(mc, file);
  out += "read " + std::to_string(result) + "\n" + Dump(mc);
  std::string written;
  if (!FormatMailboxControl(mc, written)) return out + "written: refused\n";
  out += "written:\n";
  std::istringstream lines(written);
  std::string line;
  while (std::getline(lines, line)) {
    EXPECT_TRUE(line.ends_with("\r")) << c.name;
    if (line.ends_with("\r")) line.pop_back();
    out += "| " + line + "\n";
  }
  // The written file reads back as the record it was written from.
  EXPECT_TRUE(WriteMailboxControl(mc, file)) << c.name;
  MailboxControl back;
  ReadMailboxControl(back, file);
  EXPECT_EQ(Dump(back), Dump(Written(mc))) << c.name;
  return out;
}

TEST(MailboxControl, GoldenPair) {
  test::ScratchRoot root;
  const fs::path file = root.path() / "zeb.ctl";
  std::string rendered;
  for (const Case& c : InputCases()) rendered += Render(c, file);
  if (std::getenv("ORVEL_WRITE_GOLDEN") != nullptr) {
    ASSERT_TRUE(platform::PublishFile(orvel::testing::GoldenFile("mailbox_control.ref"), rendered));
  }
  std::string want;
  ASSERT_TRUE(platform::ReadFile(orvel::testing::GoldenFile("mailbox_control.ref"), want));
  // The first line that differs, as a diff would show it.
  std::istringstream w(want);
  std::istringstream g(rendered);
  std::string wl;
  std::string gl;
  for (int number = 1;; ++number) {
    const bool more_w = static_cast<bool>(std::getline(w, wl));
    const bool more_g = static_cast<bool>(std::getline(g, gl));
    if (!more_w && !more_g) break;
    ASSERT_EQ(more_w ? wl : "(end of mailbox_control.ref)", more_g ? gl : "(end of the cases)")
        << "mailbox_control.ref line " << number;
  }
}

MailboxControl Reply() {
  MailboxControl mc;
  mc.state = ControlState::kReply;
  mc.replyfrom = "taro@one.test";
  mc.subject = "Away until Monday";
  mc.module = "\"sluice.so\" -x";
  return mc;
}

TEST(MailboxControl, ValuesALineCannotHoldWholeWriteNothing) {
  test::ScratchRoot root;
  const fs::path file = root.path() / "zeb.ctl";
  ASSERT_TRUE(WriteMailboxControl(Reply(), file));
  std::string before;
  ASSERT_TRUE(platform::ReadFile(file, before));
  // A line end or NUL would begin a line (or a section) of its own; so
  // would the rest of a line longer than the reader takes whole.
  const std::string long_tail = std::string(250, 'a') + "[AutoProcess]";
  for (const std::string& bad :
       {std::string("x\r\n[autoforward]"), std::string("x\ny"), std::string("x\0y", 3), long_tail}) {
    for (std::string MailboxControl::*field :
         {&MailboxControl::subject, &MailboxControl::forwardto, &MailboxControl::forwardfrom,
          &MailboxControl::replyfrom, &MailboxControl::replyto, &MailboxControl::module}) {
      for (const ControlState state : {ControlState::kForward, ControlState::kReply}) {
        MailboxControl mc = Reply();
        mc.state = state;
        mc.*field = bad;
        std::string text = "old";
        if (!FormatMailboxControl(mc, text)) {
          EXPECT_TRUE(text.empty());
          EXPECT_FALSE(WriteMailboxControl(mc, file));
        }
      }
    }
  }
  MailboxControl mc = Reply();
  mc.module = long_tail;
  std::string text;
  EXPECT_FALSE(FormatMailboxControl(mc, text));
  mc.module = long_tail.substr(0, 240);
  EXPECT_TRUE(FormatMailboxControl(mc, text));
  std::string after;
  ASSERT_TRUE(platform::ReadFile(file, after));
  EXPECT_EQ(after, before);
}

TEST(MailboxControl, ForwardListAndRemoval) {
  test::ScratchRoot root;
  const std::string folder = root.path().string() + "/";
  ASSERT_TRUE(WriteForwardList(folder, {"a@x.test", "", "b@x.test"}));
  std::string text;
  ASSERT_TRUE(platform::ReadFile(ForwardListPath(folder), text));
  EXPECT_EQ(text, "a@x.test\r\nb@x.test\r\n");
  std::vector<std::string> back;
  ASSERT_TRUE(ReadForwardList(folder, 1, back));
  EXPECT_EQ(back, std::vector<std::string>{"a@x.test"});
  // An address that would make two lines leaves the old list.
  EXPECT_FALSE(WriteForwardList(folder, {"c@x.test\r\nd@x.test"}));
  EXPECT_FALSE(WriteForwardList(folder, {std::string(300, 'c')}));
  ASSERT_TRUE(ReadForwardList(folder, 10, back));
  EXPECT_EQ(back, (std::vector<std::string>{"a@x.test", "b@x.test"}));

  // The file is found whatever its case, and removal leaves none.
  ASSERT_TRUE(platform::PublishFile(root.path() / "ZEB.CTL", "[autoreply]\r\n"));
  EXPECT_TRUE(RemoveMailboxControl(folder));
  EXPECT_FALSE(fs::exists(root.path() / "ZEB.CTL"));
  EXPECT_TRUE(RemoveMailboxControl(folder));
}

}  // namespace
}  // namespace orvel::common
