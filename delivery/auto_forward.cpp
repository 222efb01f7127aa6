#include "delivery/auto_forward.h"

#include <cstdio>
#include <string_view>

#include "common/mailtext/header_reader.h"
#include "common/mailtext/line_piece_reader.h"
#include "common/mailtext/match.h"
#include "common/mailtext/mime_parameters.h"
#include "common/spool/spool_names.h"
#include "delivery/agent_state.h"
#include "delivery/alias_list_resolution.h"
#include "delivery/delivery_log.h"
#include "delivery/delivery_steps.h"
#include "delivery/file_helpers.h"
#include "delivery/local_domain.h"
#include "delivery/marker_lists.h"
#include "delivery/retry.h"
#include "delivery/undelivered_report.h"
#include "platform/files/folder_lookup.h"
#include "platform/text/ascii_case.h"

namespace orvel::delivery {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyPiece = 1023;    // line pieces of the reduced copy
constexpr std::size_t kAddressPiece = 255;  // lines of a forward address file

using platform::LowerCopy;
using platform::StartsWithNoCase;

// The header is read up to its empty line; lines of no field are copied
// as they stand.
common::HeaderLimits CopiedHeader() { return common::HeaderLimits{0, 65536, false}; }

// The first pass: whether the message is multipart (its first Content-Type
// names a boundary and is not the header's last field).
bool IsMultipart(const fs::path& source) {
  common::LinePieceReader reader(source);
  if (!reader.is_open()) return false;
  common::HeaderReader header(CopiedHeader());
  std::string piece;
  bool line_start = true;
  while (!header.ended() && reader.Next(kCopyPiece, piece)) {
    const common::HeaderLineKind kind = header.Line(piece, !line_start);
    line_start = piece.back() == '\n';
    for (common::HeaderField field; header.Next(field);) {
      if (!field.Is("content-type")) continue;
      // The first Content-Type decides, when another field follows it.
      return kind != common::HeaderLineKind::kEnd && !common::ContentTypeBoundary(field.value).empty();
    }
  }
  return false;
}

class ReducedCopy {
 public:
  ReducedCopy(const MailboxControl& mc, std::string& out) : out_(out) {
    limited_ = mc.datadiscard && mc.datasize_set;
    limit_ = mc.datasize < 0 ? 0 : static_cast<std::uint64_t>(mc.datasize);
  }

  // Starts counting the body at the empty line that begins it.
  void StartBody() { counting_ = limited_; }

  // Writes one piece; false when the size limit ended the copy.
  bool Write(std::string_view piece) {
    if (!counting_) {
      out_ += piece;
      return true;
    }
    if (count_ + piece.size() <= limit_) {
      count_ += piece.size();
      out_ += piece;
      return true;
    }
    out_ += piece.substr(0, static_cast<std::size_t>(limit_ - count_));
    out_ += "\r\n.\r\n";
    return false;
  }

 private:
  std::string& out_;
  bool limited_ = false;
  bool counting_ = false;
  std::uint64_t limit_ = 0;
  std::uint64_t count_ = 0;
};

// The reduced copy, piece by piece: the top header without a multipart
// Content-Type (and, for a multipart message, without its transfer
// encoding, which goes to the first part when that has none), then the
// first part's header and body up to the next boundary line, ended by a
// "." line.
class Reduction {
 public:
  Reduction(const MailboxControl& mc, bool multipart, std::string& out)
      : copy_(mc, out), out_(out), multipart_(multipart) {}

  // One piece of a line (`rest`: it continues the line before). False
  // when the copy is complete.
  bool Piece(std::string_view piece, bool rest) {
    switch (where_) {
      case Where::kTopHeader:
        return TopHeader(piece, rest);
      case Where::kPreamble:
        if (common::StripLineEnd(piece) == "--" + boundary_) {
          where_ = Where::kPartHeader;
          header_.Reset();
        }
        return true;
      case Where::kPartHeader:
        return PartHeader(piece, rest);
      case Where::kBody:
        if (!boundary_.empty() &&
            common::StripLineEnd(piece).substr(0, boundary_.size() + 2) == "--" + boundary_) {
          out_ += ".\r\n";
          return false;
        }
        return copy_.Write(piece);
    }
    return true;
  }

