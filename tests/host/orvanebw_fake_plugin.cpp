// A stand-in plug-in module for the command's tests. The call named by the environment
// variable PEL_FAKE_SELECTOR (the start call when unset) reports the status given in
// PEL_FAKE_STATUS; every other call reports 0. With PEL_FAKE_AREA "inside" the start
// call asks for one pixel of the document (one continue call follows), with "outside"
// for a pixel the document does not have.
#include <cstdlib>
#include <cstring>

#include "platform/pisdk/pi_filter.h"

extern "C" __attribute__((visibility("default"))) void PluginMain(int16 selector, FilterRecord* record,
                                                                  intptr_t*, int16* result) {
  if (selector == filterSelectorAbout) return;
  const char* area = std::getenv("PEL_FAKE_AREA");
  if (selector == filterSelectorStart && area) {
    const int16 at = std::strcmp(area, "outside") == 0 ? 30000 : 0;
    record->inRect = Rect16{at, at, int16(at + 1), int16(at + 1)};
    record->inLoPlane = record->inHiPlane = 0;
  }
  if (selector == filterSelectorContinue) record->inRect = Rect16{0, 0, 0, 0};
  const char* status = std::getenv("PEL_FAKE_STATUS");
  const char* failing = std::getenv("PEL_FAKE_SELECTOR");
  const int16 failingSelector = failing ? int16(std::atoi(failing)) : filterSelectorStart;
  *result = selector == failingSelector && status ? int16(std::atoi(status)) : noErr;
}
