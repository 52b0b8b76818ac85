#include "ownership.hpp"

#include <aclapi.h>

#include "files.hpp"
#include "listing.hpp"
#include "wide.hpp"

namespace tarn::platform {

// A moved file keeps the access list it had in the user's staging folder; an
// empty, unprotected list makes it take the shared folder's inherited one.
void adopt_tree(const std::filesystem::path& root) {
  ACL empty;
  if (!::InitializeAcl(&empty, sizeof empty, ACL_REVISION)) return;
  auto reset = [&](const std::filesystem::path& p) {
    std::wstring name = system_path(p).native();
    ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &empty, nullptr);
  };
  reset(root);
  for (const auto& e : tree_entries(root)) reset(e.path);
}

}  // namespace tarn::platform
