#include "gui/frame_strings.h"

namespace orvel::gui {
namespace {

// An empty Japanese text shows the English one.
constexpr StringEntry kStrings[] = {
    {kFrameOk, "OK", ""},
    {kFrameCancel, "Cancel", ""},
    {kFrameYes, "Yes", ""},
    {kFrameNo, "No", ""},
    {kFrameApply, "Apply", ""},
    {kFrameHelp, "Help", ""},
    {kFrameEnterNumber, "Please enter an integer.", "整数を入力してください。"},
    {kFrameEnterRange, "Please enter an integer between %d and %d.",
     "%d から %d までの整数を入力してください。"},
};

}  // namespace

std::span<const StringEntry> FrameStrings() { return kStrings; }

}  // namespace orvel::gui
