#include "logreport/front_strings.h"

namespace orvel::logreport {
namespace {

struct Entry {
  int id;
  std::string_view english;
  std::string_view japanese;
};

constexpr Entry kStrings[] = {
    {101, "About Tallyrawin(&A)...", "Tallyrawin のﾊﾞｰｼﾞｮﾝ情報(&A)..."},
    {107, "Accept log", "接続マシンログ"},
    {108, "SMTP Recived log", "SMTP受信ログ"},
    {109, "SMTP Sender (outside) log", "SMTP送信（外部ユーザー）ログ"},
    {110, "SMTP Sender (inner) log", "SMTP送信（内部ユーザー）ログ"},
    {111, "POP3 log", "POP3受信者ログ"},
    {112, "IMAP4 log", "IMAP4受信者ログ"},
    {113, "SMTP Sender fail log", "SMTP送信エラーログ"},
    {114, "Mail/Virus filter log", "メール・ウイルスフィルタログ"},
    {115, "Attached log", "ログが添付されています。"},
    {116, "<CAPTION>%s Total %s</CAPTION>\n", "<CAPTION>%s %s 件</CAPTION>\n"},
    {117, "Connect", "接続回数"},
    {118, "Display result to ASCII.....", "結果をテキストに表示します。...."},
    {119, "Dispaly result to HTML....", "結果をブラウザに表示します。...."},
    {120, "Analyzing log....", "ログを解析中...."},
    {121, "Enters in the \"Log lists\" and the date. After, push \"Analyzes\".",
     "解析したいログ及び日付を設定して「解析する」を押してください。"},
    {122, "Use of Mailbox", "メールボックス使用状況"},
    {123, "Status", "使用状況"},
};

int LogNameString(int type) {
  if (type >= 1 && type <= 8) return 106 + type;
  if (type == 9) return kStringUsage;
  return 0;
}

}  // namespace

std::string_view FrontString(int id, Language language) {
  for (const Entry& e : kStrings) {
    if (e.id == id) return language == Language::kJapanese ? e.japanese : e.english;
  }
  return {};
}

std::string_view LogName(int type, Language language) { return FrontString(LogNameString(type), language); }

int LogTypeOfName(std::string_view name, Language language) {
  for (int type = 1; type <= 9; ++type) {
    if (LogName(type, language) == name) return type;
  }
  return 0;
}

}  // namespace orvel::logreport
