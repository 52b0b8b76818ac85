#include "ownership.hpp"

#include <unistd.h>

#include "listing.hpp"

namespace tarn::platform {

void adopt_tree(const std::filesystem::path& root) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  (void)::lchown(root.c_str(), uid, gid);
  for (const auto& e : tree_entries(root)) (void)::lchown(e.path.c_str(), uid, gid);
}

}  // namespace tarn::platform
