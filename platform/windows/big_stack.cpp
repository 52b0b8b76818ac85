#include "big_stack.hpp"

#include <process.h>

#include "wide.hpp"

namespace tarn::platform {

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  auto entry = [](void* arg) -> unsigned {
    (*static_cast<const std::function<void()>*>(arg))();
    return 0;
  };
  // The size is the thread's reserved stack, not merely its first commit.
  auto handle = ::_beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), entry,
                                 const_cast<std::function<void()>*>(&work), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) return false;
  win::Handle thread{reinterpret_cast<HANDLE>(handle)};
  ::WaitForSingleObject(thread.h, INFINITE);
  return true;
}

}  // namespace tarn::platform
