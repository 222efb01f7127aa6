/*
 * Gathers what a windowed program needs before its run, and wraps that run in a single-instance
 * check.
 */
#include "admin/wx/administration_start.h"

#include <utility>

#include "gui/language.h"
#include "gui/single_instance.h"
#include "platform/root/root.h"

namespace orvel::admin {

AdministrationStart StartAdministration(std::span<const gui::StringEntry> strings, int argc, char** argv) {
  platform::InitRoot();
  common::AdminSettingsOptions options;
  options.lock_mirrored_reads = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    // The arguments `--x a -b` give {"a", "-b"}: a single dash is kept.
    if (!std::string_view(argv[i]).starts_with("--")) args.emplace_back(argv[i]);
  }
  return {common::AdminSettings::Start(options), gui::Texts(strings, gui::UserLanguage()), std::move(args)};
}

std::function<int(gui::wx::WxUi&, const std::vector<std::string>&)> SingleInstanceRun(
    std::string_view instance, std::function<int(gui::wx::WxUi&)> run) {
  // The name is copied because the returned function may outlive the text behind `instance`.
  return [name = std::string(instance), run = std::move(run)](gui::wx::WxUi& ui,
                                                              const std::vector<std::string>&) {
    // Held as a local, so the lock lasts until `run` has returned.
    const platform::FileLock held = gui::HoldSingleInstance(name);
    if (!held.held()) return 0;
    return run(ui);
  };
}

}  // namespace orvel::admin
