// The receiver's rule files that the panel's buttons open (gateway.dat,
// effect.dat, ordb.dat, passdb.dat, mail.dat, passfilter.dat, header.dat):
// a missing file is first made from its commented default block in the
// user's language; an existing one is never changed. Then the text editor
// is started on it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "admin/admin_context.h"
#include "gui/language.h"
#include "gui/ui.h"

namespace orvel::admin {

enum class RuleFile { kGateway, kEffect, kOrdb, kPassDb, kMail, kPassFilter };

// The file's name in the receiver's folder.
std::string_view RuleFileName(RuleFile file);

// A new file's bytes: the block for the language (Japanese in Shift-JIS),
// CR LF line ends.
std::string DefaultRuleFile(RuleFile file, gui::Language language);

// Lines joined with CR LF and put into the local code page (Shift-JIS).
std::string RuleFileBytes(std::span<const std::string_view> lines);

// The receiver's program folder (from its service's ImagePath), ending
// with "/"; empty when it has no program path.
std::string ReceiverFolder(const common::AdminSettings& settings);

// Makes `name` in the receiver's folder from `default_bytes` when it does
// not exist, then starts the editor on it. Without a receiver folder only a
// message is shown.
void EditRuleFile(const AdminContext& context, gui::Ui& ui, std::string_view name,
                  const std::string& default_bytes);
void EditRuleFile(const AdminContext& context, gui::Ui& ui, RuleFile file);

}  // namespace orvel::admin
