// A scripted SMTP server on 127.0.0.1 for byte-exact transcripts of the
// SMTP client: it greets, answers each command line with the reply its
// table gives, takes the message text after a 354, and records every line
// and the text as the client sent them. STARTTLS (and TLS from the first
// byte) uses a throw-away certificate.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/net/net_connection.h"
#include "common/net/tls_context.h"

namespace orvel::delivery::test {

class ScriptedPeer {
 public:
  // Replies by the first entry whose text begins the command line.
  using Table = std::vector<std::pair<std::string, std::string>>;

  struct Script {
    std::string greeting = "220 peer.test ESMTP\r\n";
    int greeting_delay_ms = 0;
    Table replies;
    std::string data_reply = "250 2.0.0 queued\r\n";
    std::string certificate;  // PEM files for STARTTLS / TLS from the start
    std::string key;
    bool implicit_tls = false;
    // Called with each command line before it is answered.
    std::function<void(const std::string&)> on_command;
  };

  explicit ScriptedPeer(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 4);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedPeer() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }

  int port() const { return port_; }
  std::vector<std::string> commands() {
    std::lock_guard<std::mutex> g(m_);
    return commands_;
  }
  std::string data() {
    std::lock_guard<std::mutex> g(m_);
    return data_;
  }
  int connections() const { return connections_; }
  // The server name each TLS hello named ("" for none), in order.
  std::vector<std::string> server_names() {
    std::lock_guard<std::mutex> g(names_m_);
    return server_names_;
  }

 private:
  common::SslCtxPtr Context() const {
    common::TlsServerSettings s;
    s.certificate_file = script_.certificate;
    s.private_key_file = script_.key;
    return common::CreateTlsServerContext(s);
  }

  std::string ReplyTo(const std::string& line) const {
    for (const auto& [prefix, reply] : script_.replies) {
      if (line.compare(0, prefix.size(), prefix) == 0) return reply;
    }
    return "500 5.5.1 unexpected\r\n";
  }

  void Serve() {
    while (!done_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++connections_;
      common::NetConnection c(fd);
      Session(c);
      c.Close();
    }
  }

  // The next line (without CR LF); false when the client went away.
  bool ReadLine(common::NetConnection& c, std::string& line, std::string& buffer) {
    for (;;) {
      const std::size_t end = buffer.find("\r\n");
      if (end != std::string::npos) {
        line = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        return true;
      }
      if (done_) return false;
      const auto w = c.WaitReadable(1);
      if (w == common::NetConnection::Wait::kTimeout) continue;
      if (w != common::NetConnection::Wait::kReady) return false;
      char piece[4096];
      const long got = c.Read(piece, sizeof piece);
      if (got <= 0) return false;
      buffer.append(piece, static_cast<std::size_t>(got));
    }
  }

  bool StartTls(common::NetConnection& c) {
    if (!c.AcceptTls(Context())) return false;
    const char* name = SSL_get_servername(c.ssl(), TLSEXT_NAMETYPE_host_name);
    // Its own lock: the dialogue holds m_ while it starts TLS.
    std::lock_guard<std::mutex> g(names_m_);
    server_names_.emplace_back(name != nullptr ? name : "");
    return true;
  }

  void Session(common::NetConnection& c) {
    if (script_.implicit_tls && !StartTls(c)) return;
    if (script_.greeting_delay_ms > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(script_.greeting_delay_ms));
    }
    if (script_.greeting.empty()) {
      // Silent: hold the connection until the client leaves.
      std::string buffer, line;
      while (ReadLine(c, line, buffer)) {
      }
      return;
    }
    c.Send(script_.greeting);
    std::string buffer, line;
    bool in_data = false;
    while (ReadLine(c, line, buffer)) {
      std::lock_guard<std::mutex> g(m_);
      if (in_data) {
        data_ += line + "\r\n";
        if (line == ".") {
          in_data = false;
          c.Send(script_.data_reply);
        }
        continue;
      }
      commands_.push_back(line);
      if (script_.on_command) script_.on_command(line);
      const std::string reply = ReplyTo(line);
      if (reply.empty()) return;
      c.Send(reply);
      if (line == "DATA" && reply.compare(0, 3, "354") == 0) in_data = true;
      if (line == "STARTTLS" && reply.compare(0, 3, "220") == 0) {
        buffer.clear();
        if (!StartTls(c)) return;
      }
      if (line == "QUIT") return;
    }
  }

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::atomic<int> connections_{0};
  std::mutex m_;
  std::vector<std::string> commands_;
  std::mutex names_m_;
  std::vector<std::string> server_names_;
  std::string data_;
};

}  // namespace orvel::delivery::test
