// Envelope files come from the receiver, from other programs and from
// people: whatever the bytes, reading one and writing it again must give a
// file that reads back the same (as the receiver reads it), and the
// delivery agent's addresses and domains must be usable as one line and
// one file name part.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/spool/spool_envelope.h"
#include "platform/files/text_file.h"

namespace {

using namespace orvel::common;

bool Same(const EnvelopeFile& a, const EnvelopeFile& b) {
  return a.message_id_line == b.message_id_line && a.return_path_line == b.return_path_line &&
         a.recipients == b.recipients;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = orvel::platform::SplitLines(text);

  // As written: a read-then-write is stable, one line per recipient.
  const EnvelopeFile written = ParseEnvelopeLines(lines, EnvelopeReading::kAsWritten);
  const std::string bytes = EnvelopeText(written);
  const std::vector<std::string> out_lines = orvel::platform::SplitLines(bytes);
  if (out_lines.size() != written.recipients.size() + 2) __builtin_trap();
  if (!Same(ParseEnvelopeLines(out_lines, EnvelopeReading::kAsWritten), written)) __builtin_trap();

  // As delivered: every address is one non-empty line part, every domain
  // stops at the characters that end it.
  const EnvelopeFile delivered = ParseEnvelopeLines(lines, EnvelopeReading::kAsDelivered);
  for (const std::string& address : delivered.recipients) {
    if (address.empty() || address.find_first_of("\r\n>") != std::string::npos) __builtin_trap();
  }
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const ParsedRecipient r = ParseRecipientLine(lines[i]);
    if (r.domain.find_first_of("> \r\n\a\b\f\t\v") != std::string::npos) __builtin_trap();
    if (!r.written && !r.value.empty()) __builtin_trap();
  }
  const EnvelopeHead head = ParseEnvelopeHead(written.message_id_line, written.return_path_line);
  if (head.msg_id.compare(0, head.queue_id.size(), head.queue_id) != 0) __builtin_trap();
  if (head.queue_id.find('@') != std::string::npos || head.from.find(' ') != std::string::npos)
    __builtin_trap();
  return 0;
}
