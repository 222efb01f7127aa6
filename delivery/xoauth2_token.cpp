/*
 * Supplies the SMTP client with an access token, from a per-server file or by running the
 * configured command. TakeXOAuth2Token tries the stored token first; failing that it shapes the
 * command with RefreshCommand, runs it, picks both tokens from the output with TokenValue and
 * stores them for the next call. DropXOAuth2Token must come before another take when a token is
 * refused, or the same one is returned again. Buffers that held secrets are wiped as soon as they
 * have been used.
 */
#include "delivery/xoauth2_token.h"

#include <sys/stat.h>

#include <cerrno>

#include <filesystem>
#include <vector>

#include "common/accounts/secret_text.h"
#include "common/mailtext/percent_encode.h"
#include "common/mailtext/scrambled_text.h"
#include "delivery/agent_state.h"
#include "delivery/delivery_log.h"
#include "delivery/file_helpers.h"
#include "delivery/local_trace.h"
#include "platform/files/atomic_file.h"
#include "platform/files/safe_name.h"
#include "platform/files/text_file.h"
#include "platform/process/child_process.h"
#include "platform/process/command_line.h"
#include "platform/text/ascii_case.h"

namespace orvel::delivery {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAccessTokenFile = "access_token.dat";
constexpr std::string_view kRefreshTokenFile = "refresh_token.dat";
constexpr std::size_t kOutputLimit = 4095;

using common::WipeSecret;

// The server's folder; empty for a name that cannot be one.
std::string ServerFolder(std::string_view server) {
  // The name becomes a path component, so a refused one yields no folder and callers stop before
  // touching the disk. Lower case lets two spellings of one host share their tokens.
  if (!platform::IsSafeName(server)) return {};
  return Settings().spool_root + "oauth2/" + platform::LowerCopy(server) + "/";
}

bool ReadToken(const std::string& path, std::string& token) {
  std::vector<std::string> lines;
  if (!platform::ReadTextLines(path, lines) || lines.empty()) return false;
  token = common::UnscrambleText(lines[0]);
  for (std::string& line : lines) WipeSecret(line);
  // An empty first line counts as no token, so the caller goes on to the command.
  return !token.empty();
}

// Keeps or drops a token file by what the command's output carried.
void StoreToken(const std::string& path, const std::optional<std::string>& token) {
  if (!token || token->empty()) {
    DeleteFileWait(path);
    return;
  }
  std::string scrambled = common::ScrambleText(*token);
  platform::PublishFile(path, scrambled + "\r\n", true, 0600);
  WipeSecret(scrambled);
}

}  // namespace

std::string XOAuth2User(const GatewayCredentials& credentials, std::string_view from) {
  const std::string_view text = credentials.user;
  const std::size_t at = text.find("client_id=");
  if (at == std::string_view::npos) return std::string(from);
  const std::string_view value = text.substr(at + 10);
  return std::string(value.substr(0, value.find_first_of(" \"\r\n")));
}

std::string RefreshCommand(std::string_view command, std::string_view refresh_token) {
  const std::size_t at = command.find("grant_type=");
  if (at == std::string_view::npos) return std::string(command);
  // Everything from "grant_type=" on is dropped, later arguments included, so the grant has to end
  // the command inside a double-quoted argument: `tool -d "id=x&grant_type=code&code=1"` with
  // token abc becomes `tool -d "id=x&grant_type=refresh_token&refresh_token=abc"`.
  return std::string(command.substr(0, at)) +
         "grant_type=refresh_token&refresh_token=" + common::PercentEncodeUriPart(refresh_token) + '"';
}

std::optional<std::string> TokenValue(std::string_view output, std::string_view key) {
  const std::string member = "\"" + std::string(key) + "\"";
  // The quotes in `member` keep a longer name such as "my_access_token" from matching. A match not
  // followed by a colon and a quoted string, such as the key used as a value or a null member, is
  // passed over and the search goes on.
  for (std::size_t at = output.find(member); at != std::string_view::npos; at = output.find(member, at + 1)) {
    std::size_t p = at + member.size();
    while (p < output.size() &&
           (output[p] == ' ' || output[p] == '\t' || output[p] == '\r' || output[p] == '\n'))
      ++p;
    if (p >= output.size() || output[p] != ':') continue;
    ++p;
    while (p < output.size() &&
           (output[p] == ' ' || output[p] == '\t' || output[p] == '\r' || output[p] == '\n'))
      ++p;
    if (p >= output.size() || output[p] != '"') continue;
    const std::size_t end = output.find('"', p + 1);
    // The output ended inside the string: no value is better than a cut token.
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(output.substr(p + 1, end - p - 1));
  }
  return std::nullopt;
}

bool TakeXOAuth2Token(std::string_view server, const GatewayCredentials& credentials, std::string& token) {
  token.clear();
  const std::string folder = ServerFolder(server);
  if (folder.empty()) return false;
  std::error_code ec;
  fs::create_directories(folder, ec);
  ::chmod(folder.c_str(), 0700);
  const std::string access_path = folder + std::string(kAccessTokenFile);
  const std::string refresh_path = folder + std::string(kRefreshTokenFile);
  // No expiry is checked here; a stored token serves until DropXOAuth2Token removes its file.
  if (ReadToken(access_path, token)) return true;
  if (credentials.user.empty()) return false;

  std::string refresh;
  std::string command = credentials.user;
  if (ReadToken(refresh_path, refresh)) {
    std::string with_refresh = RefreshCommand(command, refresh);
    // Wiped before the assignment, which could otherwise release the old buffer with its text
    // intact.
    WipeSecret(command);
    command = std::move(with_refresh);
  }
  WipeSecret(refresh);
  platform::SpawnOptions options;
  options.argv = platform::SplitCommandLine(command);
  WipeSecret(command);
  if (options.argv.empty()) return false;
  options.search_path = true;
  options.pipe_stdin = true;
  options.pipe_stdout = true;
  options.stderr_to_null = true;
  platform::RunResult run = platform::RunProcess(options, {}, kTokenCommandLimitMs, kOutputLimit);
  // The arguments are copies of the command's parts and may carry the refresh token, so they are
  // wiped too, before any return below.
  for (std::string& arg : options.argv) WipeSecret(arg);
  if (!run.started) {
    VerboseTrace("プロセスを開始できません. (%d)\n", errno);
    return false;
  }
  // A timeout does not end the call: a token printed before the limit is still used.
  if (run.timed_out) TraceBothAny("XOAUTH2 token command passed its time limit.\n");
  std::optional<std::string> access = TokenValue(run.output, "access_token");
  std::optional<std::string> renewed = TokenValue(run.output, "refresh_token");
  WipeSecret(run.output);
  StoreToken(access_path, access);
  StoreToken(refresh_path, renewed);
  if (renewed) WipeSecret(*renewed);
  if (!access || access->empty()) return false;
  token = std::move(*access);
  return true;
}

// The refresh token stays, so the next TakeXOAuth2Token can run the command with a refresh grant.
void DropXOAuth2Token(std::string_view server) {
  const std::string folder = ServerFolder(server);
  if (!folder.empty()) DeleteFileWait(folder + std::string(kAccessTokenFile));
}

}  // namespace orvel::delivery
