#include "manager/manager_context.h"

namespace orvel::manager {

ManagerSettings ReadManagerSettings(const common::AdminSettings& settings,
                                    const std::vector<std::string>& args, std::string program_folder) {
  ManagerSettings run;
  // Exact comparison: "-OPCTL" does not open the dialog.
  run.operation_control = !args.empty() && args[0] == "-opctl";
  // The layer expanded MailSpoolDir (with its default) when it started.
  run.mail_spool_dir = settings.spool_root();
  run.separators = admin::Read(settings, admin::setting::kSeparatCode);
  run.ldap = admin::Read(settings, admin::setting::kLdap);
  run.clustering = settings.clustering();
  run.reserved_words = admin::Read(settings, admin::setting::kReservedWords);
  run.user_ctl = admin::Read(settings, admin::setting::kUserCtl);
  run.program_folder = std::move(program_folder);
  if (!run.program_folder.empty() && run.program_folder.back() != '/') run.program_folder += '/';
  return run;
}

}  // namespace orvel::manager
