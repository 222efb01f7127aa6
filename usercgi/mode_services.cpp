// Mode B: the states of the mail services, and the start or stop of one of
// them. A start or stop returns once it has finished (or its time has
// passed), so the page shows the state the request reached. Services of
// an older edition and the antivirus-update client are not part of this
// installation: they show as not registered and are never acted on.
#include "common/settings/mail_service_rows.h"
#include "platform/service/service_manager.h"
#include "platform/service/service_wait.h"
#include "usercgi/mode_table.h"
#include "usercgi/template_renderer.h"

namespace orvel::usercgi {
namespace {

// How long a start or a stop is followed (the delivery agent may take 20 s
// to stop).
constexpr int kServiceWaitMs = 25000;

struct ServiceStateRow {
  std::string_view name;  // empty: never installed here
  char letter;
  Field status;
  std::string_view label;  // the command line's name column
};

constexpr ServiceStateRow kRows[] = {
    {common::kServiceRowTable[0].name, 'R', Field::tavrsstatus, "ORVLRS      "},
    {common::kServiceRowTable[1].name, 'D', Field::tavdsstatus, "ORVLDS      "},
    {common::kServiceRowTable[2].name, 'P', Field::tavpop3sstatus, "ORVLPOP3S   "},
    {common::kServiceRowTable[3].name, 'I', Field::tavimap4sstatus, "ORVLIMAP4S  "},
    {"", 'V', Field::zircstatus, "ZIRC        "},
};

constexpr std::int64_t kRunning = 1;
constexpr std::int64_t kStopped = 0;
constexpr std::int64_t kNotRegistered = 2;
constexpr std::int64_t kNoManager = -1;

}  // namespace

std::int64_t GetServiceStatus(std::string_view name) {
  if (name.empty()) return kNotRegistered;
  if (!platform::OpenSCManager()) return kNoManager;
  if (!platform::OpenService(name)) return kNotRegistered;
  platform::ServiceStatus status;
  if (!platform::QueryServiceStatus(name, &status)) return kNotRegistered;
  return status.dwCurrentState == platform::SERVICE_RUNNING ? kRunning : kStopped;
}

void ModeServices(CgiContext& ctx) {
  Request& r = ctx.request;
  const char letter = ModeOperation(r);
  for (const ServiceStateRow& row : kRows) {
    if (row.letter != letter || row.name.empty()) continue;
    const std::int64_t wish = r.number(row.status);
    platform::ServiceStatus status;
    if (wish == kStopped) platform::StopServiceAndWait(row.name, kServiceWaitMs, &status);
    if (wish == kRunning) platform::StartServiceAndWait(row.name, kServiceWaitMs, &status);
  }
  for (const ServiceStateRow& row : kRows) r.SetNumber(row.status, GetServiceStatus(row.name));
  if (!ctx.out.command_line()) {
    RenderTemplate(ctx, "con-status.html");
    return;
  }
  std::string text;
  for (const ServiceStateRow& row : kRows) {
    const std::int64_t code = r.number(row.status);
    text += std::string(row.label) +
            (code == kStopped   ? "停止"
             : code == kRunning ? "起動"
                                : "未登録") +
            "\n";
  }
  ctx.out.Fixed(text);
}

}  // namespace orvel::usercgi
