// The walk of FETCH and STORE over a message set: numbers of the session's
// view whatever others did to the folder, names found again after a
// rename, and the folder lock renewed while a long command works.
#include "imap4/message_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/imap4/session_harness.h"

namespace orvel::imap4 {
namespace {

namespace fs = std::filesystem;

class MessageWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = inst_.Mailbox("taro") / "INBOX";
    fs::create_directories(folder_);
    for (const char* name : {"0000000001-100000.MSG", "0000000002-100000.MSG", "0000000003-100000.MSG"}) {
      std::ofstream(folder_ / name) << "Subject: x\r\n\r\nx\r\n";
    }
    ctx_.selected_folder = folder_.string();
    ctx_.view = {1, 2, 3};
  }
  std::vector<std::string> Walk(std::string_view set) {
    std::vector<std::string> seen;
    EXPECT_EQ(WalkMessageSet(ctx_, set, FolderAccess::kRead,
                             [&](NamedMessage& m) {
                               seen.push_back(std::to_string(m.number) + ":" + m.name);
                               return true;
                             }),
              WalkResult::kOk);
    return seen;
  }
  test::ImapInstallation inst_;
  fs::path folder_;
  ClientContext ctx_;
};

TEST_F(MessageWalk, NumbersStayTheViewsAndNamesAreFoundAgain) {
  EXPECT_EQ(Walk("1:*"), (std::vector<std::string>{"1:0000000001-100000.MSG", "2:0000000002-100000.MSG",
                                                   "3:0000000003-100000.MSG"}));
  // Another program renames one and removes another: the folder's changed
  // time makes the next walk list it again; the removed one is passed
  // over, numbers stay.
  fs::rename(folder_ / "0000000002-100000.MSG", folder_ / "0000000002-000010.MSG");
  fs::remove(folder_ / "0000000001-100000.MSG");
  EXPECT_EQ(Walk("2"), (std::vector<std::string>{"2:0000000002-000010.MSG"}));
  EXPECT_EQ(Walk("1:3"), (std::vector<std::string>{"2:0000000002-000010.MSG", "3:0000000003-100000.MSG"}));
  ctx_.uid_mode = true;
  EXPECT_EQ(Walk("3:*"), (std::vector<std::string>{"3:0000000003-100000.MSG"}));
  ctx_.uid_mode = false;
  EXPECT_EQ(WalkMessageSet(ctx_, "4", FolderAccess::kRead, [](NamedMessage&) { return true; }),
            WalkResult::kBadSet);
  EXPECT_EQ(WalkMessageSet(ctx_, "x", FolderAccess::kRead, [](NamedMessage&) { return true; }),
            WalkResult::kBadSet);
}

TEST_F(MessageWalk, ALongWalkRenewsTheFolderLock) {
  const fs::path lock = folder_ / "$LockFile";
  int calls = 0;
  std::time_t renewed = 0;
  WalkMessageSet(ctx_, "1:2", FolderAccess::kWrite, [&](NamedMessage&) {
    if (++calls == 1) {
      // The lock made to look old, then work that outlasts the renewal
      // period.
      const struct timeval old[2] = {{1000000000, 0}, {1000000000, 0}};
      EXPECT_EQ(::utimes(lock.c_str(), old), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    } else {
      struct stat st {};
      EXPECT_EQ(::stat(lock.c_str(), &st), 0);
      renewed = st.st_mtime;
    }
    return true;
  });
  EXPECT_EQ(calls, 2);
  EXPECT_GT(renewed, 1000000000 + 1000);
  EXPECT_FALSE(fs::exists(lock));  // let go at the end
}

}  // namespace
}  // namespace orvel::imap4
