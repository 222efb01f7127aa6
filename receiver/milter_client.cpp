// The milter client is not built yet: every stage lets the session go on.
#include "receiver/milter_client.h"

namespace orvel::receiver {

int MilterOpen(ClientContext&) { return 1; }
int MilterConnect(ClientContext&) { return 1; }
int MilterHelo(ClientContext&) { return 1; }
void MilterClose(ClientContext&) {}

}  // namespace orvel::receiver
