// Texts that every windowed program shows through the frame: the standard
// buttons, the refusals of number fields and the credentials dialog.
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
// The credentials dialog of downloads.
inline constexpr int kFrameCredentialCaption = 9;
inline constexpr int kFrameCredentialPrompt = 10;
inline constexpr int kFrameSite = 11;
inline constexpr int kFrameRealm = 12;
inline constexpr int kFrameUserName = 13;
inline constexpr int kFramePassword = 14;

std::span<const StringEntry> FrameStrings();

}  // namespace orvel::gui
