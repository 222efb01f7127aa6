// A stand-in for the machine and the network under a watch pass: addresses
// are a set, echoes and connects answer from tables, commands act on the
// address set, and everything the pass does is written to one transcript.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "takeover/watch_host.h"

namespace orvel::takeover::test {

class FakeWatchHost : public WatchHost {
 public:
  // This machine's addresses (what the local test finds).
  std::set<std::string> local{"10.0.0.11"};
  // Addresses that answer an echo, with the reply's status.
  std::map<std::string, int> answering;
  // Names and their first addresses; a dotted address resolves to itself.
  std::map<std::string, std::string> names{{"partner", "10.0.0.12"}};
  std::string interface = "eth0";
  std::string own_address = "10.0.0.11";
  // Exit status of the duplicate-address probe (1: someone else answers).
  int probe_status = 0;
  // "ip addr del" leaves the address in place.
  bool sticky_addresses = false;
  bool partner_pipe = true;
  std::map<long, bool> ports;           // connect results (default false)
  std::map<std::string, int> services;  // EnsureServiceRunning results
  int stop_after_sleeps = -1;           // the stop comes with that sleep
  bool stopping = false;

  std::vector<std::string> transcript;
  std::vector<std::string> log;
  std::vector<std::vector<std::string>> commands;

  bool IsLocalAddress(std::string_view address) override { return local.contains(std::string(address)); }
  platform::EchoReply Echo(std::string_view host, int timeout_ms) override {
    transcript.push_back("echo " + std::string(host) + " " + std::to_string(timeout_ms));
    platform::EchoReply reply;
    auto it = answering.find(std::string(host));
    if (it == answering.end()) return reply;
    reply.replied = true;
    reply.from = it->first;
    reply.status = it->second;
    return reply;
  }
  std::string ResolveFirst(std::string_view name) override {
    auto it = names.find(std::string(name));
    if (it != names.end()) return it->second;
    const bool dotted = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= '0' && c <= '9') || c == '.';
    });
    return dotted ? std::string(name) : std::string();
  }
  std::string InterfaceFor(std::string_view) override { return interface; }
  std::string AddressOn(std::string_view, std::string_view) override { return own_address; }
  int Run(const std::vector<std::string>& argv) override {
    commands.push_back(argv);
    std::string text;
    for (const std::string& a : argv) text += (text.empty() ? "" : " ") + a;
    transcript.push_back("run " + text);
    if (argv.size() >= 4 && argv[0] == "ip" && argv[1] == "addr") {
      const std::string address = argv[3].substr(0, argv[3].find('/'));
      if (argv[2] == "add") local.insert(address);
      if (argv[2] == "del" && !sticky_addresses) local.erase(address);
    }
    if (argv.size() >= 2 && argv[0] == "arping" && argv[1] == "-D") return probe_status;
    return 0;
  }
  bool WakePipe(std::string_view pipe_path, int) override {
    transcript.push_back("wake " + std::string(pipe_path));
    return partner_pipe;
  }
  bool TestConnect(std::string_view address, long port, int seconds) override {
    transcript.push_back("connect " + std::string(address) + ":" + std::to_string(port) + " " +
                         std::to_string(seconds));
    return ports[port];
  }
  int EnsureServiceRunning(std::string_view service, bool restart) override {
    transcript.push_back("service " + std::string(service) + (restart ? " restart" : ""));
    return services[std::string(service)];
  }
  void MirrorFolders() override { transcript.push_back("mirror"); }
  bool Sleep(std::chrono::milliseconds pause) override {
    transcript.push_back("sleep " + std::to_string(pause.count()));
    if (stop_after_sleeps >= 0 && --stop_after_sleeps < 0) stopping = true;
    return stopping;
  }
  std::uint32_t Random(std::uint32_t bound) override { return bound > 0 ? bound - 1 : 0; }
  bool Stopping() override { return stopping; }
  void Log(std::string_view text) override { log.emplace_back(text); }
  void Event(std::uint32_t number, std::string_view text) override {
    transcript.push_back("event " + std::to_string(number) + " " + std::string(text));
  }

  // The transcript entries that begin with `prefix`.
  std::vector<std::string> Only(std::string_view prefix) const {
    std::vector<std::string> found;
    for (const std::string& entry : transcript) {
      if (entry.starts_with(prefix)) found.push_back(entry);
    }
    return found;
  }
  bool Did(std::string_view entry) const {
    return std::find(transcript.begin(), transcript.end(), entry) != transcript.end();
  }
  // true when `steps` occur in the transcript in this order (others between).
  bool DidInOrder(const std::vector<std::string>& steps) const {
    auto at = transcript.begin();
    for (const std::string& step : steps) {
      at = std::find(at, transcript.end(), step);
      if (at == transcript.end()) return false;
      ++at;
    }
    return true;
  }
  void Forget() {
    transcript.clear();
    log.clear();
    commands.clear();
  }
};

}  // namespace orvel::takeover::test
