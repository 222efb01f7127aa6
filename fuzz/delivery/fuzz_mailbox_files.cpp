// Mailbox control files are written by users through the web manager, and
// the messages they act on come from anywhere: the control-file reader, the
// reduced forward copy and the test for automatic answers must take any
// bytes. Input: the control file, a NUL byte, then the message.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "delivery/auto_forward.h"
#include "delivery/auto_reply.h"
#include "delivery/mailbox_control.h"

namespace {

std::filesystem::path Folder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path p = "/tmp/orvfz-mbox-" + std::to_string(::getpid());
    std::filesystem::create_directories(p);
    return p;
  }();
  return folder;
}

void Write(const std::filesystem::path& path, std::string_view text) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = text.find('\0');
  const std::string_view control = text.substr(0, cut);
  const std::string_view message = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
  const std::filesystem::path folder = Folder();
  Write(folder / "ZEB.CTL", control);
  Write(folder / "B0000000001.MSG", message);

  orvel::common::MailboxControl mc;
  orvel::common::ReadMailboxControl(mc, folder / "ZEB.CTL");
  mc.datadiscard = 1;
  orvel::delivery::CutMessageData(mc, folder / "B0000000001.MSG", folder / "B0000000001-C00000001.MSG");
  orvel::delivery::RcpInfo rcp;
  rcp.mFrom = "sender@example.test";
  rcp.mMSG = (folder / "B0000000001.MSG").string();
  orvel::delivery::MayAutoReply(rcp);
  std::vector<std::string> addresses;
  orvel::delivery::ForwardAddresses(mc, folder.string() + "/", addresses);
  return 0;
}
