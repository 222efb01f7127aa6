/*
 * Carries out the index, send and delete operations on a list's archive. Each one goes through
 * ReadArticleIndex, which gives every non-empty index line a number, and then picks lines by
 * ArticleRange. Names read from the index must also pass IsArticleFileName before a file is copied
 * or removed. Results are told to the user by appending to the caller's journal.
 */
#include "delivery/list_articles.h"

#include <cctype>
#include <charconv>
#include <filesystem>

#include "common/mailtext/line_piece_reader.h"
#include "common/spool/spool_names.h"
#include "delivery/alias_list_resolution.h"
#include "delivery/file_helpers.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"
#include "platform/paths/expand.h"
#include "platform/text/ascii_case.h"

namespace orvel::delivery {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIndexTable = "index.tbl";
constexpr std::size_t kIndexLine = 1023;

// Accepts a number only when it fills the whole text. On failure `out` may already hold a leading
// part: "5x" stores 5 and returns false.
bool ParseNumber(std::string_view text, std::uint32_t& out) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

std::string Folder(const common::ListArchiveSettings& archive) {
  return platform::WithTrailingSlash(archive.folder);
}

}  // namespace

// Starts from the full range and narrows it: "5" gives 5 to 5, "5-" keeps the highest last value,
// and "5-3" is refused. The range may be half filled when the result is false, so callers have to
// test the result before using it.
bool ParseArticleRange(std::string_view text, ArticleRange& range) {
  range = ArticleRange{};
  if (text.empty() || platform::NameEqualNoCase(text, "ALL")) return true;
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) {
    if (!ParseNumber(text, range.first)) return false;
    range.last = range.first;
    return true;
  }
  if (!ParseNumber(text.substr(0, dash), range.first)) return false;
  const std::string_view end = text.substr(dash + 1);
  if (end.empty()) return true;
  return ParseNumber(end, range.last) && range.last >= range.first;
}

bool HasArchive(const common::ListArchiveSettings& archive) {
  return archive.list_save != 0 && !archive.folder.empty();
}

bool IsArticleFileName(std::string_view file, std::string_view extension) {
  // "B", ten digits and "." make 12 characters, so with extension "MSG" the name B0000000012.MSG
  // has the required 15.
  if (file.size() != 12 + extension.size() || file[0] != 'B' || file[11] != '.') return false;
  for (std::size_t i = 1; i < 11; ++i)
    if (!std::isdigit(static_cast<unsigned char>(file[i]))) return false;
  if (!platform::EqualNoCase(file.substr(12), extension)) return false;
  // A path separator in the extension is refused because the name is joined to the archive folder
  // for copying and deleting.
  return !extension.empty() && extension.find_first_of("/\\") == std::string_view::npos;
}

std::vector<ArticleLine> ReadArticleIndex(const common::ListArchiveSettings& archive) {
  std::vector<ArticleLine> lines;
  common::LinePieceReader reader(platform::PathNoCase(Folder(archive), kIndexTable));
  if (!reader.is_open()) return lines;
  const std::string marker = "." + archive.extension + ":";
  std::uint32_t number = 0;
  std::string piece;
  while (reader.Next(kIndexLine, piece)) {
    std::string line(common::CutAtLineEnd(piece));
    if (line.empty()) continue;
    // With extension "MSG" the marker is ".MSG:"; from "B0000000012.MSG:         7: Hello" the
    // blanks are skipped and 7 is read. A line without marker or digits keeps the number of the
    // line before, so it is selected together with that article.
    if (const std::size_t at = line.find(marker); at != std::string::npos) {
      std::string_view rest = SkipBlanks(std::string_view(line).substr(at + marker.size()));
      std::size_t digits = 0;
      while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
      std::uint32_t value = 0;
      if (ParseNumber(rest.substr(0, digits), value)) number = value;
    }
    ArticleLine entry{line, line.substr(0, line.find(':')), number};
    lines.push_back(std::move(entry));
  }
  return lines;
}

void WriteArticleIndex(const common::ListArchiveSettings& archive, const ArticleRange& range,
                       std::string& journal) {
  if (!HasArchive(archive)) {
    journal += "\nArticle is empty.\n";
    return;
  }
  journal += "\nArticle index.\n";
  for (const ArticleLine& line : ReadArticleIndex(archive)) {
    if (!range.Holds(line.number)) continue;
    const std::size_t colon = line.text.find(':');
    if (colon == std::string::npos) {
      journal += " no." + line.text + "\n";
    } else {
      journal += " no." + std::string(SkipBlanks(std::string_view(line.text).substr(colon + 1))) + "\n";
    }
  }
  journal += "\nSend article index.\n";
}

bool SendArticles(const common::ListArchiveSettings& archive, const ArticleRange& range, ArticleMail& mail,
                  std::string& journal) {
  if (!HasArchive(archive)) {
    journal += "\nArticle is empty.\n";
    return true;
  }
  const std::string folder = Folder(archive);
  std::vector<std::uint32_t> left_out;
  bool ok = true;
  for (const ArticleLine& line : ReadArticleIndex(archive)) {
    if (!range.Holds(line.number) || !IsArticleFileName(line.file, archive.extension)) continue;
    // The count lives in `mail`, so the limit covers every ARTICLE LIST line of one command mail
    // and not each call by itself.
    if (mail.sent >= kMaxArticlesPerMail) {
      left_out.push_back(line.number);
      continue;
    }
    const fs::path article = platform::PathNoCase(folder, line.file);
    // An index line may outlive its file; it is passed over without counting as a failure.
    if (!PathExists(article)) continue;
    const std::string base = mail.rcp.mQueueId + common::NameTag('A', mail.sent + 1, 4);
    // The message before its envelope.
    if (X_CopyFile(article, mail.folder + common::MessageFileName(base), false) != 1) {
      ok = false;
      continue;
    }
    SetRCPFile(mail.rcp, mail.folder + common::EnvelopeFileName(base), false);
    // Success is judged by the envelope being there, so one that already exists under this name
    // counts as queued.
    if (!PathExists(mail.folder + common::EnvelopeFileName(base))) {
      ok = false;
      continue;
    }
    ++mail.sent;
  }
  if (!left_out.empty()) {
    journal += "\nAt most " + std::to_string(kMaxArticlesPerMail) +
               " articles are sent for one command mail. Not sent:\n";
    for (std::uint32_t number : left_out) journal += " no." + std::to_string(number) + "\n";
  }
  journal += "\nSend article list.\n";
  return ok;
}

void DeleteArticles(const common::ListArchiveSettings& archive, const ArticleRange& range,
                    std::string& journal) {
  if (!HasArchive(archive)) {
    journal += "\nArticle is empty.\n";
    return;
  }
  const std::string folder = Folder(archive);
  std::string kept;
  bool deleted = false;
  for (const ArticleLine& line : ReadArticleIndex(archive)) {
    if (range.Holds(line.number) && IsArticleFileName(line.file, archive.extension)) {
      std::error_code ec;
      fs::remove(platform::PathNoCase(folder, line.file), ec);
      // Set even when the file was already gone, so that its stale index line is dropped too.
      deleted = true;
      continue;
    }
    kept += line.text + "\n";
  }
  // The index is published after the files are removed. An interruption in between leaves lines
  // without files, which SendArticles skips and a repeated delete clears away. With nothing
  // selected the index is not rewritten.
  if (deleted) platform::PublishFile(platform::PathNoCase(folder, kIndexTable), kept);
  journal += "\nDeleted article.\n";
}

}  // namespace orvel::delivery
