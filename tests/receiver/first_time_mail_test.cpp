// The first-time-mail check over a store in a scratch folder, with a clock
// the tests set: repeats found, entries expired, the comparisons' edges,
// and a message never counted as its own repeat.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/file_time.h"
#include "receiver/first_time_mail.h"
#include "tests/platform/scratch_root.h"
#include "tests/receiver/scratch_files.h"

using namespace orvel;
using namespace orvel::receiver;
namespace fs = std::filesystem;
using test::Names;
using test::ReadAll;
using test::WriteAll;

namespace {

class FirstTimeMail : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.folder = root_.path() / "spool" / "maildb";
    db_.log_folder = root_.path() / "spool" / "maildblog";
    fs::create_directories(db_.folder);
    db_.now = [this] { return platform::FileTimeNow() + static_cast<std::uint64_t>(offset_); };
  }

  // A received mail in the temp folder: its message and envelope.
  fs::path Mail(int number, const std::string& recipients, const std::string& body,
                const std::string& header = "Subject: s\r\n\r\n") {
    char name[32];
    std::snprintf(name, sizeof name, "B%010d", number);
    const fs::path temp = root_.path() / "spool" / "temp";
    WriteAll(temp / (std::string(name) + ".RCP"),
             "Message-ID: <" + std::string(name) + "@mx>\r\nReturn-path: a@b.test\r\n" + recipients);
    WriteAll(temp / (std::string(name) + ".MSG"), header + body);
    return temp / (std::string(name) + ".MSG");
  }

  int Check(const fs::path& message) { return FirstTimeMailIn(db_, message); }

  test::ScratchRoot root_;
  MailDb db_;
  std::int64_t offset_ = 0;  // the clock's distance from the real time
};

const std::string kTaro = "Recipient: taro@example.test\r\n";
const std::string kBody = "Hello, this is the same text.\r\nSecond line here.\r\n.\r\n";

TEST_F(FirstTimeMail, ARepeatIsFoundLoggedAndReplacesItsEntry) {
  fs::create_directories(db_.log_folder);
  EXPECT_EQ(Check(Mail(1, kTaro, kBody)), 0);
  EXPECT_EQ(Names(db_.folder), (std::vector<std::string>{"B0000000001.MSG", "B0000000001.RCP"}));
  const fs::path second = Mail(2, kTaro, kBody, "Subject: other\r\nX: y\r\n\r\n");
  EXPECT_EQ(Check(second), 1);
  // The matched entry now holds the new mail, under its old name.
  EXPECT_EQ(Names(db_.folder), (std::vector<std::string>{"B0000000001.MSG", "B0000000001.RCP"}));
  EXPECT_EQ(ReadAll(db_.folder / "B0000000001.MSG"), ReadAll(second));
  std::string log;
  for (const auto& e : fs::directory_iterator(db_.log_folder)) log += ReadAll(e.path());
  EXPECT_NE(log.find("] [IN=" + second.string() + "] / [maildb=" + (db_.folder / "B0000000001.MSG").string() +
                     "] mach!!\n"),
            std::string::npos)
      << log;
  // Without the log folder the check still finds the repeat.
  fs::remove_all(db_.log_folder);
  EXPECT_EQ(Check(Mail(3, kTaro, kBody)), 1);
  EXPECT_FALSE(fs::exists(db_.log_folder));
}

TEST_F(FirstTimeMail, AMessageIsNeverItsOwnRepeat) {
  const fs::path message = Mail(5, kTaro, kBody);
  EXPECT_EQ(Check(message), 0);
  // The end of data checks a message once per list piece.
  EXPECT_EQ(Check(message), 0);
  EXPECT_EQ(Names(db_.folder), (std::vector<std::string>{"B0000000005.MSG", "B0000000005.RCP"}));
}

