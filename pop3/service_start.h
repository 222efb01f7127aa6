// The POP3 server's start routine: settings, spool wait, spool folders,
// settings dump, then the service loop that runs the listener until the
// service stops.
#pragma once

#include <cstdint>

#include "pop3/pop3_settings.h"

namespace orvel::pop3 {

// The settings' derivation (pop3_settings.h) wired to this server's trace
// log and mailbox folders. ServiceStart calls it after the second block;
// tests call it on values of their own.
void DeriveSettings(Pop3Settings& s);

// ServiceStart: called by the service frame on the service thread (service
// or "-debug"); returns when the service has stopped or could not start.
void ServiceStart(std::uint32_t argc, char** argv);

// GetDomainController: the account source's controller, found once at
// start when ADFirstGet is set. The machine's own accounts are asked
// locally, so the name stays empty ("Get AD = []").
void GetDomainController();

}  // namespace orvel::pop3
