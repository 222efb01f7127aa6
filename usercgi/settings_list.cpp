// The settings list of the command line: every settings page's values as
// text, section by section. A password is never printed: its row shows
// four asterisks.
#include <string>

#include "usercgi/settings_list.h"

namespace orvel::usercgi {
namespace {

// Opens each section and closes the list, 55 hyphens and a line feed of its own, so text added
// after it starts on a new line.
const std::string kRule = std::string(55, '-') + "\n";
// Password rows pass this constant instead of a request field, so neither a stored nor a posted
// password reaches the list's text.
constexpr std::string_view kMasked = "****";

// Collects the whole list in text_ and hands nothing to the output before Finish, so the order of
// the calls is the order of the lines. It holds references to the context and its request and must
// not outlive them.
class ListWriter {
 public:
  explicit ListWriter(CgiContext& ctx) : ctx_(ctx), r_(ctx.request) {}

  // The rule comes before the heading, and no line feed is added, so a heading has to bring its
  // own. Without a heading only the rule is drawn, which parts two groups of rows.
  void Section(std::string_view heading = {}) {
    text_ += kRule;
    text_ += heading;
  }
  // Nothing is put between label and value, so a label ends with its own colon. An empty label
  // leaves the value alone on its line.
  void Row(std::string_view label, std::string_view value) {
    text_ += label;
    text_ += value;
    text_ += '\n';
  }
  void Text(std::string_view label, Field f) { Row(label, r_.text(f)); }
  // The number is narrowed to a signed 32-bit value before printing: a field holding 4294967295 is
  // shown as -1.
  void Number(std::string_view label, Field f, std::string_view unit = {}) {
    Row(label, std::to_string(static_cast<std::int32_t>(r_.number(f))) + std::string(unit));
  }
  // For sizes that may pass the signed 32-bit range: 3000000000 is printed as it is, where Number
  // would show -1294967296.
  void Unsigned(std::string_view label, std::uint64_t value, std::string_view unit = {}) {
    Row(label, std::to_string(value) + std::string(unit));
  }
  void Word(std::string_view label, Field f, std::string_view yes = "する。",
            std::string_view no = "しない。") {
    Row(label, r_.on(f) ? yes : no);
  }
  void Keep(std::string_view label, Field f) { Word(label, f, "残す。", "残さない。"); }
  // Has to be the last call, made once: rows added later stay in text_ unsent, and a second call
  // would pass the whole text on again.
  void Finish() {
    text_ += kRule;
    ctx_.out.Fixed(text_);
  }

