// A local domain's values in the request's domain fields, for the domain
// pages and the pages that choose a domain.
#pragma once

#include <string_view>

#include "usercgi/cgi_context.h"

namespace orvel::usercgi {

// Fills domsmtpip, dompop3ip, domimap4ip, domlisten (1 when the domain has
// an SMTP address), domfolder, dombdn and dommaxaccount from the store;
// false (and nothing filled) when `name` is not a local domain. The stored
// operation password is never loaded: dompass keeps what the domain
// administrator typed and is emptied on every other set.
bool LoadDomainIntoRequest(CgiContext& ctx, std::string_view name);

}  // namespace orvel::usercgi
