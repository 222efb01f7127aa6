#include "receiver/smtp_transaction.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace orvel::receiver {

void DeleteWorkFile(std::string_view path) {
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::remove(std::filesystem::path(std::string(path)), ec);
}

void ForgetTransaction(ClientContext& ctx) {
  ctx.recipient_count = 0;
  DeleteWorkFile(ctx.reset_file);
  DeleteWorkFile(ctx.temp_rcp_path);
  if (ctx.state == kStateMail || ctx.state == kStateRcpt) ctx.number_reuse = true;
}

}  // namespace orvel::receiver
