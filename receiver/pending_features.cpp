/*
 * Pairs tests on the receiver settings with the warnings that belong to them, and returns what
 * common::FeaturesOn makes of that table for the given settings.
 */
#include "receiver/pending_features.h"

namespace orvel::receiver {

namespace {

using R = ReceiverSettings;

// Numeric settings count as on for any nonzero value, so 2 acts like 1; the plug-in row tests for
// a nonempty string instead. The lambdas capture nothing, which lets the table be constexpr.
constexpr common::PendingFeatureRow<R> kPending[] = {
    {[](const R& s) { return s.virus_check != 0; },
     {"Mail Filter",
      "VirusCheck is on, but the content filter is not available yet: messages pass "
      "unfiltered."}},
    {[](const R& s) { return s.virus_doubtful_check != 0; },
     {"VirusDoubtfulCheck",
      "VirusDoubtfulCheck is on, but the virus heuristics are not available yet: messages "
      "pass unexamined."}},
    {[](const R& s) { return !s.third_party_modeule.empty(); },
     {"Thirdparty",
      "ThirdPartyModeule is set, but the scanner plug-in is not available yet: messages "
      "pass unscanned."}},
    {[](const R& s) { return s.ftm != 0; },
     {"FTM DB Expire",
      "FTM is on, but the first-time-mail check is not available yet: repeated mails "
      "pass."}},
};

}  // namespace

std::vector<common::PendingFeature> PendingFeatures(const ReceiverSettings& s) {
  return common::FeaturesOn<R>(kPending, s);
}

}  // namespace orvel::receiver
