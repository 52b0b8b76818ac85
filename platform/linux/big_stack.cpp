#include "big_stack.hpp"

#include <pthread.h>

namespace tarn::platform {

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool created = false;
  pthread_t thread;
  if (pthread_attr_setstacksize(&attr, stack_bytes) == 0) {
    auto entry = [](void* arg) -> void* {
      (*static_cast<const std::function<void()>*>(arg))();
      return nullptr;
    };
    created = pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&work)) == 0;
  }
  pthread_attr_destroy(&attr);
  if (created) pthread_join(thread, nullptr);
  return created;
}

}  // namespace tarn::platform
