// The start selector: the whole filter runs in this one call.
#pragma once

#include "plugin/PIGlobals.h"

// Reports through the status word of `globals`; an exception passes on to PluginMain
// (out of memory first marked memFullErr there).
void DoStart(Globals* globals);
