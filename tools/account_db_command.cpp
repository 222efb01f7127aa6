/*
 * Turns the words of one command line into a single change of an account database file and an exit
 * status. The words are checked first, then the settings and the program folder give the file for
 * the domain, and only after that is a record deleted, appended or rewritten. A database status
 * other than success becomes one line of text on the error stream, while success prints the path
 * of the file.
 */
#include "tools/account_db_command.h"

#include <ostream>

#include "admin/setting_catalogue.h"
#include "common/accounts/account_db.h"
#include "common/accounts/account_db_writer.h"
#include "common/settings/admin_settings.h"
#include "common/settings/settings_access.h"
#include "platform/paths/program_folder.h"

namespace orvel::tools {
namespace {

const char* StatusText(common::AccountDbStatus status) {
  switch (status) {
    case common::AccountDbStatus::kOk:
      return "done";
    case common::AccountDbStatus::kNotFound:
      return "no such account";
    case common::AccountDbStatus::kExists:
      return "the account exists already";
    case common::AccountDbStatus::kRefusedField:
      return "a name or field that cannot be stored";
    case common::AccountDbStatus::kEmptyPassword:
      return "an account needs a password";
    case common::AccountDbStatus::kTooLong:
      return "the record is too long";
    case common::AccountDbStatus::kFileError:
      return "the account database cannot be written";
  }
  // There is no default label, so a compiler can point out an enumerator added later; until it
  // gets a case, it ends here.
  return "failed";
}

}  // namespace

int RunAccountDbCommand(const std::vector<std::string>& words, std::string_view input, std::ostream& out,
                        std::ostream& err) {
  // The full name has to arrive as one word: `set example.org anna Anna Smith` makes five words
  // and gets the usage text.
  const bool set = words.size() >= 3 && words.size() <= 4 && words[0] == "set";
  const bool remove = words.size() == 3 && words[0] == "delete";
  if (!set && !remove) {
    err << "usage: orvlacct set DOMAIN ACCOUNT [FULL NAME] < PASSWORD\n"
           "       orvlacct delete DOMAIN ACCOUNT\n";
    return kAccountCommandUsage;
  }
  const common::AdminSettings settings = common::AdminSettings::Start();
  const std::string membership = admin::Read(settings, admin::setting::kMembership);
  const bool secure = admin::Read(settings, admin::setting::kSecureAccountDb) != 0;
  const std::filesystem::path file =
      common::AccountDbPath(common::AccountDbFolder(membership, platform::ProgramFolder("ORVLRS")), words[1]);
  if (file.empty()) {
    err << "orvlacct: the domain cannot name a file\n";
    return kAccountCommandFailed;
  }

  common::AccountDbStatus status;
  if (remove) {
    status = common::DeleteAccountRecord(file, words[2]);
  } else {
    common::AccountRecord record;
    record.account = words[2];
    // Without a line end the search gives npos and substr takes the whole input; "secret\r\n"
    // gives "secret".
    record.password = std::string(input.substr(0, input.find_first_of("\r\n")));
    if (words.size() == 4) record.full_name = words[3];
    // Appending is tried first, and kExists is the answer that turns `set` into an update.
    status = common::AppendAccountRecord(file, record, secure);
    if (status == common::AccountDbStatus::kExists) {
      common::AccountRecord stored;
      common::FindAccountRecord(file, record.account, stored);
      stored.password = record.password;
      // Without a fourth word the stored full name stays, so a plain password change does not
      // erase it.
      if (words.size() == 4) stored.full_name = record.full_name;
      stored.account.clear();  // keeps the stored spelling
      status = common::WriteAccountRecord(file, record.account, stored, secure);
    }
  }
  if (status != common::AccountDbStatus::kOk) {
    err << "orvlacct: " << StatusText(status) << "\n";
    return kAccountCommandFailed;
  }
  out << file.string() << "\n";
  return kAccountCommandOk;
}

}  // namespace orvel::tools
