// The administrator's modes of the settings: the about page (V), the
// receiver's rule files (R, W), the settings pages with their saves (U,
// US), the log list and log download (UG, UF) and the deletion of logs
// (UGDEL).
#include "usercgi/data_file.h"
#include "usercgi/log_files.h"
#include "usercgi/mode_table.h"
#include "usercgi/settings_list.h"
#include "usercgi/settings_pages.h"
#include "usercgi/startup.h"
#include "usercgi/template_renderer.h"

namespace orvel::usercgi {
namespace {

// The rule file of a letter; empty for any other.
std::string_view RuleFileName(char letter) {
  switch (letter) {
    case 'V':
      return "virus.dat";
    case 'M':
      return "mail.dat";
    case 'O':
      return "ordb.dat";
    case 'P':
      return "passdb.dat";
    case 'E':
      return "effect.dat";
    case 'G':
      return "gateway.dat";
    default:
      return {};
  }
}

// Every page's values as stored now.
void ReadEverything(CgiContext& ctx) {
  ReadMainSettings(ctx);
  ReadSystemSettings(ctx);
  ReadAllSettings(ctx);
}

}  // namespace

void ModeAbout(CgiContext& ctx) {
  if (ctx.out.command_line()) {
    WriteComponentList(ctx, 0);
    return;
  }
  RenderTemplate(ctx, "con-about.html");
}

void ModeRuleFile(CgiContext& ctx) {
  const Request& r = ctx.request;
  const std::string_view name = RuleFileName(ModeOperation(r));
  const bool write = r.text(Field::mode)[0] == 'W';
  bool written = true;
  if (write) {
    // The posted text stays on the page when it could not be saved, and
    // the rule file as it was.
    written = !name.empty() && WriteDataFile(ctx, name, r.text(Field::tabledata), true);
    if (!written) ctx.results.error = kDataFileNotWritten;
  } else if (!name.empty()) {
    ReadDataFile(ctx, name, true);
  }
  if (ctx.out.command_line()) {
    ctx.out.Raw(!written ? ctx.out.FixedText(kDataFileNotWritten) + "\n"
                : write  ? r.text(Field::tabledata)
                         : ctx.results.data);
    return;
  }
  RenderTemplate(ctx, "con-table.html");
}

void ModeSettings(CgiContext& ctx) {
  Request& r = ctx.request;
  const std::string mode = r.text(Field::mode);
  const bool save = mode.size() > 1 && mode[1] == 'S';
  const char id = mode.size() > (save ? 2u : 1u) ? mode[save ? 2 : 1] : '\0';
  const SettingsPage* page = FindSettingsPage(id);
  // A save names one page and carries that page's form: a bare "US", or
  // a page whose mark was not posted, writes nothing and says nothing was
  // saved.
  r.SetNumber(Field::tablemessage, 0);
  if (save && page != nullptr && r.on(page->mark)) {
    CreateSettingsKeys(ctx);
    page->write(ctx);
    // A page that could not store every value says so in place of "set".
    r.SetNumber(Field::tablemessage, 1);
  }
  ReadEverything(ctx);
  if (ctx.out.command_line()) {
    if (!ctx.results.not_saved.empty()) {
      ctx.out.Fixed(std::string(kSettingsNotSaved) + " " + ctx.results.not_saved + "\n");
    }
    WriteSettingsList(ctx);
    return;
  }
  if (!save && mode == "UF") {
    SendLogFile(ctx);
    return;
  }
  if (!save && mode == "UG") {
    RenderTemplate(ctx, "con-loglist.html");
    return;
  }
  if (page != nullptr) {
    RenderTemplate(ctx, page->page);
    return;
  }
  RenderTemplate(ctx, "con-setup.html");
}

void ModeLogDelete(CgiContext& ctx) {
  ReadEverything(ctx);
  const int deleted = DeleteLogFiles(ctx);
  if (ctx.out.command_line()) {
    ctx.out.Raw(std::to_string(deleted) + "\n");
    return;
  }
  RenderTemplate(ctx, "con-loglist.html");
}

}  // namespace orvel::usercgi
