#pragma once
// Whether a downloaded installer comes from the publisher of the running program.
#include <expected>
#include <filesystem>
#include <string>

#include "text/text.hpp"

namespace tarn::platform {

// Windows: `installer` must carry an Authenticode signature that the system
// verifies (WinVerifyTrust) and whose signer has the same subject as the signer
// of `program` (the subject, not the certificate itself, so that a renewed
// certificate keeps updates working). Otherwise one French sentence saying why.
// Other systems have no such signature: every installer passes (the update's
// minisign signature has been checked already).
std::expected<void, text::Text> same_publisher(const std::filesystem::path& installer,
                                                const std::filesystem::path& program);

}  // namespace tarn::platform
