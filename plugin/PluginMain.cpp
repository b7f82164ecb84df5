#include <algorithm>
#include <iterator>

#include "platform/pi_utilities.h"
#include "plugin/PIGlobals.h"

extern "C" void PluginMain(int16 selector, FilterRecord* record, intptr_t* data, int16* result) {
  gFilterRecord = record;
  if (selector == filterSelectorAbout) {
    // The about record has the basic suite in its own place; no globals, no status.
    sSPBasic = record ? reinterpret_cast<AboutRecord*>(record)->sSPBasic : nullptr;
    return;
  }
  // Nothing can be done, or reported, without these.
  if (!record || !data || !result) return;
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

void InitGlobals(char* block) {
  Globals* globals = reinterpret_cast<Globals*>(block);
  globals->documentInfo = globals->filterRecord->documentInfo;
  std::fill(std::begin(globals->bufferSlots), std::end(globals->bufferSlots), nullptr);
  const void* suite = nullptr;
  SPBasicSuite* basic = globals->filterRecord->sSPBasic;
  if (!basic || basic->AcquireSuite(kPSChannelPortsSuite, kPSChannelPortsSuiteVersion3, &suite))
    *globals->result = errPlugInHostInsufficient;
  globals->channelPortsSuite = static_cast<const PSChannelPortsSuite3*>(suite);
  suite = nullptr;
  if (!basic || basic->AcquireSuite(kPSBufferSuite, kPSBufferSuiteVersion2, &suite))
    *globals->result = errPlugInHostInsufficient;
  globals->bufferSuite = static_cast<const PSBufferSuite2*>(suite);
  ValidateParameters(globals);
}

bool ValidateParameters(Globals* globals) {
  FilterRecord* record = globals->filterRecord;
  if (record->parameters) {
    // A block shorter than ours (another version's, or damaged) would be read past its
    // end: grow it and start it from the defaults; when it cannot grow, nothing runs.
    if (ParamBlockUsable(globals)) return true;
    if (HostSetHandleSize(record->handleProcs, record->parameters,
                          int32(sizeof(FilterParams))) != noErr ||
        !*record->parameters) {
      *globals->result = memFullErr;
      return false;
    }
  } else {
    record->parameters = HostNewHandle(record->handleProcs, int32(sizeof(FilterParams)));
    if (!record->parameters) {
      *globals->result = memFullErr;
      return false;
    }
  }
  // showDialog and the padding keep what the new handle holds.
  FilterParams* p = ParamBlock(globals);
  p->operation = 1;
  p->bwFilter = 1;
  p->gammaComp = 1;
  p->gamma = 1.0;
  p->alRadius = 10.0;
  p->alIntensity = 75.0;
  p->boRadius = 0.0;
  p->boIntensity = 75.0;
  for (int c = 0; c < 3; ++c) {
    p->tint1[c] = 2.0 / 3.0;
    p->tint2[c] = 1.0;
  }
  return true;
}

bool ParamBlockUsable(Globals* globals) {
  FilterRecord* record = globals->filterRecord;
  if (!record->parameters || !*record->parameters) return false;
  const int32 size = HostGetHandleSize(record->handleProcs, record->parameters);
  return size < 0 || size >= int32(sizeof(FilterParams));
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

void ReleaseProxyMemory(Globals* globals) {
  for (int slot : {2, 1, 0, 3}) {
    if (globals->bufferSlots[slot]) {
      globals->bufferSuite->Dispose(&globals->bufferSlots[slot]);
      globals->bufferSlots[slot] = nullptr;
    }
  }
}
