// The server side of a wake-up pipe. A client's connection only wakes the
// server: the server accepts it and closes it at once, reading nothing.
//
// The pipe is a Unix stream socket $ORVEL_ROOT/run/pipe/NAME, mode 0660
// (never writable by everyone: anyone who may connect may wake the
// service). One server holds a pipe at a time (a lock in run/pipe/.locks);
// a socket file left by a server that died is replaced. While clustering,
// the server also listens on the pipe's TCP port and lets only the listed
// partner hosts wake it; other peers are closed without a wake-up.
#pragma once

#include <sys/types.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lock/file_lock.h"

namespace orvel::platform {

class PipeServer {
 public:
  PipeServer() = default;
  ~PipeServer();
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  // Creates the pipe "\\.\pipe\NAME" (or NAME). false when the name is not
  // a local pipe name, another server holds the pipe, or the socket cannot
  // be made; *error (when given) says why.
  bool Create(std::string_view pipe_name, std::string* error = nullptr);

  // Also listens on the pipe's TCP port (PipePort) for wake-ups from the
  // partner hosts (names or addresses, resolved now): on bind_address, or
  // when that is empty on the installation's PipeAddresses, or when it
  // names none on every address of the machine. Call only while clustering.
  bool ListenTcp(const std::vector<std::string>& partners, std::string_view bind_address = {},
                 std::string* error = nullptr);

  enum class WaitResult {
    kConnected,  // a client connected (and was closed)
    kStopped,    // stop_fd became readable
    kTimeout,
    kError,  // no pipe, or poll failed
  };
  // Waits until a client connects, stop_fd (e.g. ManualEvent::fd(), -1 for
  // none) becomes readable, or timeout_ms passes (< 0: no limit). A stop
  // that is already signalled wins over waiting connections. Every
  // connection waiting at that moment is accepted and closed, so one wake-up
  // is reported once however many clients connected.
  WaitResult Wait(int timeout_ms, int stop_fd = -1);

  // Removes the socket file (when it is still this server's) and closes.
  void Close();

  [[nodiscard]] bool created() const { return unix_fd_ >= 0; }
  // The socket's descriptor (-1 before Create): a trace's name for the pipe.
  [[nodiscard]] int fd() const { return unix_fd_; }
  [[nodiscard]] const std::filesystem::path& socket_path() const { return path_; }
  [[nodiscard]] unsigned short tcp_port() const { return tcp_port_; }

 private:
  // Accepts and closes every pending connection; true when one of them
  // counts as a wake-up.
  bool DrainUnix();
  bool DrainTcp(int fd);
  // A listening socket on the port at `address` (empty: every address);
  // -1 with *error set when it cannot be made.
  int ListenOn(const std::string& address, unsigned short port, std::string* error) const;

  std::string name_;
  std::filesystem::path path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  int unix_fd_ = -1;
  std::vector<int> tcp_fds_;
  std::vector<std::string> partner_addresses_;
  unsigned short tcp_port_ = 0;
  FileLock lock_;
};

}  // namespace orvel::platform
