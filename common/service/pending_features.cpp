/*
 * Raises one warning event per feature, in the order given; an empty span raises none.
 */
#include "common/service/pending_features.h"

#include "common/service/service_frame.h"

namespace orvel::common {

void ReportPendingFeatures(std::span<const PendingFeature> features) {
  for (const PendingFeature& feature : features) {
    ReportEventLog(feature.event_text, kEventFeatureNotAvailable, "%s", platform::EventType::kWarning);
  }
}

}  // namespace orvel::common
