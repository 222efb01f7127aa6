// The message text after DATA: the terminating line found wherever the
// reads split it, the file holding exactly the text up to it, the size
// limit enforced while reading, and the read loop's ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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
  std::string sent;     // the bytes the client sends after 354
  std::string message;  // the message file afterwards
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
  const std::string text = "12345\r\n.\r\n";     // 10 bytes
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
}

// NUL and other control bytes are stored like any byte, whichever read they
// arrive in (the first byte of a read included): the message never depends
// on how the connection splits it.
TEST_F(MessageTextTest, ControlBytesAreStoredWhereverTheReadsSplitTheText) {
  const std::string texts[] = {
      std::string("\0abc\r\n.\r\n", 9),
      std::string("Subject: \0\x01\x1b[2J\r\n\r\nbo\0dy\x7f\r\n\0\r\n.\r\n", 33),
      std::string("a\r\n\0.\r\n.\r\n", 10),
  };
  int n = 0;
  for (const std::string& text : texts) {
    for (std::size_t split = 0; split < text.size(); ++split) {
      test::SessionHarness h;
      const fs::path file = root_.path() / ("B" + std::to_string(n++) + ".MSG");
      h.ctx.temp_msg_path = file.string();
      h.ctx.still_writing = true;
      std::thread client([&] {
        h.Send(text.substr(0, split));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        h.Send(text.substr(split));
      });
      EXPECT_EQ(ReceiveMessageText(h.ctx), 1) << "split at " << split;
      client.join();
      EXPECT_EQ(ReadAll(file), text) << "split at " << split;
    }
  }
}

// The text is one record: Timeout, then as much more time as its bytes earn
// at MinDataRate. A client that trickles bytes is cut off whether or not it
// ends its lines; one that keeps sending at a fair rate is not, however
// long the whole text takes; without a minimum rate only a pause as long
// as Timeout ends the text.
TEST_F(MessageTextTest, TheTextIsOneRecordOfTheTimeOutAndTheMinimumRate) {
  struct Case {
    const char* name;
    std::string piece;  // sent every 150 ms
    int pieces;
    std::uint32_t min_data_rate;
    int result;
  } cases[] = {
      {"a byte at a time, no line end", "x", 30, 500, 0},
      {"whole lines below the rate", "line\r\n", 30, 500, 0},
      {"lines at a fair rate", std::string(400, 'y') + "\r\n", 14, 500, 1},
      {"whole lines, no minimum rate", "line\r\n", 14, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReceiverSettings& settings = test::SessionHarness::FreshSettings();
    settings.timeout = 1;
    settings.min_data_rate = c.min_data_rate;
    test::SessionHarness h;
    h.ctx.temp_msg_path = (root_.path() / "B9.MSG").string();
    h.ctx.still_writing = true;
    std::atomic<bool> done{false};
    std::thread client([&] {
      for (int i = 0; i < c.pieces && !done; ++i) {
        h.Send(c.piece);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
      }
      if (!done) h.Send(".\r\n");
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReceiveMessageText(h.ctx), c.result);
    if (c.result == 0) {
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    done = true;
    client.join();
    fs::remove(root_.path() / "B9.MSG");
  }
}

}  // namespace
