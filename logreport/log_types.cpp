/*
 * Maps log type numbers to folder names and titles through two tables indexed by the type, and
 * settles which types have recipients and which counting mode a number selects.
 */
#include "logreport/log_types.h"

#include <algorithm>
#include <array>

namespace orvel::logreport {
namespace {

constexpr std::array<std::string_view, 10> kFolders = {
    "", "acceptlog", "inlog", "outlog", "outlocallog", "pop3log", "imap4log", "faillog", "viruslog", "inbox"};

constexpr std::array<std::string_view, 10> kTitles = {
    "",
    "接続マシンログ",
    "SMTP受信ログ",
    "SMTP送信（外部ユーザー）ログ",
    "SMTP送信（内部ユーザー）ログ",
    "POP3受信者ログ",
    "IMAP4受信者ログ",
    "SMTP送信エラーログ",
    "メール・ウイルスフィルタログ",
    "メールボックス使用状況",
};

// Guards both table lookups. Type 0 is refused too, so it yields an empty text like any number out
// of range.
bool InRange(int type) { return type >= 1 && type <= kLastLogType; }

}  // namespace

CountMode CountModeOf(int number) {
  if (number == kByIp) return kByIp;
  if (number == kByTime) return kByTime;
  return kByAddress;
}

std::string_view LogFolderName(int type) { return InRange(type) ? kFolders[type] : ""; }

bool HasRecipientList(int type) {
  return type == kInLog || type == kOutLog || type == kOutLocalLog || type == kFailLog;
}

std::string_view ConsoleTitle(int type) { return InRange(type) ? kTitles[type] : ""; }

std::string_view CaptionTitle(std::string_view title) {
  // A failed find gives npos, the largest value, so min picks whichever marker comes first:
  // "SMTP受信ログ" becomes "SMTP受信".
  const std::size_t cut = std::min(title.find("ログ"), title.find(" log"));
  return cut == std::string_view::npos ? title : title.substr(0, cut);
}

}  // namespace orvel::logreport
