// The subject of a mail as the approval command handling reads it: decoded,
// taken apart into a command word and its argument, and the argument taken
// as an approval identifier. Whatever the subject, an accepted identifier
// names files inside the approval folder only, and is exactly the name the
// receiver would have made.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/mailtext/mime_header.h"
#include "receiver/approval_identifier.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvel::receiver;
  const std::string_view subject(reinterpret_cast<const char*>(data), size);
  std::string decoded;
  std::string prefix;
  orvel::common::DecodeMimeHeader(decoded, 512, subject, prefix);
  for (const std::string_view text : {subject, std::string_view(decoded)}) {
    for (bool log : {false, true}) {
      const ParsedCommand command = ParseApprovalCommand(text, log);
      if (command.argument.find_first_of("\r\n") != std::string::npos) std::abort();
      if (command.command == ApprovalCommand::kNone && !command.argument.empty()) std::abort();
      for (const char separator : {'@', '#'}) {
        ParsedIdentifier id;
        if (!ParseApprovalIdentifier(command.argument, separator, id)) continue;
        if (ApprovalIdentifier(id.number, separator, id.encoded) != command.argument) std::abort();
        if (command.argument.find_first_of("/\\.*?") != std::string::npos) std::abort();
        const HeldFiles files = HeldFilesOf("/spool/approval", command.argument);
        for (const auto& path : {files.message, files.envelope, files.copy, files.claimed}) {
          if (path.parent_path() != "/spool/approval") std::abort();
        }
        DecodeApproverList(id.encoded);
      }
      if (IsLogDate(command.argument) && command.argument.size() != 6) std::abort();
    }
  }
  return 0;
}
