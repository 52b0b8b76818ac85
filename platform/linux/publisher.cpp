#include "publisher.hpp"

namespace tarn::platform {

std::expected<void, text::Text> same_publisher(const std::filesystem::path&, const std::filesystem::path&) {
  return {};
}

}  // namespace tarn::platform
