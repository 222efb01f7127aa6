#include "delivery/rcp_info.h"

#include "platform/files/text_file.h"

namespace orvel::delivery {

bool EnvelopeReader::Open(const std::filesystem::path& path) {
  Close();
  if (!platform::ReadTextLines(path, lines_)) return false;
  open_ = true;
  return true;
}

void EnvelopeReader::Close() {
  lines_.clear();
  next_ = 0;
  open_ = false;
}

bool EnvelopeReader::NextLine(std::string& line) {
  if (!open_ || next_ >= lines_.size()) return false;
  line = lines_[next_++];
  return true;
}

void InitRCP(RcpInfo& rcp, int port_no) {
  rcp = RcpInfo{};
  rcp.mPort = port_no;
}

}  // namespace orvel::delivery
