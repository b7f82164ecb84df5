// Dialog stubs: the plug-in has no user interface; each sends a fixed debug message.
#pragma once

#include "platform/pisdk/pi_filter.h"

struct Globals;

void DoAbout(AboutRecord* about);
Boolean DoUI(Globals* globals);
void ShowVersionAlert(void* parent, int16 alertID, int16 stringID,
                      const unsigned char* versionFound, const unsigned char* versionNeeded);
void ShowAbout(short dialogID);
