// The plug-in's entry point, its globals record and the parameter block that the host
// keeps for it between calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pi_filter.h"

// The parameter block in the record's `parameters` handle: 104 bytes, numbers in the
// machine's byte order. Persists in the host between calls.
struct FilterParams {
  std::uint8_t showDialog;  // 1 after the parameters selector, else the host's play request
  std::uint8_t pad0[3];
  int32 operation;          // style 1..4
  int32 bwFilter;           // grey conversion 1..7
  std::uint8_t gammaComp;   // 0 false, anything else true
  std::uint8_t pad1[3];
  double gamma;
  double alRadius;
  double alIntensity;       // percent
  double boRadius;
  double boIntensity;       // percent
  double tint1[3];          // red, green, blue
  double tint2[3];
};
static_assert(sizeof(FilterParams) == 104, "the host keeps exactly 104 bytes");
static_assert(offsetof(FilterParams, showDialog) == 0, "layout");
static_assert(offsetof(FilterParams, operation) == 4, "layout");
static_assert(offsetof(FilterParams, bwFilter) == 8, "layout");
static_assert(offsetof(FilterParams, gammaComp) == 12, "layout");
static_assert(offsetof(FilterParams, gamma) == 16, "layout");
static_assert(offsetof(FilterParams, alRadius) == 24, "layout");
static_assert(offsetof(FilterParams, alIntensity) == 32, "layout");
static_assert(offsetof(FilterParams, boRadius) == 40, "layout");
static_assert(offsetof(FilterParams, boIntensity) == 48, "layout");
static_assert(offsetof(FilterParams, tint1) == 56, "layout");
static_assert(offsetof(FilterParams, tint2) == 80, "layout");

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

extern "C" __attribute__((visibility("default"))) void PluginMain(int16 selector,
                                                                  FilterRecord* record,
                                                                  intptr_t* data, int16* result);

void InitGlobals(char* globals);
// Makes the parameter block with its defaults when the record has none. False (and
// the status memFullErr) when the block cannot be made.
bool ValidateParameters(Globals* globals);
void DoParameters(Globals* globals);
void DoPrepare(Globals* globals);
void DoStart(Globals* globals);
void DoContinue();
void DoFinish(Globals* globals);
void ReleaseProxyMemory(Globals* globals);

// The block behind the record's parameters handle, reached through its master pointer.
inline FilterParams* ParamBlock(Globals* globals) {
  return reinterpret_cast<FilterParams*>(*globals->filterRecord->parameters);
}

// True when the record holds a block at least as long as FilterParams (a host that
// cannot tell a handle's size is trusted).
bool ParamBlockUsable(Globals* globals);

// Scripting: read the host's descriptor into the block, write the block into a new one.
OSErr ReadScriptParams(Globals* globals);
OSErr WriteScriptParams(Globals* globals);

// Dialog stubs: the plug-in has no user interface.
void DoAbout(AboutRecord* about);
Boolean DoUI(Globals* globals);
void ShowVersionAlert(void* parent, int16 alertID, int16 stringID,
                      const unsigned char* versionFound, const unsigned char* versionNeeded);
void ShowAbout(short dialogID);