TEST_F(FirstTimeMail, WhatCountsAsAlike) {
  struct Case {
    const char* what;
    std::string rcpt_a, body_a, rcpt_b, body_b;
    int result;
    std::uint32_t length = 16;
    std::uint32_t margin = 95;
  };
  const std::string long_a = std::string(1023, 'a') + "\r\n";
  const std::string long_b = std::string(1023, 'b') + "\r\n";
  const Case cases[] = {
      {"the same", kTaro, kBody, kTaro, kBody, 1},
      {"lines differ after 16 bytes", kTaro, "0123456789abcdefXXXX\r\n.\r\n", kTaro,
       "0123456789ABCDEFyyyy\r\n.\r\n", 1},
      {"a leading part of the other body", kTaro, kBody, kTaro, "Hello, this is the same text.\r\n", 1},
      {"other text", kTaro, kBody, kTaro, "Something else entirely.\r\nmore\r\n.\r\n", 0},
      {"recipients a leading part, any case", kTaro + "Recipient: hanako@example.test\r\n", kBody,
       "Recipient: TARO@Example.Test\r\n", kBody, 1},
      {"no recipient lines equal any", "", kBody, kTaro, kBody, 1},
      {"other recipients", kTaro, kBody, "Recipient: hanako@example.test\r\n", kBody, 0},
      {"a margin above 100", kTaro, kBody, kTaro, kBody, 0, 16, 101},
      {"margin 0", kTaro, kBody, kTaro, "x\r\n", 1, 16, 0},
      {"FTMLength 0", kTaro, kBody, kTaro, kBody, 0, 0, 95},
      // 1024 bytes are compared, not 5000 (which would count the padding).
      {"FTMLength 5000", kTaro, long_a, kTaro, long_b, 0, 5000, 50},
  };
  int number = 100;
  for (const Case& c : cases) {
    fs::remove_all(db_.folder);
    fs::create_directories(db_.folder);
    db_.length = c.length;
    db_.margin = c.margin;
    EXPECT_EQ(Check(Mail(++number, c.rcpt_a, c.body_a)), 0) << c.what;
    EXPECT_EQ(Check(Mail(++number, c.rcpt_b, c.body_b)), c.result) << c.what;
  }
}

TEST_F(FirstTimeMail, BodiesWithoutLinesAreNeverAlike) {
  const fs::path a = Mail(1, kTaro, "", "Subject: no empty line\r\n");
  const fs::path b = Mail(2, kTaro, "", "Subject: no empty line\r\n");
  EXPECT_EQ(BodyCheck(db_, a, b), 0);
  const fs::path c = Mail(3, kTaro, "", "Subject: s\r\n\r\n");
  const fs::path d = Mail(4, kTaro, "", "Subject: s\r\n\r\n");
  EXPECT_EQ(BodyCheck(db_, c, d), 0);
  EXPECT_EQ(BodyCheck(db_, c, root_.path() / "missing.MSG"), 0);
  EXPECT_EQ(CountSameBytes("abc", "abd", 5), 4u);  // positions 3 and 4 are zero in both
}

TEST_F(FirstTimeMail, EntriesExpireByTheirAge) {
  db_.expire_days = 10;
  EXPECT_EQ(Check(Mail(1, kTaro, kBody)), 0);
  offset_ = 9 * kFileTimeDay;
  EXPECT_EQ(Check(Mail(2, kTaro, kBody)), 1);
  // Eleven days on, the entry is gone and the mail is a first one again.
  offset_ = 11 * kFileTimeDay;
  EXPECT_EQ(Check(Mail(3, kTaro, kBody)), 0);
  EXPECT_EQ(Names(db_.folder), (std::vector<std::string>{"B0000000003.MSG", "B0000000003.RCP"}));

  // An entry made "in the future" (the clock went back) counts as expired.
  offset_ = -static_cast<std::int64_t>(kFileTimeDay);
  EXPECT_EQ(Check(Mail(4, kTaro, kBody)), 0);
  EXPECT_EQ(Names(db_.folder), (std::vector<std::string>{"B0000000004.MSG", "B0000000004.RCP"}));

  // With FTMExpire 0 every entry met is expired.
  db_.expire_days = 0;
  offset_ = 0;
  EXPECT_EQ(Check(Mail(5, kTaro, kBody)), 0);
  EXPECT_EQ(Names(db_.folder), (std::vector<std::string>{"B0000000005.MSG", "B0000000005.RCP"}));
}

TEST_F(FirstTimeMail, PathsWithoutAFolderAreNotChecked) {
  EXPECT_EQ(Check("B0000000001.MSG"), 0);
  EXPECT_TRUE(Names(db_.folder).empty());
}

}  // namespace
