// XOAUTH2 tokens of the SMTP client: per SMTP server a folder in the
// spool's oauth2 folder with access_token.dat and refresh_token.dat (one
// token on the first line, written as ScrambledText, mode 0600). A missing
// access token is asked of the gateway's token command (the user text of
// its credential), started from an argument vector (never a shell) with a
// time limit; with a stored refresh token the command's grant parameters
// are replaced by a refresh grant. The command's output names the tokens
// as JSON members "access_token" and "refresh_token". Neither the tokens,
// the command line nor its output reach a trace.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "delivery/gateway_credential.h"

namespace orvel::delivery {

// The longest the token command may run.
inline constexpr int kTokenCommandLimitMs = 30000;

// The XOAUTH2 user: the value of "client_id=" in the gateway's user text
// (up to a blank, double quote, CR or LF), else the sender.
std::string XOAuth2User(const GatewayCredentials& credentials, std::string_view from);

// The token command with its grant parameters replaced by those of a
// refresh grant: cut before "grant_type=", then
// "grant_type=refresh_token&refresh_token=" with the percent-encoded
// token and the closing double quote. Unchanged without "grant_type=".
std::string RefreshCommand(std::string_view command, std::string_view refresh_token);

// The string value of the JSON member `key` in the command's output.
std::optional<std::string> TokenValue(std::string_view output, std::string_view key);

// The access token for `server`: the stored one, else the token command's.
// False when there is none.
bool TakeXOAuth2Token(std::string_view server, const GatewayCredentials& credentials, std::string& token);

// Forgets the stored access token of `server` (the server refused it).
void DropXOAuth2Token(std::string_view server);

}  // namespace orvel::delivery
