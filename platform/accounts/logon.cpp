/*
 * Lets a login through three gates: the account must exist, belong to the mail group, and then
 * satisfy PAM. PAM fetches the name and password through Converse, which reads them from the
 * Credentials object on LogonUser's stack. MapPamResult turns the last PAM code into a logon
 * error.
 */
#include "platform/accounts/logon.h"

#include <security/pam_appl.h>

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/accounts/account_lookup.h"

namespace orvel::platform {
namespace {

std::filesystem::path g_pam_config_folder;

struct Credentials {
  std::string user;
  std::string password;
  ~Credentials() {
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about
    // to be freed.
    if (!password.empty()) OPENSSL_cleanse(password.data(), password.size());
  }
};

char* DupOrNull(const std::string& s) { return strdup(s.c_str()); }

// Answers the modules' prompts: the password for a hidden prompt, the user
// name for a visible one, nothing for messages.
int Converse(int count, const struct pam_message** msgs, struct pam_response** out, void* data) {
  if (count <= 0 || msgs == nullptr || out == nullptr) return PAM_CONV_ERR;
  auto* cred = static_cast<Credentials*>(data);
  // PAM releases the array and its strings with free, so they come from calloc and strdup. Zeroed
  // entries leave a null answer for messages.
  auto* replies =
      static_cast<struct pam_response*>(calloc(static_cast<std::size_t>(count), sizeof(struct pam_response)));
  if (replies == nullptr) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    switch (msgs[i]->msg_style) {
      case PAM_PROMPT_ECHO_OFF:
        replies[i].resp = DupOrNull(cred->password);
        break;
      case PAM_PROMPT_ECHO_ON:
        replies[i].resp = DupOrNull(cred->user);
        break;
      case PAM_TEXT_INFO:
      case PAM_ERROR_MSG:
        break;
      default:
        // On an error PAM does not take over the replies, so the answers made before entry i are
        // wiped and freed here.
        for (int j = 0; j < i; ++j) {
          if (replies[j].resp != nullptr) {
            OPENSSL_cleanse(replies[j].resp, std::strlen(replies[j].resp));
            free(replies[j].resp);
          }
        }
        free(replies);
        return PAM_CONV_ERR;
    }
  }
  *out = replies;
  return PAM_SUCCESS;
}

int MapPamResult(int rc) {
  switch (rc) {
    case PAM_SUCCESS:
      return kLogonSuccess;
    case PAM_ACCT_EXPIRED:
      return kErrorAccountExpired;
    case PAM_NEW_AUTHTOK_REQD:
      return kErrorPasswordMustChange;
    case PAM_AUTHTOK_EXPIRED:
      return kErrorPasswordExpired;
    case PAM_PERM_DENIED:
      return kErrorAccountDisabled;
    default:
      return kErrorLogonFailure;
  }
}

}  // namespace

void SetPamConfigFolder(const std::filesystem::path& folder) { g_pam_config_folder = folder; }

int LogonUser(std::string_view user, std::string_view password, std::string_view mail_group) {
  if (password.empty()) return kErrorLogonFailure;
  AccountInfo info;
  if (UserGetInfo(user, &info) != kNerrSuccess) return kErrorLogonFailure;
  if (!IsUserInGroup(info.name, mail_group)) return kErrorLogonTypeNotGranted;

  // Uses the system's spelling: a login as "Sales" that matched "sales" reaches PAM as "sales".
  // cred must outlive pamh, since conv holds its address.
  Credentials cred{info.name, std::string(password)};
  struct pam_conv conv {
    Converse, &cred
  };
  pam_handle_t* pamh = nullptr;
  std::string folder = g_pam_config_folder.string();
  int rc = pam_start_confdir(kPamServiceName, cred.user.c_str(), &conv,
                             folder.empty() ? nullptr : folder.c_str(), &pamh);
  if (rc != PAM_SUCCESS) return kErrorLogonFailure;
  rc = pam_authenticate(pamh, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  // A right password is not enough: account rules such as expiry are checked in this second step.
  if (rc == PAM_SUCCESS) rc = pam_acct_mgmt(pamh, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  pam_end(pamh, rc);
  return MapPamResult(rc);
}

}  // namespace orvel::platform
