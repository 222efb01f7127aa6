// DNS answer messages as a server (or anyone able to reach the resolver's
// port) may send them, read as the A, AAAA and PTR queries read them.
// Besides "no crash": an answer is reported found exactly when text was
// appended, addresses are numeric addresses of their family, and names
// hold no byte that could end or split a line.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dns/dns_query.h"

using namespace orvel::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const int type : {kDnsTypeA, kDnsTypeAaaa, kDnsTypePtr}) {
    std::vector<std::string> answers;
    const DnsStatus status = ParseDnsAnswer(data, size, type, answers);
    if ((status == DnsStatus::kFound) != !answers.empty()) __builtin_trap();
    for (const std::string& answer : answers) {
      unsigned char address[16];
      if (type == kDnsTypeA && inet_pton(AF_INET, answer.c_str(), address) != 1) __builtin_trap();
      if (type == kDnsTypeAaaa && inet_pton(AF_INET6, answer.c_str(), address) != 1) {
        __builtin_trap();
      }
      if (answer.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) __builtin_trap();
    }
  }
  return 0;
}
