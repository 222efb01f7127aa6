// Messages the delivery agent writes in answer to a queued one (delivery
// reports, automatic replies), queued beside it as a message file and its
// envelope.
//
// The message is published first, under a name no other file of the queue
// has, and stays locked by its writer until its envelope is published too.
// So a message without its envelope is either still being written (its
// lock is held) or was left by a writer that died in between; the start-up
// clean-up deletes the latter (CleanQueueLeftovers): the message it answers
// was still claimed at that moment, so it is delivered again and the answer
// is written again. An envelope never exists without its message.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/spool/spool_envelope.h"

namespace orvel::delivery {

// How many names are tried for one message before giving up.
inline constexpr int kMaxAnswerNames = 100;

// Queues the message file's bytes that `text_for` makes with the envelope
// that `envelope_for` makes for the name chosen (the base name without
// folder or extension, so that a message can name itself). `stem` is the
// folder and base name the answer is named from ("<queue>/B0000000001-E001");
// the first free of <stem>, <stem>-2, <stem>-3 ... is used. `crash_point`
// names the test step between the message and its envelope. Returns the
// base name used, or empty when nothing was queued (no file is then left
// behind).
using NamedText = std::function<std::string(const std::string& name)>;
using NamedEnvelope = std::function<common::EnvelopeFile(const std::string& name)>;
std::string QueueAnswerMessage(const std::string& stem, const NamedText& text_for,
                               const NamedEnvelope& envelope_for, std::string_view crash_point);

}  // namespace orvel::delivery
