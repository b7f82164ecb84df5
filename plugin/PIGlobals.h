// The globals record that the host keeps for the plug-in, and the parameter block as
// the plug-in reaches it through the record: made with its defaults when missing,
// checked for length, released buffer slots.
#pragma once

#include <cstdint>

#include "platform/pisdk/pi_filter.h"
#include "plugin/FilterParams.h"

// The globals record, in a handle of its own that the host keeps in the plug-in's
// data word. The first two fields are set by AllocateGlobals on every call.
struct Globals {
  int16* result;                               // status word of the current call
  FilterRecord* filterRecord;                  // record of the current call
  ReadImageDocumentDesc* documentInfo;
  const PSChannelPortsSuite3* channelPortsSuite;  // presence only
  const PSBufferSuite2* bufferSuite;
  Ptr bufferSlots[4];                          // never filled; released by ReleaseProxyMemory
};
typedef Globals* GPtr;

// AllocateGlobals's initialiser of a new record: document info, the two suites (the
// status -30900 when one is missing), the parameter block.
void InitGlobals(char* globals);

// Makes the parameter block with its defaults when the record has none. False (and
// the status memFullErr) when the block cannot be made: the selector stops there.
bool ValidateParameters(Globals* globals);

// The block behind the record's parameters handle, reached through its master pointer.
inline FilterParams* ParamBlock(Globals* globals) {
  return reinterpret_cast<FilterParams*>(*globals->filterRecord->parameters);
}

// True when the record holds a block at least as long as FilterParams (a host that
// cannot tell a handle's size is trusted).
bool ParamBlockUsable(Globals* globals);

// Hands the buffer slots that are set to the Buffer suite, in the order 2, 1, 0, 3.
void ReleaseProxyMemory(Globals* globals);
