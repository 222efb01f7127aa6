#include "control/received_header.h"

#include <string_view>

#include "control/control_strings.h"
#include "gui/launch.h"
#include "platform/codepage/codepage.h"
#include "platform/files/atomic_file.h"

namespace orvel::control {
namespace {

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

constexpr std::string_view kCommonLines[] = {
    "'",
    "'Received: from &HELO &SND{(unverified [&ORIGIN-IP]) }by &MTA-NAME",
    "'Received: from &HELO &RCV{(unverified [&ORIGIN-IP]) }by &MTA-NAME",
    "Received: from &HELO (unverified [&ORIGIN-IP]) by &MTA-NAME",
    "\t(&SOFT-NAME &SOFT-VER) with ESMTP id <&MSG-ID@&MTA-NAME>",
    "\t&PER{for <&RECIPIENT>}; &DATETIME",
};

// The local code page's bytes of a UTF-8 text ('?' for what it lacks).
std::string LocalBytes(std::string_view utf8) {
  std::u16string wide;
  std::string bytes;
  if (platform::MultiByteToWideChar(platform::kCodePageUtf8, utf8, wide) !=
          platform::ConvertStatus::kOk ||
      platform::WideCharToMultiByte(platform::kLocalCodePage, wide, bytes) !=
          platform::ConvertStatus::kOk) {
    return std::string(utf8);
  }
  return bytes;
}

}  // namespace

std::string DefaultReceivedHeader(gui::Language language) {
  std::string text;
  if (gui::LanguageNumber(language) == 1041) {
    for (std::string_view line : kJapaneseBlock) text += std::string(line) + "\r\n";
  } else {
    for (std::string_view line : kEnglishBlock) text += std::string(line) + "\r\n";
  }
  for (std::string_view line : kCommonLines) text += std::string(line) + "\r\n";
  // Both blocks go out in the local code page (the English one holds two
  // full-width parentheses).
  return LocalBytes(text);
}

std::string ReceiverFolder(const common::AdminSettings& settings) {
  const std::string image =
      settings.GetRegString("SYSTEM\\CurrentControlSet\\Services\\ORVLRS", "ImagePath", "");
  const std::size_t slash = image.rfind('/');
  if (slash == std::string::npos) return {};
  return image.substr(0, slash + 1);
}

void EditReceivedHeader(const ControlContext& context, gui::Ui& ui) {
  const std::string folder = ReceiverFolder(context.settings);
  if (folder.empty()) {
    ui.Message(context.texts(kMsgNoReceiverFolder), gui::MessageIcon::kExclamation, {});
    return;
  }
  const std::filesystem::path file = std::filesystem::path(folder) / "header.dat";
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
    // Never replaces a file that appeared meanwhile.
    platform::PublishFile(file, DefaultReceivedHeader(context.texts.language()), false);
  }
  const std::vector<std::string> editor = gui::EditorCommand(file.string());
  if (!editor.empty()) ui.Launch(editor);
}

}  // namespace orvel::control
