// The IMAP command reader: lines and literals joined into commands, the
// limit checked before a literal is asked for, pipelined commands kept in
// order, and text behind STARTTLS dropped on request.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/net/imap_command_reader.h"
#include "common/net/net_connection.h"

using namespace orvel::common;

namespace {

constexpr std::string_view kGo = "+ go\r\n";

struct Pair {
  Pair() {
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    server.Attach(fds[0]);
    client = fds[1];
  }
  ~Pair() {
    if (client >= 0) ::close(client);
  }
  void Send(std::string_view bytes) const { ::send(client, bytes.data(), bytes.size(), 0); }
  // What the server sent the client so far.
  std::string Received() const {
    std::string out;
    char buffer[512];
    for (;;) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) return out;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }
  NetConnection server;
  int client = -1;
};

ImapReaderLimits Limits(std::size_t max_command = 64) {
  ImapReaderLimits limits;
  limits.max_command = max_command;
  limits.timeout_seconds = 2;
  return limits;
}

using Literals = std::vector<std::pair<std::size_t, std::size_t>>;

Literals LiteralsOf(const ImapCommand& c) {
  Literals out;
  for (const ImapCommand::Literal& l : c.literals) out.emplace_back(l.offset, l.size);
  return out;
}

TEST(ImapCommandReader, CommandsWithLiterals) {
  struct Case {
    std::string sent;
    std::string text;  // the first command as read
    Literals literals;
    bool bad_literal;
    int continuations;  // "+ go" lines sent while reading it
  } cases[] = {
      {"a NOOP\r\n", "a NOOP\r\n", {}, false, 0},
      {"a NOOP\n", "a NOOP\n", {}, false, 0},
      // Two literals; the second holds a line end, a quote and a blank.
      {"a LOGIN {4}\r\ntaro {6}\r\nab\r\n\" \r\n", "a LOGIN taro ab\r\n\" \r\n", {{8, 4}, {13, 6}}, false, 2},
      {"a LOGIN {4}\ntaro {0}\n\n", "a LOGIN taro \n", {{8, 4}, {13, 0}}, false, 2},
      // A literal's own bytes never announce another one.
      {"a X {5}\r\n{1}\r\n\r\n", "a X {1}\r\n\r\n", {{4, 5}}, false, 1},
      // No announcement: the tag alone, a brace inside the line, a brace
      // before the first blank.
      {"{3}\r\n", "{3}\r\n", {}, false, 0},
      {"a X {3} y\r\n", "a X {3} y\r\n", {}, false, 0},
      {"a{3}\r\n", "a{3}\r\n", {}, false, 0},
      // Sizes that are no number end the command unasked.
      {"a LOGIN {}\r\n", "a LOGIN {}\r\n", {}, true, 0},
      {"a LOGIN {x1}\r\n", "a LOGIN {x1}\r\n", {}, true, 0},
      {"a LOGIN {5+}\r\n", "a LOGIN {5+}\r\n", {}, true, 0},
      {"a LOGIN {-1}\r\n", "a LOGIN {-1}\r\n", {}, true, 0},
      {"a LOGIN {18446744073709551616}\r\n", "a LOGIN {18446744073709551616}\r\n", {}, true, 0},
      // Exactly at the limit: 4 + 58 + CR LF = 64.
      {"a X {58}\r\n" + std::string(58, 'z') + "\r\n",
       "a X " + std::string(58, 'z') + "\r\n",
       {{4, 58}},
       false,
       1},
  };
  for (const Case& c : cases) {
    Pair p;
    p.Send(c.sent);
    ImapCommandReader reader;
    ImapCommand command;
    ASSERT_EQ(reader.ReadCommand(p.server, command, Limits(), kGo), ImapReadResult::kCommand) << c.sent;
    EXPECT_EQ(command.text, c.text) << c.sent;
    EXPECT_EQ(LiteralsOf(command), c.literals) << c.sent;
    EXPECT_EQ(command.bad_literal, c.bad_literal) << c.sent;
    std::string expected;
    for (int i = 0; i < c.continuations; ++i) expected += kGo;
    EXPECT_EQ(p.Received(), expected) << c.sent;
  }
}

