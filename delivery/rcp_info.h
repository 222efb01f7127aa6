// RcpInfo: the delivery agent's record of the queued message in hand and of
// its current recipient, passed by reference to every delivery step (queue
// engine, local delivery, route choice, SMTP client, reports, retries).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "delivery/gateway_credential.h"

namespace orvel::delivery {

// The claimed envelope, open for reading line by line. The queue engine
// reads the head and the first recipient lines; the SMTP client reads
// further recipient lines of the same transaction through the same reader.
class EnvelopeReader {
 public:
  // Reads the whole file; false when it cannot be read.
  bool Open(const std::filesystem::path& path);
  // The same through an open file (read from its start).
  bool Open(int fd);
  void Close();
  [[nodiscard]] bool is_open() const { return open_; }
  // The next line without its line end (CR LF or LF); false at the end.
  bool NextLine(std::string& line);
  // Lines read so far.
  [[nodiscard]] std::size_t position() const { return next_; }

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  bool open_ = false;
};

struct RcpInfo {
  std::string mHost;      // host part of the envelope's Message-ID
  std::string mMsgId;     // "B%010lu@host", without angle brackets
  std::string mQueueId;   // "B%010lu": the tag of every trace line
  std::string mFrom;      // return path; empty for the null sender
  std::string mTo;        // current recipient (or the next one, read ahead)
  std::string mToSave;    // copy of mTo kept by the SMTP client
  std::string mDomain;    // domain of the current recipient
  std::string mServer;    // host chosen for the recipient, or the domain
  std::string mServerIP;  // stays empty: no step fills it
  std::string mServerSave;
  std::string mServerIPSave;
  std::string mMSG;            // <queue>/<name>.MSG
  std::string mRcpCP;          // <queue>/<name>.$CP, the claimed envelope
  std::string mOKList;         // <queue>/<name>.$OK
  std::string mNGList;         // <queue>/<name>.$NG
  std::uint32_t mOKCount = 0;  // accepted in the current transaction
  std::uint32_t mNGCount = 0;  // not delivered in the current transaction

  // The open claimed envelope; mReadResult tells whether the last read
  // gave a line (a recipient is pending in mTo).
  EnvelopeReader* mRcpStream = nullptr;
  bool mReadResult = false;

  std::string mSentTo;  // accepted addresses of the transaction, blank-separated
  std::string mAnswer;  // last server reply or local failure text

  // SMTP client state (filled by the SMTP client).
  std::uint32_t mBeforeHelo = 0;
  std::uint32_t mBeforeData = 0;
  std::uint32_t mSetAside = 0;
  std::string mFirstNG;
  std::uint32_t mReplyCount = 0;

  int mPort = 25;               // port of the route; PortNo initially
  int mInTime = 0;              // 1 when delivery is allowed now
  int mTLS = 0;                 // the route asks for TLS
  GatewayCredentials mGateway;  // AUTH of the chosen route (route choice)
  std::uint64_t mStart = 0;     // send start time (file time)
  std::string mSuffix;          // name suffix of a generated message, for retry names

  // The queued message file as the claim opened it: a descriptor borrowed
  // from the claim (-1 when none), the name it was opened as, and its
  // modification time, so that the steps neither open nor stat it again
  // while mMSG still names it.
  int mMsgFd = -1;
  std::string mMsgOpened;
  std::int64_t mMsgMtime = 0;

  // Group commit: while the queue engine sets mDeferFolderFlush, a mailbox
  // copy leaves its folder unflushed and names it in mUnflushedFolders; the
  // engine flushes each named folder once for a batch of messages before
  // it removes their queue files.
  bool mDeferFolderFlush = false;
  std::vector<std::string> mUnflushedFolders;
};

// InitRCP: empties every text and list path, zeroes counts and flags and
// sets the port to `port_no` (the PortNo setting).
void InitRCP(RcpInfo& rcp, int port_no);

// Reads the next recipient line of rcp.mRcpStream into rcp.mTo and
// rcp.mDomain (as the delivery agent takes a line apart, see
// common/spool/spool_envelope.h). At the end of the envelope (or without an open
// one) both keep their values and false is returned. rcp.mReadResult is set
// to the result.
bool ReadNextRecipient(RcpInfo& rcp);

}  // namespace orvel::delivery
