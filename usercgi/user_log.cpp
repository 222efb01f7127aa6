/*
 * Appends one line per user operation to a log whose path depends on the request's template set. A
 * set that is refused gives an empty path, and then nothing is logged.
 */
#include "usercgi/user_log.h"

#include "common/mailtext/rfc822_date.h"
#include "platform/files/text_file.h"

namespace orvel::usercgi {

std::string UserLogPath(const CgiContext& ctx, std::string_view operation) {
  const std::string& set = ctx.request.env.path_info;
  if (!IsUsableTemplateSet(set)) return {};
  return ctx.values.template_folder + set + "user" + std::string(operation) + ".log";
}

void WriteUserLog(const CgiContext& ctx, std::string_view operation) {
  const std::string path = UserLogPath(ctx, operation);
  if (path.empty()) return;
  platform::AppendLogLine(path, "[" + common::MakeRfc822Date() + "], " + ctx.request.text(Field::id));
}

}  // namespace orvel::usercgi