TEST(ImapCommandReader, LimitsEndTheReading) {
  struct Case {
    std::string sent;
    ImapReadResult result;
    std::uint64_t literal_size;
    std::size_t length_so_far;
  } cases[] = {
      // A line that reaches the limit without its line end.
      {std::string(64, 'x'), ImapReadResult::kOverflow, 0, 0},
      {"a " + std::string(61, 'x') + "\r\n", ImapReadResult::kOverflow, 0, 0},
      // A literal that fits, but the line end after it does not.
      {"a X {60}\r\n" + std::string(60, 'z') + "\r\n", ImapReadResult::kOverflow, 0, 0},
      // Literals that would pass the limit are refused before "+".
      {"a LOGIN {57}\r\n", ImapReadResult::kLiteralTooLarge, 57, 8},
      {"a LOGIN {18446744073709551615}\r\n", ImapReadResult::kLiteralTooLarge, 18446744073709551615ull, 8},
      {"a LOGIN {4}\r\ntaro {52}\r\n", ImapReadResult::kLiteralTooLarge, 52, 13},
  };
  for (const Case& c : cases) {
    Pair p;
    p.Send(c.sent);
    ImapCommandReader reader;
    ImapCommand command;
    ImapReadError error;
    EXPECT_EQ(reader.ReadCommand(p.server, command, Limits(), kGo, &error), c.result) << c.sent;
    EXPECT_EQ(error.literal_size, c.literal_size) << c.sent;
    EXPECT_EQ(error.length_so_far, c.length_so_far) << c.sent;
    if (c.result == ImapReadResult::kLiteralTooLarge) {
      // Only the literals that fitted were asked for.
      const std::string expected = c.length_so_far > 8 ? std::string(kGo) : std::string();
      EXPECT_EQ(p.Received(), expected) << c.sent;
    }
  }
}

TEST(ImapCommandReader, PipelinedCommandsComeInOrderAndStartTlsDropsTheRest) {
  Pair p;
  p.Send("a NOOP\r\nb LOGIN {4}\r\ntaro x\r\nc STARTTLS\r\nd CAPABILITY\r\n");
  ImapCommandReader reader;
  ImapCommand command;
  const ImapReaderLimits limits = Limits(4095);
  ASSERT_EQ(reader.ReadCommand(p.server, command, limits, kGo), ImapReadResult::kCommand);
  EXPECT_EQ(command.text, "a NOOP\r\n");
  EXPECT_FALSE(command.pipelined);
  ASSERT_EQ(reader.ReadCommand(p.server, command, limits, kGo), ImapReadResult::kCommand);
  EXPECT_EQ(command.text, "b LOGIN taro x\r\n");
  EXPECT_TRUE(command.pipelined);
  ASSERT_EQ(reader.ReadCommand(p.server, command, limits, kGo), ImapReadResult::kCommand);
  EXPECT_EQ(command.text, "c STARTTLS\r\n");
  EXPECT_TRUE(reader.HasPending());
  reader.DiscardPending();
  EXPECT_FALSE(reader.HasPending());
  p.Send("e NOOP\r\n");
  ASSERT_EQ(reader.ReadCommand(p.server, command, limits, kGo), ImapReadResult::kCommand);
  EXPECT_EQ(command.text, "e NOOP\r\n");
  EXPECT_FALSE(command.pipelined);
}

// The same command arriving a byte at a time reads the same, and each
// literal is asked for once.
TEST(ImapCommandReader, ReadSplitsDoNotChangeTheCommand) {
  const std::string sent = "t1 LOGIN {5}\r\nta ro {3}\r\n}\r\n\r\nt2 NOOP\r\n";
  Pair p;
  std::thread client([&] {
    for (const char byte : sent) {
      ::send(p.client, &byte, 1, 0);
      ::usleep(200);
    }
  });
  ImapCommandReader reader;
  ImapCommand command;
  ASSERT_EQ(reader.ReadCommand(p.server, command, Limits(), kGo), ImapReadResult::kCommand);
  EXPECT_EQ(command.text, "t1 LOGIN ta ro }\r\n\r\n");
  EXPECT_EQ(LiteralsOf(command), (Literals{{9, 5}, {15, 3}}));
  ASSERT_EQ(reader.ReadCommand(p.server, command, Limits(), kGo), ImapReadResult::kCommand);
  EXPECT_EQ(command.text, "t2 NOOP\r\n");
  client.join();
  EXPECT_EQ(p.Received(), std::string(kGo) + std::string(kGo));
}

