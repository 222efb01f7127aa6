// The message text after DATA: the terminating line found wherever the
// reads split it, the file holding exactly the text up to it, the size
// limit enforced while reading, and the read loop's ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "receiver/message_text.h"
#include "tests/platform/file_text.h"
#include "tests/platform/scratch_root.h"
#include "tests/receiver/session_harness.h"

using namespace orvel;
using namespace orvel::receiver;
namespace fs = std::filesystem;

namespace {

using test::ReadAll;

struct Text {
  const char* name;
  std::string sent;      // the bytes the client sends after 354
  std::string message;   // the message file afterwards
};

std::vector<Text> Texts() {
  return {
      {"plain", "Subject: x\r\n\r\nbody\r\n.\r\n", "Subject: x\r\n\r\nbody\r\n.\r\n"},
      {"empty message", ".\r\n", ".\r\n"},
      {"empty line then end", "\r\n.\r\n", "\r\n.\r\n"},
      {"dot-stuffed lines kept", "..x\r\n.y\r\n..\r\n.\r\n", "..x\r\n.y\r\n..\r\n.\r\n"},
      {"command behind the end dropped", "a\r\n.\r\nQUIT\r\n", "a\r\n.\r\n"},
      {"bare line feeds are no end", "a\n.\nb\r\n.\r\n", "a\n.\nb\r\n.\r\n"},
  };
}

class MessageTextTest : public ::testing::Test {
 protected:
  void SetUp() override { test::SessionHarness::FreshSettings(); }

  // Feeds `chunks` as separate reads; stops after the terminating line as
  // the read loop does. Returns the number of chunks taken.
  std::size_t Feed(ClientContext& ctx, const std::vector<std::string>& chunks) {
    BeginMessageText(ctx);
    std::size_t taken = 0;
    for (const std::string& chunk : chunks) {
      StoreMessageChunk(ctx, chunk);
      ++taken;
      if (ctx.message_complete) break;
    }
    return taken;
  }

  void Prepare(ClientContext& ctx, const std::string& name) {
    ctx.temp_msg_path = (root_.path() / name).string();
    ctx.still_writing = true;
  }

  test::ScratchRoot root_;
};

TEST_F(MessageTextTest, TerminatorSplitAtEveryPosition) {
  for (const Text& text : Texts()) {
    const std::string& s = text.sent;
    // One read, every split into two reads, and every split into three.
    std::vector<std::vector<std::string>> splits = {{s}};
    for (std::size_t i = 1; i < s.size(); ++i) {
      splits.push_back({s.substr(0, i), s.substr(i)});
      for (std::size_t j = i + 1; j < s.size(); ++j) {
        splits.push_back({s.substr(0, i), s.substr(i, j - i), s.substr(j)});
      }
    }
    int n = 0;
    for (const auto& chunks : splits) {
      const std::string file = "B" + std::to_string(n++) + ".MSG";
      ClientContext ctx;
      Prepare(ctx, file);
      Feed(ctx, chunks);
      std::string how;
      for (const std::string& c : chunks) how += "[" + c + "]";
      ASSERT_TRUE(ctx.message_complete) << text.name << " " << how;
      EXPECT_FALSE(ctx.still_writing);
      EXPECT_EQ(ReadAll(root_.path() / file), text.message) << text.name << " " << how;
      EXPECT_EQ(ctx.data_bytes, text.message.size());
      EXPECT_TRUE(ctx.disk_ok);
      fs::remove(root_.path() / file);
    }
  }
}

TEST_F(MessageTextTest, TextWithoutTerminatorStaysOpen) {
  for (const char* sent : {"a\r\n.", "a\r\n.\r", "a\r\n..\r\n", "\r\n.\n", ". \r\n"}) {
    ClientContext ctx;
    Prepare(ctx, "open.MSG");
    Feed(ctx, {sent});
    EXPECT_FALSE(ctx.message_complete) << sent;
    EXPECT_TRUE(ctx.still_writing);
    fs::remove(root_.path() / "open.MSG");
  }
}

TEST_F(MessageTextTest, TextIsAppendedBehindTheTraceHeader) {
  ClientContext ctx;
  Prepare(ctx, "B1.MSG");
  std::ofstream(root_.path() / "B1.MSG", std::ios::binary) << "Received: from x\r\n";
  Feed(ctx, {"Subject: s\r\n", "\r\nhi\r\n.\r\n"});
  EXPECT_EQ(ReadAll(root_.path() / "B1.MSG"), "Received: from x\r\nSubject: s\r\n\r\nhi\r\n.\r\n");
  EXPECT_EQ(ctx.file_bytes, ReadAll(root_.path() / "B1.MSG").size());
}

TEST_F(MessageTextTest, SizeLimitIsEnforcedWhileReading) {
  const std::string header = "Received: x\r\n";  // 13 bytes
  const std::string text = "12345\r\n.\r\n";      // 10 bytes
  struct Case {
    DWORD limit;
    bool exceeded;
  } cases[] = {{0, false}, {23, false}, {24, false}, {22, true}, {14, true}};
  for (const Case& c : cases) {
    test::SessionHarness::FreshSettings().mail_in_max_size = c.limit;
    ClientContext ctx;
    Prepare(ctx, "limit.MSG");
    std::ofstream(root_.path() / "limit.MSG", std::ios::binary) << header;
    // Byte by byte: the check holds for every read.
    std::vector<std::string> chunks;
    for (char ch : text) chunks.emplace_back(1, ch);
    Feed(ctx, chunks);
    EXPECT_TRUE(ctx.message_complete) << c.limit;
    EXPECT_EQ(ctx.size_exceeded, c.exceeded) << c.limit;
    const std::string stored = ReadAll(root_.path() / "limit.MSG");
    if (c.exceeded) {
      EXPECT_LE(stored.size(), c.limit);
    } else {
      EXPECT_EQ(stored, header + text);
    }
    fs::remove(root_.path() / "limit.MSG");
  }
}

TEST_F(MessageTextTest, UnwritableFileClearsDiskOkButReadsToTheEnd) {
  ClientContext ctx;
  ctx.temp_msg_path = (root_.path() / "missing" / "B2.MSG").string();
  ctx.still_writing = true;
  Feed(ctx, {"a\r\n", ".\r\n"});
  EXPECT_TRUE(ctx.message_complete);
  EXPECT_FALSE(ctx.disk_ok);
}

TEST_F(MessageTextTest, ReadLoopOverTheConnection) {
  {
    test::SessionHarness h;
    h.ctx.temp_msg_path = (root_.path() / "B3.MSG").string();
    h.ctx.still_writing = true;
    h.Send("line one\r\n.");
    h.Send("\r\nNOOP\r\n");
    EXPECT_EQ(ReceiveMessageText(h.ctx), 1);
    EXPECT_EQ(ReadAll(root_.path() / "B3.MSG"), "line one\r\n.\r\n");
  }
  {
    // The client goes away in the middle of the text.
    test::SessionHarness h;
    h.ctx.temp_msg_path = (root_.path() / "B4.MSG").string();
    h.ctx.still_writing = true;
    h.Send("half a mess");
    h.ClosePeer();
    EXPECT_EQ(ReceiveMessageText(h.ctx), 0);
  }
  {
    // A chunk that begins with a zero byte ends the phase.
    test::SessionHarness h;
    h.ctx.temp_msg_path = (root_.path() / "B5.MSG").string();
    h.ctx.still_writing = true;
    h.Send(std::string("\0abc\r\n.\r\n", 9));
    EXPECT_EQ(ReceiveMessageText(h.ctx), 0);
  }
}

}  // namespace
