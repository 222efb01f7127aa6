/*
 * Builds the default text of the "Received:" template and hands it to the rule file editor. The
 * text is an explanatory block chosen by language, followed by common lines that are the same for
 * both languages. A leading apostrophe marks a comment line, so only the last three common lines
 * are the template itself.
 */
#include "control/received_header.h"

#include <string_view>
#include <vector>

namespace orvel::control {
namespace {

// Neighbouring literals without a comma join into one line. A comma between the halves would make
// the second half a line of its own without the leading apostrophe, and so no longer a comment.
constexpr std::string_view kEnglishBlock[] = {
    "' To edit \"Received:\" header, preserve this file in the file name, \"header.dat\".",
    "'",
    "' note)",
    "'  Enter within 256 bytes per line.",
    "'  It may make an entry line more than one line.",
    "'",
    "' It is hereinafter the variable which can enter.",
    "' [The variable identifier]",
    "' &HELO         = The contents of HELO/HELO.",
    "' &ORIGIN-IP    = The connection origin machine IP",
    "' &MTA-NAME     = This mechanical name",
    "' &SOFT-NAME    = This soft name",
    "' &SOFT-VER     = The version of this software",
    "' &MSG-ID       = The message ID",
    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): long sample lines are split only to fit the width
    "' &RCV{}        = The display of the description in the range of \"{ }\" at the mail for "
    "the receiving user.",
    "' &SND{}        = The display of the description in the range of \"{ }\" at the mail for "
    "the sender user.",
    "' &PER{}        = The display of the description in the range of \"{ }\" when "
    "transmission place (RCPT TO:) is single.",
    "' &RECIPIENT    = The address in the delivery place（RCPT TO: It is possible to enter when "
    "the delivery place is one.）",
    "' &SENDER       = The delivery origin address (MAIL FROM:)",
    "' &DATETIME     = The time stamp",
};

// Names the same twelve variables as the English block; a variable added to one belongs in the
// other as well.
constexpr std::string_view kJapaneseBlock[] = {
    "'　このファイル(header.dat)をORVLRS実行フォルダに保存すると以下に記述する",
    "' \"Received:\"ヘッダを変更することが可能です。",
    "' 表示したくない情報などはこのファイルの記述の各項目について削除を行って",
    "' ください。",
    "' 記述行は複数にまたがって記述可能です。",
    "'",
    "' 以下変数(&変数名)は記述したヘッダに利用可能です。",
    "' なお、変数名は大小文字での違いはありません。",
    "' 使用可能な変数は以下の通り。",
    "' [利用できる変数名]",
    "' &HELO         = HELO/HELOの内容",
    "' &ORIGIN-IP    = 接続元マシンIP",
    "' &MTA-NAME     = このマシン名",
    "' &SOFT-NAME    = このソフト名",
    "' &SOFT-VER     = このソフトのバージョン",
    "' &MSG-ID       = メッセージID",
    "' &RCV{}        = \"{ }\"の範囲の記述を内部ユーザ宛のメールに表示",
    "' &SND{}        = \"{ }\"の範囲の記述を外部ユーザ宛のメールに表示",
    "' &PER{}        = \"{ }\"の範囲の記述を送信先(RCPT TO:)が単一の時のみ有効/同報の場合はNULL",
    "' &RECIPIENT    = 送信先アドレス 送信先(RCPT TO:)が単一の時のみ有効/同報の場合NULL",
    "' &SENDER       = 送信元アドレス (MAIL FROM:)",
    "' &DATETIME     = タイムスタンプ",
};

// The last three lines are one header: the leading tabs make the second and third continuation
// lines. The "for" part stands inside &PER{} because it names a single recipient.
constexpr std::string_view kCommonLines[] = {
    "'",
    "'Received: from &HELO &SND{(unverified [&ORIGIN-IP]) }by &MTA-NAME",
    "'Received: from &HELO &RCV{(unverified [&ORIGIN-IP]) }by &MTA-NAME",
    "Received: from &HELO (unverified [&ORIGIN-IP]) by &MTA-NAME",
    "\t(&SOFT-NAME &SOFT-VER) with ESMTP id <&MSG-ID@&MTA-NAME>",
    "\t&PER{for <&RECIPIENT>}; &DATETIME",
};

}  // namespace

std::string DefaultReceivedHeader(gui::Language language) {
  std::vector<std::string_view> lines;
  // 1041 is the Windows language number of Japanese; any other language gets the English block.
  // With the 6 common lines the result has 22 + 6 = 28 lines in Japanese and 20 + 6 = 26 in
  // English.
  if (gui::LanguageNumber(language) == 1041) {
    lines.assign(std::begin(kJapaneseBlock), std::end(kJapaneseBlock));
  } else {
    lines.assign(std::begin(kEnglishBlock), std::end(kEnglishBlock));
  }
  lines.insert(lines.end(), std::begin(kCommonLines), std::end(kCommonLines));
  // Both blocks go out in the local code page (the English one holds two
  // full-width parentheses).
  return admin::RuleFileBytes(lines);
}

void EditReceivedHeader(const ControlContext& context, gui::Ui& ui) {
  // The default text is built on every call, even when header.dat already exists.
  admin::EditRuleFile(context, ui, "header.dat", DefaultReceivedHeader(context.texts.language()));
}

}  // namespace orvel::control
