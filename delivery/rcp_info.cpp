/*
 * Serves envelope lines from memory: Open loads the whole file, NextLine hands out one line per
 * call, and ReadNextRecipient parses each into the record.
 */
#include "delivery/rcp_info.h"

#include "common/spool/spool_envelope.h"

namespace orvel::delivery {

bool EnvelopeReader::Open(const std::filesystem::path& path) {
  // Dropping the earlier envelope first means a failed read leaves the reader closed.
  Close();
  if (!common::ReadRcpLines(path, lines_)) return false;
  open_ = true;
  return true;
}

bool EnvelopeReader::Open(int fd) {
  Close();
  if (!common::ReadRcpLines(fd, lines_)) return false;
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
  // This also clears mRcpStream and mMsgFd, so set both after this call.
  rcp = RcpInfo{};
  rcp.mPort = port_no;
}

bool ReadNextRecipient(RcpInfo& rcp) {
  std::string line;
  if (rcp.mRcpStream == nullptr || !rcp.mRcpStream->NextLine(line)) {
    rcp.mReadResult = false;
    return false;
  }
  common::ParsedRecipient parsed = common::ParseRecipientLine(line);
  rcp.mTo = std::move(parsed.address);
  rcp.mDomain = std::move(parsed.domain);
  rcp.mReadResult = true;
  return true;
}

}  // namespace orvel::delivery
