// The IMAP command reader on any bytes, arriving in any pieces. Besides "no
// crash": what the reader makes of a stream does not depend on how the
// stream was cut into reads (the first byte of the input seeds the cuts);
// every command stays within the limit and ends with a line end; literal
// ranges lie inside the command, in order; a continuation request is sent
// once per literal read. Commands that begin with "D" leave their literals
// announced, and the harness reads the data of the last one by count, as a
// handler does.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/net/imap_command_reader.h"
#include "common/net/net_connection.h"

namespace {

using namespace orvel::common;

constexpr std::size_t kLimit = 512;
constexpr std::string_view kGo = "+\r\n";

struct Outcome {
  std::vector<std::string> commands;  // text, then each literal as "@offset:size"
  ImapReadResult last = ImapReadResult::kCommand;
  std::size_t continuations = 0;
  std::size_t literals = 0;

  bool operator==(const Outcome& o) const {
    return commands == o.commands && last == o.last && continuations == o.continuations;
  }
};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Reads every command of `data`, which a writer thread sends in pieces of
// the sizes `cuts` gives (0: all at once), then ends its direction.
Outcome ReadAll(std::string_view data, const std::vector<std::size_t>& cuts) {
  int fds[2];
  Outcome out;
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return out;
  NetConnection server(fds[0]);
  std::thread writer([&] {
    std::size_t pos = 0;
    std::size_t i = 0;
    while (pos < data.size()) {
      std::size_t n = cuts.empty() ? data.size() : cuts[i++ % cuts.size()];
      if (n == 0 || n > data.size() - pos) n = data.size() - pos;
      if (::send(fds[1], data.data() + pos, n, MSG_NOSIGNAL) <= 0) break;
      pos += n;
      if (!cuts.empty()) std::this_thread::yield();
    }
    ::shutdown(fds[1], SHUT_WR);
  });
  ImapCommandReader reader;
  ImapReaderLimits limits;
  limits.max_command = kLimit;
  limits.timeout_seconds = 5;
  limits.leaves_literals = [](const ImapCommand& so_far, std::size_t brace) {
    Check(brace < so_far.text.size() && so_far.text[brace] == '{');
    return so_far.text.front() == 'D';
  };
  ImapCommand command;
  for (;;) {
    out.last = reader.ReadCommand(server, command, limits, kGo);
    if (out.last != ImapReadResult::kCommand) break;
    const std::size_t brace = command.text.rfind('{');
    std::uint64_t size = 0;
    if (command.text.front() == 'D' && brace != std::string::npos && command.text.ends_with("}\r\n") &&
        ParseLiteralSize(std::string_view(command.text).substr(brace + 1, command.text.size() - brace - 4),
                         size) &&
        size <= 2000) {
      std::string data;
      out.last = reader.ReadData(server, size, limits, [&](std::string_view piece) {
        Check(piece.size() <= ImapCommandReader::kDataPiece);
        data += piece;
      });
      if (out.last != ImapReadResult::kCommand) break;
      Check(data.size() == size);
      out.commands.push_back("data:" + data);
    }
    Check(command.text.size() <= kLimit);
    Check(!command.text.empty() && command.text.back() == '\n');
    std::string shown = command.text;
    std::size_t end = 0;
    for (const ImapCommand::Literal& literal : command.literals) {
      Check(literal.offset >= end && literal.offset + literal.size <= command.text.size());
      end = literal.offset + literal.size;
      shown += "@" + std::to_string(literal.offset) + ":" + std::to_string(literal.size);
    }
    out.literals += command.literals.size();
    out.commands.push_back(shown);
  }
  server.Close();
  writer.join();
  // What the reader sent: one continuation per literal asked for.
  std::string sent;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) break;
    sent.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[1]);
  out.continuations = sent.size() / kGo.size();
  Check(sent.size() % kGo.size() == 0);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::size_t> cuts;
  for (std::uint8_t seed = data[0] | 1, i = 0; i < 8; ++i) {
    cuts.push_back(1 + seed % 17);
    seed = static_cast<std::uint8_t>(seed * 37 + 11);
  }
  const Outcome whole = ReadAll(input, {});
  const Outcome pieces = ReadAll(input, cuts);
  Check(whole == pieces);
  // A literal that was read was asked for; one refused before its bytes
  // (too large) was not.
  Check(whole.continuations >= whole.literals);
  return 0;
}
