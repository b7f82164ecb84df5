/*
 * Implements the plug-in side's helpers over the host interface. A globals block lives in a host
 * handle kept across calls. Handle calls use the host's procs when they exist and otherwise fall
 * back to malloc'd master pointers. The descriptor reader and writer close by swapping the
 * descriptor held in the parameters. Rectangle access uses the 32-bit big-document fields or
 * widens and narrows the 16-bit ones. The rectangle calls read gFilterRecord, so the entry point
 * must set it before any of them runs.
 */
#include "platform/pisdk/pi_utilities.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Must be non-null before GetFilterRect, GetInRect, GetOutRect, SetInRect or SetOutRect is called,
// since they dereference it directly.
FilterRecord* gFilterRecord = nullptr;
SPBasicSuite* sSPBasic = nullptr;

namespace {

// Without host procs a handle is a heap master pointer to a heap block.
Handle HeapNewHandle(int32 size) {
  // Negative sizes fail, while size 0 still gets a one-byte block, so a live handle's master
  // pointer is never null; calloc leaves the block cleared.
  if (size < 0) return nullptr;
  Handle h = static_cast<Handle>(std::malloc(sizeof(Ptr)));
  if (!h) return nullptr;
  *h = static_cast<Ptr>(std::calloc(1, size == 0 ? 1 : std::size_t(size)));
  // When the block cannot be had, the master pointer is freed as well, so a failed call leaves
  // nothing allocated.
  if (!*h) {
    std::free(h);
    return nullptr;
  }
  return h;
}

// 32-bit rectangles are used only when the big-document record exists and its flag is non-zero.
bool BigCoordinates(const FilterRecord* r) {
  return r->bigDocumentData && r->bigDocumentData->PluginUsing32BitCoordinates;
}

VRect Widen(const Rect16& r) { return VRect{r.top, r.left, r.bottom, r.right}; }
// Each field is cast to int16, so callers using the 16-bit form must keep values within int16
// range.
Rect16 Narrow(const VRect& r) {
  return Rect16{int16(r.top), int16(r.left), int16(r.bottom), int16(r.right)};
}

}  // namespace

char* AllocateGlobals(int16* result, FilterRecord* record, HandleProcs* procs, std::size_t size,
                      intptr_t* data, InitGlobalsProc init) {
  // The block must hold the two leading pointer fields and its size must fit int32 for
  // HostNewHandle; on a 64-bit build any size below 16 returns nullptr.
  if (!data || size < 2 * sizeof(void*) || size > std::size_t(INT32_MAX)) return nullptr;
  Handle h = reinterpret_cast<Handle>(*data);
  const bool fresh = (h == nullptr);
  if (fresh) {
    h = HostNewHandle(procs, int32(size));
    if (!h) return nullptr;
  }
  char* globals = HostLockHandle(procs, h, false);
  // Only a handle made in this call is disposed on failure; one taken from *data still belongs to
  // the host's stored state.
  if (!globals) {
    if (fresh) HostDisposeHandle(procs, h);
    return nullptr;
  }
  // A new block starts cleared so that fields the initialiser does not reach (a suite
  // the host refuses to hand out) read as absent.
  if (fresh) std::memset(globals, 0, size);
  // The pointer values are copied bytewise: the status pointer at offset 0 and the record pointer
  // at offset sizeof(void*).
  std::memcpy(globals, &result, sizeof result);
  std::memcpy(globals + sizeof(void*), &record, sizeof record);
  if (result) *result = noErr;
  // The handle reaches *data only after init has run, so every earlier failure leaves *data at 0
  // and the next call starts afresh.
  if (fresh) {
    if (init) init(globals);
    *data = reinterpret_cast<intptr_t>(h);
  }
  return globals;
}

Handle HostNewHandle(HandleProcs* procs, int32 size) {
  if (procs && procs->newProc) return procs->newProc(size);
  return HeapNewHandle(size);
}

void HostDisposeHandle(HandleProcs* procs, Handle h) {
  if (!h) return;
  if (procs && procs->disposeProc) {
    procs->disposeProc(h);
    return;
  }
  std::free(*h);
  std::free(h);
}

