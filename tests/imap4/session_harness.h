// An IMAP4 session driven in-process. The installation is a scratch root
// with the settings read through the server's own table (values written
// into the registry store first), an own account database for
// example.test and mailbox folders below <root>/mail/. The session runs on
// its own thread over one end of a socket pair; the test is the client at
// the other end and sees the bytes the session sends, exactly.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/accounts/account_db_writer.h"
#include "common/service/receive_log.h"
#include "common/settings/settings_table.h"
#include "imap4/imap4_session.h"
#include "imap4/imap4_settings.h"
#include "imap4/service_start.h"
#include "platform/files/text_file.h"
#include "tests/platform/scratch_root.h"

namespace orvel::test {

inline constexpr std::string_view kDomain = "example.test";

// Writes a file (by default a small message) as it is.
inline void Put(const std::filesystem::path& path, const std::string& data = "Subject: x\r\n\r\nbody\r\n") {
  std::ofstream(path, std::ios::binary) << data;
}

class ImapInstallation {
 public:
  using Accounts = std::vector<std::pair<std::string, std::string>>;

  using Adjust = std::function<void(imap4::Imap4Settings&, const std::filesystem::path& root)>;

  // `adjust` changes values after they are read, before the derived
  // records are made.
  explicit ImapInstallation(const Accounts& accounts = {{"taro", "secret"}}, const Adjust& adjust = {}) {
    namespace fs = std::filesystem;
    const fs::path base = root_.path();
    fs::create_directories(base / "prog");
    fs::create_directories(base / "mail");
    fs::create_directories(base / "spool" / "receiveimap4");
    fs::create_directories(base / "spool" / "imap4log");
    fs::create_directories(base / "spool" / "authlock");
    for (const auto& [account, password] : accounts) {
      common::AccountRecord record;
      record.account = account;
      record.password = password;
      common::AppendAccountRecord(base / "prog" / "example.test.idx", record, false);
    }

    imap4::Imap4Settings& s = imap4::MutableSettings();
    s = imap4::Imap4Settings();
    common::SettingSource source = common::kEmptyStore;
    common::ReadSettings(imap4::FirstBlockSettings(), s, source);
    common::ReadSettings(imap4::SecondBlockSettings(), s, source);
    s.user_manager = 0;
    s.domain_names_are_local = {std::string(kDomain)};
    s.host_name = "imap.example.test";
    s.timeout = 5;
    s.mail_in_box_dir = (base / "mail" / "%USERNAME%").string();
    s.imap4log_enabled = 1;
    s.program_folder = (base / "prog").string() + "/";
    s.spool_root = (base / "spool").string() + "/";
    if (adjust) adjust(s, base);
    imap4::DeriveSettings(s);

    common::ReceiveLogSettings log;
    log.spool_root = s.spool_root;
    log.folder = "receiveimap4";
    log.enabled = true;
    common::ConfigureReceiveLog(log);
  }

  const std::filesystem::path& root() const { return root_.path(); }

  std::filesystem::path Mailbox(std::string_view user) const {
    const std::filesystem::path folder = root_.path() / "mail" / std::string(user);
    std::filesystem::create_directories(folder);
    return folder;
  }

  void WriteMailboxFile(std::string_view user, std::string_view name, std::string_view text) const {
    std::ofstream(Mailbox(user) / std::string(name), std::ios::binary) << text;
  }

  // Everything the trace and the access log hold.
  std::string Logs() const {
    std::string all;
    for (const char* folder : {"receiveimap4", "imap4log"}) {
      std::error_code ec;
      for (const auto& entry : std::filesystem::directory_iterator(root_.path() / "spool" / folder, ec)) {
        std::string text;
        platform::ReadFile(entry.path(), text);
        all += text;
      }
    }
    return all;
  }

 private:
  ScratchRoot root_;
};

class ImapSession {
 public:
  ImapSession() {
    int fds[2] = {-1, -1};
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    ctx.connection.Attach(fds[0]);
    peer_ = fds[1];
    ctx.local_name = "imap.example.test";
    ctx.client_address_text = "192.0.2.7";
    ctx.local_address_text = "192.0.2.1";
    ctx.tag = 7;
    ctx.last_activity = std::time(nullptr);
  }
  ~ImapSession() {
    Finish();
    if (peer_ >= 0) ::close(peer_);
  }
  ImapSession(const ImapSession&) = delete;
  ImapSession& operator=(const ImapSession&) = delete;

  // Starts the command loop (after the test has set up ctx).
  void Start() {
    thread_ = std::thread([this] {
      while (imap4::get_reply(ctx, true, "DISPATCH") != 0) {
        if (imap4::Imap4Dispatch(ctx) == 0) break;
      }
      imap4::CloseClient(ctx);
    });
  }

  // Waits for the loop to end.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // One line from the session ("" when it closed or stayed silent 5 s).
  std::string Line() {
    for (;;) {
      const std::size_t end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end + 2);
        buffer_.erase(0, end + 2);
        return line;
      }
      pollfd p{peer_, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return std::exchange(buffer_, std::string());
      char chunk[4096];
      const ssize_t n = ::recv(peer_, chunk, sizeof chunk, 0);
      if (n <= 0) return std::exchange(buffer_, std::string());
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The lines up to the one tagged `tag`.
  std::string UntilTagged(std::string_view tag) {
    std::string text;
    for (;;) {
      const std::string line = Line();
      text += line;
      if (line.empty() || line.starts_with(std::string(tag) + " ")) return text;
    }
  }

  // Sends `text`; the reply lines up to the one tagged `tag` (by default
  // the text's first word).
  std::string Command(std::string_view text, std::string_view tag = {}) {
    Send(text);
    if (tag.empty()) tag = text.substr(0, text.find_first_of(" \r\n"));
    return UntilTagged(tag);
  }

  // Ends the client's side and waits for the session's end.
  void Finish() {
    if (peer_ >= 0) ::shutdown(peer_, SHUT_RDWR);
    Join();
  }

  // True when the session has closed its end.
  bool Closed() {
    pollfd p{peer_, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    char byte;
    return ::recv(peer_, &byte, 1, MSG_PEEK) <= 0;
  }

  imap4::ClientContext ctx;

 private:
  int peer_ = -1;
  std::string buffer_;
  std::thread thread_;
};

}  // namespace orvel::test
