// WatchAddresses: one pass over ipwatch.dat, and the hand-overs to the
// partner.
#include "platform/net/interface_addresses.h"
#include "takeover/watcher.h"

namespace orvel::takeover {

bool Watcher::ReadWatchTable(std::vector<std::string>& lines) {
  const std::filesystem::path path = folder_ / "ipwatch.dat";
  Log(path.string());
  if (!ReadTableLines(path, lines)) return false;
  Log(path.string() + " open is success.");
  return true;
}

void Watcher::CountDown() {
  Log("ReleaseTime at " + std::to_string(release_counter_) + " times");
  release_counter_ = release_counter_ == 0 ? settings_.release_time : release_counter_ - 1;
}

void Watcher::HandOver(const WatchLine& line, bool wake_first) {
  if (wake_first) SendPipeLine(line);
  ReleaseAddress(line);
  handed_over_.insert(line.address);
  while (!host_.Stopping() && ipcheck(line.address, true) == kOwnAddress) {
    host_.Sleep(std::chrono::seconds(1));
  }
  SendPipeLine(line);
  // The partner takes the address in the pass our wake-up starts: leave it
  // the time for that.
  if (MachineCconfirm(line.PartnerName()) == kHeldElsewhere) {
    host_.Sleep(IntervalMs(settings_));
  }
}

void Watcher::WatchAddresses() {
  std::vector<std::string> lines;
  if (!ReadWatchTable(lines)) {
    startup_grace_ = false;
    return;
  }
  for (const std::string& text : lines) {
    if (host_.Stopping()) break;
    WatchOneLine(text);
  }
  // The grace belongs to the start: a silent address met later (the partner
  // gone) is taken in the pass that finds it.
  startup_grace_ = false;
}

void Watcher::WatchOneLine(const std::string& text) {
  Log(text);
  std::vector<std::string> trace;
  const WatchLine line = GetOption(text, &trace);
  for (const std::string& entry : trace) Log(entry);
  Log("GetOption end.");
  Log("Check IP addrr " + line.address);
  if (!platform::ParseIpv4(line.address)) {
    // Nothing is done for a line without an address: no echo, no command.
    Log("Not an IPv4 address. (" + line.address + ")");
    return;
  }
  Log("ipcheck " + line.address);
  const int state = ipcheck(line.address, true);

  if (state == kHeldElsewhere) {
    Log("---------- Start mirror ----------");
    host_.MirrorFolders();
    Log("---------- End mirror ----------");
  }
  if (state == kOwnAddress || state == kHeldElsewhere) {
    WatchActiveAddress(line, state);
  } else {
    WatchSilentAddress(line);
  }
}

void Watcher::WatchActiveAddress(const WatchLine& line, int state) {
  handed_over_.erase(line.address);
  Log("Active IP. (" + line.address + ")");
  if (state == kOwnAddress && YieldDoubleHold(line)) {
    if (settings_.balance != 0) CountDown();
    return;
  }
  if (settings_.balance == 0) {
    if (state == kHeldElsewhere) {
      SendPipeLine(line);
    } else if (CheckServices(line.address, static_cast<int>(settings_.ping_timeout)) == 0) {
      HandOver(line, true);
    }
    return;
  }
  if (release_counter_ == 0) {
    release_counter_ = settings_.release_time;
    if (state == kOwnAddress &&
        (MachineCconfirm(line.PartnerName()) == kHeldElsewhere || SendPipeLine(line))) {
      HandOver(line, false);
    }
  }
  CountDown();
}

void Watcher::WatchSilentAddress(const WatchLine& line) {
  if (handed_over_.erase(line.address) != 0) {
    // Just given away: the partner, woken for it, may be taking it now.
    Log("IP left to the partner. (" + line.address + ")");
    if (settings_.balance != 0) CountDown();
    return;
  }
  if (settings_.balance == 0 && startup_grace_) {
    // Right after the start the partner gets one pass to take it first.
    startup_grace_ = false;
    return;
  }
  Log("Free IP. (" + line.address + ")");
  ReleaseAddress(line);
  const int state = ipcheck(line.address, true);
  if (state == kSilent) AddAddress(line);
  if (settings_.balance == 0) {
    if (state == kOwnAddress && CheckServices(line.address, static_cast<int>(settings_.ping_timeout)) == 0) {
      HandOver(line, true);
    }
    return;
  }
  release_counter_ = settings_.release_time;
  CountDown();
}

void Watcher::ReleaseAllAddresses() {
  Log("IP released all.");
  std::vector<std::string> lines;
  if (!ReadWatchTable(lines)) return;
  for (const std::string& text : lines) ReleaseAddress(GetOption(text));
}

}  // namespace orvel::takeover
