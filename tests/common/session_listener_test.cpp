// The common session listener over real loopback connections, with a small
// protocol whose hooks record what the listener asked of them: who is
// greeted, who is dropped without a word, who gets the refusal line, and
// that the open-session count never lets more in than the limit.
#include "common/net/session_listener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace orvel::common;
namespace fs = std::filesystem;

namespace {

// What the hooks see and do; one test at a time uses it.
struct Fake {
  std::mutex mutex;
  std::condition_variable changed;
  SessionAdmission admission;
  LockoutConfig lockout;
  bool admit_ok = true;
  bool tls_ok = true;
  bool greeting_ok = true;
  int released = 0;
  std::vector<std::string> log;
  std::vector<std::unique_ptr<SessionConnection>> running;  // sessions in their command loop
};

Fake* fake = nullptr;

SessionListenSettings NoListenSettings() { return {}; }
SessionAdmission FakeAdmission() { return fake->admission; }
void FakeLog(std::uint32_t, std::string_view line) {
  std::lock_guard<std::mutex> lock(fake->mutex);
  fake->log.emplace_back(line);
}
std::unique_ptr<SessionConnection> FakeContext() { return std::make_unique<SessionConnection>(); }
bool FakeAdmit(SessionConnection&) { return fake->admit_ok; }
void FakeRelease(SessionConnection&) {
  std::lock_guard<std::mutex> lock(fake->mutex);
  ++fake->released;
}
bool FakeTls(SessionConnection&) { return fake->tls_ok; }
bool FakeGreeting(SessionConnection& ctx, std::string& greeting) {
  greeting = "HELLO " + ctx.local_name + "\r\n";
  return fake->greeting_ok;
}
std::string FakeRefusal(const SessionConnection& ctx) {
  return "NO " + ctx.local_name + " " + std::string(kAcceptLimitText) + "\r\n";
}
bool FakeSend(SessionConnection& ctx, std::string_view greeting) { return ctx.connection.Send(greeting); }
void FakeRun(std::unique_ptr<SessionConnection> ctx) {
  std::lock_guard<std::mutex> lock(fake->mutex);
  fake->running.push_back(std::move(ctx));
  fake->changed.notify_all();
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

constexpr SocketBufferOption kBuffer{SO_SNDBUF, "setsockopt error(SO_SNDBUF)", "Set Send Buffer size = %d\n"};

const SessionProtocol kFakeProtocol = {
    .service_name = "ORVLTEST",
    .certificate_column = CertificateColumn::kImap4,
    .buffer = kBuffer,
    .trace_accept = true,
    .trace_hidden_check = false,
    .listen_settings = NoListenSettings,
    .admission = FakeAdmission,
    .log = FakeLog,
    .new_context = FakeContext,
    .admit = FakeAdmit,
    .release = FakeRelease,
    .start_tls = FakeTls,
    .prepare_greeting = FakeGreeting,
    .refusal = FakeRefusal,
    .send_greeting = FakeSend,
    .run_session = FakeRun,
};

class SessionListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvsl.XXXXXX";
    root_ = ::mkdtemp(tmpl);
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "spool");
    fake_.lockout = LockoutConfigFor(LockoutService::kImap, root_ / "bin", root_ / "spool");
    fake_.admission.lockout = &fake_.lockout;
    fake_.admission.program_folder = (root_ / "bin").string();
    fake = &fake_;
    listener_.SetOwnHostName("mx.example.test");

    server_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    ASSERT_EQ(::bind(server_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(server_, 16), 0);
    socklen_t length = sizeof sa;
    ::getsockname(server_, reinterpret_cast<sockaddr*>(&sa), &length);
    port_ = ntohs(sa.sin_port);
  }

  void TearDown() override {
    for (int fd : clients_) ::close(fd);
    {
      std::lock_guard<std::mutex> lock(fake_.mutex);
      fake_.running.clear();
    }
    ::close(server_);
    fake = nullptr;
    fs::remove_all(root_);
  }

  // A client connection as the accept loop hands it over; returns the
  // client's end.
  int Connect(const ListenSocketSpec* spec = nullptr) {
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port_);
    ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    AcceptedConnection accepted;
    socklen_t length = sizeof accepted.peer;
    accepted.fd = ::accept(server_, reinterpret_cast<sockaddr*>(&accepted.peer), &length);
    length = sizeof accepted.local;
    ::getsockname(accepted.fd, reinterpret_cast<sockaddr*>(&accepted.local), &length);
    accepted.spec = spec;
    listener_.Accept(std::move(accepted));
    clients_.push_back(client);
    return client;
  }

  // What the server sent: one line when `closed` is not asked for, else
  // until it closed the connection; at most ten seconds without more
  // (`closed` tells which). Every case here ends in a line or a close, so
  // the wait is only ever long when the test fails.
  static std::string Read(int fd, bool* closed = nullptr) {
    std::string out;
    char buffer[512];
    while (closed != nullptr || !out.ends_with("\r\n")) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) break;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        if (closed != nullptr) *closed = true;
        return out;
      }
      out.append(buffer, static_cast<std::size_t>(n));
    }
    if (closed != nullptr) *closed = false;
    return out;
  }

  std::size_t WaitRunning(std::size_t n) {
    std::unique_lock<std::mutex> lock(fake_.mutex);
    fake_.changed.wait_for(lock, std::chrono::seconds(5), [&] { return fake_.running.size() >= n; });
    return fake_.running.size();
  }

  // Ends the oldest running session as a protocol's CloseClient does.
  void CloseOldest() {
    std::lock_guard<std::mutex> lock(fake_.mutex);
    ASSERT_FALSE(fake_.running.empty());
    SessionConnection& ctx = *fake_.running.front();
    ctx.connection.CloseGracefully(100);
    if (ctx.counted) listener_.OpenSessions().Leave(ctx.client_address_text);
    fake_.running.erase(fake_.running.begin());
  }

  Fake fake_;
  SessionListener listener_{kFakeProtocol};
  fs::path root_;
  int server_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> clients_;
};

