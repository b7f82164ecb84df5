// Scripting: the host's descriptor read into the parameter block at start, the block
// written into a new descriptor at finish.
#pragma once

#include "platform/pisdk/pi_filter.h"
#include "plugin/PIGlobals.h"

// Reads the descriptor into the block (which must exist). A close status other than
// noErr and errMissingParameter becomes the status word; the close status is also
// returned, as the interface's reader does, but callers go by the status word.
OSErr ReadScriptParams(Globals* globals);
// Writes the fourteen values; returns the writer's close status, or noErr when nothing
// was written. The finish selector does not use it.
OSErr WriteScriptParams(Globals* globals);
