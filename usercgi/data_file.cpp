/*
 * Reads and writes the text files that pages edit, in the request's mailbox folder or the program
 * folder, and moves a mailbox's files when an account is renamed. DataFilePath checks the name and
 * picks the folder for both directions. ReadDataFile leaves its text in ctx.results for the page,
 * and WriteDataFile stores the text it is given. The automatic reply is cut to a limit and
 * converted in both directions.
 */
#include "usercgi/data_file.h"

#include <system_error>

#include "common/mailbox/mailbox_move.h"
#include "common/mailbox/mailbox_user_files.h"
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

// `path` is set only when the result is true. An unknown folder fails here, before a file is
// touched.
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

}  // namespace

bool IsDataFileName(std::string_view name) { return common::IsPlainMailboxFileName(name); }

// tablename2 wins when it is filled; tablename is the fallback.
std::string RequestTableName(const Request& request) {
  const std::string& second = request.text(Field::tablename2);
  return second.empty() ? request.text(Field::tablename) : second;
}

bool ReadDataFile(CgiContext& ctx, std::string_view name, bool program_folder) {
  // Cleared first, so a failed read cannot leave an earlier file's text for the page.
  ctx.results.data.clear();
  ctx.results.data_loaded = false;
  fs::path path;
  if (!DataFilePath(ctx, name, program_folder, path)) return false;
  std::vector<std::string> lines;
  if (!platform::ReadTextLines(path, lines)) return false;
  std::string text = platform::JoinLines(lines, platform::LineEnd::kLf);
  if (IsAutoReplyText(name)) {
    // The limit counts the bytes as stored, before conversion.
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
  // Text with a NUL byte is refused whole, before the file is opened.
  if (text.find('\0') != std::string_view::npos) return false;
  std::string body(text);
  if (IsAutoReplyText(name)) {
    // The cut comes before the conversion, so the limit applies to the text as received, not to
    // the size of the file.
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
  // The old folder stays, emptied of what could be moved.
  return from == to || common::MoveMailboxEntries(from, to, false);
}

}  // namespace orvel::usercgi
