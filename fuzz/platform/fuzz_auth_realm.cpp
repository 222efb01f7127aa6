// The realm of a WWW-Authenticate value, which a web server sends and the
// credentials dialog shows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/http/http_get.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string realm = orvel::platform::AuthRealm(text);
  // Never more than the value holds, never a control character.
  if (realm.size() > text.size()) std::abort();
  for (const char c : realm) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
  }

  // Any text quoted as a realm after another challenge comes back whole.
  std::string quoted;
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  std::string expected(text);
  std::erase_if(expected, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  const std::string header =
      "Negotiate, Digest qop=\"auth\", nonce=abc, Realm=\"" + quoted + "\", Basic realm=x";
  if (orvel::platform::AuthRealm(header) != expected) std::abort();
  return 0;
}
