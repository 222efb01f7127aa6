// Number fields of dialogs: the text a user typed into an unsigned-number
// edit and the value it stands for. A field that holds anything else is
// refused with a message (the dialog stays open), never taken as 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::gui {

// The value of a field: decimal digits, blanks around them allowed, at most
// 4294967295. nullopt for anything else (empty, a sign, letters, too large).
std::optional<std::uint32_t> ParseUnsignedField(std::string_view text);

std::string UnsignedFieldText(std::uint32_t value);

}  // namespace orvel::gui