 private:
  CgiContext& ctx_;
  const Request& r_;
  std::string text_;
};

// Zero means every address; any other number means the list printed below the row. The receiver
// flag changes only the closing full stop of the wording.
std::string_view ListenWord(const Request& r, Field f, bool receiver) {
  if (r.number(f) == 0) return "全てのアドレスに応答する。";
  return receiver ? "一覧のアドレスに応答する" : "一覧のアドレスに応答する。";
}

// Security, accounts, folders and the gateway.
void WriteAccountSections(ListWriter& w, const Request& r) {
  w.Section("[システムセキュリティ]\n");
  w.Row("システム管理パスワード:", kMasked);
  w.Section("[アカウント管理環境]\n");
  // Windows accounts are named only when user_manager is set and ldap is not; with both set the
  // row says Soft. Both come from r.current, not from a request field.
  w.Row("アカウント管理方式:",
        r.current.user_manager != 0 && r.current.ldap == 0 ? "Windows アカウント" : "Soft アカウント");
  w.Text("アカウントフォルダー又は、所属ドメイン名:", Field::membership);
  w.Text("メール用ローカルグループ名（Windowsアカウント）:", Field::mailgroup);
  w.Section("[フォルダ環境]\n");
  w.Text("メール用作業フォルダ:", Field::mailspool);
  w.Text("メールボックスフォルダ:", Field::mailbox);
  // Only 1 counts as encoded; every other number, 0 included, is shown as Plain.
  w.Row("保存データの形式:", r.number(Field::inboxtype) == 1 ? "Encode" : "Plain");
  w.Section();
  w.Text("ＤＮＳサーバー:", Field::dns);
  w.Section();
  w.Text("ＳＭＴＰゲートウェイ:", Field::sendgateway);
  w.Word("全受信メールをSMTPゲートウェイへ転送:", Field::mailforward);
}

// Addresses, the postmaster, limits, the filter and the logs.
void WriteLimitSections(ListWriter& w, const Request& r) {
  w.Section("[ＩＰ環境]\n");
  // 0 is IPv4 only and 2 is both; any other number, not just 1, falls through to IPv6 only.
  const std::int64_t family = r.number(Field::addressfamily);
  w.Row("ＩＰバージョン:", family == 0 ? "IPv4 only" : family == 2 ? "IPv4/6" : "IPv6 only");
  w.Text("ＩＰｖ６でのホスト名:", Field::hostname);
  w.Section();
  w.Text("管理者アカウント:", Field::postmaster);
  w.Word("管理者にもエラーメールを送信:", Field::localfailtopostmaster);
  w.Section("[中継の制限]\n");
  w.Unsigned("メール受信時のサイズ:", static_cast<std::uint32_t>(r.number(Field::recievelimit)));
  // The mask keeps the low 32 bits, as the cast in the row above does, so a field of -1 prints
  // 4294967295 and not a 20-digit number.
  w.Unsigned("メールボックスの保管サイズ:",
             static_cast<std::uint64_t>(r.number(Field::holdlimit)) & 0xFFFFFFFFu, " バイトまで");
  w.Number("”ＣＣ，ＢＣＣ”（同報）の受領:", Field::rcptlimit, " アドレスまで");
  w.Section("[メールフィルタ]\n");
  w.Word("メールフィルタ機能を使用:", Field::mailfilter);
  w.Section("[ログ設定]\n");
  w.Word("SMTP受信ログ:", Field::tavrslog);
  w.Word("接続マシンログ:", Field::tavrsacceptlog);
  w.Word("SMTP送信ログ:", Field::tavdslog);
  w.Word("配送時の詳細ログ:", Field::tavdssenderlog);
  w.Word("POP3ログ:", Field::tavpop3slog);
  w.Word("配送失敗ログ:", Field::tavdsfaillog);
  w.Word("IMAP4ログ:", Field::tavimap4slog);
}

// The four services.
void WriteServiceSections(ListWriter& w, const Request& r) {
  w.Section("[ＯＲＶＬＲＳ]\n");
  w.Number("デフォルトポート:", Field::porttavrs);
  w.Word("VRFY,EXPNコマンドに応答:", Field::rsvrfy);
  w.Number("接続セッション数:", Field::sessiontavrs);
  w.Row("IP設定:", ListenWord(r, Field::listentavrs, true));
  // ReadRow fills this field with one address per line, each ending in a line feed. Row adds one
  // more, so two addresses take two lines and a blank line follows. The list is printed even when
  // the mode above answers on all addresses.
  w.Text("", Field::listeniptavrs);
  w.Text("SMTP認証方法:", Field::smtpauthmode);
  // Three levels: 0, 1 and everything else, which is shown as the authentication file.
  const std::int64_t level = r.number(Field::smtpauthonly);
  w.Row("セキュリティレベル:", level == 0 ? "非認証有効" : level == 1 ? "認証専用" : "認証ﾌｧｲﾙ");
  w.Section("[ＯＲＶＬＤＳ]\n");
  w.Number("デフォルトポート:", Field::porttavds);
  w.Word("マルチスレッドで実行:", Field::tavdsmulti);
  w.Number("スレッド数:", Field::dsthreadno);
  w.Number("リトライ間隔:", Field::retrytime);
  // The stored value is inverted when it is read into the field, so a stored 0 arrives here as 1
  // and prints はい。
  w.Word("リトライ間隔のまま。:", Field::retryrule, "はい。", "いいえ。");
  w.Number("リトライ間隔(受信拒否):", Field::retrytime1, " 回");
  w.Number("リトライ間隔(回線異常):", Field::retrytime2, " 時間");
  w.Number("リトライ間隔(マシン無応答):", Field::retrytime3, " 時間");
  w.Word("ESMTPで送信:", Field::esmtptavds);
  w.Text("", Field::tavdsauthmode);
  w.Text("USER ID:", Field::tavdsauthid);
  w.Row("PASSWORD:", kMasked);
  w.Number("MXキャッシュの更新間隔:", Field::tavdsmxcash);
  w.Section("[ＯＲＶＬＰＯＰ３Ｓ]\n");
  w.Number("デフォルトポート:", Field::porttavpop3s);
  w.Number("接続セッション数:", Field::sessionpop3s);
  w.Word("POPとAPOPを排他的に使用:", Field::exclusiveapop);
  w.Row("IP設定:", ListenWord(r, Field::listenpop3s, false));
  w.Text("", Field::listenippop3s);
  w.Section("[ＯＲＶＬＩＭＡＰ４Ｓ]\n");
  w.Number("デフォルトポート:", Field::porttavimap4s);
  w.Number("接続セッション数:", Field::sessionimap4s);
  w.Row("IP設定:", ListenWord(r, Field::listenimap4s, false));
  w.Text("", Field::listenipimap4s);
}

// The virus database updates, the check and its notices.
void WriteVirusSections(ListWriter& w, const Request& r) {
  w.Section("[ＺＩＲＣ（ウイルスＤＢの更新）]\n");
  w.Word("PROXY使用:", Field::zirctoproxyon);
  w.Text("サーバー名:", Field::zirctoproxyserver);
  w.Number("ポート:", Field::zirctoproxyport);
  w.Number("更新間隔:", Field::zircrenewcycle);
  w.Keep("更新ログ:", Field::zircrenewlog);
  w.Section("[ウイルスチェック]\n");
  w.Word("アンチウイルス:", Field::antiviruson, "有効", "無効");
  w.Keep("ログ:", Field::antiviruslog);
  w.Section("[ウイルスチェック通知設定]\n");
  w.Word("メールで通知:", Field::virusmailon);
  w.Text("SMTPサーバー:", Field::virusmailsmtp);
  w.Number("ポート:", Field::virusmailport);
  w.Text("送信元アドレス:", Field::virusmailfrom);
  w.Text("送信者名:", Field::virusmailfromname);
  // 0 is the address given below, 1 the sender, and any other number both.
  const std::int64_t to = r.number(Field::virusmailtoaddr);
  w.Row("送信先:", to == 0 ? "送信先を指定" : to == 1 ? "送信元へ送信" : "両方へ送信");
  w.Text("送信先アドレス:", Field::virusmailtoaddress);
  w.Word("SMTP認証で送信(PLAINのみ):", Field::virusmailsmtpauthon);
  w.Text("ユーザー名:", Field::virusmailsmtpauthid);
  w.Row("パスワード:", kMasked);
}

// The certificate and key files of the services.
void WriteCertificateSections(ListWriter& w) {
  // Both sections use the same three labels; only the headings tell a certificate row from a key
  // row.
  w.Section("[証明書ファイル]\n");
  w.Text("ＳＭＴＰ:", Field::smtpcretkey);
  w.Text("ＰＯＰ３:", Field::pop3cretkey);
  w.Text("ＩＭＡＰ４:", Field::imap4cretkey);
  w.Section("[秘密鍵ファイル]\n");
  w.Text("ＳＭＴＰ:", Field::smtpprivkey);
  w.Text("ＰＯＰ３:", Field::pop3privkey);
  w.Text("ＩＭＡＰ４:", Field::imap4privkey);
}

}  // namespace

// Prints what the request fields hold and reads no stored setting itself, so the fields must be
// filled before the call. The calls below fix the order of the sections, and without Finish
// nothing would be output.
void WriteSettingsList(CgiContext& ctx) {
  const Request& r = ctx.request;
  ListWriter w(ctx);
  WriteAccountSections(w, r);
  WriteLimitSections(w, r);
  WriteServiceSections(w, r);
  WriteVirusSections(w, r);
  WriteCertificateSections(w);
  w.Finish();
}

}  // namespace orvel::usercgi
