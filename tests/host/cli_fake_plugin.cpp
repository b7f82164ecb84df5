// A stand-in plug-in module for the command's tests: its start call reports the status
// given in the environment variable PEL_FAKE_STATUS; every other call reports 0.
#include <cstdlib>

#include "platform/pi_filter.h"

extern "C" __attribute__((visibility("default"))) void PluginMain(int16 selector, FilterRecord*,
                                                                  intptr_t*, int16* result) {
  if (selector == filterSelectorAbout) return;
  const char* status = std::getenv("PEL_FAKE_STATUS");
  *result = selector == filterSelectorStart && status ? int16(std::atoi(status)) : noErr;
}
