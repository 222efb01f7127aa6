/*
 * Keeps the front end's English and Japanese texts in one constant table and looks them up by
 * number through gui::Texts. A small mapping from the log types 1 to 9 to string numbers sits on
 * top and serves both directions: LogName goes from type to text, and LogTypeOfName finds the type
 * by comparing a text with each name in turn. The names in the table are therefore also keys, not
 * just display texts.
 */
#include "logreport/front_strings.h"

namespace orvel::logreport {
namespace {

// Each row holds the number, the English text and the Japanese text; a text with "%s" needs the
// same count and order of placeholders in both languages. The log names (107 to 114 and 122) must
// stay distinct within a language, or LogTypeOfName would return the lower type for both. The
// check box texts from kSentLog1 on are separate rows: in Japanese they are mostly spelled
// differently from the log names, so they can't stand in for them there.
constexpr gui::StringEntry kStrings[] = {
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

    {kTitle, "tallyrawin", "tallyrawin"},
    {kLogListsLabel, "Log lists", "ログの種類"},
    {kFromDateLabel, "From date (YYYYMMDD)", "対象年月日(YYYYMMDD)より"},
    {kToDateLabel, "To date (YYYYMMDD)", "対象年月日(YYYYMMDD)まで"},
    {kWarningUsageLabel, "Warning Usage(%)", "警告する使用量(%)"},
    {kSendWarningCheck, "Send Warning mail.", "警告メールを送信する。"},
    {kOriginGroup, "The delivery origin condition.", "送信元の解析方法"},
    {kModeAddress, "Mail address.", "メールアドレス毎"},
    {kModeIp, "IP address.", "ＩＰアドレス毎"},
    {kModeTimes, "Times(10min).", "１０分単位"},
    {kViewFormGroup, "View form", "表示方法"},
    {kViewHtml, "HTML", "HTML形式で表示"},
    {kViewText, "Text", "テキスト形式で表示"},
    {kAnalyzesButton, "Analyzes", "解析する"},
    {kSenderEntryButton, "Sender entry", "メール送信設定"},
    {kCloseButton, "Close", "閉じる"},
    {kAboutCaption, "About Tallyrawin", "Tallyrawin のバージョン情報"},
    {kAboutVersion, "Orvel Tallyrawin (1.00)", "Orvel Tallyrawin (1.00)"},
    {kSenderEntryCaption, "Sender entry", "送信設定"},
    {kSenderEntryHeading, "The setting to transmit a result in the previous day to automatically.",
     "解析結果を毎日メールに自動送信したい場合に以下を設定します。"},
    {kEnableCheck, "Enable", "スケジュールする。"},
    {kTimeLabel, "Time", "集計時間"},
    {kHourUnit, "h", "時"},
    {kEntryModeAddress, "Mail address.", "ﾒｰﾙｱﾄﾞﾚｽ毎"},
    {kEntryModeIp, "IP Address.", "ＩＰｱﾄﾞﾚｽ毎"},
    {kEntryModeTimes, "Times(10min).", "１０分単位"},
    {kSmtpServerLabel, "SMTP Server", "SMTPｻｰﾊﾞｰ"},
    {kPortLabel, "Port", "ﾎﾟｰﾄ"},
    {kFromLabel, "From:", "送信元ｱﾄﾞﾚｽ"},
    {kSslCheck, "SSL Enable", "SSLで通信"},
    {kNameLabel, "Name:", "送信者名"},
    {kToLabel, "To:", "送信先ｱﾄﾞﾚｽ"},
    {kSmtpAuthCheck, "SMTP-AUTH", "SMTP認証で送信"},
    {kUserIdLabel, "User ID", "ﾕｰｻﾞｰ名"},
    {kPasswordLabel, "Password", "ﾊﾟｽﾜｰﾄﾞ"},
    {kSentLogsGroup, "Log lists", "送信するﾛｸﾞ"},
    {kSentLog1, "Accept log", "接続ﾏｼﾝﾛｸﾞ"},
    {kSentLog1 + 1, "SMTP Recived log", "SMTP受信ﾛｸﾞ"},
    {kSentLog1 + 2, "SMTP Sender (outside) log", "SMTP送信（外部）ﾛｸﾞ"},
    {kSentLog1 + 3, "SMTP Sender (inner) log", "SMTP送信（内部）ﾛｸﾞ"},
    {kSentLog1 + 4, "POP3 log", "POP3受信者ﾛｸﾞ"},
    {kSentLog1 + 5, "IMAP4 log", "IMAP4受信者ﾛｸﾞ"},
    {kSentLog1 + 6, "SMTP Sender fail log", "SMTP送信ｴﾗｰﾛｸﾞ"},
    {kSentLog1 + 7, "Mail/Virus filter log", "ﾒｰﾙ･ｳｲﾙｽﾌｨﾙﾀﾛｸﾞ"},
    {kSentLog9, "Use of Mailbox", "メールボックス使用状況"},
    {kSendTestButton, "Send test", "今すぐ送信"},
    {kMsgSendTestFailed, "The test mail could not be sent (exit status %s).",
     "テストメールを送信できませんでした (終了コード %s)。"},
};

int LogNameString(int type) {
  // Types 1 to 8 follow each other from 107, so type 5 gives 111, the POP3 log. Type 9 can't
  // continue the row, because 115 is the mail's text.
  if (type >= 1 && type <= 8) return 106 + type;
  if (type == 9) return kStringUsage;
  // No row has the number 0, so a type out of range ends up as an empty name.
  return 0;
}

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const gui::StringEntry> FrontStrings() { return kStrings; }

std::string_view FrontString(int id, Language language) { return gui::Texts(kStrings, language)(id); }

std::string_view LogName(int type, Language language) { return FrontString(LogNameString(type), language); }

// The comparison is exact, so `language` must be the one the name was produced in: "POP3 log"
// gives 5 in English but 0 in Japanese. An empty name gives 0 too, since none of the nine names is
// empty.
int LogTypeOfName(std::string_view name, Language language) {
  for (int type = 1; type <= 9; ++type) {
    if (LogName(type, language) == name) return type;
  }
  return 0;
}

}  // namespace orvel::logreport
