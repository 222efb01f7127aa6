// The sluice plug-in's export: runs the command that the option text
// describes on one delivered message.
#include "plugin/message_proc.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "plugin/sluice_command.h"
#include "plugin/sluice_run.h"

namespace {

// The folder this library was loaded from: the delivery agent loads
// plug-ins only from its program folder, which is also where the programs
// that a command names must lie.
std::filesystem::path OwnFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&MessageProc), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int MessageProc(const char* mMBox, const char* mSrc,
                                                                  char* mOption) {
  using namespace orvel::plugin;
  if (mMBox == nullptr || mSrc == nullptr || mOption == nullptr) return 0;
  const std::string_view option(mOption, strnlen(mOption, kOptionBufferSize - 1));
  std::printf("Start sluice\nmMBox=%s\nmSrc=%s\nmOption=%s\n", mMBox, mSrc, std::string(option).c_str());

  const SluiceCommand command = ParseOptionBuffer(option, mMBox, mSrc);
  // The caller's buffer keeps the decoded text up to the first "?" or "+".
  std::memcpy(mOption, command.program.data(), command.program.size());
  mOption[command.program.size()] = '\0';

  std::printf("mOption=[%s]\n", command.program.c_str());
  for (std::size_t i = 0; i < command.args.size(); ++i)
    std::printf("args[%zu](k=%zu)=[%s]\n", i, command.k, command.args[i].c_str());
  std::fflush(stdout);

  const std::filesystem::path folder = OwnFolder();
  if (folder.empty()) return 0;
  return RunSluiceCommand(command, folder, kSluiceResultFile);
}
