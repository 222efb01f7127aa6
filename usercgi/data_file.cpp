#include "usercgi/data_file.h"

#include <system_error>

#include "common/mailbox_user_files.h"
#include "kanji/kanji.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"
#include "usercgi/mailbox_files.h"

namespace orvel::usercgi {
namespace fs = std::filesystem;

namespace {

bool IsAutoReplyText(std::string_view name) { return platform::EqualNoCase(name, "autorply.txt"); }

bool DataFilePath(const CgiContext& ctx, std::string_view name, bool program_folder, fs::path& path) {
  if (!IsDataFileName(name)) return false;
  std::string folder;
  if (program_folder) {
    if (ctx.values.program_folder.empty()) return false;
    folder = ctx.values.program_folder.string();
  } else if (!RequestMailboxFolder(ctx, folder)) {
    return false;
  }
  path = platform::PathNoCase(folder, name);
  return true;
}

// Moves one entry; across file systems a copy of the whole entry is made
// first and the original removed only after it.
bool MoveEntry(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(to, ec))) return false;
  fs::rename(from, to, ec);
  if (!ec) return true;
  if (ec != std::errc::cross_device_link) return false;
  ec.clear();
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove_all(to, ignored);
    return false;
  }
  fs::remove_all(from, ec);
  return !ec;
}

}  // namespace

bool IsDataFileName(std::string_view name) { return common::IsPlainMailboxFileName(name); }

std::string RequestTableName(const Request& request) {
  const std::string& second = request.text(Field::tablename2);
  return second.empty() ? request.text(Field::tablename) : second;
}

bool ReadDataFile(CgiContext& ctx, std::string_view name, bool program_folder) {
  ctx.results.data.clear();
  ctx.results.data_loaded = false;
  fs::path path;
  if (!DataFilePath(ctx, name, program_folder, path)) return false;
  std::vector<std::string> lines;
  if (!platform::ReadTextLines(path, lines)) return false;
  std::string text = platform::JoinLines(lines, platform::LineEnd::kLf);
  if (IsAutoReplyText(name)) {
    if (text.size() > kAutoReplyLimit) text.resize(kAutoReplyLimit);
    std::string message;
    kanji::CodeConvertString("-s", text, message);
  }
  ctx.results.data = std::move(text);
  ctx.results.data_loaded = true;
  return true;
}

bool WriteDataFile(CgiContext& ctx, std::string_view name, std::string_view text, bool program_folder) {
  fs::path path;
  if (!DataFilePath(ctx, name, program_folder, path)) return false;
  if (text.find('\0') != std::string_view::npos) return false;
  std::string body(text);
  if (IsAutoReplyText(name)) {
    if (body.size() > kAutoReplyLimit) body.resize(kAutoReplyLimit);
    std::string message;
    // Sent as ISO-2022-JP: the text returns to ASCII (ESC ( B), not to
    // JIS-Roman.
    kanji::CodeConvertString("-bj", body, message);
  }
  return platform::WriteTextFile(path, platform::SplitLines(body), platform::LineEnd::kCrLf);
}

bool MoveMailboxFolder(CgiContext& ctx) {
  const Request& r = ctx.request;
  std::string from;
  std::string to;
  if (!RequestMailboxFolder(ctx, from) || !AccountMailboxFolder(ctx, r.text(Field::newid), to)) {
    return false;
  }
  if (from == to) return true;
  std::error_code ec;
  if (!fs::is_directory(from, ec)) return true;
  fs::create_directories(to, ec);
  if (ec) return false;
  bool all = true;
  for (const std::string& name : platform::ListFolder(from)) {
    all = MoveEntry(fs::path(from) / name, fs::path(to) / name) && all;
  }
  return all;
}

}  // namespace orvel::usercgi
