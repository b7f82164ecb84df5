#include "plugin/PluginMain.h"

#include "platform/pisdk/pi_utilities.h"
#include "plugin/DoStart.h"
#include "plugin/ScriptParams.h"

extern "C" void PluginMain(int16 selector, FilterRecord* record, intptr_t* data, int16* result) {
  gFilterRecord = record;
  if (selector == filterSelectorAbout) {
    // The about record has the basic suite in its own place; no globals, no status.
    sSPBasic = record ? reinterpret_cast<AboutRecord*>(record)->sSPBasic : nullptr;
    return;
  }
  // Nothing can be done, or reported, without these.
  if (!record || !data || !result) return;
  // The one place where an exception becomes a status: whatever a selector marked
  // before, the host sees -1 (the globals then stay locked).
  try {
    sSPBasic = record->sSPBasic;
    Globals* globals = reinterpret_cast<Globals*>(AllocateGlobals(
        result, record, record->handleProcs, sizeof(Globals), data, InitGlobals));
    if (!globals) {
      *result = memFullErr;
      return;
    }
    if (!globals->channelPortsSuite || !globals->bufferSuite) {
      *result = errPlugInHostInsufficient;
      return;
    }
    switch (selector) {
      case filterSelectorParameters: DoParameters(globals); break;
      case filterSelectorPrepare: DoPrepare(globals); break;
      case filterSelectorStart: DoStart(globals); break;
      case filterSelectorContinue: DoContinue(); break;
      case filterSelectorFinish: DoFinish(globals); break;
      default: break;
    }
    if (*data) HostUnlockHandle(record->handleProcs, reinterpret_cast<Handle>(*data));
  } catch (...) {
    *result = kPluginExceptionStatus;
  }
}

void DoParameters(Globals* globals) {
  if (ValidateParameters(globals)) ParamBlock(globals)->showDialog = 1;
}

void DoPrepare(Globals* globals) { ValidateParameters(globals); }

void DoContinue() {
  // The start call has done all the work: empty requests end the host's loop.
  const VRect none{0, 0, 0, 0};
  SetInRect(none);
  SetOutRect(none);
}

void DoFinish(Globals* globals) { WriteScriptParams(globals); }
