#pragma once
// The host's order of version texts ("1.4.0", "2.0.0-beta2"). Texts that are not
// three-number versions still get an order (byte-wise), so a list of whatever the
// bundles report can always be sorted and its lowest member found.
#include <string_view>

namespace tarn::install {

// Negative when a orders before b, zero when they are equal in this order,
// positive when a orders after b.
int compare_versions(std::string_view a, std::string_view b);

}  // namespace tarn::install
