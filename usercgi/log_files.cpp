/*
 * Writes the component list and handles log files for the log pages. Listing, download and
 * deletion each get their folder from RequestLogFolder, which compares the posted folder with the
 * log folder fields of the request, so those fields must hold the settings' values before a call.
 * File names are checked again on download and deletion, because they come from the request and
 * not from the table shown earlier.
 */
#include "usercgi/log_files.h"

#include <fstream>
#include <system_error>

#include "common/service/version_text.h"
#include "common/settings/admin_settings.h"
#include "platform/files/folder_lookup.h"
#include "platform/net/computer_name.h"
#include "usercgi/data_file.h"
#include "usercgi/settings_pages.h"
#include "usercgi/startup.h"

namespace orvel::usercgi {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCellsPerRow = 5;
constexpr std::size_t kReadPiece = 1023;

bool IsLogName(std::string_view name) {
  // The name needs something before the ending: "a.log" passes, ".log" does not. The ending is
  // compared with case, so "A.LOG" is left out.
  return IsDataFileName(name) && name.size() > 4 && name.ends_with(".log") &&
         name.find('"') == std::string_view::npos;
}

std::string SizeText(std::uint64_t bytes) {
  const std::uint32_t low = static_cast<std::uint32_t>(bytes);
  // Division rounds down: 1536 bytes show as "1 KB" and 1048575 as "1023 KB".
  if (low >= 1048576u) return std::to_string(low / 1048576u) + " MB";
  if (low >= 1024u) return std::to_string(low / 1024u) + " KB";
  return std::to_string(low) + "  B";
}

}  // namespace

std::string FileVersionText(const CgiContext& ctx, std::string_view file) {
  std::string version;
  if (!ctx.values.program_folder.empty()) {
    version = common::ReadVersionText(platform::PathNoCase(ctx.values.program_folder, file));
  }
  return version.empty() ? "unknown version" : version;
}

void WriteComponentList(CgiContext& ctx, int which) {
  const bool all = which == 0;
  const bool page = !ctx.out.command_line();
  const auto version = [&](std::string_view file) {
    const std::string text = FileVersionText(ctx, file);
    return page ? HtmlEscape(text) : text;
  };
  std::string text;
  if (page) text += "<PRE>";
  text += "ORVEL Mail Server ver." + version("README.TXT") + "\r\n";
  text += "COMPONENT LIST\r\n";
  text += "   ORVLRS       " + version("orvlrs") + "\r\n";
  text += "   ORVLDS       " + version("orvlds") + "\r\n";
  if (all) {
    text += "   ORVLPOP3S    " + version("orvlpop3s") + "\r\n";
    text += "   ORVLIMAP4S   " + version("orvlimap4s") + "\r\n";
  }
  text += "   ORVL Control " + version("orvlcontrol") + "\r\n";
  text += "   ORVL Manager " + version("manager") + "\r\n";
  text += "   orvlusercgi " + std::string(kProgramVersion) + "\r\n";
  if (page) text += "</PRE>\r\n";
  ctx.out.Raw(text);
}

std::optional<fs::path> RequestLogFolder(const CgiContext& ctx) {
  const std::string& asked = ctx.request.text(Field::viewlogdir);
  if (!IsSpoolSubfolder(asked)) return std::nullopt;
  bool known = false;
  for (const LogFolderRow& row : LogFolderRows()) {
    // The match is exact, case included.
    known = known || ctx.request.text(row.folder) == asked;
  }
  if (!known) return std::nullopt;
  fs::path folder = fs::path(ctx.settings.spool_root()) / asked;
  // The computer's folder is added after the check, since the request names the folder without it:
  // "log" on computer "mx1" becomes "log/mx1" below the spool.
  if (ctx.settings.clustering() != 0) folder /= platform::ComputerName();
  return folder;
}

