// The export of a message plug-in: the delivery agent loads a plug-in for
// each delivered message (or list copy) that names one, calls MessageProc
// and unloads it again.
//
//   mMBox    the mailbox folder, or the list's work folder
//   mSrc     the message file
//   mOption  the option text in a buffer of kMessageProcOptionSize bytes
//            that the plug-in may rewrite; the delivery agent reads it
//            afterwards (a text beginning "CharSet:" names the charset of
//            the mailbox's automatic replies)
//
// Returns non-zero when the plug-in's work succeeded.
#pragma once

#include <cstddef>

namespace orvel::plugin {

inline constexpr std::size_t kMessageProcOptionSize = 256;
inline constexpr const char* kMessageProcName = "MessageProc";

using MessageProcFn = int (*)(const char* mMBox, const char* mSrc, char* mOption);

}  // namespace orvel::plugin

extern "C" int MessageProc(const char* mMBox, const char* mSrc, char* mOption);
