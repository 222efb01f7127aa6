// CheckServices: whether this machine's mail services answer on a held
// address, by the lines of svr.dat.
#include "takeover/service_table.h"
#include "takeover/watcher.h"

namespace orvel::takeover {

int Watcher::CheckServices(const std::string& address, int seconds) {
  std::vector<std::string> lines;
  if (!ReadTableLines(folder_ / "svr.dat", lines, kServiceLineLimit)) return 1;
  for (const std::string& text : lines) {
    if (host_.Stopping()) break;
    const std::optional<ServiceCheck> check = ParseServiceCheck(text);
    if (!check) continue;
    if (!check->port) {
      // A service without a port is started when it is stopped; it never
      // fails the check.
      if (host_.EnsureServiceRunning(check->service, false) != 0) {
        Log("Active Service. " + check->service);
      }
      continue;
    }
    const std::string where = address + ":" + std::to_string(*check->port);
    if (host_.TestConnect(address, *check->port, seconds)) {
      Log("Active IP:Port. " + where);
      continue;
    }
    Log("Passive IP:Port. " + where);
    if (host_.EnsureServiceRunning(check->service, true) == 0) return 0;
    Log("Active Service. " + check->service);
    if (!host_.TestConnect(address, *check->port, seconds)) return 0;
    Log("Active IP:Port. " + where);
  }
  return 1;
}

}  // namespace orvel::takeover
