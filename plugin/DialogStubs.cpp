/*
 * Gives the dialog entry points bodies that open no dialog: each sends a fixed length-prefixed
 * message through DebugStr, DoUI then returns false, and DoAbout forwards to ShowAbout with
 * kAboutDialogID.
 */
#include "platform/pisdk/pi_utilities.h"
#include "plugin/DialogStubs.h"

namespace {
// Length-prefixed messages: one length byte, then the characters.
const unsigned char kDoUIMessage[] = "\x2B" "NOT IMPLEMENTED Boolean DoUI (GPtr globals)";
const unsigned char kVersionAlertMessage[] = "\x20" "NOT IMPLEMENTED ShowVersionAlert";
const unsigned char kShowAboutMessage[] = "\x2F" "NOT IMPLEMENTED void ShowAbout (short dialogID)";
// sizeof counts the length byte, the characters and the zero the string literal appends, hence the
// + 2 beside each character count.
static_assert(sizeof kDoUIMessage == 43 + 2, "length byte");
static_assert(sizeof kVersionAlertMessage == 32 + 2, "length byte");
static_assert(sizeof kShowAboutMessage == 47 + 2, "length byte");
constexpr short kAboutDialogID = 16000;
}  // namespace

void DoAbout(AboutRecord*) { ShowAbout(kAboutDialogID); }

Boolean DoUI(Globals*) {
  DebugStr(kDoUIMessage);
  return false;
}

void ShowVersionAlert(void*, int16, int16, const unsigned char*, const unsigned char*) {
  DebugStr(kVersionAlertMessage);
}

void ShowAbout(short) { DebugStr(kShowAboutMessage); }
