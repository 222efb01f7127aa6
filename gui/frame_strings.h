// Texts that every windowed program shows through the frame: the standard
// buttons and the refusals of number fields.
#pragma once

#include <span>

#include "gui/string_table.h"

namespace orvel::gui {

inline constexpr int kFrameOk = 1;
inline constexpr int kFrameCancel = 2;
inline constexpr int kFrameYes = 3;
inline constexpr int kFrameNo = 4;
inline constexpr int kFrameApply = 5;
inline constexpr int kFrameHelp = 6;
inline constexpr int kFrameEnterNumber = 7;  // a number field that holds no number
inline constexpr int kFrameEnterRange = 8;   // "%d" and "%d": the limits

std::span<const StringEntry> FrameStrings();

}  // namespace orvel::gui
