// The command-line reader over plain and TLS connections.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "common/net/line_reader.h"
#include "common/net/net_connection.h"
#include "common/net/tls_context.h"
#include "tests/fixtures/test_certificate.h"
#include "tests/platform/scratch_root.h"

using namespace orvel;
using namespace orvel::common;

namespace {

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
  NetConnection server;
  int client = -1;
};

// A server certificate for the TLS cases.
struct ServerTls {
  ServerTls() {
    ok = test::WriteTestCertificate(root.path(), cert);
    settings.certificate_file = cert.certificate_file;
    settings.private_key_file = cert.key_file;
  }
  test::ScratchRoot root;
  test::TestCertificate cert;
  TlsServerSettings settings;
  bool ok = false;
};

// Sends `bytes` one at a time, 100 ms apart, until `done` or the peer
// closes: a client that keeps the connection busy without ever finishing.
void Dribble(int fd, const std::string& bytes, const std::atomic<bool>& done) {
  for (char c : bytes) {
    if (done.load() || ::send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

TEST(LineReader, PlainLines) {
  struct Case {
    std::string sent;
    bool close_after;
    LineReadResult result;
    std::string line;
  } cases[] = {
      {"EHLO a\r\n", false, LineReadResult::kLine, "EHLO a\r\n"},
      {"NOOP\r\nQUIT\r\n", false, LineReadResult::kLine, "NOOP\r\n"},
      {"bare\n", false, LineReadResult::kLine, "bare\n"},
      {"half", true, LineReadResult::kClosed, "half"},
      {"", true, LineReadResult::kClosed, ""},
      // A NUL is a byte of the line like any other, also at its start.
      {std::string("\0x\n", 3), false, LineReadResult::kLine, std::string("\0x\n", 3)},
      {std::string(100, 'x'), false, LineReadResult::kOverflow, std::string(64, 'x')},
  };
  for (const Case& c : cases) {
    Pair p;
    ::send(p.client, c.sent.data(), c.sent.size(), 0);
    if (c.close_after) {
      ::close(p.client);
      p.client = -1;
    }
    LineReaderLimits limits;
    limits.max_bytes = 64;
    limits.timeout_seconds = 5;
    std::string line;
    EXPECT_EQ(ReadCommandLine(p.server, line, limits), c.result) << c.sent;
    if (c.result != LineReadResult::kFailed) {
      EXPECT_EQ(line, c.line) << c.sent;
    }
  }
}

TEST(LineReader, TimeoutWhenNothingArrives) {
  Pair p;
  LineReaderLimits limits;
  limits.timeout_seconds = 1;
  std::string line;
  int error = 0;
  EXPECT_EQ(ReadCommandLine(p.server, line, limits, &error), LineReadResult::kTimeout);
  EXPECT_EQ(error, ETIMEDOUT);
}

// The same bytes make the same line however the reads split them.
TEST(LineReader, EveryByteCountsWhereverTheReadsSplitTheLine) {
  const std::string lines[] = {
      std::string("RCPT TO:<demo\0evil@demo.test>\r\n", 31),
      std::string("\0\0\r\n", 4),
      "MAIL FROM:<a\x01b>\r\n",
      "\x7f\x1b[2J\r\n",
  };
  for (const std::string& sent : lines) {
    for (std::size_t split = 0; split <= sent.size(); ++split) {
      Pair p;
      std::thread client([&] {
        ::send(p.client, sent.data(), split, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::send(p.client, sent.data() + split, sent.size() - split, 0);
      });
      LineReaderLimits limits;
      limits.timeout_seconds = 5;
      std::string line;
      EXPECT_EQ(ReadCommandLine(p.server, line, limits), LineReadResult::kLine) << split;
      EXPECT_EQ(line, sent) << "split at " << split;
      client.join();
    }
  }
}

// A client that keeps sending a byte now and then never completes a line:
// it is cut off when the time-out has passed, over TLS as well, where the
// bytes trickle into one record.
TEST(LineReader, ADribblingClientIsCutOffAfterTheTimeout) {
  ServerTls server_tls;
  ASSERT_TRUE(server_tls.ok);
  const TlsServerSettings& settings = server_tls.settings;
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    Pair p;
    std::atomic<bool> done{false};
    std::thread client([&] {
      SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
      SSL* ssl = SSL_new(ctx);
      std::string bytes = "NOOP NOOP NOOP NOOP NOOP NOOP NOOP NOOP";
      if (tls) {
        SSL_set_fd(ssl, p.client);
        if (SSL_connect(ssl) == 1) {
          // The record as it would go out, sent a byte at a time below.
          BIO* out = BIO_new(BIO_s_mem());
          SSL_set0_wbio(ssl, out);
          SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
          char* data = nullptr;
          const long size = BIO_get_mem_data(out, &data);
          bytes.assign(data, static_cast<std::size_t>(size));
        }
      }
      Dribble(p.client, bytes, done);
      SSL_free(ssl);
      SSL_CTX_free(ctx);
    });
    if (tls) {
      std::string error;
      ASSERT_TRUE(p.server.AcceptTls(CreateTlsServerContext(settings), &error)) << error;
    }
    LineReaderLimits limits;
    limits.timeout_seconds = 1;
    limits.min_data_rate = 500;
    std::string line;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadCommandLine(p.server, line, limits), LineReadResult::kTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    done = true;
    client.join();
  }
}

// A line is one record: the time-out, then as much more time as the bytes
// earn at the minimum rate. A long line sent at a fair rate takes longer
// than the time-out and still arrives; one sent slower is cut off however
// steadily it comes; the session's cap ends any line.
TEST(LineReader, TheMinimumDataRateBoundsALineAfterTheTimeout) {
  struct Case {
    const char* name;
    std::size_t piece;   // bytes per send
    int interval_ms;     // between sends
    std::size_t total;   // the line's length
    int cap_ms;          // the cap, from the start (0: none)
    std::uint32_t rate;  // the minimum data rate
    LineReadResult expected;
  };
  const Case cases[] = {
      // 2,000 bytes/s for 1.6 s with a 1 s time-out and 500 bytes/s.
      {"fair rate", 100, 50, 3200, 0, 500, LineReadResult::kLine},
      // 200 bytes/s: the time-out runs out at about 1.25 s.
      {"slow rate", 10, 50, 3200, 0, 500, LineReadResult::kTimeout},
      // The fair client again, but the session's cap comes at 0.6 s.
      {"capped", 100, 50, 3200, 600, 500, LineReadResult::kTimeout},
      // No minimum rate: only a pause as long as the time-out ends the
      // line; 200 bytes/s for 1.5 s is kept.
      {"rate off", 10, 50, 300, 0, 0, LineReadResult::kLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair p;
    std::atomic<bool> done{false};
    std::thread client([&] {
      std::string line(c.total - 2, 'x');
      line += "\r\n";
      for (std::size_t at = 0; at < line.size() && !done.load(); at += c.piece) {
        const std::string_view piece = std::string_view(line).substr(at, c.piece);
        if (::send(p.client, piece.data(), piece.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(piece.size())) {
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(c.interval_ms));
      }
    });
    LineReaderLimits limits;
    limits.max_bytes = 16383;
    limits.timeout_seconds = 1;
    limits.min_data_rate = c.rate;
    const auto start = std::chrono::steady_clock::now();
    if (c.cap_ms != 0) limits.cap = start + std::chrono::milliseconds(c.cap_ms);
    std::string line;
    EXPECT_EQ(ReadCommandLine(p.server, line, limits), c.expected);
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.expected == LineReadResult::kLine) {
      EXPECT_EQ(line.size(), c.total);
      EXPECT_GT(took, std::chrono::seconds(1));  // longer than the time-out alone allows
    } else {
      EXPECT_LT(took, std::chrono::milliseconds(2000));
    }
    done = true;
    client.join();
  }
}

// A handshake that trickles in fails when its deadline has passed.
TEST(NetConnection, ADribblingHandshakeFailsAtItsDeadline) {
  ServerTls server_tls;
  ASSERT_TRUE(server_tls.ok);
  Pair p;
  std::atomic<bool> done{false};
  std::thread client([&] {
    // The client's first flight as it would go out, sent a byte at a time.
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out);
    SSL_connect(ssl);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    Dribble(p.client, std::string(data, static_cast<std::size_t>(size)), done);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
  });
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(p.server.AcceptTls(CreateTlsServerContext(server_tls.settings), &error, DeadlineAfter(1)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_NE(error.find("timed out"), std::string::npos) << error;
  EXPECT_FALSE(p.server.tls());
  done = true;
  client.join();
}

// A line longer than one TLS read, arriving in one TLS record: after the
// first read the rest is already decrypted in OpenSSL's buffer and the
// socket has nothing more to say. The reader must take it from there
// instead of waiting on the socket.
TEST(LineReader, DecryptedDataIsReadBeforeWaitingOnTheSocket) {
  ServerTls server_tls;
  ASSERT_TRUE(server_tls.ok);
  const TlsServerSettings& settings = server_tls.settings;
  SslCtxPtr server_ctx = CreateTlsServerContext(settings);
  ASSERT_TRUE(server_ctx);

  Pair p;
  const std::string line = std::string(3000, 'a') + "\r\n";
  std::thread client([&] {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, p.client);
    if (SSL_connect(ssl) == 1) {
      SSL_write(ssl, line.data(), static_cast<int>(line.size()));
      char byte;
      SSL_read(ssl, &byte, 1);  // stays until the server side ends
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
  });
  std::string error;
  ASSERT_TRUE(p.server.AcceptTls(std::move(server_ctx), &error)) << error;
  EXPECT_TRUE(p.server.TlsDescription().starts_with("(version=TLSv1.3,cipher="));

  LineReaderLimits limits;
  limits.timeout_seconds = 3;
  limits.tls_chunk = 2048;
  std::string got;
  EXPECT_EQ(ReadCommandLine(p.server, got, limits), LineReadResult::kLine);
  EXPECT_EQ(got, line);
  p.server.CloseGracefully(1000);
  client.join();
}

TEST(NetConnection, HandshakeFailureLeavesThePlainConnection) {
  ServerTls server_tls;
  ASSERT_TRUE(server_tls.ok);
  const TlsServerSettings& settings = server_tls.settings;
  Pair p;
  const std::string garbage = "this is no client hello\r\n";
  ::send(p.client, garbage.data(), garbage.size(), 0);
  std::string error;
  EXPECT_FALSE(p.server.AcceptTls(CreateTlsServerContext(settings), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(p.server.tls());
  EXPECT_TRUE(p.server.open());
  EXPECT_TRUE(p.server.Send("220 still here\r\n"));
}

TEST(NetConnection, GracefulCloseDeliversTheLastReplyWithoutReset) {
  Pair p;
  // The peer has sent more than the server read.
  ::send(p.client, "QUIT\r\nNOOP\r\n", 12, 0);
  ASSERT_TRUE(p.server.Send("221 bye\r\n"));
  std::thread closer([&] { p.server.CloseGracefully(2000); });
  char buffer[64];
  std::string got;
  for (;;) {
    const ssize_t n = ::recv(p.client, buffer, sizeof buffer, 0);
    if (n <= 0) {
      EXPECT_EQ(n, 0);  // an orderly end, no error
      break;
    }
    got.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(p.client);
  p.client = -1;
  closer.join();
  EXPECT_EQ(got, "221 bye\r\n");
}

}  // namespace
