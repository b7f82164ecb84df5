#include "host/cli_threads.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<long> gFailures{0};

using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

}  // namespace

// Found by the dynamic linker before the C library's (see the header); every call goes
// on to the next definition in the search order.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*start)(void*), void* arg) {
  static const CreateThread next =
      reinterpret_cast<CreateThread>(dlsym(RTLD_NEXT, "pthread_create"));
  const int status = next ? next(thread, attr, start, arg) : EAGAIN;
  if (status == EAGAIN || status == ENOMEM) gFailures.fetch_add(1, std::memory_order_relaxed);
  return status;
}

namespace cli {

long ThreadStartFailures() { return gFailures.load(std::memory_order_relaxed); }

}  // namespace cli
