// MAIL FROM: and RCPT TO: lines as clients send them, through the path
// parser. Besides "no crash": the address is a piece of the line and never
// holds a line end, a taken address keeps the length limit, the null path
// has no address, and a refusal is exactly one reply line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/mailtext/smtp_path.h"

using namespace orvel::common;

namespace {

void Check(std::string_view line, SmtpPathCommand command) {
  const SmtpPath path = ParseSmtpPath(line, command);
  if (path.line.find_first_of("\r\n\b") != std::string::npos) __builtin_trap();
  if (path.line.find(path.address) == std::string::npos) __builtin_trap();
  if (path.null_path && !path.address.empty()) __builtin_trap();
  if (path.status == SmtpPathStatus::kOk && path.address.size() > kSmtpMaxPathLength) {
    __builtin_trap();
  }
  for (const SmtpParameter& p : path.parameters) {
    if (p.keyword.find(' ') != std::string::npos || p.value.find(' ') != std::string::npos) {
      __builtin_trap();
    }
  }
  const std::string reply = SmtpPathReply(path);
  if ((path.status == SmtpPathStatus::kOk) != reply.empty()) __builtin_trap();
  if (!reply.empty() && (!reply.ends_with("\r\n") || reply.find_first_of("\r\n") != reply.size() - 2)) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  Check(line, SmtpPathCommand::kMailFrom);
  Check(line, SmtpPathCommand::kRcptTo);
  return 0;
}
