#include "usercgi/domain_fields.h"

#include "common/accounts/domain_store.h"

namespace orvel::usercgi {

bool LoadDomainIntoRequest(CgiContext& ctx, std::string_view name) {
  Request& r = ctx.request;
  const common::DomainStore store(ctx.settings);
  if (name.empty() || !store.IsLocalDomainName(name)) return false;
  const common::DomainSettings s = store.ReadDomainSettings(name);
  r.SetText(Field::domsmtpip, s.smtp_ip);
  r.SetText(Field::dompop3ip, s.pop3_ip);
  r.SetText(Field::domimap4ip, s.imap4_ip);
  r.SetNumber(Field::domlisten, s.smtp_ip.empty() ? 0 : 1);
  r.SetText(Field::domfolder, s.folder);
  r.SetText(Field::dombdn, s.bdn);
  r.SetNumber(Field::dommaxaccount, s.max_accounts);
  // The domain administrator's pages carry the password the caller typed
  // on to the next request; the stored one is shown to nobody.
  if (ctx.role.set != TemplateSet::kDomainAdmin) r.SetText(Field::dompass, "");
  return true;
}

}  // namespace orvel::usercgi
