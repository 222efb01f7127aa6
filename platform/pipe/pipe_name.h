// Names of the named pipes that wake services, and where they live here.
//
// "\\.\pipe\NAME" is the Unix stream socket $ORVEL_ROOT/run/pipe/NAME
// (spaces kept). "\\host\pipe\NAME" names the pipe NAME on another host; it
// is reached by TCP on the port that the table below gives for NAME, which a
// DWORD value named NAME under "SOFTWARE\ORVEL\Pipes" overrides. The string
// (or multi-string) value "Address" of that key names the addresses of this
// installation on the network, so that two installations can share a host:
// its pipe servers listen only there, and its wake-ups leave from there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::platform {

// The pipes of the services and their TCP ports.
struct PipePortEntry {
  const char* name;
  unsigned short port;
};
inline constexpr PipePortEntry kPipePorts[] = {
    {"ORVEL VANTDL", 24101},  // delivery agent: wake for a delivery pass
    {"ORVEL VANTRC", 24102},  // receiver's control pipe
    {"ORVEL POP3S", 24103},   // POP3 server's control pipe
    {"ORVEL IMAP4S", 24104},  // IMAP4 server's control pipe
    {"ORVEL KERBO", 24105},   // address takeover watcher
};
inline constexpr const char* kPipePortsKey = "SOFTWARE\\ORVEL\\Pipes";

struct PipeName {
  std::string host;  // "." for this machine, else the host part as written
  std::string name;  // the pipe's own name, e.g. "ORVEL VANTDL"
};

// Splits "\\host\pipe\NAME" ("pipe" in any case). A bare NAME without
// backslashes is taken as a pipe of this machine. false when the text is
// not a pipe name or NAME could not stand as a file name (empty, ".", "..",
// "/", "\", control characters, too long).
bool ParsePipeName(std::string_view text, PipeName* out);

// true when the host part names this machine: ".", "localhost", or this
// machine's host name (short or full, without regard to case).
bool IsLocalPipeHost(std::string_view host);

// $ORVEL_ROOT/run/pipe/NAME.
std::filesystem::path PipeSocketPath(std::string_view name);

// The TCP port of pipe NAME (registry override, else the table); 0 when
// the pipe has no port.
unsigned short PipePort(std::string_view name);

// The addresses of the "Address" value, split at blanks and commas; empty
// when it is unset: then servers listen on every address and a wake-up
// leaves from the address the system picks.
std::vector<std::string> PipeAddresses();

}  // namespace orvel::platform
