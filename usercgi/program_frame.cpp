#include "usercgi/program_frame.h"

#include <chrono>

#include "common/settings/admin_settings.h"
#include "platform/root/root.h"
#include "platform/text/ascii_case.h"
#include "usercgi/caller_role.h"
#include "usercgi/form_token.h"
#include "usercgi/mode_table.h"
#include "usercgi/startup.h"
#include "usercgi/web_login.h"

namespace orvel::usercgi {
namespace {

// GATEWAY_INTERFACE compared, without regard to case, with "CGI/1.1".
bool AtLeastCgi11(const std::string& gateway) {
  return !gateway.empty() && platform::LowerCopy(gateway) >= "cgi/1.1";
}

// A refusal: the status and a short page (in command-line mode "ng").
void Refuse(CgiContext& ctx, int status, bool cgi11) {
  if (ctx.out.command_line()) {
    ctx.out.Raw("ng\n");
    return;
  }
  ctx.out.WriteHeader(status, cgi11);
  std::string_view text;
  switch (status) {
    case kStatusBadRequest:
      text = "入力に使えない文字が含まれています。";
      break;
    case kStatusTooLarge:
      text = "送信されたデータが大きすぎます。";
      break;
    default:
      text = "この操作は許可されていません。";
      break;
  }
  ctx.out.Fixed(
      "<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=Shift_JIS\">"
      "<TITLE>" +
      std::to_string(status) + "</TITLE></HEAD>\n<BODY>" + std::string(text) + "</BODY></HTML>\n");
}

// On the domain administrator's pages a mode that reads or changes a
// domain needs the domain named (unless the mode's page chooses one) and
// the operation password that opens that part of each named domain.
// Administrators on these pages need neither: their login is enough.
bool DomainAccessAllowed(CgiContext& ctx, const ModeEntry& mode) {
  if (ctx.role.set != TemplateSet::kDomainAdmin || ctx.role.administrator) return true;
  const std::optional<common::OperationPage> page = OperationPageOf(mode.domain);
  if (!page) return true;
  const std::vector<std::string> domains = RequestDomains(ctx.request);
  if (domains.empty()) return mode.need == DomainNeed::kMayChoose;
  for (const std::string& domain : domains) {
    if (!CheckDomainOperationPassword(ctx, domain, *page)) return false;
  }
  return mode.domain != DomainUse::kLists || !ModeChanges(mode, ctx.request) ||
         AdministratorListValuesKept(ctx);
}

// How a request's admission ends: the page goes on, or the answer is done
// (a refusal sent, or the header lines alone when they are due).
enum class Admission { kGoOn, kAnswered, kHeaderOnly };

// The caller's input and role: refused fields, the banner of a request
// without a mode, the referer and the role's login.
Admission AdmitCaller(CgiContext& ctx, const ManagerIni& ini, const RequestResult& read, bool cgi11) {
  Request& r = ctx.request;
  if (read.body_too_large) {
    Refuse(ctx, kStatusTooLarge, cgi11);
    return Admission::kAnswered;
  }
  if (!r.refused_fields.empty()) {
    Refuse(ctx, kStatusBadRequest, cgi11);
    return Admission::kAnswered;
  }
  if (r.text(Field::mode).empty()) {
    if (read.header_due) ctx.out.WriteHeader(kStatusOk, cgi11);
    WriteBanner(ctx);
    return Admission::kAnswered;
  }
  if (!RefererAllows(r)) return Admission::kHeaderOnly;
  const RoleDecision decision = DecideCallerRole(ini, r);
  ctx.role = decision.role;
  if (!decision.allowed) {
    Refuse(ctx, kStatusForbidden, cgi11);
    return Admission::kAnswered;
  }
  ResolveAccountValues(ctx);
  if (!r.refused_fields.empty()) {
    Refuse(ctx, kStatusBadRequest, cgi11);
    return Admission::kAnswered;
  }
  return Admission::kGoOn;
}

// The mode's own rules: the role's template set, POST where required, the
// form token of a request that changes something, and the domain's
// operation password.
Admission AdmitMode(CgiContext& ctx, const ModeEntry& mode, bool cgi11) {
  Request& r = ctx.request;
  if ((mode.sets & SetBit(ctx.role.set)) == 0) {
    Refuse(ctx, kStatusForbidden, cgi11);
    return Admission::kAnswered;
  }
  if (mode.post == PostRule::kRequired && !r.post) return Admission::kHeaderOnly;
  if (!r.command_line) {
    std::optional<std::string> key = LoadFormTokenKey(FormTokenKeyPath());
    const std::string& set = r.env.path_info;
    if (ModeChanges(mode, r) &&
        !(r.post && key && CheckFormToken(*key, r.form_token, ctx.role.login, set, ctx.now))) {
      Refuse(ctx, kStatusForbidden, cgi11);
      return Admission::kAnswered;
    }
    if (key) ctx.form_token = MakeFormToken(*key, ctx.role.login, set, ctx.now);
    ctx.out.SetFormToken(ctx.form_token);
  }
  if (!DomainAccessAllowed(ctx, mode)) {
    Refuse(ctx, kStatusForbidden, cgi11);
    return Admission::kAnswered;
  }
  return Admission::kGoOn;
}

}  // namespace

int RunUserCgi(const RequestSource& source, std::ostream& out, const std::filesystem::path& current_folder) {
  platform::InitRoot();
  common::AdminSettingsOptions options;
  options.lock_mirrored_reads = true;
  options.classes_root_paths = false;
  const common::AdminSettings layer = common::AdminSettings::Start(options);
  PageOutput page(out, false);
  CgiContext ctx(page, layer);
  ctx.builders = StandardListBuilders();
  ctx.now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();

  Request& r = ctx.request;
  r.Reset();
  const ManagerIni ini = ReadStartupSettings(ctx, current_folder);
  const RequestResult read = ReadRequest(r, source);
  page.set_command_line(r.command_line);
  const bool cgi11 = AtLeastCgi11(r.env.gateway_interface);
  auto header = [&] {
    if (read.header_due) page.WriteHeader(kStatusOk, cgi11);
  };

  Admission admission = AdmitCaller(ctx, ini, read, cgi11);
  const ModeEntry* mode = nullptr;
  if (admission == Admission::kGoOn) {
    mode = FindMode(r.text(Field::mode));
    admission = mode == nullptr ? Admission::kHeaderOnly : AdmitMode(ctx, *mode, cgi11);
  }
  if (admission == Admission::kHeaderOnly) header();
  if (admission != Admission::kGoOn) return 0;
  if (mode->handler == nullptr) {
    // A mode whose pages are not installed ends after the header lines,
    // also one that would have sent its own.
    if (!r.command_line) page.WriteHeader(kStatusOk, cgi11);
    return 0;
  }
  header();
  mode->handler(ctx);
  page.Flush();
  return 0;
}

}  // namespace orvel::usercgi
