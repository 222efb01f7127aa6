/*
 * Rewrites folder settings purely as text, without looking at the file system. MapWindowsDefault
 * can put a variable at the front of its result, so it has to run before ExpandLeadingVars.
 */
#include "platform/paths/expand.h"

#include <cstdlib>

#include "platform/files/folder_lookup.h"
#include "platform/text/ascii_case.h"

namespace orvel::platform {

std::string ExpandLeadingVars(std::string_view text,
                              const std::function<bool(std::string_view name)>& expand) {
  std::string out;
  while (text.starts_with('%')) {
    const std::size_t close = text.find('%', 1);
    if (close == std::string_view::npos) break;  // no closing sign: kept as it is
    const std::string name(text.substr(1, close - 1));
    if (expand && !expand(name)) break;
    // The value goes to the output and not back into the text, so a "%" inside it is not expanded
    // again. With A=/a and B=b, "%A%%B%/x" becomes "/ab/x".
    if (const char* value = std::getenv(name.c_str())) out += value;
    text.remove_prefix(close + 1);
  }
  out += text;
  return out;
}

std::string MapWindowsDefault(std::string_view text) {
  static constexpr std::string_view kSystemRoot = "%SystemRoot%";
  static constexpr std::string_view kSpoolDefault = "%SystemRoot%\\SYSTEM32\\ORVEL\\MAIL";
  if (text.size() < kSystemRoot.size() || !NameEqualNoCase(text.substr(0, kSystemRoot.size()), kSystemRoot)) {
    return std::string(text);
  }
  std::string_view rest = text;
  while (rest.ends_with('\\') || rest.ends_with('/')) rest.remove_suffix(1);
  if (NameEqualNoCase(rest, kSpoolDefault)) return "%ORVEL_ROOT%/spool";
  const std::size_t sep = rest.find_last_of("\\/");
  // "%SystemRoot%\System32\Drivers\" has lost its last separator by now and gives "drivers";
  // "%SystemRoot%" alone has no separator, gives an empty name and maps to the root itself.
  const std::string last =
      LowerCopy(sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1));
  if (last.empty() || last.find('%') != std::string::npos) return "%ORVEL_ROOT%";
  return "%ORVEL_ROOT%/" + last;
}

std::string WithTrailingSlash(std::string_view folder) {
  std::string out(folder);
  // An empty text stays empty, since a lone "/" would name the root folder.
  if (!out.empty() && out.back() != '/') out.push_back('/');
  return out;
}

}  // namespace orvel::platform
