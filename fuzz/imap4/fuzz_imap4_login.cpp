// An IMAP4 session as a client drives it, around LOGIN and AUTHENTICATE:
// the command reader, the dispatcher's table, LOGIN's strings and each
// SASL mechanism, against an own account database and a mailbox with its
// password file. Each input is a session: its lines go to the server one
// after the other, the next once the server has answered.
//
// The account's password is never in the input (nor in the dictionary):
// the harness puts it in. An input line that begins with "L" becomes
// "t LOGIN <rest> <password>", the password as an atom, a quoted string or
// a literal (chosen by the line's second byte); a line that begins with "A"
// becomes a PLAIN answer "\0<rest>\0<password>" in Base64; a line that
// begins with "M" the mailbox file's password in Base64 (a LOGIN
// mechanism's answer). Besides "no crash": neither password, nor any
// answer that holds one, ever reaches the trace, the access log or a reply.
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

#include "common/accounts/account_db_writer.h"
#include "common/mailtext/base64.h"
#include "common/service/receive_log.h"
#include "common/settings/settings_table.h"
#include "imap4/command_line.h"
#include "imap4/imap4_session.h"
#include "imap4/imap4_settings.h"
#include "imap4/service_start.h"
#include "platform/files/text_file.h"

namespace {

using namespace orvel;
namespace fs = std::filesystem;

constexpr std::string_view kPassword = "Vq7tM3rLoginPw";
constexpr std::string_view kStoredSecret = "Hd5wMailboxFileOnly";

fs::path& Root() {
  static fs::path* root = new fs::path();
  return *root;
}

// One account of the own account database.
void AddAccount(const fs::path& database, std::string_view account, std::string_view password) {
  common::AccountRecord record;
  record.account = std::string(account);
  record.password = std::string(password);
  common::AppendAccountRecord(database, record, false);
}

bool Setup() {
  static char root[] = "/tmp/orvfzi-XXXXXX";
  if (::mkdtemp(root) == nullptr) return false;
  Root() = root;
  ::setenv("ORVEL_ROOT", root, 1);
  const fs::path program = Root() / "prog";
  const fs::path mail = Root() / "mail";
  fs::create_directories(program);
  fs::create_directories(mail / "taro");
  fs::create_directories(Root() / "spool" / "receiveimap4");
  fs::create_directories(Root() / "spool" / "imap4log");
  AddAccount(program / "example.test.idx", "taro", kPassword);
  AddAccount(program / "example.test.idx", "hanako", "other");
  std::ofstream(mail / "taro" / "apop.dat", std::ios::binary) << kStoredSecret << "\r\n";

  imap4::Imap4Settings& s = imap4::MutableSettings();
  common::ReadSettings(imap4::FirstBlockSettings(), s, common::kEmptyStore);
  common::ReadSettings(imap4::SecondBlockSettings(), s, common::kEmptyStore);
  s.user_manager = 0;
  s.domain_names_are_local = {"example.test"};
  s.mail_in_box_dir = (mail / "%USERNAME%").string();
  s.imap_auth_type = "PLAIN LOGIN CRAM-MD5";
  s.imap4log_enabled = 1;
  s.timeout = 1;
  s.program_folder = program.string() + "/";
  s.spool_root = (Root() / "spool").string() + "/";
  imap4::DeriveSettings(s);
  common::ReceiveLogSettings log;
  log.spool_root = s.spool_root;
  log.folder = "receiveimap4";
  log.enabled = true;
  common::ConfigureReceiveLog(log);
  return true;
}

// What the logs hold now; emptied for the next input.
std::string TakeLogs() {
  std::string all;
  for (const char* folder : {"receiveimap4", "imap4log"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(Root() / "spool" / folder, ec)) {
      std::string text;
      platform::ReadFile(entry.path(), text);
      all += text;
      fs::remove(entry.path(), ec);
    }
  }
  return all;
}

// The line the client sends for one input line.
std::string ClientLine(std::string_view line) {
  if (line.starts_with("L")) {
    std::string_view rest = line.substr(1);
    const char form = rest.empty() ? '0' : rest.front();
    if (!rest.empty()) rest.remove_prefix(1);
    std::string out = "t LOGIN " + std::string(rest) + " ";
    switch (form % 3) {
      case 0:
        return out + std::string(kPassword) + "\r\n";
      case 1:
        return out + imap4::QuotedString(kPassword) + "\r\n";
      default:
        return out + "{" + std::to_string(kPassword.size()) + "}\r\n" + std::string(kPassword) + "\r\n";
    }
  }
  if (line.starts_with("A")) {
    std::string answer(1, '\0');
    answer += line.substr(1);
    answer += '\0';
    answer += kPassword;
    return common::Base64Encode(answer) + "\r\n";
  }
  if (line.starts_with("M")) return common::Base64Encode(kStoredSecret) + "\r\n";
  return std::string(line) + "\r\n";
}

// Waits (at most a second) for the server's answer and takes what has
// arrived. false when the server closed the connection.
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

// The last line of what the server has sent.
std::string_view LastLine(std::string_view received) {
  if (received.ends_with("\r\n")) received.remove_suffix(2);
  const std::size_t start = received.rfind('\n');
  return start == std::string_view::npos ? received : received.substr(start + 1);
}

// True when the server's last line asks for an AUTHENTICATE answer: "+ "
// and Base64 text or nothing (not the literal request, nor a reply to a
// tag "+").
bool AsksForAnswer(std::string_view last) {
  return last.starts_with("+ ") && last.find(' ', 2) == std::string_view::npos;
}

// Sends the lines, each once the server has answered the one before. A
// line sent when the server's last line asked for an AUTHENTICATE answer
// and that carries a secret goes to `answers`; every other line to
// `others`. `login_displaced` tells that a LOGIN line went out while the
// server waited for something else (a literal's data, an AUTHENTICATE
// answer): it is then that text, or its remains lines of their own, not a
// LOGIN. Once an input line has announced a literal of its own, the
// server's answers may lag behind the lines (the request for the data
// comes after the answer to the line before), so every LOGIN line after it
// counts as possibly displaced.
void Client(int fd, const std::vector<std::string>& lines, const std::vector<bool>& secret,
            std::string& received, std::vector<std::string>& answers, std::vector<std::string>& others,
            bool& login_displaced) {
  bool open = true;
  bool announced = false;
  for (std::size_t i = 0; open && i < lines.size(); ++i) {
    const std::string_view last = LastLine(received);
    const bool login = lines[i].starts_with("t LOGIN ");
    if (login && (announced || last.starts_with("+"))) login_displaced = true;
    if (!login && lines[i].ends_with("}\r\n")) announced = true;
    if (secret[i] && AsksForAnswer(last)) {
      answers.push_back(lines[i].substr(0, lines[i].size() - 2));
    } else {
      others.push_back(lines[i]);
    }
    open = ::send(fd, lines[i].data(), lines[i].size(), MSG_NOSIGNAL) >= 0 && TakeAnswer(fd, received);
  }
  ::shutdown(fd, SHUT_WR);
  if (open) TakeAnswer(fd, received);
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = Setup();
  if (!ready || size > 4096) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The secrets come only from the harness.
  if (input.find(kPassword) != std::string_view::npos ||
      input.find(kStoredSecret) != std::string_view::npos) {
    return 0;
  }
  std::vector<std::string> lines;
  std::vector<bool> secret;
  for (std::size_t pos = 0; pos < input.size() && lines.size() < 24;) {
    std::size_t end = input.find('\n', pos);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(pos, end - pos);
    lines.push_back(ClientLine(line));
    secret.push_back(line.starts_with("A") || line.starts_with("M"));
    pos = end + 1;
  }

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  imap4::ClientContext ctx;
  ctx.connection.Attach(fds[0]);
  ctx.local_name = "imap.example.test";
  ctx.client_address_text = "192.0.2.7";
  ctx.local_address_text = "192.0.2.1";
  ctx.last_activity = std::time(nullptr);
  std::string received;
  std::vector<std::string> answers;
  std::vector<std::string> others;
  bool login_displaced = false;
  std::thread client(Client, fds[1], std::cref(lines), std::cref(secret), std::ref(received),
                     std::ref(answers), std::ref(others), std::ref(login_displaced));
  while (imap4::get_reply(ctx, true, "DISPATCH") != 0) {
    if (imap4::Imap4Dispatch(ctx) == 0) break;
  }
  ctx.close_gracefully = false;
  imap4::CloseClient(ctx);
  client.join();
  ::close(fds[1]);

  const std::string logs = TakeLogs();
  Check(received.find(kStoredSecret) == std::string::npos);
  Check(logs.find(kStoredSecret) == std::string::npos);
  if (!login_displaced) {
    Check(received.find(kPassword) == std::string::npos);
    Check(logs.find(kPassword) == std::string::npos);
  }
  for (const std::string& answer : answers) {
    // The same text sent again as a command may be logged as one.
    bool also_a_command = false;
    for (const std::string& other : others) also_a_command |= other.find(answer) != std::string::npos;
    if (!also_a_command) Check(logs.find(answer) == std::string::npos);
  }
  return 0;
}
