// Server replies as the SMTP client frames them: the first bytes of the
// input choose where the stream is cut into reads; the replies found must
// not depend on those cuts, each must end at a line end, and together they
// must be a prefix of the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "delivery/smtp_reply.h"

namespace {

using orvel::delivery::SmtpReplyCode;
using orvel::delivery::SmtpReplyLength;

// The replies of `stream` when it arrives in pieces of the given sizes.
std::vector<std::string> Frame(std::string_view stream, const std::vector<std::size_t>& cuts) {
  std::vector<std::string> replies;
  std::string pending;
  std::size_t at = 0;
  std::size_t cut = 0;
  while (at < stream.size()) {
    const std::size_t piece = cuts.empty() ? stream.size() : 1 + cuts[cut++ % cuts.size()];
    pending.append(stream.substr(at, piece));
    at += std::min(piece, stream.size() - at);
    while (const std::size_t length = SmtpReplyLength(pending)) {
      if (length > pending.size() || pending[length - 1] != '\n') std::abort();
      replies.push_back(pending.substr(0, length));
      SmtpReplyCode(replies.back());
      pending.erase(0, length);
    }
  }
  return replies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t cut_count = data[0] % 8;
  if (size < 1 + cut_count) return 0;
  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i < cut_count; ++i) cuts.push_back(data[1 + i] % 16);
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1 + cut_count, size - 1 - cut_count);
  const std::vector<std::string> whole = Frame(stream, {});
  if (Frame(stream, cuts) != whole) std::abort();
  std::string joined;
  for (const std::string& r : whole) joined += r;
  if (stream.substr(0, joined.size()) != joined) std::abort();
  return 0;
}
