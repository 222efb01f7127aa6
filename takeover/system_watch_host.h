// The WatchHost of the running service: this machine's interfaces, ICMP,
// child programs, the wake-up pipe, the service manager, the iplog.
#pragma once

#include <filesystem>
#include <random>

#include "takeover/watch_host.h"

namespace orvel::takeover {

// How long one command of the watcher may run before it is killed.
inline constexpr int kCommandTimeLimitMs = 60000;

class SystemWatchHost : public WatchHost {
 public:
  explicit SystemWatchHost(std::filesystem::path program_folder);

  bool IsLocalAddress(std::string_view address) override;
  platform::EchoReply Echo(std::string_view host, int timeout_ms) override;
  std::string ResolveFirst(std::string_view name) override;
  std::string InterfaceFor(std::string_view address) override;
  std::string AddressOn(std::string_view interface, std::string_view except) override;
  int Run(const std::vector<std::string>& argv) override;
  bool WakePipe(std::string_view pipe_path, int timeout_ms) override;
  bool TestConnect(std::string_view address, long port, int seconds) override;
  int EnsureServiceRunning(std::string_view service, bool restart) override;
  void MirrorFolders() override;
  bool Sleep(std::chrono::milliseconds pause) override;
  std::uint32_t Random(std::uint32_t bound) override;
  bool Stopping() override;
  void Log(std::string_view text) override;
  void Event(std::uint32_t number, std::string_view text) override;

 private:
  std::filesystem::path folder_;
  std::mt19937 random_;
};

}  // namespace orvel::takeover
