// The watch pass and everything it does to one watched address: its state
// (silent, this machine's own, held elsewhere), taking and giving it up, the
// service checks of svr.dat, and the hand-overs to the partner.
//
// One Watcher lives for one run of the service and is used by its one
// thread only. What it asks of the machine goes through a WatchHost.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "takeover/kerbo_settings.h"
#include "takeover/watch_host.h"
#include "takeover/watch_table.h"

namespace orvel::takeover {

// The state of an address, as ipcheck finds it.
inline constexpr int kSilent = 0;
inline constexpr int kOwnAddress = 1;
inline constexpr int kHeldElsewhere = 2;

// Before an address is taken: a random wait below kTakeJitterMs; the side
// that yields (see Watcher::Rank) waits kYieldDelayMs more, well beyond the
// other side's one-second duplicate-address probe and its add, so that two
// watchers that find the address silent together do not both take it: the
// yielding side's probe finds it taken.
inline constexpr std::uint32_t kTakeJitterMs = 100;
inline constexpr std::uint32_t kYieldDelayMs = 2000;

class Watcher {
 public:
  Watcher(WatchHost& host, const KerboSettings& settings, std::filesystem::path program_folder);

  // ipcheck: kOwnAddress when `local_test` and the address is this
  // machine's; else kHeldElsewhere when an echo to it is answered; else
  // kSilent.
  int ipcheck(const std::string& address, bool local_test);
  // The partner's first address answers an echo: kHeldElsewhere, else
  // kSilent.
  int MachineCconfirm(const std::string& name);
  // Wakes the partner's watcher; true when its pipe was reached.
  bool SendPipeLine(const WatchLine& line);
  // The checks of svr.dat against `address`: 1 when all passed (or there is
  // no svr.dat), 0 when one failed.
  int CheckServices(const std::string& address, int seconds);

  // Takes the line's address onto its interface: after a short random wait
  // and a duplicate-address probe that finds nobody else holding it. A line
  // whose address, mask or interface is not valid changes nothing.
  void AddAddress(const WatchLine& line);
  // Removes the line's address (that address alone) from its interface.
  void ReleaseAddress(const WatchLine& line);

  // One pass over ipwatch.dat.
  void WatchAddresses();
  // ReleaseAddress for every line of ipwatch.dat.
  void ReleaseAllAddresses();

  [[nodiscard]] std::uint32_t release_counter() const { return release_counter_; }
  [[nodiscard]] bool startup_grace() const { return startup_grace_; }

  // Which side keeps an address that both sides want: the one whose own
  // address on the interface is the lower; kUnknown when either address is
  // not known.
  enum class Rank { kKeep, kYield, kUnknown };

 private:
  struct Target {
    std::string address;
    int prefix = 0;
    std::string interface;
  };

  // One line of ipwatch.dat in a pass, and what follows for an address
  // found held (by this side or the partner) or silent.
  void WatchOneLine(const std::string& text);
  void WatchActiveAddress(const WatchLine& line, int state);
  void WatchSilentAddress(const WatchLine& line);

  std::optional<Target> TargetOf(const WatchLine& line);
  Rank RankOf(const WatchLine& line, const Target& target);
  bool HeldElsewhereToo(const Target& target);
  bool YieldDoubleHold(const WatchLine& line);
  [[nodiscard]] std::vector<std::string> AfterAddCommand(const Target& target) const;
  [[nodiscard]] std::vector<std::string> AfterReleaseCommand(const Target& target) const;
  int RunLogged(const std::vector<std::string>& argv);
  bool ReadWatchTable(std::vector<std::string>& lines);
  void HandOver(const WatchLine& line, bool wake_first);
  void CountDown();
  void Log(const std::string& text);

  WatchHost& host_;
  KerboSettings settings_;
  std::filesystem::path folder_;
  std::uint32_t release_counter_ = 0;
  bool startup_grace_ = true;
  // Addresses given to the partner and not yet seen held by it: found
  // silent once more, they are left for the partner to take.
  std::set<std::string> handed_over_;
};

}  // namespace orvel::takeover
