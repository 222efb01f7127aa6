// The list builders the list marks call. The account, list, domain, alias,
// log and component lists are written by the pages that own those stores;
// a list without its builder writes nothing.
#include "usercgi/cgi_context.h"

namespace orvel::usercgi {

ListBuilders StandardListBuilders() { return {}; }

}  // namespace orvel::usercgi