TEST(ImapCommandReader, CommandsThatReadTheirOwnDataKeepTheAnnouncement) {
  // Only a literal that is not the command's first argument is left: the
  // first one (a folder name) is read as usual.
  const auto leaves = [](const ImapCommand& so_far, std::size_t brace) {
    return so_far.text.starts_with("a APPEND ") && brace != 9;
  };
  Pair p;
  p.Send("a APPEND box {10}\r\n");
  ImapReaderLimits limits = Limits();
  limits.leaves_literals = leaves;
  ImapCommandReader reader;
  ImapCommand command;
  ASSERT_EQ(reader.ReadCommand(p.server, command, limits, kGo), ImapReadResult::kCommand);
  EXPECT_EQ(command.text, "a APPEND box {10}\r\n");
  EXPECT_TRUE(command.literals.empty());
  EXPECT_EQ(p.Received(), "");

  std::thread client([&] {
    p.Send("a APPEND {5}\r\n");
    // The folder name is asked for; the data after it is not.
    while (p.Received().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    p.Send("b ox (\\Seen) {3}\r\n");
  });
  ASSERT_EQ(reader.ReadCommand(p.server, command, limits, kGo), ImapReadResult::kCommand);
  client.join();
  EXPECT_EQ(command.text, "a APPEND b ox (\\Seen) {3}\r\n");
  EXPECT_EQ(LiteralsOf(command), (Literals{{9, 5}}));
  EXPECT_EQ(p.Received(), "");
}

TEST(ImapCommandReader, DataIsReadByCountInBoundedPiecesBehindWhatCameAhead) {
  // Bytes that came with the command come first; the count is exact, so
  // what follows stays for the next command, and no piece is larger than
  // the reader's piece size, however large the data.
  Pair p;
  const std::size_t size = 3 * ImapCommandReader::kDataPiece + 17;
  std::string data(size, 'x');
  for (std::size_t i = 0; i < size; i += 1000) data[i] = static_cast<char>('a' + (i / 1000) % 26);
  ImapCommandReader reader;
  ImapCommand command;
  ImapReaderLimits limits = Limits();
  limits.leaves_literals = [](const ImapCommand&, std::size_t) { return true; };
  p.Send("a APPEND box {" + std::to_string(size) + "}\r\n" + data.substr(0, 10));
  ASSERT_EQ(reader.ReadCommand(p.server, command, limits, kGo), ImapReadResult::kCommand);
  std::thread client([&] { p.Send(data.substr(10) + "\r\nb NOOP\r\n"); });
  std::string got;
  std::size_t largest = 0;
  ASSERT_EQ(reader.ReadData(p.server, size, limits,
                            [&](std::string_view piece) {
                              got += piece;
                              largest = std::max(largest, piece.size());
                            }),
            ImapReadResult::kCommand);
  client.join();
  EXPECT_EQ(got, data);
  EXPECT_LE(largest, ImapCommandReader::kDataPiece);
  std::string line;
  ASSERT_EQ(reader.ReadLine(p.server, line, limits), ImapReadResult::kCommand);
  EXPECT_EQ(line, "\r\n");
  limits.leaves_literals = nullptr;
  ASSERT_EQ(reader.ReadCommand(p.server, command, limits, kGo), ImapReadResult::kCommand);
  EXPECT_EQ(command.text, "b NOOP\r\n");

  // A client that goes away in the middle of the data.
  Pair gone;
  gone.Send("abc");
  ::shutdown(gone.client, SHUT_WR);
  got.clear();
  EXPECT_EQ(reader.ReadData(gone.server, 10, limits, [&](std::string_view piece) { got += piece; }),
            ImapReadResult::kClosed);
  EXPECT_EQ(got, "abc");
}

TEST(ImapCommandReader, AnswerLinesAreTakenAsTheyCame) {
  Pair p;
  p.Send("dGFybw==\r\n{3}\r\n");
  ImapCommandReader reader;
  std::string line;
  ASSERT_EQ(reader.ReadLine(p.server, line, Limits()), ImapReadResult::kCommand);
  EXPECT_EQ(line, "dGFybw==\r\n");
  ASSERT_EQ(reader.ReadLine(p.server, line, Limits()), ImapReadResult::kCommand);
  EXPECT_EQ(line, "{3}\r\n");
  EXPECT_EQ(p.Received(), "");
}

TEST(ImapCommandReader, EndsOfTheConnection) {
  struct Case {
    std::string sent;
    bool close_after;
    ImapReadResult result;
  } cases[] = {
      {"", true, ImapReadResult::kClosed},
      {"a NOOP", true, ImapReadResult::kClosed},
      {"a LOGIN {8}\r\nabc", true, ImapReadResult::kClosed},
      {std::string("\0a NOOP\r\n", 9), false, ImapReadResult::kFailed},
      {"a NOOP", false, ImapReadResult::kTimeout},
  };
  for (const Case& c : cases) {
    Pair p;
    p.Send(c.sent);
    if (c.close_after) {
      ::shutdown(p.client, SHUT_WR);
    }
    ImapCommandReader reader;
    ImapCommand command;
    ImapReaderLimits limits = Limits();
    limits.timeout_seconds = 1;
    EXPECT_EQ(reader.ReadCommand(p.server, command, limits, kGo), c.result) << c.sent;
  }
}

// The same bytes make the same command however the reads split them: a
// NUL or a control character is a byte of the command like any other (the
// session judges the command whole), except as a command's first byte,
// which ends the session wherever the read began.
TEST(ImapCommandReader, EveryByteCountsWhereverTheReadsSplitTheCommand) {
  struct Case {
    std::string sent;
    ImapReadResult result;
    std::string text;
  } cases[] = {
      {std::string("a LOGIN demo\0evil pw\r\n", 22), ImapReadResult::kCommand,
       std::string("a LOGIN demo\0evil pw\r\n", 22)},
      {std::string("a LOGIN {3}\r\n\0\x01x pw\r\n", 21), ImapReadResult::kCommand,
       std::string("a LOGIN \0\x01x pw\r\n", 16)},
      {"a NOOP\rx\x1b\r\n", ImapReadResult::kCommand, "a NOOP\rx\x1b\r\n"},
      {std::string("\0a NOOP\r\n", 9), ImapReadResult::kFailed, ""},
  };
  for (const Case& c : cases) {
    for (std::size_t split = 0; split <= c.sent.size(); ++split) {
      Pair p;
      std::thread client([&] {
        ::send(p.client, c.sent.data(), split, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::send(p.client, c.sent.data() + split, c.sent.size() - split, 0);
      });
      ImapCommandReader reader;
      ImapCommand command;
      EXPECT_EQ(reader.ReadCommand(p.server, command, Limits(), kGo), c.result) << "split at " << split;
      if (c.result == ImapReadResult::kCommand) {
        EXPECT_EQ(command.text, c.text) << "split at " << split;
      }
      client.join();
    }
  }
}

// A client that keeps sending a byte now and then never completes its
// command, in its first line or inside a literal: the time-out ends the
// whole command, not each wait.
// A literal read as data is one record: a large message sent at a fair
// rate may take longer than the time-out, one that trickles is cut off.
TEST(ImapCommandReader, DataKeepsGoingAtTheMinimumRateAndNoSlower) {
  for (const int bytes_per_send : {200, 10}) {
    SCOPED_TRACE(bytes_per_send);
    Pair p;
    const std::size_t size = 6000;
    std::atomic<bool> done{false};
    std::thread client([&] {
      const std::string data(size, 'd');
      for (std::size_t at = 0; at < size && !done.load(); at += bytes_per_send) {
        const std::size_t n = std::min<std::size_t>(bytes_per_send, size - at);
        if (::send(p.client, data.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    ImapCommandReader reader;
    ImapReaderLimits limits = Limits();
    limits.timeout_seconds = 1;
    limits.min_data_rate = 500;
    std::size_t got = 0;
    const auto begin = std::chrono::steady_clock::now();
    const ImapReadResult result =
        reader.ReadData(p.server, size, limits, [&](std::string_view piece) { got += piece.size(); });
    if (bytes_per_send == 200) {  // 4,000 bytes/s: 1.5 s in all
      EXPECT_EQ(result, ImapReadResult::kCommand);
      EXPECT_EQ(got, size);
    } else {  // 200 bytes/s
      EXPECT_EQ(result, ImapReadResult::kTimeout);
      EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(2000));
    }
    done = true;
    client.join();
  }
}

TEST(ImapCommandReader, ADribblingClientIsCutOffAfterTheTimeout) {
  for (const std::string_view start : {"", "a LOGIN {40}\r\n"}) {
    SCOPED_TRACE(start);
    Pair p;
    p.Send(start);
    std::atomic<bool> done{false};
    std::thread client([&] {
      for (int i = 0; i < 40 && !done.load(); ++i) {
        if (::send(p.client, "x", 1, MSG_NOSIGNAL) != 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    ImapCommandReader reader;
    ImapCommand command;
    ImapReaderLimits limits = Limits();
    limits.timeout_seconds = 1;
    limits.min_data_rate = 500;
    ImapReadError error;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(reader.ReadCommand(p.server, command, limits, kGo, &error), ImapReadResult::kTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(2500));
    EXPECT_EQ(error.error_number, ETIMEDOUT);
    done = true;
    client.join();
  }
}

TEST(ImapCommandReader, LiteralSizes) {
  struct Case {
    std::string_view digits;
    bool ok;
    std::uint64_t size;
  } cases[] = {
      {"0", true, 0},
      {"007", true, 7},
      {"18446744073709551615", true, 18446744073709551615ull},
      {"18446744073709551616", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"1 ", false, 0},
      {"+1", false, 0},
      {"1+", false, 0},
  };
  for (const Case& c : cases) {
    std::uint64_t size = 0;
    EXPECT_EQ(ParseLiteralSize(c.digits, size), c.ok) << c.digits;
    if (c.ok) {
      EXPECT_EQ(size, c.size) << c.digits;
    }
  }
}

}  // namespace
