// Per-address certificates: sslbyip.dat in the program folder chooses the
// certificate and key by the local address on which a client connected.
//
// One rule per line, fields separated by commas: an address pattern
// (MatchAddressPattern), one digit each for the receiver, the POP3 and the
// IMAP4 server (non-zero offers TLS with this line's files), the
// certificate chain file and the private-key file, each optionally in
// double quotes. The digits stand at fixed places: 1, 3 and 5 characters
// after the first comma; the certificate starts 7 characters after it.
#pragma once

#include <string>
#include <string_view>

namespace orvel::common {

enum class CertificateColumn { kReceiver = 0, kPop3 = 1, kImap4 = 2 };

inline constexpr std::string_view kSslByIpFile = "sslbyip.dat";

// GetCertificateByIP: at the first line whose pattern matches
// `local_address`, the service's digit (0 for a line without a comma, which
// also ends the search) with the line's certificate and key files; 0 with
// both empty when no line matches or the file is missing.
int GetCertificateByIP(std::string_view local_address, CertificateColumn column,
                       std::string& certificate_file, std::string& key_file, std::string_view program_folder);

}  // namespace orvel::common
