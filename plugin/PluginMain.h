// The plug-in's entry point and the bodies of the selectors other than start.
#pragma once

#include <cstdint>

#include "platform/pisdk/pi_filter.h"
#include "plugin/PIGlobals.h"

extern "C" __attribute__((visibility("default"))) void PluginMain(int16 selector,
                                                                  FilterRecord* record,
                                                                  intptr_t* data, int16* result);

void DoParameters(Globals* globals);
void DoPrepare(Globals* globals);
void DoContinue();
void DoFinish(Globals* globals);
