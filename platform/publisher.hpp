#pragma once
// Whether a downloaded installer comes from the publisher of the running program.
#include <expected>
#include <filesystem>
#include <string>

#include "text/text.hpp"

namespace tarn::platform {

// Windows: `installer` must carry an Authenticode signature that the system
// verifies (WinVerifyTrust, Authenticode policy: a trusted chain for code
// signing) and whose signer has the same common name and organisation as the
// signer of `program`. Not the same certificate, key or whole subject: a renewed
// certificate (new key, serial number, dates, unit or address) keeps updates
// working, while the authority that issues it vouches for the organisation's name.
// Otherwise one French sentence saying why.
// Other systems have no such signature: every installer passes (the update's
// minisign signature has been checked already).
std::expected<void, text::Text> same_publisher(const std::filesystem::path& installer,
                                                const std::filesystem::path& program);

}  // namespace tarn::platform
