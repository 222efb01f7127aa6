// The list builders the list marks call. The account, list, domain, alias,
// log and component lists are written by the pages that own those stores;
// a list without its builder writes nothing.
#include "usercgi/account_source.h"
#include "usercgi/cgi_context.h"

namespace orvel::usercgi {

ListBuilders StandardListBuilders() {
  ListBuilders builders;
  builders.list_users = ListUsers;
  return builders;
}

}  // namespace orvel::usercgi