TEST_F(SessionListenerTest, AnAdmittedClientIsGreetedAndHoldsAPlaceUntilItsSessionCloses) {
  const int client = Connect();
  EXPECT_EQ(Read(client), "HELLO mx.example.test\r\n");
  ASSERT_EQ(WaitRunning(1), 1u);
  {
    std::lock_guard<std::mutex> lock(fake_.mutex);
    const SessionConnection& ctx = *fake_.running.front();
    EXPECT_EQ(ctx.local_address_text, "127.0.0.1");
    EXPECT_EQ(ctx.client_address_text, "127.0.0.1");
    EXPECT_EQ(ctx.local_port, port_);
    EXPECT_NE(ctx.tag, 0u);
    EXPECT_TRUE(ctx.counted);
    EXPECT_FALSE(ctx.tls_active);
    EXPECT_EQ(fake_.log, std::vector<std::string>{"start accept()"});
  }
  EXPECT_EQ(listener_.OpenSessions().count(), 1u);
  CloseOldest();
  EXPECT_EQ(listener_.OpenSessions().count(), 0u);

  // The next connection gets a tag of its own; an implicit-TLS socket marks
  // the session as TLS from the start.
  ListenSocketSpec tls_spec;
  tls_spec.implicit_tls = true;
  Read(Connect(&tls_spec));
  ASSERT_EQ(WaitRunning(1), 1u);
  std::lock_guard<std::mutex> lock(fake_.mutex);
  EXPECT_TRUE(fake_.running.front()->tls_active);
  EXPECT_EQ(fake_.running.front()->listen_spec, &tls_spec);
}

TEST_F(SessionListenerTest, ConnectionsEndedBeforeTheGreeting) {
  struct Case {
    const char* name;
    std::function<void(Fake&)> setup;
    const char* reply;  // what the client gets before the close
    const char* log;    // the session log line written (besides "start accept()")
    int released;       // the protocol's release hook calls
  };
  const std::vector<Case> cases = {
      {"hidden local address", [](Fake& f) { WriteFile(f.lockout.hidden_list, "127.0.0.1\r\n"); }, "",
       nullptr, 0},
      {"rejected client", [](Fake& f) { WriteFile(f.lockout.reject_list, "127.0.0.1\r\n"); }, "",
       "reject address = [127.0.0.1]", 0},
      {"protocol's own check refuses", [](Fake& f) { f.admit_ok = false; }, "", nullptr, 0},
      {"implicit TLS fails", [](Fake& f) { f.tls_ok = false; }, "", nullptr, 1},
      {"greeting step refuses", [](Fake& f) { f.greeting_ok = false; }, "", nullptr, 1},
      {"locked out at the first connection",
       [](Fake& f) {
         f.admission.ip_lock_out = 1;
         f.lockout.ip_lock_out = 1;
       },
       "NO mx.example.test exceeds an accepting limit.\r\n", nullptr, 1},
  };
  ListenSocketSpec tls_spec;
  tls_spec.implicit_tls = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    fake_.admit_ok = fake_.tls_ok = fake_.greeting_ok = true;
    fake_.released = 0;
    fake_.log.clear();
    fake_.admission = SessionAdmission{};
    SetUp();
    c.setup(fake_);
    bool closed = false;
    EXPECT_EQ(Read(Connect(&tls_spec), &closed), c.reply);
    EXPECT_TRUE(closed);
    EXPECT_EQ(WaitRunning(0), 0u);
    EXPECT_EQ(listener_.OpenSessions().count(), 0u);
    std::lock_guard<std::mutex> lock(fake_.mutex);
    std::vector<std::string> expected_log = {"start accept()"};
    if (c.log != nullptr) expected_log.emplace_back(c.log);
    EXPECT_EQ(fake_.log, expected_log);
    EXPECT_EQ(fake_.released, c.released);
  }
}

TEST_F(SessionListenerTest, TheLimitTurnsAwayClientsBeyondItAndLetsTheNextInOnceOneLeaves) {
  fake_.admission.accept_limit = 2;
  std::vector<int> clients;
  for (int i = 0; i < 6; ++i) clients.push_back(Connect());
  int greeted = 0;
  int refused = 0;
  for (int client : clients) {
    const std::string got = Read(client);
    if (got == "HELLO mx.example.test\r\n") ++greeted;
    if (got == "NO mx.example.test exceeds an accepting limit.\r\n") {
      ++refused;
      // The close follows the refusal: the connection's thread is done.
      bool closed = false;
      EXPECT_EQ(Read(client, &closed), "");
      EXPECT_TRUE(closed);
    }
  }
  EXPECT_EQ(greeted, 2);
  EXPECT_EQ(refused, 4);
  EXPECT_EQ(WaitRunning(2), 2u);
  EXPECT_EQ(listener_.OpenSessions().count(), 2u);

  CloseOldest();
  EXPECT_EQ(Read(Connect()), "HELLO mx.example.test\r\n");
  EXPECT_EQ(WaitRunning(2), 2u);
  EXPECT_EQ(listener_.OpenSessions().count(), 2u);
}

}  // namespace
