// The envelope file and the message numbers that MAIL hands out: exact
// envelope bytes, the shared counter of two machines, the number kept when
// a transaction is abandoned.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/settings/settings_access.h"
#include "common/spool/spool_envelope.h"
#include "receiver/client_context.h"
#include "receiver/message_number.h"
#include "tests/platform/file_text.h"
#include "tests/platform/scratch_root.h"
#include "tests/receiver/session_harness.h"

using namespace orvel;
using namespace orvel::receiver;
namespace fs = std::filesystem;

namespace {

using test::ReadAll;

TEST(RcpFile, ExactLinesWithCrLfAndRecipientsAppended) {
  test::ScratchRoot root;
  const fs::path rcp = root.path() / "B0000000042.RCP";
  ASSERT_EQ(common::CreateRcpFile(rcp, 42, "mx.example.test", "a@b.test"), common::RcpCreate::kOk);
  ASSERT_TRUE(common::AppendRcpRecipient(rcp, "x@example.test"));
  ASSERT_TRUE(common::AppendRcpRecipients(rcp, {"a@b.test", "cc@example.test"}));
  EXPECT_EQ(ReadAll(rcp),
            "Message-ID: <B0000000042@mx.example.test>\r\n"
            "Return-path: a@b.test\r\n"
            "Recipient: x@example.test\r\n"
            "Recipient: a@b.test\r\n"
            "Recipient: cc@example.test\r\n");
  // The null sender: nothing after the blank.
  ASSERT_EQ(common::CreateRcpFile(rcp, 4294967295u, "mx", ""), common::RcpCreate::kOk);
  EXPECT_EQ(ReadAll(rcp), "Message-ID: <B4294967295@mx>\r\nReturn-path: \r\n");
  EXPECT_EQ(common::CreateRcpFile(root.path() / "missing" / "x.RCP", 1, "mx", ""),
            common::RcpCreate::kCreateFailed);
  EXPECT_FALSE(common::AppendRcpRecipient(root.path() / "missing" / "x.RCP", "x@y"));
}

TEST(RcpFile, RecipientLinesAreFoundWhateverTheirCase) {
  const std::vector<std::string> lines = {"Message-ID: <B1@mx>", "Return-path: a@b", "Recipient: one@x",
                                          "RECIPIENT: two@x",    "X-Other: 3",       "recipient:three@x"};
  EXPECT_EQ(common::RcpRecipients(lines), (std::vector<std::string>{"one@x", "two@x"}));
}

class MessageNumberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SessionHarness::FreshSettings();
    spool_ = root_.path() / "spool";
    fs::create_directories(spool_ / "cluster");
    files_.clustering = true;
    files_.spool_root = spool_;
    files_.id_file = spool_ / "cluster" / "msg.id";
    files_.lock_file = spool_ / "cluster" / "msg.lck";
  }
  test::ScratchRoot root_;
  fs::path spool_;
  ClusterCounterFiles files_;
};

TEST_F(MessageNumberTest, SharedCounterTakesTheLargerNumberAndWritesItBack) {
  std::ofstream(files_.id_file) << "500";
  platform::FileLock handle;
  EXPECT_EQ(ReadClusterMsgId(files_, handle, 7), 500u);
  EXPECT_TRUE(handle.held());
  ASSERT_TRUE(WriteClusterMsgId(files_, handle, 501));
  EXPECT_FALSE(handle.held());
  EXPECT_EQ(ReadAll(files_.id_file), "501");
  // A local counter ahead of msg.id wins; an unreadable msg.id keeps it.
  EXPECT_EQ(ReadClusterMsgId(files_, handle, 900), 900u);
  handle.Release();
  fs::remove(files_.id_file);
  EXPECT_EQ(ReadClusterMsgId(files_, handle, 33), 33u);
  handle.Release();
}

TEST_F(MessageNumberTest, WithoutClusteringOrAReachableSpoolTheCounterStays) {
  std::ofstream(files_.id_file) << "500";
  platform::FileLock handle;
  ClusterCounterFiles local = files_;
  local.clustering = false;
  EXPECT_EQ(ReadClusterMsgId(local, handle, 7), 7u);
  EXPECT_FALSE(handle.held());
  ClusterCounterFiles gone = files_;
  gone.spool_root = root_.path() / "unreachable";
  EXPECT_EQ(ReadClusterMsgId(gone, handle, 7), 7u);
  EXPECT_FALSE(handle.held());
}

std::uint32_t StoredCounter() { return common::GetRegDword(common::kSettingsKey, "LastMsgId", 0); }

