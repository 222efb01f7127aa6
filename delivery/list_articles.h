// The ARTICLE commands of the list command processor, over a list's
// archive (the folder ListSaveFolder with its index.tbl, whose lines are
// "B<ten digits>.<extension>:<list number in ten columns>: <subject>").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/lists/list_archive.h"
#include "delivery/rcp_info.h"

namespace orvel::delivery {

// One command mail sends at most this many articles.
inline constexpr int kMaxArticlesPerMail = 100;

// Which articles a command names: none or "ALL" (any case) all of them,
// "n-m" from n to m, "n-" from n on, "n" only n.
struct ArticleRange {
  std::uint32_t first = 0;
  std::uint32_t last = UINT32_MAX;
  [[nodiscard]] bool Holds(std::uint32_t number) const { return number >= first && number <= last; }
};
// False when the text is none of those forms.
bool ParseArticleRange(std::string_view text, ArticleRange& range);

// An index.tbl line as the commands read it.
struct ArticleLine {
  std::string text;      // the whole line
  std::string file;      // the text before its first colon
  std::uint32_t number;  // its article number (that of the line before when it has none)
};
std::vector<ArticleLine> ReadArticleIndex(const common::ListArchiveSettings& archive);

// True when `file` is an archive file name in its own form:
// "B", ten digits, ".", the list's extension.
bool IsArticleFileName(std::string_view file, std::string_view extension);

// True when the list keeps an archive (ListSave non-zero, a folder).
bool HasArchive(const common::ListArchiveSettings& archive);

// WriteArticleIndex: the selected index lines into the journal.
void WriteArticleIndex(const common::ListArchiveSettings& archive, const ArticleRange& range,
                       std::string& journal);

// Where SendArticles queues the copies: "<folder><queue id>-A%04d.MSG"
// with its envelope, from `rcp` (return path and recipient set by the
// caller). `sent` counts the articles of the whole command mail.
struct ArticleMail {
  RcpInfo rcp;
  std::string folder;  // ends with "/"
  int sent = 0;
};

// SendArticles: queues a copy of each selected article; past
// kMaxArticlesPerMail the articles are only named in the journal. False
// when a copy could not be queued.
bool SendArticles(const common::ListArchiveSettings& archive, const ArticleRange& range, ArticleMail& mail,
                  std::string& journal);

// DeleteArticles: removes the selected articles and their index lines.
void DeleteArticles(const common::ListArchiveSettings& archive, const ArticleRange& range,
                    std::string& journal);

}  // namespace orvel::delivery
