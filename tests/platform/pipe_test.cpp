/*
 * Checks a wake-up channel that uses Windows pipe names over sockets. PipeServer puts a Unix
 * socket under run/pipe in the root and can listen on TCP as well; WakePipe connects by pipe name,
 * and Wait tells whether a connection, a stop event or the time limit ended it. The root, and with
 * it the registry and the socket paths, follows ORVEL_ROOT, so that variable must be set before
 * ports are written or servers created.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/pipe/manual_event.h"
#include "platform/pipe/pipe_client.h"
#include "platform/pipe/pipe_name.h"
#include "platform/pipe/pipe_server.h"
#include "platform/registry/registry.h"
#include "platform/root/root.h"

using namespace orvel::platform;
namespace fs = std::filesystem;
using Result = PipeServer::WaitResult;

namespace {

// With the escapes resolved this reads \\.\pipe\ORVEL VANTDL; the host "." means this machine.
constexpr const char* kPipe = "\\\\.\\pipe\\ORVEL VANTDL";

// Gives each test an empty root of its own. ORVEL_ROOT belongs to the whole process, so these
// tests cannot run side by side in threads.
class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it must be writable. The short folder
    // also keeps socket paths small: with "/run/pipe/ORVEL VANTDL" added it is 37 characters, and
    // sun_path holds 108 bytes on Linux.
    std::string templ = "/tmp/opp-XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    setenv("ORVEL_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    // The error code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // A loopback port nobody listens on at the moment.
  static unsigned short FreePort() {
    // Binding with port 0 makes the kernel pick a port, and getsockname reads it. The socket never
    // listens or connects, so the port can be bound again right after the close.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
  }
  fs::path root_;
};

// A bare name counts as a pipe on this machine, the word "pipe" matches in either case, and the
// name keeps its spaces. Separators and ".." are refused because the name becomes a file name
// under run/pipe.
TEST(PipeName, ParsesPipeNamesAndRefusesNamesThatLeaveTheFolder) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    const char* name;
  } cases[] = {
      {"\\\\.\\pipe\\ORVEL VANTDL", true, ".", "ORVEL VANTDL"},
      {"\\\\.\\PIPE\\ORVEL POP3S", true, ".", "ORVEL POP3S"},
      {"\\\\mail2\\pipe\\ORVEL VANTDL", true, "mail2", "ORVEL VANTDL"},
      {"\\\\10.0.0.5\\pipe\\ORVEL KERBO", true, "10.0.0.5", "ORVEL KERBO"},
      {"ORVEL IMAP4S", true, ".", "ORVEL IMAP4S"},
      {"", false, "", ""},
      {"\\\\.\\pipe\\", false, "", ""},
      {"\\\\.\\pipe\\..", false, "", ""},
      {"\\\\.\\pipe\\a/b", false, "", ""},
      {"\\\\.\\pipe\\a\\b", false, "", ""},
      {"\\\\.\\mailslot\\x", false, "", ""},
      {"\\\\\\pipe\\x", false, "", ""},
      {"\\.\\pipe\\x", false, "", ""},
      {"../x", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PipeName parsed;
    // The parsed fields are looked at only after success; a refusal promises nothing about them.
    ASSERT_EQ(ParsePipeName(c.text, &parsed), c.ok);
    if (c.ok) {
      EXPECT_EQ(parsed.host, c.host);
      EXPECT_EQ(parsed.name, c.name);
    }
  }
  // The name alone is 200 characters, too long to be accepted.
  EXPECT_FALSE(ParsePipeName("\\\\.\\pipe\\" + std::string(200, 'x'), nullptr));
}

TEST(PipeName, LocalHostNames) {
  char host[256] = {};
  // One byte is held back because a cut-off host name may come without its closing zero; the array
  // was zeroed, so the last byte still ends the string.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::string own(host);
  EXPECT_TRUE(IsLocalPipeHost("."));
  EXPECT_TRUE(IsLocalPipeHost("LocalHost"));
  EXPECT_TRUE(IsLocalPipeHost(own));
  // The part before the first dot counts as this machine too. Without a dot, find returns npos and
  // the whole name is tested again.
  EXPECT_TRUE(IsLocalPipeHost(own.substr(0, own.find('.'))));
  // A loopback address in digits counts as another host. The TCP tests below depend on this to get
  // past the Unix socket.
  EXPECT_FALSE(IsLocalPipeHost("127.0.0.1"));
  EXPECT_FALSE(IsLocalPipeHost("partner-host-x"));
}

TEST_F(PipeTest, SocketPathKeepsSpacesAndPortsComeFromTableOrRegistry) {
  EXPECT_EQ(PipeSocketPath("ORVEL VANTDL"), root_ / "run" / "pipe" / "ORVEL VANTDL");
  EXPECT_EQ(PipePort("ORVEL VANTDL"), 24101);
  EXPECT_EQ(PipePort("orvel kerbo"), 24105);
  EXPECT_EQ(PipePort("SOMETHING ELSE"), 0);
  // A registry value takes precedence over the built-in table: 24101 becomes 31000.
  ASSERT_EQ(RegWriteDword(kPipePortsKey, "ORVEL VANTDL", 31000), ERROR_SUCCESS);
  EXPECT_EQ(PipePort("ORVEL VANTDL"), 31000);
  // 70000 is above 65535. Cut to 16 bits it would become port 4464, so the lookup must give 0, the
  // answer for no port.
  ASSERT_EQ(RegWriteDword(kPipePortsKey, "ORVEL VANTRC", 70000), ERROR_SUCCESS);
  EXPECT_EQ(PipePort("ORVEL VANTRC"), 0);  // not a port
}

TEST_F(PipeTest, ConnectionWakesWaitingServerAndIsReportedOnce) {
  PipeServer server;
  std::string error;
  ASSERT_TRUE(server.Create(kPipe, &error)) << error;
  EXPECT_EQ(server.socket_path(), root_ / "run" / "pipe" / "ORVEL VANTDL");

  auto waiting = std::async(std::launch::async, [&] { return server.Wait(20000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(WakePipe(kPipe));
  EXPECT_EQ(waiting.get(), Result::kConnected);

  // Wake-ups that arrive while nobody waits are not lost; several of them
  // are one wake-up.
  EXPECT_TRUE(WakePipe(kPipe));
  // "localhost" leads to the same Unix socket as ".".
  EXPECT_TRUE(WakePipe("\\\\localhost\\pipe\\ORVEL VANTDL"));
  // One Wait takes both queued connections; the short wait after it would return kConnected if one
  // were left.
  EXPECT_EQ(server.Wait(5000), Result::kConnected);
  EXPECT_EQ(server.Wait(100), Result::kTimeout);
}

TEST_F(PipeTest, StopEventEndsTheWaitAndWinsOverPendingConnections) {
  PipeServer server;
  ASSERT_TRUE(server.Create(kPipe));
  ManualEvent stop;
  ASSERT_TRUE(stop.valid());

  // With -1 there is no time limit, so only the stop event can end this wait.
  auto waiting = std::async(std::launch::async, [&] { return server.Wait(-1, stop.fd()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  stop.Set();
  EXPECT_EQ(waiting.get(), Result::kStopped);

  EXPECT_TRUE(WakePipe(kPipe));
  // A connection is pending and the event is still set, and the event wins. The connection must
  // stay queued, since the last Wait expects it after the reset.
  EXPECT_EQ(server.Wait(1000, stop.fd()), Result::kStopped);  // stays set
  stop.Reset();
  EXPECT_FALSE(stop.IsSet());
  EXPECT_EQ(server.Wait(1000, stop.fd()), Result::kConnected);
}

TEST_F(PipeTest, SocketIsNotWritableByEveryoneAndStaleSocketIsReplaced) {
  // A socket file left by a server that died.
  fs::create_directories(root_ / "run" / "pipe");
  fs::path path = root_ / "run" / "pipe" / "ORVEL VANTDL";
  // This socket is bound but never listens, and closing it does not remove its file. A connection
  // to that file is refused, so WakePipe fails although the path exists.
  int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  chmod(path.c_str(), 0777);
  close(stale);
  EXPECT_FALSE(WakePipe(kPipe));

  mode_t old_mask = umask(0);  // even with a permissive umask
  PipeServer server;
  std::string error;
  // The result is kept and checked later, so that the umask is restored even when creation fails;
  // a failing ASSERT would leave the test at once.
  bool created = server.Create(kPipe, &error);
  umask(old_mask);
  ASSERT_TRUE(created) << error;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // With a umask of 0 and an old file of mode 0777, 0660 can only come from the server setting it.
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_TRUE(WakePipe(kPipe));
  EXPECT_EQ(server.Wait(5000), Result::kConnected);

  // No temporaries are left beside the pipe.
  for (const auto& entry : fs::directory_iterator(root_ / "run" / "pipe")) {
    std::string name = entry.path().filename().string();
    // The .locks entry may stay beside the socket.
    EXPECT_TRUE(name == "ORVEL VANTDL" || name == ".locks") << name;
  }
  // Close removes the socket file, so later wake-ups fail at once.
  server.Close();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(WakePipe(kPipe));
}

TEST_F(PipeTest, OnlyOneServerHoldsAPipe) {
  PipeServer first, second;
  ASSERT_TRUE(first.Create(kPipe));
  std::string error;
  // The refused server must leave the first one's socket file in place, which the wake-up below
  // proves. The same object can try again once the first has closed.
  EXPECT_FALSE(second.Create(kPipe, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(WakePipe(kPipe));
  EXPECT_EQ(first.Wait(5000), Result::kConnected);  // still the first's pipe
  first.Close();
  EXPECT_TRUE(second.Create(kPipe));
  EXPECT_TRUE(WakePipe(kPipe));
  EXPECT_EQ(second.Wait(5000), Result::kConnected);

  PipeServer remote;
  // A server can be created only for a pipe on this machine.
  EXPECT_FALSE(remote.Create("\\\\partner\\pipe\\ORVEL VANTDL"));
}

TEST_F(PipeTest, NoServerMeansTheWakeUpFails) {
  EXPECT_FALSE(WakePipe(kPipe));
  EXPECT_FALSE(WakePipe("not\\a\\pipe"));
}

TEST_F(PipeTest, PartnerWakesTheServerOverTcp) {
  unsigned short port = FreePort();
  // The port has to be in the registry before ListenTcp, which takes it from there by pipe name.
  ASSERT_EQ(RegWriteDword(kPipePortsKey, "ORVEL VANTDL", port), ERROR_SUCCESS);
  PipeServer server;
  ASSERT_TRUE(server.Create(kPipe));
  std::string error;
  // The list names the peers allowed to wake the server; the second argument is the address to
  // listen on.
  ASSERT_TRUE(server.ListenTcp({"127.0.0.1"}, "127.0.0.1", &error)) << error;
  EXPECT_EQ(server.tcp_port(), port);

  auto waiting = std::async(std::launch::async, [&] { return server.Wait(20000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(WakePipe("\\\\127.0.0.1\\pipe\\ORVEL VANTDL"));
  EXPECT_EQ(waiting.get(), Result::kConnected);
}

TEST_F(PipeTest, UnlistedPeerDoesNotWakeTheServer) {
  unsigned short port = FreePort();
  ASSERT_EQ(RegWriteDword(kPipePortsKey, "ORVEL VANTDL", port), ERROR_SUCCESS);
  PipeServer server;
  ASSERT_TRUE(server.Create(kPipe));
  ASSERT_TRUE(server.ListenTcp({"127.0.0.2"}, "127.0.0.1"));

  // The connection itself is accepted (and closed) but wakes nobody.
  auto waiting = std::async(std::launch::async, [&] { return server.Wait(1500); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // True means only that the connection was made; the waker is not told that its address was
  // ignored.
  EXPECT_TRUE(WakePipe("\\\\127.0.0.1\\pipe\\ORVEL VANTDL"));
  EXPECT_EQ(waiting.get(), Result::kTimeout);
  // The local pipe still wakes it.
  EXPECT_TRUE(WakePipe(kPipe));
  EXPECT_EQ(server.Wait(5000), Result::kConnected);
}

// Two installations on one host, each with its own address: both listen on
// the pipe's one port, and a wake-up leaves from the waker's own address, so
// that only the partner that lists it is woken.
TEST_F(PipeTest, TwoInstallationsShareTheHostByTheirAddresses) {
  // Both servers can use one port because each binds its own loopback address.
  const unsigned short port = FreePort();
  struct Node {
    const char* address;
    const char* partner;
    fs::path root;
    PipeServer server;
  } nodes[2] = {{"127.0.0.2", "127.0.0.3", root_ / "a", {}}, {"127.0.0.3", "127.0.0.2", root_ / "b", {}}};
  for (Node& n : nodes) {
    // The root decides whose registry the next writes reach, so it is switched before each node is
    // set up.
    setenv("ORVEL_ROOT", n.root.c_str(), 1);
    ASSERT_EQ(RegWriteDword(kPipePortsKey, "ORVEL VANTDL", port), ERROR_SUCCESS);
    ASSERT_EQ(RegWriteString(kPipePortsKey, "Address", n.address), ERROR_SUCCESS);
    EXPECT_EQ(PipeAddresses(), std::vector<std::string>{n.address});
    ASSERT_TRUE(n.server.Create(kPipe));
    std::string error;
    // No listening address is passed here; the node's own comes from the Address value written
    // above.
    ASSERT_TRUE(n.server.ListenTcp({n.partner}, {}, &error)) << n.address << ": " << error;
  }
  for (int from = 0; from < 2; ++from) {
    Node& waker = nodes[from];
    Node& partner = nodes[1 - from];
    setenv("ORVEL_ROOT", waker.root.c_str(), 1);
    auto woken = std::async(std::launch::async, [&] { return partner.server.Wait(20000); });
    // The waker's own server waits at the same time and must time out, which shows that the
    // wake-up reached the partner alone.
    auto quiet = std::async(std::launch::async, [&] { return waker.server.Wait(1500); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(WakePipe(std::string("\\\\") + partner.address + "\\pipe\\ORVEL VANTDL"));
    EXPECT_EQ(woken.get(), Result::kConnected) << "from " << waker.address;
    EXPECT_EQ(quiet.get(), Result::kTimeout);
  }
  // Without its address a wake-up leaves from 127.0.0.1, which no partner lists.
  setenv("ORVEL_ROOT", (root_ / "c").c_str(), 1);
  // This third root has the port but no Address value, and nodes[0] lists only 127.0.0.3.
  ASSERT_EQ(RegWriteDword(kPipePortsKey, "ORVEL VANTDL", port), ERROR_SUCCESS);
  auto unlisted = std::async(std::launch::async, [&] { return nodes[0].server.Wait(1500); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(WakePipe("\\\\127.0.0.2\\pipe\\ORVEL VANTDL"));
  EXPECT_EQ(unlisted.get(), Result::kTimeout);
  // Several addresses, split at blanks and commas.
  ASSERT_EQ(RegWriteString(kPipePortsKey, "Address", "127.0.0.4, 127.0.0.5  ::1"), ERROR_SUCCESS);
  // The comma with its blank and the double blank each separate once, so no empty entries appear.
  EXPECT_EQ(PipeAddresses(), (std::vector<std::string>{"127.0.0.4", "127.0.0.5", "::1"}));
}

TEST_F(PipeTest, RemoteWakeUpWithoutServerFails) {
  unsigned short port = FreePort();
  ASSERT_EQ(RegWriteDword(kPipePortsKey, "ORVEL VANTDL", port), ERROR_SUCCESS);
  // The port is known but nothing listens on it, so the connection fails.
  EXPECT_FALSE(WakePipe("\\\\127.0.0.1\\pipe\\ORVEL VANTDL", 1000));
  // A pipe without a port cannot be reached on another host.
  EXPECT_FALSE(WakePipe("\\\\127.0.0.1\\pipe\\UNLISTED PIPE"));

  PipeServer server;
  ASSERT_TRUE(server.Create("\\\\.\\pipe\\UNLISTED PIPE"));
  // Without a port the pipe still works on this machine, but it cannot be offered over TCP.
  EXPECT_FALSE(server.ListenTcp({"127.0.0.1"}, "127.0.0.1"));
}

}  // namespace
