#pragma once
// One running instance per user. The first start holds a lock and listens; a later
// start hands its working folder and arguments to it and ends.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <variant>
#include <string>
#include <vector>

namespace tarn::platform {

struct ForwardedStart {
  std::string cwd;
  std::vector<std::string> args;  // the later start's full argument list, program path first
};

class InstanceGuard {
 public:
  virtual ~InstanceGuard() = default;
  // Starts accepting forwarded starts; `receive` is called on a background thread,
  // once per later start, before that start is told it may end.
  virtual void listen(std::function<void(ForwardedStart)> receive) = 0;
};

enum class Forwarded { delivered, target_not_found };

// Either this process becomes the running instance (the guard), or another one
// already runs and the start has been handed over to it.
using InstanceClaim = std::variant<std::unique_ptr<InstanceGuard>, Forwarded>;

// `name`: the program's identifier; only instances of this program, run by the same
// user, meet under it. Fails only when the lock itself cannot be made.
std::expected<InstanceClaim, std::string> claim_single_instance(const std::string& name, const ForwardedStart& self);

}  // namespace tarn::platform