void ListLogFiles(CgiContext& ctx) {
  const std::optional<fs::path> folder = RequestLogFolder(ctx);
  if (!folder) return;
  bool listed = false;
  const std::vector<std::string> names = platform::ListFolder(*folder, platform::EntryKind::kFiles, &listed);
  // An empty folder is not a failure: it still gets a table, with one row of five blank cells.
  if (!listed) return;
  // The link stays in this template set: downloads are the administrator's.
  const std::string script = ctx.request.env.script_name + ctx.request.env.path_info;
  const std::string& dir = ctx.request.text(Field::viewlogdir);
  std::string out = "<table border=\"0\">\n<tr>\n";
  std::size_t cells = 0;
  for (const std::string& name : names) {
    if (!IsLogName(name)) continue;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(*folder / name, ec);
    // The row is closed before the sixth, eleventh and later cells, so the file loop leaves the
    // current row open.
    if (cells > 0 && cells % kCellsPerRow == 0) out += "\n</tr>\n<tr>\n";
    // Names in the link are encoded twice, first for the query and then for the HTML attribute
    // around it. A file whose size cannot be read stays listed with size 0.
    out += "<td width=\"180\"><INPUT TYPE=\"checkbox\" NAME=\"dellog-" + HtmlEscape(name) + "\"><A HREF=\"" +
           HtmlEscape(script) + "?mode=UF&viewlogdir=" + HtmlEscape(QueryPart(dir)) +
           "&logfn=" + HtmlEscape(QueryPart(name)) + "\">" + HtmlEscape(name) + "</A>\t" +
           SizeText(ec ? 0 : size) + "</td>";
    ++cells;
  }
  if (cells > 0 && cells % kCellsPerRow == 0) out += "\n</tr>\n<tr>\n";
  // Fills up the open row, leaving the last cell to the line after the loop: with 7 files, 2 cells
  // are used, this adds 2 and the final one makes 5. After exactly 5 files a blank row follows.
  for (std::size_t i = cells % kCellsPerRow; i + 1 < kCellsPerRow; ++i) {
    out += "<td width=\"180\"></td>";
  }
  out += "<td width=\"180\"></td>\n</tr>\n</table>\n";
  ctx.out.Raw(out);
}

void SendLogFile(CgiContext& ctx) {
  const std::string& name = ctx.request.text(Field::logfn);
  const std::optional<fs::path> folder = RequestLogFolder(ctx);
  // A double quote would end the quoted file name in the header below.
  const bool usable = folder && IsDataFileName(name) && name.find('"') == std::string::npos;
  // The header lines go out before the file is opened, so a file that cannot be opened just leaves
  // the body empty.
  ctx.out.Binary("Content-type: application/octet-stream\n");
  ctx.out.Binary("Content-Disposition: attachment; filename=\"" + (usable ? name : std::string()) + "\"\n\n");
  if (!usable) return;
  std::ifstream in(*folder / name, std::ios::binary);
  std::string piece(kReadPiece, '\0');
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    // The last read usually comes up short and puts the stream in a failed state, yet its bytes
    // still count: 2000 bytes arrive as 1023 and 977. So the count decides, not the stream.
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    ctx.out.Binary(std::string_view(piece.data(), static_cast<std::size_t>(got)));
  }
  ctx.out.Flush();
}

int DeleteLogFiles(CgiContext& ctx) {
  const std::optional<fs::path> folder = RequestLogFolder(ctx);
  if (!folder) return 0;
  int deleted = 0;
  for (const std::string& name : ctx.request.log_deletions) {
    if (!IsLogName(name)) continue;
    const fs::path file = *folder / name;
    std::error_code ec;
    // symlink_status looks at the entry itself, so a symbolic link is skipped even when it leads
    // to a regular file. A name posted twice is gone by its second turn and counts once.
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) continue;
    if (fs::remove(file, ec)) ++deleted;
  }
  return deleted;
}

}  // namespace orvel::usercgi
