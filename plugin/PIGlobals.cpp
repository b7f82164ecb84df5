/*
 * Sets up a new globals record and keeps the host's parameter block usable. InitGlobals clears the
 * buffer slots and acquires the two host suites; a missing suite sets the status, but setup goes
 * on with a null pointer. It then calls ValidateParameters, which makes or regrows the block and
 * fills it with the table's defaults.
 */
#include "plugin/PIGlobals.h"

#include <algorithm>
#include <iterator>

#include "platform/pisdk/pi_utilities.h"
#include "plugin/FilterParamTable.h"

void InitGlobals(char* block) {
  Globals* globals = reinterpret_cast<Globals*>(block);
  globals->documentInfo = globals->filterRecord->documentInfo;
  std::fill(std::begin(globals->bufferSlots), std::end(globals->bufferSlots), nullptr);
  const void* suite = nullptr;
  SPBasicSuite* basic = globals->filterRecord->sSPBasic;
  if (!basic || basic->AcquireSuite(kPSChannelPortsSuite, kPSChannelPortsSuiteVersion3, &suite))
    *globals->result = errPlugInHostInsufficient;
  globals->channelPortsSuite = static_cast<const PSChannelPortsSuite3*>(suite);
  // Cleared again so that a failed second acquire leaves bufferSuite null rather than the first
  // suite's pointer.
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
  // Reached only for a new or regrown block; a usable block returns earlier and keeps the values
  // the host holds.
  SetFilterParamDefaults(*ParamBlock(globals));
  return true;
}

bool ParamBlockUsable(Globals* globals) {
  FilterRecord* record = globals->filterRecord;
  if (!record->parameters || !*record->parameters) return false;
  const int32 size = HostGetHandleSize(record->handleProcs, record->parameters);
  // With sizeof(FilterParams) at 104, a 96-byte block fails, and a 104- or 200-byte block passes.
  return size < 0 || size >= int32(sizeof(FilterParams));
}

void ReleaseProxyMemory(Globals* globals) {
  for (int slot : {2, 1, 0, 3}) {
    if (globals->bufferSlots[slot]) {
      globals->bufferSuite->Dispose(&globals->bufferSlots[slot]);
      // Cleared so that a later call disposes nothing twice.
      globals->bufferSlots[slot] = nullptr;
    }
  }
}