  // The text ended; a header that never ended keeps a Content-Type that is
  // no multipart one.
  void Finish() {
    if (where_ != Where::kTopHeader) return;
    header_.Finish();
    TakeTypes();
  }

 private:
  enum class Where { kTopHeader, kPreamble, kPartHeader, kBody };

  // A complete Content-Type: a multipart one is dropped and names the
  // boundary, another one is copied.
  void TakeTypes() {
    for (common::HeaderField field; header_.Next(field);) {
      if (!field.Is("content-type")) continue;
      if (LowerCopy(field.value).find("multipart") != std::string::npos) {
        boundary_ = common::ContentTypeBoundary(field.value);
      } else {
        copy_.Write(held_type_);
      }
      held_type_.clear();
    }
  }

  bool TopHeader(std::string_view piece, bool rest) {
    const common::HeaderLineKind kind = header_.Line(piece, rest);
    TakeTypes();
    if (kind == common::HeaderLineKind::kEnd) {
      if (!boundary_.empty()) {
        where_ = Where::kPreamble;
        return true;
      }
      return StartBody(piece);
    }
    const std::string name = LowerCopy(header_.current_name());
    if (name == "content-type") {
      held_type_ += piece;
    } else if (multipart_ && name == "content-transfer-encoding") {
      held_encoding_ += piece;
    } else {
      copy_.Write(piece);
    }
    return true;
  }

  bool PartHeader(std::string_view piece, bool rest) {
    const common::HeaderLineKind kind = header_.Line(piece, rest);
    for (common::HeaderField field; header_.Next(field);) {
      if (field.Is("content-transfer-encoding")) part_has_encoding_ = true;
    }
    if (kind != common::HeaderLineKind::kEnd) return copy_.Write(piece);
    if (!held_encoding_.empty() && !part_has_encoding_) copy_.Write(held_encoding_);
    return StartBody(piece);
  }

  // The empty line that begins the body.
  bool StartBody(std::string_view piece) {
    copy_.StartBody();
    where_ = Where::kBody;
    return copy_.Write(piece);
  }

  ReducedCopy copy_;
  std::string& out_;
  bool multipart_;
  Where where_ = Where::kTopHeader;
  // Lines of no field are copied as they stand.
  common::HeaderReader header_{CopiedHeader()};
  std::string boundary_;
  std::string held_encoding_;  // the top header's Content-Transfer-Encoding of a multipart message
  std::string held_type_;      // the lines of a Content-Type field until its value is whole
  bool part_has_encoding_ = false;
};

void Trace(const std::string& line) {
  if (Settings().senderlog_enabled == 0) return;
  VerboseTrace("%s", line.c_str());
  SenderTrace("%s", line.c_str());
}

}  // namespace

int CutMessageData(const MailboxControl& mc, const fs::path& source, const fs::path& target) {
  const bool multipart = IsMultipart(source);
  common::LinePieceReader reader(source);
  std::string out;
  if (reader.is_open()) {
    Reduction reduction(mc, multipart, out);
    std::string piece;
    bool line_start = true;
    while (reader.Next(kCopyPiece, piece)) {
      const bool rest = !line_start;
      line_start = piece.back() == '\n';
      if (!reduction.Piece(piece, rest)) break;
    }
    reduction.Finish();
  }
  return PublishData(target, out, true) ? 1 : 0;
}

bool ForwardAddresses(const MailboxControl& mc, const std::string& mailbox_folder,
                      std::vector<std::string>& addresses) {
  addresses.clear();
  if (!StartsWithNoCase(mc.forwardto, "file:")) {
    addresses.push_back(mc.forwardto);
    return true;
  }
  const fs::path file = MailboxNamedFile(mailbox_folder, std::string_view(mc.forwardto).substr(5));
  if (file.empty()) return false;
  common::LinePieceReader reader(file);
  if (!reader.is_open()) return false;
  std::string piece;
  while (reader.Next(kAddressPiece, piece)) {
    if (piece.empty() || piece[0] == '\r' || piece[0] == '\n' || piece[0] == ' ') continue;
    // A line that begins with the full-width blank of code page 932.
    if (piece.size() >= 2 && static_cast<unsigned char>(piece[0]) == 0x81 &&
        static_cast<unsigned char>(piece[1]) == 0x40)
      continue;
    const std::string_view address = common::CutAtLineEnd(piece);
    if (!address.empty()) addresses.emplace_back(address);
  }
  return true;
}

