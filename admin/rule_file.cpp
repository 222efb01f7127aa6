/*
 * Turns a table of built-in text blocks into editable files beside the receiver program. BlocksOf
 * pairs each RuleFile value with a file name and its English and Japanese lines; DefaultRuleFile
 * picks one block, and RuleFileBytes joins and encodes it. The EditRuleFile overload taking a
 * RuleFile passes that name and those bytes to the general one, which finds the folder through the
 * ImagePath setting. Nothing is kept between calls.
 */
#include "admin/rule_file.h"

#include <filesystem>

#include "admin/admin_strings.h"
#include "admin/setting_catalogue.h"
#include "admin/rule_blocks.h"
#include "gui/launch.h"
#include "platform/codepage/codepage.h"
#include "platform/files/atomic_file.h"

namespace orvel::admin {
namespace {

// The local code page's bytes of a UTF-8 text ('?' for what it lacks).
std::string LocalBytes(std::string_view utf8) {
  std::u16string wide;
  std::string bytes;
  // The text goes through UTF-16 because the two calls each convert to or from wide characters. If
  // either step fails, the UTF-8 bytes are returned unchanged, so the caller still gets the text.
  if (platform::MultiByteToWideChar(platform::kCodePageUtf8, utf8, wide) != platform::ConvertStatus::kOk ||
      platform::WideCharToMultiByte(platform::kLocalCodePage, wide, bytes) != platform::ConvertStatus::kOk) {
    return std::string(utf8);
  }
  return bytes;
}

// These are views that own nothing; the data behind them must outlive each copy.
struct Blocks {
  std::string_view name;
  std::span<const std::string_view> english;
  std::span<const std::string_view> japanese;
};

Blocks BlocksOf(RuleFile file) {
  using namespace rule_blocks;
  switch (file) {
    case RuleFile::kGateway:
      return {"gateway.dat", kGatewayEnglish, kGatewayJapanese};
    case RuleFile::kEffect:
      return {"effect.dat", kEffectEnglish, kEffectJapanese};
    case RuleFile::kOrdb:
      return {"ordb.dat", kOrdbEnglish, kOrdbJapanese};
    case RuleFile::kPassDb:
      return {"passdb.dat", kPassDbEnglish, kPassDbJapanese};
    case RuleFile::kMail:
      return {"mail.dat", kMailEnglish, kMailJapanese};
    case RuleFile::kPassFilter:
      return {"passfilter.dat", kPassFilterEnglish, kPassFilterJapanese};
  }
  // Reached for a value outside the enum: the name and both blocks are empty.
  return {};
}

}  // namespace

// The view stays valid after the temporary Blocks is gone, since the name is a string literal.
std::string_view RuleFileName(RuleFile file) { return BlocksOf(file).name; }

// The last line is ended too: "a" and "b" give "a\r\nb\r\n", and no lines give an empty text.
std::string RuleFileBytes(std::span<const std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return LocalBytes(text);
}

std::string DefaultRuleFile(RuleFile file, gui::Language language) {
  const Blocks blocks = BlocksOf(file);
  // 1041 is the Windows language identifier for Japanese; any other number gets the English block.
  return RuleFileBytes(gui::LanguageNumber(language) == 1041 ? blocks.japanese : blocks.english);
}

std::string ReceiverFolder(const common::AdminSettings& settings) {
  const std::string image = Read(settings, setting::kReceiverImagePath);
  const std::size_t slash = image.rfind('/');
  // Without a slash no folder can be told, and the empty result makes EditRuleFile show its
  // message. "/opt/mail/recv" gives "/opt/mail/".
  if (slash == std::string::npos) return {};
  return image.substr(0, slash + 1);
}

void EditRuleFile(const AdminContext& context, gui::Ui& ui, std::string_view name,
                  const std::string& default_bytes) {
  const std::string folder = ReceiverFolder(context.settings);
  if (folder.empty()) {
    ui.Message(context.texts(kMsgNoReceiverFolder), gui::MessageIcon::kExclamation, {});
    return;
  }
  const std::filesystem::path file = std::filesystem::path(folder) / name;
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is missing counts as existing
  // and is left alone. With the error code the check reports failure without throwing.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
    // Never replaces a file that appeared meanwhile.
    platform::PublishFile(file, default_bytes, false);
  }
  const std::vector<std::string> editor = gui::EditorCommand(file.string());
  // An empty command means there is no editor to start, and the call ends silently.
  if (!editor.empty()) ui.Launch(editor);
}

void EditRuleFile(const AdminContext& context, gui::Ui& ui, RuleFile file) {
  EditRuleFile(context, ui, RuleFileName(file), DefaultRuleFile(file, context.texts.language()));
}

}  // namespace orvel::admin
