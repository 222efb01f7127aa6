// The milter stages of a session (filters listed in milter.ini). Each stage
// returns 1 to go on, 0 when a filter refuses (the stage then leaves the
// filter's reply in ctx.reply). Called only while MILTER is non-zero.
#pragma once

#include "receiver/client_context.h"

namespace orvel::receiver {

// After accept: reads milter.ini, connects and negotiates with each filter.
int MilterOpen(ClientContext& ctx);
// The connect stage.
int MilterConnect(ClientContext& ctx);
// At the end of HELO and EHLO.
int MilterHelo(ClientContext& ctx);
// On every path that ends a connection: closes the filters.
void MilterClose(ClientContext& ctx);

}  // namespace orvel::receiver
