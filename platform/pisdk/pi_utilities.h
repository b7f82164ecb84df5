// The plug-in side's utility layer over the host interface (pi_filter.h): globals in a
// host handle, handle helpers, scripting helpers, the filter record's rectangles in
// whichever form the host uses, and the system's debug-string call. Compiled into the
// plug-in.
#pragma once

#include <cstddef>

#include "platform/pisdk/pi_filter.h"

// The record and basic suite of the current call; the plug-in's entry point sets them.
extern FilterRecord* gFilterRecord;
extern SPBasicSuite* sSPBasic;

typedef void (*InitGlobalsProc)(char* globals);

// The plug-in's globals block, kept in a host handle whose handle the host holds in
// *data between calls. The block starts with two pointer fields: the status word and
// the filter record of the current call. On the first call (*data is 0) makes a new
// locked, zeroed handle of `size` bytes, sets the two fields, *result = 0, runs `init`
// on it and stores the handle in *data; later calls lock the handle in *data again and
// set the same fields and *result = 0. Returns the locked block, nullptr on failure.
char* AllocateGlobals(int16* result, FilterRecord* record, HandleProcs* procs, std::size_t size,
                      intptr_t* data, InitGlobalsProc init);

// Handles through the host's procs; with no procs, through the process heap.
Handle HostNewHandle(HandleProcs* procs, int32 size);  // nullptr on failure
void HostDisposeHandle(HandleProcs* procs, Handle h);
Ptr HostLockHandle(HandleProcs* procs, Handle h, Boolean moveHigh);
void HostUnlockHandle(HandleProcs* procs, Handle h);
// Size of a handle's block in bytes; -1 when the host offers no way to ask.
int32 HostGetHandleSize(HandleProcs* procs, Handle h);
// Resizes a handle's block (contents kept up to the smaller size); the host's status.
OSErr HostSetHandleSize(HandleProcs* procs, Handle h, int32 size);

// True when the host wants the dialog shown while playing (playInfo 1).
Boolean HostPlayDialog(PIDescriptorParameters* params);
// True when the host offers the descriptor read and write procs. hostIsNonStandard,
// when given, receives false.
Boolean HostDescriptorAvailable(PIDescriptorParameters* params, Boolean* hostIsNonStandard);
// Closes the reader, disposes of the played descriptor and clears it and *token.
// Returns the reader's close status.
OSErr HostCloseReader(PIDescriptorParameters* params, HandleProcs* procs, PIReadDescriptor* token);
// Closes the writer; its descriptor replaces the old one (disposed), recordInfo
// becomes plugInDialogOptional, *token is cleared. Returns the writer's close status.
OSErr HostCloseWriter(PIDescriptorParameters* params, HandleProcs* procs, PIWriteDescriptor* token);

// Rectangles of gFilterRecord, in 32-bit form when its big-document record says so.
VRect GetFilterRect();
VRect GetInRect();
VRect GetOutRect();
void SetInRect(VRect r);
void SetOutRect(VRect r);

// The system's debug-string call: writes the length-prefixed message (one length
// byte, then the characters) to standard error, followed by a line end.
void DebugStr(const unsigned char* message);