bool AutoTransfar(const std::string& name_servers, const std::string& queue_folder, RcpInfo& rcp,
                  const MailboxControl& mc, const std::string& mailbox_folder, int index) {
  (void)queue_folder;
  const AgentSettings& s = Settings();
  Trace("[           ] start AutoTransfar(" + rcp.mMSG + ", " + rcp.mRcpCP + ")\n");
  Trace("[           ] mc->ForwardTo=" + mc.forwardto + "\n");
  rcp.mSuffix = common::NameTag('T', index, 3);

  // The postmaster, through the aliases.
  std::string postmaster = s.post_master;
  {
    const std::size_t at = postmaster.find('@');
    std::string name = postmaster.substr(0, at);
    const std::string domain = at == std::string::npos ? std::string() : postmaster.substr(at + 1);
    if (GetAliases(name, domain)) {
      postmaster = name;
      VerboseTrace("\t-> aliases = %s\n", postmaster.c_str());
    }
  }

  const std::string received_from = rcp.mFrom;
  if (mc.forwardfrom != "*") {
    rcp.mFrom = s.post_master;
    if (mc.forwardfrom == " ") {
      rcp.mFrom.clear();
    } else if (!mc.forwardfrom.empty()) {
      rcp.mFrom = mc.forwardfrom;
    }
  }
  // A postmaster's mail forwarded as the postmaster again would circle.
  if (platform::NameEqualNoCase(received_from, postmaster) &&
      platform::NameEqualNoCase(rcp.mFrom, postmaster))
    return true;

  std::vector<std::string> addresses;
  if (!ForwardAddresses(mc, mailbox_folder, addresses)) return true;

  const std::shared_ptr<RemoteDeliveryStep> remote = Steps().remote;
  bool kept = true;
  for (const std::string& address : addresses) {
    if (Stopping()) break;
    Trace("[           ] Forward address =" + address + "\n");
    rcp.mTo = address;
    const std::size_t at = address.find('@');
    rcp.mDomain = at == std::string::npos ? std::string() : address.substr(at + 1);
    rcp.mServer = s.own_host_name;
    VerboseTrace("GetSMTPServer(%s, %s)\n", name_servers.c_str(), rcp.mDomain.c_str());
    std::string servers = name_servers;
    const RouteChoice route = remote->GetSMTPServer(servers, rcp.mDomain, rcp);
    if (route.result == 0) rcp.mServer = rcp.mDomain;
    VerboseTrace("domain:[%s] smtp server:[%s]\n", rcp.mDomain.c_str(), rcp.mServer.c_str());

    std::vector<std::string> unplaced;
    if (rcp.mServer.empty()) {
      AppendListLine(rcp.mNGList, rcp.mTo);
      kept = SetRetry(rcp, 0, index, &unplaced) && kept;
      remote->ClearRoute();
      continue;
    }
    const int result = remote->SendGlbalMail(rcp);
    if (result == 1) {
      if (rcp.mOKCount != 0 && !IsLocalDomainName(rcp.mDomain)) outlog(rcp);
      rcp.mOKCount = 0;
      VerboseTrace(" Messages %s send.\n", rcp.mMSG.c_str());
    } else {
      rcp.mOKCount = 0;
      if (SendGlobalMailStatus(rcp.mDomain, rcp.mMSG, result, 1)) {
        kept = SetRetry(rcp, result, index, &unplaced) && kept;
      } else {
        std::error_code ec;
        fs::remove(rcp.mOKList, ec);
        GetReturnAddress(name_servers, rcp, index);
      }
      VerboseTrace(" Messages %s not send.\n", rcp.mMSG.c_str());
    }
    remote->ClearRoute();
  }
  return kept;
}

}  // namespace orvel::delivery
