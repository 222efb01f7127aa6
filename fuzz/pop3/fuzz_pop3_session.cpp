// A POP3 session as a client drives it, with USER/PASS, APOP and AUTH
// (PLAIN, LOGIN, CRAM-MD5) on: the reader, the dispatcher's table, the
// login steps against an own account database and a mailbox with its
// password file, and the message commands after a login. Each input is a
// session: its lines go to the server one after the other, the next one
// once the server has answered, so that an AUTH exchange gets its answers.
// Besides "no crash": the secret of the mailbox's password file never goes
// back to the client.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/mailtext/base64.h"
#include "common/settings/settings_table.h"
#include "platform/registry/registry.h"
#include "pop3/pop3_session.h"
#include "pop3/pop3_settings.h"
#include "pop3/service_start.h"

namespace {

using namespace orvel;
namespace fs = std::filesystem;

// The account's password (in the dictionary, so logins succeed) and the
// secret of its mailbox password file (APOP, CRAM-MD5), which no input
// holds and no reply may ever show.
constexpr std::string_view kPassword = "Zq8kP2vWsecret";
constexpr std::string_view kStoredSecret = "Fw3rMailboxFileOnly";
const char* const kShared = "SOFTWARE\\TRALM\\ZEB";

fs::path& Root() {
  static fs::path* root = new fs::path();
  return *root;
}

// One record of the own account database: Base64 of the tab-joined
// fields, padded to 254 bytes.
std::string AccountLine(const std::string& account, std::string_view password) {
  std::string out = common::Base64Encode(account + "\t" + std::string(password) + "\t\t\t");
  out.resize(254, ' ');
  return out + "\r\n";
}

bool Setup() {
  static char root[] = "/tmp/orvfzp-XXXXXX";
  if (::mkdtemp(root) == nullptr) return false;
  Root() = root;
  ::setenv("ORVEL_ROOT", root, 1);
  const fs::path program = Root() / "prog";
  const fs::path mail = Root() / "mail";
  fs::create_directories(program);
  fs::create_directories(mail / "taro");
  fs::create_directories(Root() / "spool");

  const std::string service(pop3::kServiceKey);
  platform::RegWriteString(service, "ImagePath", (program / "orvlpop3s").string());
  platform::RegWriteDword(service, "Timeout", 1);
  platform::RegWriteDword(service, "AUTH", 1);
  platform::RegWriteString(service, "AUTHMode", "PLAIN LOGIN CRAM-MD5");
  platform::RegWriteDword(service, "APOPEnable", 1);
  platform::RegWriteMultiString(kShared, "DomainNamesAreLocal", {"example.test"});
  platform::RegWriteDword(kShared, "UserManager", 0);
  platform::RegWriteString(kShared, "MailInBoxDir", (mail / "%USERNAME%").string());

  std::ofstream(program / "example.test.idx", std::ios::binary)
      << AccountLine("taro", kPassword) << AccountLine("hanako", "other");
  std::ofstream(mail / "taro" / "apop.dat", std::ios::binary) << kStoredSecret << "\r\n";

  pop3::Pop3Settings& s = pop3::MutableSettings();
  common::ReadSettings(pop3::FirstBlockSettings(), s);
  common::ReadSettings(pop3::SecondBlockSettings(), s);
  pop3::DeriveSettings(s);
  return true;
}

// The messages a session may list, read and delete: put back before each
// input.
void RefillMailbox() {
  const fs::path folder = Root() / "mail" / "taro";
  const fs::path first = folder / "B0000000001.MSG";
  const fs::path second = folder / "B0000000002.MSG";
  if (!fs::exists(first)) {
    std::ofstream(first, std::ios::binary) << "Subject: one\r\n\r\nfirst line\r\n..dotted\r\n.\r\n";
  }
  if (!fs::exists(second)) {
    std::ofstream(second, std::ios::binary) << "Subject: two\r\n\r\nno line end";
  }
}

// Waits (at most a second) for the server's answer and takes what has
// arrived (the rest of a long answer comes with the next one). An answer
// means the line was read, so the next line cannot join it in one read.
// false when the server closed the connection.
bool TakeAnswer(int fd, std::string& received) {
  char buffer[4096];
  int wait_ms = 1000;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return true;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(n));
    wait_ms = 0;
  }
}

// Sends the lines, each after the answer to the one before; then ends its
// direction, so that the server sees the end (or its graceful close after
// QUIT sees the client go).
void Client(int fd, const std::vector<std::string>& lines, std::string& received) {
  bool open = TakeAnswer(fd, received);  // the greeting
  for (std::size_t i = 0; open && i < lines.size(); ++i) {
    open = ::send(fd, lines[i].data(), lines[i].size(), MSG_NOSIGNAL) >= 0 && TakeAnswer(fd, received);
  }
  ::shutdown(fd, SHUT_WR);
  if (open) TakeAnswer(fd, received);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = Setup();
  if (!ready || size > 4096) return 0;
  RefillMailbox();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < input.size() && lines.size() < 32;) {
    std::size_t end = input.find('\n', pos);
    if (end == std::string_view::npos) end = input.size();
    lines.push_back(std::string(input.substr(pos, end - pos)) + "\n");
    pos = end + 1;
  }

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  pop3::ClientContext ctx;
  ctx.connection.Attach(fds[0]);
  ctx.local_name = "pop.example.test";
  ctx.client_address_text = "192.0.2.7";
  ctx.local_address_text = "192.0.2.1";
  ctx.time_stamp = "<1.2@pop.example.test>";
  std::string received;
  std::thread client(Client, fds[1], std::cref(lines), std::ref(received));
  pop3::SendReply(ctx, "+OK ready " + ctx.time_stamp + "\r\n");
  while (pop3::get_reply(ctx, true) != 0) {
    if (pop3::Pop3Dispatch(ctx) == 0) break;
  }
  pop3::CloseClient(ctx);
  client.join();
  ::close(fds[1]);

  if (input.find(kStoredSecret) == std::string_view::npos &&
      received.find(kStoredSecret) != std::string::npos) {
    __builtin_trap();
  }
  return 0;
}
