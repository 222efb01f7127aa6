// The message text after DATA, however the reads split it: the stored text
// and the end found must be the same as for one read of everything.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/client_context.h"
#include "receiver/message_text.h"
#include "receiver/receiver_settings.h"

namespace {

using namespace orvel::receiver;

std::string Folder() {
  static std::string folder = [] {
    char name[] = "/tmp/orvfz-XXXXXX";
    return std::string(::mkdtemp(name) != nullptr ? name : "/tmp");
  }();
  return folder;
}

struct Outcome {
  std::string stored;
  bool complete = false;
  std::uint64_t bytes = 0;
};

Outcome Feed(const std::vector<std::string_view>& chunks) {
  const std::string path = Folder() + "/text.MSG";
  std::remove(path.c_str());
  ClientContext ctx;
  ctx.temp_msg_path = path;
  ctx.still_writing = true;
  BeginMessageText(ctx);
  for (std::string_view chunk : chunks) {
    StoreMessageChunk(ctx, chunk);
    if (ctx.message_complete) break;
  }
  Outcome out;
  out.complete = ctx.message_complete;
  out.bytes = ctx.data_bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.stored.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 8192) return 0;
  // The first byte chooses the read sizes; the rest is the text.
  const unsigned step = 1 + data[0] % 7;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string_view> chunks;
  for (std::size_t pos = 0; pos < text.size(); pos += step) chunks.push_back(text.substr(pos, step));
  const Outcome whole = Feed({text});
  const Outcome split = Feed(chunks);
  if (whole.stored != split.stored || whole.complete != split.complete || whole.bytes != split.bytes) {
    std::abort();
  }
  // The stored text ends with the terminating line exactly when complete.
  const bool ends =
      whole.stored.size() >= 3 && (whole.stored.ends_with("\r\n.\r\n") || whole.stored == ".\r\n");
  if (whole.complete != ends) std::abort();
  return 0;
}
