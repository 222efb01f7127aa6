// Settings that name folders: environment expansion and the defaults that
// named folders of the original system.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orvel::platform {

// Replaces each leading "%NAME%" part of `text` by the environment variable
// NAME (an unset variable gives the empty text), repeatedly while the rest
// begins with "%". A "%" without a closing one, and the rest of the text,
// stay as they are. When `expand` is given, only names for which it returns
// true are expanded; the first name it refuses stops the expansion (used
// where "%HOME%" or "%USERNAME%" are placeholders of the caller, not
// environment variables).
std::string ExpandLeadingVars(std::string_view text,
                              const std::function<bool(std::string_view name)>& expand = {});

// Maps a default that names a folder below "%SystemRoot%" to this system's
// layout: the spool default "%SystemRoot%\SYSTEM32\ORVEL\MAIL" becomes
// "%ORVEL_ROOT%/spool", any other "%SystemRoot%..." text becomes
// "%ORVEL_ROOT%/" plus its last folder name in lower case. Other texts are
// returned unchanged. The result still needs ExpandLeadingVars.
std::string MapWindowsDefault(std::string_view text);

// Appends "/" unless the text is empty or already ends with one.
std::string WithTrailingSlash(std::string_view folder);

}  // namespace orvel::platform