Ptr HostLockHandle(HandleProcs* procs, Handle h, Boolean moveHigh) {
  if (!h) return nullptr;
  if (procs && procs->lockProc) return procs->lockProc(h, moveHigh);
  return *h;
}

void HostUnlockHandle(HandleProcs* procs, Handle h) {
  if (h && procs && procs->unlockProc) procs->unlockProc(h);
}

int32 HostGetHandleSize(HandleProcs* procs, Handle h) {
  if (!h) return 0;
  if (procs && procs->getSizeProc) return procs->getSizeProc(h);
  // The heap fallback stores no size, so there is nothing to report.
  return -1;
}

OSErr HostSetHandleSize(HandleProcs* procs, Handle h, int32 size) {
  if (!h || size < 0) return paramErr;
  if (procs && procs->setSizeProc) return procs->setSizeProc(h, size);
  // The heap fallback cannot resize a block.
  return paramErr;
}

Boolean HostPlayDialog(PIDescriptorParameters* params) {
  return params && params->playInfo == plugInDialogDisplay;
}

Boolean HostDescriptorAvailable(PIDescriptorParameters* params, Boolean* hostIsNonStandard) {
  if (hostIsNonStandard) *hostIsNonStandard = false;
  if (!params) return false;
  const ReadDescriptorProcs* rd = params->readDescriptorProcs;
  const WriteDescriptorProcs* wd = params->writeDescriptorProcs;
  return rd && wd && rd->openReadDescriptorProc && rd->closeReadDescriptorProc &&
         rd->getKeyProc && rd->getIntegerProc && rd->getFloatProc && rd->getBooleanProc &&
         wd->openWriteDescriptorProc && wd->closeWriteDescriptorProc && wd->putIntegerProc &&
         wd->putFloatProc && wd->putBooleanProc;
}

// Needs params and its read procs present, as HostDescriptorAvailable checks. The reader is closed
// before the descriptor it read is disposed.
OSErr HostCloseReader(PIDescriptorParameters* params, HandleProcs* procs, PIReadDescriptor* token) {
  OSErr err = params->readDescriptorProcs->closeReadDescriptorProc(*token);
  HostDisposeHandle(procs, params->descriptor);
  params->descriptor = nullptr;
  *token = nullptr;
  return err;
}

OSErr HostCloseWriter(PIDescriptorParameters* params, HandleProcs* procs, PIWriteDescriptor* token) {
  PIDescriptorHandle fresh = nullptr;
  // If closing fails and hands back nothing, descriptor ends up nullptr after the old one is
  // disposed.
  OSErr err = params->writeDescriptorProcs->closeWriteDescriptorProc(*token, &fresh);
  HostDisposeHandle(procs, params->descriptor);
  params->descriptor = fresh;
  params->recordInfo = plugInDialogOptional;
  *token = nullptr;
  return err;
}

VRect GetFilterRect() {
  if (BigCoordinates(gFilterRecord)) return gFilterRecord->bigDocumentData->filterRect32;
  return Widen(gFilterRecord->filterRect);
}

VRect GetInRect() {
  if (BigCoordinates(gFilterRecord)) return gFilterRecord->bigDocumentData->inRect32;
  return Widen(gFilterRecord->inRect);
}

VRect GetOutRect() {
  if (BigCoordinates(gFilterRecord)) return gFilterRecord->bigDocumentData->outRect32;
  return Widen(gFilterRecord->outRect);
}

void SetInRect(VRect r) {
  if (BigCoordinates(gFilterRecord))
    gFilterRecord->bigDocumentData->inRect32 = r;
  else
    gFilterRecord->inRect = Narrow(r);
}

void SetOutRect(VRect r) {
  if (BigCoordinates(gFilterRecord))
    gFilterRecord->bigDocumentData->outRect32 = r;
  else
    gFilterRecord->outRect = Narrow(r);
}

void DebugStr(const unsigned char* message) {
  if (!message) return;
  // message[0] is the length, so at most 255 characters are written; a length of 0 writes only the
  // line end.
  std::fwrite(message + 1, 1, message[0], stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}