TEST_F(MessageNumberTest, NumbersComeFromABlockWhoseEndIsStoredFirst) {
  std::ofstream(files_.id_file) << "41";
  SetMessageCounter(10);
  ClientContext ctx;
  ASSERT_TRUE(TakeMessageNumber(ctx, files_));
  EXPECT_EQ(ctx.msg_number, 42u);
  // The whole block is taken before its first number goes out.
  EXPECT_EQ(ReadAll(files_.id_file), std::to_string(41 + kMessageNumberBlock));
  EXPECT_EQ(StoredCounter(), 41 + kMessageNumberBlock);
  // RSET in state 5 or 6: the next MAIL keeps the number.
  ctx.number_reuse = true;
  ASSERT_TRUE(TakeMessageNumber(ctx, files_));
  EXPECT_EQ(ctx.msg_number, 42u);
  EXPECT_FALSE(ctx.number_reuse);
  // The other machine takes its own blocks beyond ours; this block goes on.
  std::ofstream(files_.id_file) << "300";
  for (std::uint32_t expected = 43; expected <= 41 + kMessageNumberBlock; ++expected) {
    ASSERT_TRUE(TakeMessageNumber(ctx, files_));
    ASSERT_EQ(ctx.msg_number, expected);
  }
  // Used up: the next block starts after the shared counter.
  ASSERT_TRUE(TakeMessageNumber(ctx, files_));
  EXPECT_EQ(ctx.msg_number, 301u);
  EXPECT_EQ(ReadAll(files_.id_file), std::to_string(300 + kMessageNumberBlock));
  EXPECT_EQ(MessageCounter(), 301u);
}

TEST_F(MessageNumberTest, AfterARestartNoNumberComesTwice) {
  // Many sessions take numbers at once; the process then dies at any point
  // and starts again from what is on disk.
  files_.clustering = false;
  SetMessageCounter(StoredCounter());
  std::vector<std::uint32_t> taken;
  std::mutex taken_mutex;
  std::vector<std::thread> sessions;
  for (int t = 0; t < 8; ++t) {
    sessions.emplace_back([&] {
      for (int i = 0; i < 250; ++i) {
        std::uint32_t number = 0;
        ASSERT_TRUE(NextMessageNumber(files_, number));
        std::lock_guard<std::mutex> hold(taken_mutex);
        taken.push_back(number);
        // What a restart would start from is never behind a number out.
        ASSERT_GE(StoredCounter(), number);
      }
    });
  }
  for (std::thread& t : sessions) t.join();
  SetMessageCounter(StoredCounter());  // the restart
  std::uint32_t after = 0;
  ASSERT_TRUE(NextMessageNumber(files_, after));
  taken.push_back(after);
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(std::adjacent_find(taken.begin(), taken.end()), taken.end());
  EXPECT_EQ(taken.back(), after);
}

TEST_F(MessageNumberTest, NoNumberWhenTheCounterCannotBeStored) {
  SetMessageCounter(1);
  ClusterCounterFiles broken = files_;
  broken.id_file = spool_ / "cluster" / "no-such-folder" / "msg.id";
  ClientContext ctx;
  EXPECT_FALSE(TakeMessageNumber(ctx, broken));
  EXPECT_EQ(ctx.msg_number, 0u);
  EXPECT_EQ(MessageCounter(), 1u);
}

// While two machines share the counter, a msg.lck that cannot be locked
// (other than by a holder) stops the numbering: no number without the lock,
// one event per spell, numbers again once the lock can be taken.
TEST_F(MessageNumberTest, NoNumberWithoutTheSharedLockAndOneEventPerSpell) {
  const struct {
    const char* what;
    std::function<void()> break_it;
    std::function<void()> mend_it;
  } cases[] = {
      {"the cluster folder is gone", [&] { fs::remove_all(spool_ / "cluster"); },
       [&] { fs::create_directories(spool_ / "cluster"); }},
      {"msg.lck cannot be opened",
       [&] {
         fs::remove(files_.lock_file);
         fs::create_directories(files_.lock_file);
       },
       [&] { fs::remove(files_.lock_file); }},
  };
  const fs::path eventlog = root_.path() / "log" / "eventlog";
  std::uint32_t counter = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(files_.id_file) << counter;
    SetMessageCounter(counter);  // a used-up block: the next number needs the lock
    c.break_it();
    const std::string before = fs::exists(eventlog) ? ReadAll(eventlog) : "";
    for (int attempt = 0; attempt < 3; ++attempt) {
      ClientContext ctx;
      EXPECT_FALSE(TakeMessageNumber(ctx, files_));
      EXPECT_EQ(ctx.msg_number, 0u);
    }
    EXPECT_EQ(MessageCounter(), counter);
    const std::string events = ReadAll(eventlog).substr(before.size());
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = events.find("msg.lck cannot be locked", at)) != std::string::npos; ++at) {
      ++lines;
    }
    EXPECT_EQ(lines, 1u) << events;

    c.mend_it();
    std::ofstream(files_.id_file) << counter;
    ClientContext ctx;
    ASSERT_TRUE(TakeMessageNumber(ctx, files_));
    EXPECT_EQ(ctx.msg_number, counter + 1);
    EXPECT_EQ(ReadAll(files_.id_file), std::to_string(counter + kMessageNumberBlock));
    counter += 10 * kMessageNumberBlock;
  }
}

}  // namespace
