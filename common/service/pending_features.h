// Features that a setting turns on but that this build does not have yet.
// Each program lists its own in one table (one row per feature, so a row
// goes when its feature lands). At start, every listed feature that is on
// raises one warning event, and the dump line that shows its setting says
// "(not available yet)", so nobody takes a feature that lets everything
// pass for one that works.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace orvel::common {

struct PendingFeature {
  std::string_view dump_label;  // the label of its dump line ("" for none)
  std::string_view event_text;  // the warning written at start
};

template <class Record>
struct PendingFeatureRow {
  bool (*on)(const Record&);  // whether the settings turn the feature on
  PendingFeature feature;
};

// The features of `rows` that `settings` turn on, in table order.
template <class Record>
std::vector<PendingFeature> FeaturesOn(std::span<const PendingFeatureRow<Record>> rows,
                                       const Record& settings) {
  std::vector<PendingFeature> on;
  for (const PendingFeatureRow<Record>& row : rows) {
    if (row.on(settings)) on.push_back(row.feature);
  }
  return on;
}

// The event number of the warning.
inline constexpr unsigned kEventFeatureNotAvailable = 1;

// One warning event for each feature (the service name, then its text).
void ReportPendingFeatures(std::span<const PendingFeature> features);

}  // namespace orvel::common
