/*
 * Loads a filter plug-in with dlopen and drives it through its selectors, supplying the callback
 * tables it uses for handles, suites, area delivery and descriptor reading and writing. The
 * callbacks are static functions that reach the running host through active_, which is set only
 * while a call or delivery is under way. Requested areas are copied from the document into padded
 * buffers, and the output buffer is copied back on the next delivery or after a successful call,
 * with its padding checked for writes past the pixels. Handles, suite buffers and descriptor
 * tokens are kept in host-owned sets, so pointers the host never issued are refused and leftovers
 * are freed on destruction.
 */
#include "host/PelHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <stdexcept>

#include "base/parallel.h"

namespace pelhost {

namespace {
// Written after each delivered row's pixels; CommitOutput checks it to find writes past the pixel
// area.
constexpr std::uint8_t kPaddingByte = 0xA5;
constexpr SPErr kSPSuiteNotFoundError = SPErr(PIFourCC("S!Su"));
// Each stored item takes 16 bytes: key at offset 0, type at 4 and value at 8.
constexpr int kDescriptorRecordBytes = 16;  // key, type, 8 bytes of value
}  // namespace

// ---- Private records ----
struct Host::HandleBlock {
  // A Handle is &block->ptr, so *h gives the data; the block is heap-owned, which keeps that
  // address fixed while handles_ changes.
  Ptr ptr = nullptr;  // the master pointer: a Handle is its address
  // Size as requested; the allocation itself is at least 1 byte, even for size 0.
  int32 size = 0;
  // SetSizeProc refuses to resize while this is above zero, and UnlockProc never takes it below
  // zero.
  int locks = 0;
};

struct Host::ReadToken {
  Descriptor items;
  // Index of the item GetKey last returned; -1 before the first, so the Get calls fail until
  // GetKey has run.
  long position = -1;
  // Keys passed to OpenReader; CloseReader reports errMissingParameter if GetKey never reached one
  // of them.
  std::vector<DescriptorKeyID> expected;
  std::set<DescriptorKeyID> seen;
};

struct Host::WriteToken {
  Descriptor items;
};

// One delivered buffer and where it came from.
struct Host::Delivery {
  VRect rect{};
  // Inclusive plane range, so planes = hi - lo + 1.
  int lo = 0, hi = -1;
  // Stride handed to the plug-in: pixelRowBytes plus bufferPadding_, checked to fit int32.
  int32 rowBytes = 0;
  std::int64_t pixelRowBytes = 0;
  Storage storage;
  std::uint8_t* data() { return storage.bytes.get(); }
};

// Host serving plug-in callbacks right now; the static procs need it because their signatures
// carry no host pointer.
Host* Host::active_ = nullptr;

// ---- Set-up ----
Host::Host(const std::string& modulePath) {
  // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than during a call;
  // RTLD_NODELETE keeps the library loaded after dlclose.
  module_ = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!module_) throw std::runtime_error(std::string("cannot load plug-in: ") + dlerror());
  entry_ = reinterpret_cast<PluginMainProc>(dlsym(module_, kPluginEntryName));
  if (!entry_) {
    // A constructor that throws never runs the destructor, so the module is closed here.
    dlclose(module_);
    throw std::runtime_error("plug-in has no entry " kPluginEntryName);
  }
  // In each table the second number matches the count of procs that follow it.
  handleProcs_ = HandleProcs{1, 6, NewProc, DisposeProc, GetSizeProc, SetSizeProc, LockProc,
                             UnlockProc};
  basic_ = SPBasicSuite{AcquireSuite, ReleaseSuite};
  bufferSuite_ = PSBufferSuite2{BufferNew, BufferDispose};
  portsSuite_ = PSChannelPortsSuite3{CountLevels};
  readProcs_ = ReadDescriptorProcs{0, 6, OpenReader, CloseReader, GetKey,
                                   GetInteger, GetFloat, GetBoolean};
  writeProcs_ = WriteDescriptorProcs{0, 5, OpenWriter, CloseWriter,
                                     PutInteger, PutFloat, PutBoolean};
  descParams_.descriptorParametersVersion = 0;
  descParams_.playInfo = plugInDialogDontDisplay;
  descParams_.recordInfo = plugInDialogOptional;
}

Host::~Host() {
  // Frees whatever is still open: reader and writer tokens, suite buffers, and every handle,
  // including the parameters and the descriptor.
  for (ReadToken* t : readers_) delete t;
  for (WriteToken* t : writers_) delete t;
  for (Ptr p : buffers_) std::free(p);
  for (auto& h : handles_) std::free(h.second->ptr);
  if (module_) dlclose(module_);
}

void Host::SetDocument(Document document) {
  document_ = std::move(document);
  // Buffers delivered for the old document no longer match it, so they are discarded without being
  // committed.
  in_.reset();
  out_.reset();
}

VRect Host::FilterRect() const {
  // With no explicit filter rectangle, the whole document is filtered.
  if (filterRect_) return *filterRect_;
  return VRect{0, 0, document_.height(), document_.width()};
}

void Host::SetDescriptor(const std::optional<Descriptor>& descriptor) {
  // The previous descriptor handle is freed first; nullopt leaves the record with no descriptor.
  DisposeHandle(descParams_.descriptor);
  descParams_.descriptor = descriptor ? StoreDescriptor(*descriptor) : nullptr;
}

// nullopt when no descriptor is set or the handle is not one the host issued.
std::optional<Descriptor> Host::descriptor() const { return LoadDescriptor(descParams_.descriptor); }

namespace {
// Saturates rather than wraps, e.g. a 40000-pixel width reports 32767 in the 16-bit fields.
int16 Clamp16(std::int64_t v) { return int16(std::clamp<std::int64_t>(v, INT16_MIN, INT16_MAX)); }
Rect16 ToRect16(const VRect& r) {
  return Rect16{Clamp16(r.top), Clamp16(r.left), Clamp16(r.bottom), Clamp16(r.right)};
}
VRect ToVRect(const Rect16& r) { return VRect{r.top, r.left, r.bottom, r.right}; }
// Zero or negative width or height counts as empty, e.g. left 5, right 5.
bool Empty(const VRect& r) { return r.right <= r.left || r.bottom <= r.top; }
}  // namespace

// Rebuilt before every call, so the record follows the current document, filter rectangle and
// options; the 16-bit fields are clamped while bigDoc_ carries the full 32-bit sizes.
void Host::PrepareRecord() {
  const VRect filter = FilterRect();
  record_.imageSize = Point16{Clamp16(document_.height()), Clamp16(document_.width())};
  record_.planes = Clamp16(document_.planes());
  record_.depth = Clamp16(document_.depth());
  record_.filterRect = ToRect16(filter);
  record_.advanceState = AdvanceStateProc;
  record_.handleProcs = &handleProcs_;
  // When descriptors are not offered, both proc tables are null.
  descParams_.readDescriptorProcs = offerDescriptors_ ? &readProcs_ : nullptr;
  descParams_.writeDescriptorProcs = offerDescriptors_ ? &writeProcs_ : nullptr;
  record_.descriptorParameters = &descParams_;
  docInfo_ = ReadImageDocumentDesc{document_.width(), document_.height(), document_.planes(),
                                   document_.depth()};
  record_.documentInfo = &docInfo_;
  record_.sSPBasic = &basic_;
  // The same use32_ flag decides which fields InRectInForce and OutRectInForce read back.
  bigDoc_.PluginUsing32BitCoordinates = use32_ ? 1 : 0;
  bigDoc_.imageSize32 = VPoint{document_.height(), document_.width()};
  bigDoc_.filterRect32 = filter;
  record_.bigDocumentData = &bigDoc_;
}

// Reads the plug-in's requested rectangle from the 32-bit or the 16-bit fields, as use32_ selects.
VRect Host::InRectInForce() const { return use32_ ? bigDoc_.inRect32 : ToVRect(record_.inRect); }
VRect Host::OutRectInForce() const {
  return use32_ ? bigDoc_.outRect32 : ToVRect(record_.outRect);
}

// ---- Calls ----
int16 Host::Call(int16 selector, int16 initialResult) {
  PrepareRecord();
  // Reset on each call, so paddingIntact_ reports only on this call's buffers.
  paddingIntact_ = true;
  // Saves and restores active_, so a nested Call on another host leaves the outer host active
  // again afterwards.
  Host* previous = active_;
  active_ = this;
  int16 result = initialResult;
  // The about selector gets a separate record, cast to FilterRecord, that carries only the basic
  // suite.
  if (selector == filterSelectorAbout) {
    about_.sSPBasic = &basic_;
    entry_(selector, reinterpret_cast<FilterRecord*>(&about_), &data_, &result);
  } else {
    entry_(selector, &record_, &data_, &result);
  }
  active_ = previous;
  // Pending output reaches the document only when the call succeeds; otherwise it is dropped.
  if (result == noErr) CommitOutput();
  // Both buffers are released after every call, and the record's data pointers are nulled with
  // them.
  DropBuffers();
  return result;
}

int16 Host::RunFilter(bool withParameters, int maxContinues, const StepCallback& onStep) {
  // Reports each step to onStep twice: first with no status before it runs, then with its status
  // after.
  auto step = [&](FilterStep s, auto&& run) {
    if (onStep) onStep(s, std::nullopt);
    const int16 status = run();
    if (onStep) onStep(s, status);
    return status;
  };
  auto call = [&](int16 selector) {
    return step(FilterStep{FilterStep::kSelector, selector}, [&] { return Call(selector); });
  };
  int16 status = noErr;
  // Parameters (if asked), prepare and start run in order; the first status other than noErr ends
  // the run without finish.
  if (withParameters && (status = call(filterSelectorParameters)) != noErr) return status;
  if ((status = call(filterSelectorPrepare)) != noErr) return status;
  if ((status = call(filterSelectorStart)) != noErr) return status;
  // Reaching maxContinues moves on to finish, even if areas are still requested.
  for (int i = 0; i < maxContinues; ++i) {
    // Both rectangles empty means the plug-in asks for nothing more.
    if (Empty(InRectInForce()) && Empty(OutRectInForce())) break;
    const OSErr delivered = step(FilterStep{FilterStep::kDelivery}, [&] {
      // Sets active_ so the callbacks work during delivery, then clears it to null instead of
      // restoring a previous host.
      active_ = this;
      const OSErr result = AdvanceState();
      active_ = nullptr;
      return result;
    });
    if (delivered != noErr) return delivered;
    if ((status = call(filterSelectorContinue)) != noErr) return status;
  }
  return call(filterSelectorFinish);
}

namespace {

// Copies `count` pixels of `pixelBytes` bytes between rows whose pixels are
// `srcStride` and `dstStride` bytes apart: one block copy when both are packed.
void CopyPixels(std::uint8_t* dst, std::size_t dstStride, const std::uint8_t* src,
                std::size_t srcStride, std::int64_t count, std::size_t pixelBytes) {
  if (count <= 0) return;
  // When both sides are packed the pixels are contiguous, so one memcpy of count*pixelBytes does
  // it.
  if (srcStride == pixelBytes && dstStride == pixelBytes) {
    std::memcpy(dst, src, std::size_t(count) * pixelBytes);
    return;
  }
  auto run = [&](auto bytes) {
    for (std::int64_t i = 0; i < count; ++i, dst += dstStride, src += srcStride)
      std::memcpy(dst, src, bytes);
  };
  switch (pixelBytes) {  // fixed sizes let the compiler inline the copies
    case 3: run(std::integral_constant<std::size_t, 3>()); break;
    case 6: run(std::integral_constant<std::size_t, 6>()); break;
    case 12: run(std::integral_constant<std::size_t, 12>()); break;
    default: run(pixelBytes); break;
  }
}

}  // namespace

// Calls row(y) for y in [0, rows), split among threads by the one split rule, a row
// being worth rowBytes / 2 units (each byte read once and written once; a 24-megapixel
// area is about 70 MB each way).
template <class Row>
void ForEachRowInBlocks(std::int64_t rows, std::int64_t rowBytes, Row&& row) {
  // The cost per row is at least 1 unit, e.g. rowBytes 12000 gives 6000 units and rowBytes 1 gives
  // 1.
  pel::ParallelRange(long(rows), long(std::max<std::int64_t>(1, rowBytes / 2)),
                     [&](long y0, long y1) {
                       for (std::int64_t y = y0; y < y1; ++y) row(y);
                     });
}

// Copies planes lo..hi of r into rows spaced d.rowBytes apart, padding each row; returns false
// only when a row is too long for int32.
bool Host::FillBuffer(const VRect& r, int lo, int hi, Delivery& d) {
  const int bps = BytesPerSample(document_.depth());
  const int planes = hi - lo + 1;
  d.rect = r;
  d.lo = lo;
  d.hi = hi;
  // e.g. 100 pixels of planes 0 to 2 at 8 bits give 300 bytes; with padding 4 the stride is 304.
  d.pixelRowBytes = std::int64_t(r.right - r.left) * planes * bps;
  const std::int64_t rowBytes = d.pixelRowBytes + bufferPadding_;
  if (rowBytes > INT32_MAX) return false;
  d.rowBytes = int32(rowBytes);
  const std::int64_t rows = std::int64_t(r.bottom) - r.top;
  const std::size_t total = std::size_t(rowBytes * rows);
  // The last spare block is reused if it is large enough; otherwise it is replaced below.
  if (!spareBytes_.empty()) {
    d.storage = std::move(spareBytes_.back());
    spareBytes_.pop_back();
  }
  if (d.storage.size < total || !d.storage.bytes) {
    d.storage.bytes.reset();  // the old block goes before the new one comes
    // At least 1 byte, so an area with no rows still gets a non-null pointer.
    d.storage.bytes.reset(new std::uint8_t[std::max<std::size_t>(total, 1)]);
    d.storage.size = total;
  }
  const std::size_t pixelBytes = std::size_t(planes) * bps;
  // The document's pixel stride covers all of its planes, so copying a subset steps over whole
  // document pixels while writing packed subset pixels.
  const std::size_t docPixelBytes = std::size_t(document_.planes()) * bps;
  const std::int64_t width = std::int64_t(r.right) - r.left;
  std::uint8_t* base = d.data();
  ForEachRowInBlocks(rows, rowBytes, [&](std::int64_t y) {
    std::uint8_t* row = base + y * rowBytes;
    if (width > 0)
      CopyPixels(row, pixelBytes, document_.Sample(r.left, int(r.top + y), lo), docPixelBytes,
                 width, pixelBytes);
    // Padding is written even when the width is 0.
    std::memset(row + d.pixelRowBytes, kPaddingByte, std::size_t(bufferPadding_));
  });
  return true;
}

OSErr Host::AdvanceState() {
  // The previous output goes back into the document before new areas are read, so an input area
  // that overlaps it sees the plug-in's results.
  CommitOutput();
  DropBuffers();
  const VRect inRect = InRectInForce();
  const VRect outRect = OutRectInForce();
  // Every request is logged, including those a fault or the checks below then refuse.
  requests_.push_back(AreaRequest{inRect, outRect, record_.inLoPlane, record_.inHiPlane,
                                  record_.outLoPlane, record_.outHiPlane});
  // A configured fault is returned before any check or delivery; no buffers are delivered.
  if (faults_.advanceStateError != noErr) return faults_.advanceStateError;

  // An empty rectangle passes whatever its planes; any other must lie inside the document with lo
  // <= hi inside the plane count.
  auto valid = [&](const VRect& r, int lo, int hi) {
    if (Empty(r)) return true;
    return r.left >= 0 && r.top >= 0 && r.right <= document_.width() &&
           r.bottom <= document_.height() && lo >= 0 && lo <= hi && hi < document_.planes();
  };
  if (!valid(inRect, record_.inLoPlane, record_.inHiPlane) ||
      !valid(outRect, record_.outLoPlane, record_.outHiPlane))
    return paramErr;
  // Reports success without delivering, so inData and outData stay null from DropBuffers.
  if (faults_.advanceStateNoBuffers) return noErr;

  if (!Empty(inRect)) {
    in_ = std::make_unique<Delivery>();
    if (!FillBuffer(inRect, record_.inLoPlane, record_.inHiPlane, *in_)) {
      // Also drops the input buffer if it was already filled, so the plug-in never gets only half
      // a delivery.
      DropBuffers();
      return paramErr;
    }
    record_.inData = in_->data();
    // The stride reported to the plug-in is lowered by rowBytesShortfall; the buffer keeps its
    // real stride.
    record_.inRowBytes = int32(std::int64_t(in_->rowBytes) - faults_.rowBytesShortfall);
  }
  if (!Empty(outRect)) {
    out_ = std::make_unique<Delivery>();
    if (!FillBuffer(outRect, record_.outLoPlane, record_.outHiPlane, *out_)) {
      DropBuffers();
      return paramErr;
    }
    record_.outData = out_->data();
    record_.outRowBytes = int32(std::int64_t(out_->rowBytes) - faults_.rowBytesShortfall);
  }
  return noErr;
}

// Writes the output buffer's pixels back into planes lo..hi of its rectangle, checking every row's
// padding, then keeps its storage as a spare.
void Host::CommitOutput() {
  if (!out_) return;
  Delivery& d = *out_;
  const int bps = BytesPerSample(document_.depth());
  const int planes = d.hi - d.lo + 1;
  const std::int64_t rows = std::int64_t(d.rect.bottom) - d.rect.top;
  const std::size_t pixelBytes = std::size_t(planes) * bps;
  const std::int64_t width = std::int64_t(d.rect.right) - d.rect.left;
  // Atomic because rows run on several threads; any altered padding byte clears it.
  std::atomic<bool> padding{true};
  ForEachRowInBlocks(rows, d.rowBytes, [&](std::int64_t y) {
    const std::uint8_t* src = d.data() + y * d.rowBytes;
    for (std::int64_t k = d.pixelRowBytes; k < d.rowBytes; ++k)
      if (src[k] != kPaddingByte) padding.store(false, std::memory_order_relaxed);
    if (width > 0)
      CopyPixels(document_.Sample(d.rect.left, int(d.rect.top + y), d.lo),
                 std::size_t(document_.planes()) * bps, src, pixelBytes, width, pixelBytes);
  });
  // Within a call, paddingIntact_ only goes from true to false; Call resets it.
  if (!padding.load()) paddingIntact_ = false;
  // At most two spare blocks are kept, enough for one input and one output.
  if (spareBytes_.size() < 2) spareBytes_.push_back(std::move(d.storage));
  out_.reset();
}

void Host::DropBuffers() {
  for (std::unique_ptr<Delivery>* d : {&in_, &out_}) {
    // Storage goes to the spares while there is room; otherwise it is freed along with the
    // Delivery.
    if (*d && spareBytes_.size() < 2) spareBytes_.push_back(std::move((*d)->storage));
    d->reset();
  }
  // The record's pointers are cleared so they never point into released storage.
  record_.inData = nullptr;
  record_.outData = nullptr;
  record_.inRowBytes = 0;
  record_.outRowBytes = 0;
}

// ---- Parameter block and globals ----
std::vector<std::uint8_t> Host::ParameterBlock() const {
  HandleBlock* b = Find(record_.parameters);
  // No parameters handle, or one the host did not issue, gives an empty vector.
  if (!b) return {};
  return std::vector<std::uint8_t>(b->ptr, b->ptr + b->size);
}

void Host::SetParameterBlock(const std::vector<std::uint8_t>& bytes) {
  DisposeHandle(record_.parameters);
  // Allocated as a host handle, so failNewHandleAfter does not apply and pluginHandles_ does not
  // count it.
  record_.parameters = NewHandle(int32(bytes.size()), false);
  if (record_.parameters && !bytes.empty()) std::memcpy(*record_.parameters, bytes.data(), bytes.size());
}

int Host::GlobalsLockCount() const {
  // The plug-in's data word is looked up as a handle; any value the host did not issue gives 0.
  HandleBlock* b = Find(reinterpret_cast<Handle>(data_));
  return b ? b->locks : 0;
}

// ---- Handles ----
Host::HandleBlock* Host::Find(Handle h) const {
  // Only handles made by NewHandle are found; a null or foreign pointer gives null.
  if (!h) return nullptr;
  auto it = handles_.find(h);
  return it == handles_.end() ? nullptr : it->second.get();
}

Handle Host::NewHandle(int32 size, bool byPlugin) {
  if (size < 0) return nullptr;
  if (byPlugin) {
    // failNewHandleAfter counts the plug-in allocations left: 0 fails every one, a negative value
    // never fails, and 2 lets two succeed before the rest fail.
    if (faults_.failNewHandleAfter == 0) return nullptr;
    if (faults_.failNewHandleAfter > 0) --faults_.failNewHandleAfter;
  }
  auto block = std::make_unique<HandleBlock>();
  // calloc zero-fills; size 0 still allocates 1 byte, so each handle has a distinct, non-null
  // block.
  block->ptr = static_cast<Ptr>(std::calloc(1, size == 0 ? 1 : std::size_t(size)));
  if (!block->ptr) return nullptr;
  block->size = size;
  Handle h = &block->ptr;
  handles_.emplace(h, std::move(block));
  if (byPlugin) ++pluginHandles_;
  return h;
}

void Host::DisposeHandle(Handle h) {
  auto it = handles_.find(h);
  // Unknown or null handles are ignored; disposal does not check the lock count.
  if (it == handles_.end()) return;
  std::free(it->second->ptr);
  handles_.erase(it);
}

// With no active host, each proc does nothing or returns null, 0 or paramErr.
Handle Host::NewProc(int32 size) { return active_ ? active_->NewHandle(size, true) : nullptr; }
void Host::DisposeProc(Handle h) {
  if (active_) active_->DisposeHandle(h);
}
int32 Host::GetSizeProc(Handle h) {
  HandleBlock* b = active_ ? active_->Find(h) : nullptr;
  return b ? b->size : 0;
}
OSErr Host::SetSizeProc(Handle h, int32 size) {
  HandleBlock* b = active_ ? active_->Find(h) : nullptr;
  if (!b || size < 0) return paramErr;
  if (b->locks > 0) return memFullErr;  // a locked block cannot move
  // realloc may move the data, but the Handle stays the same because only ptr changes.
  Ptr p = static_cast<Ptr>(std::realloc(b->ptr, size == 0 ? 1 : std::size_t(size)));
  if (!p) return memFullErr;
  // Growth is zero-filled, matching the calloc in NewHandle.
  if (size > b->size) std::memset(p + b->size, 0, std::size_t(size - b->size));
  b->ptr = p;
  b->size = size;
  return noErr;
}
// Locking only counts; the block moves only on a resize, which is refused while locks are held.
Ptr Host::LockProc(Handle h, Boolean) {
  HandleBlock* b = active_ ? active_->Find(h) : nullptr;
  if (!b) return nullptr;
  ++b->locks;
  return b->ptr;
}
void Host::UnlockProc(Handle h) {
  HandleBlock* b = active_ ? active_->Find(h) : nullptr;
  if (b && b->locks > 0) --b->locks;
}

// ---- Suites ----
SPErr Host::AcquireSuite(const char* name, int32 version, const void** suite) {
  // A null out-pointer cannot be cleared, so it fails first; past this point every failure leaves
  // *suite null.
  if (!suite) return kSPSuiteNotFoundError;
  *suite = nullptr;
  Host* h = active_;
  if (!h || !name) return kSPSuiteNotFoundError;
  // Only the exact version is served, and a fault flag can withhold each suite.
  if (std::strcmp(name, kPSChannelPortsSuite) == 0 && version == kPSChannelPortsSuiteVersion3 &&
      !h->faults_.withholdChannelPortsSuite) {
    *suite = &h->portsSuite_;
    return 0;
  }
  if (std::strcmp(name, kPSBufferSuite) == 0 && version == kPSBufferSuiteVersion2 &&
      !h->faults_.withholdBufferSuite) {
    *suite = &h->bufferSuite_;
    return 0;
  }
  return kSPSuiteNotFoundError;
}
// Suites are host members, so releasing one frees nothing.
SPErr Host::ReleaseSuite(const char*, int32) { return 0; }

Ptr Host::BufferNew(uint32* requested, uint32 minimum) {
  // A request below the minimum is refused; a granted buffer has exactly the requested size and is
  // tracked in buffers_.
  if (!active_ || !requested || *requested < minimum) return nullptr;
  Ptr p = static_cast<Ptr>(std::malloc(*requested == 0 ? 1 : *requested));
  if (p) active_->buffers_.insert(p);
  return p;
}
void Host::BufferDispose(Ptr* buffer) {
  if (!buffer || !*buffer) return;
  // Only buffers from BufferNew are freed; the caller's pointer is set to null either way.
  if (active_ && active_->buffers_.erase(*buffer)) std::free(*buffer);
  *buffer = nullptr;
}
int32 Host::CountLevels(void*, int32* count) {
  // Reports one level whatever port is asked about.
  if (count) *count = 1;
  return 0;
}

// Called by the plug-in through the record; fails with paramErr when no host is active.
OSErr Host::AdvanceStateProc() { return active_ ? active_->AdvanceState() : paramErr; }

// ---- Descriptors ----
Handle Host::StoreDescriptor(const Descriptor& d) {
  // e.g. three items give a 48-byte handle.
  Handle h = NewHandle(int32(d.size() * kDescriptorRecordBytes), false);
  if (!h) return nullptr;
  std::uint8_t* p = reinterpret_cast<std::uint8_t*>(*h);
  for (const DescriptorItem& item : d) {
    const DescriptorTypeID type = item.TypeID();
    std::memcpy(p, &item.key, 4);
    std::memcpy(p + 4, &type, 4);
    // The value area is zeroed first, so bytes a type does not use are always 0.
    std::memset(p + 8, 0, 8);
    // Integers fill the first 4 value bytes, floats all 8, and booleans one byte of 0 or 1.
    if (item.type == DescriptorItem::kInteger) std::memcpy(p + 8, &item.integer, 4);
    if (item.type == DescriptorItem::kFloat) std::memcpy(p + 8, &item.real, 8);
    if (item.type == DescriptorItem::kBoolean) p[8] = item.boolean ? 1 : 0;
    p += kDescriptorRecordBytes;
  }
  return h;
}

std::optional<Descriptor> Host::LoadDescriptor(Handle h) const {
  HandleBlock* b = Find(h);
  if (!b) return std::nullopt;
  Descriptor d;
  const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(b->ptr);
  // Only whole records are read, so a trailing part under 16 bytes is ignored; e.g. size 40 gives
  // two items.
  for (int32 off = 0; off + kDescriptorRecordBytes <= b->size; off += kDescriptorRecordBytes) {
    DescriptorItem item;
    DescriptorTypeID type;
    std::memcpy(&item.key, p + off, 4);
    std::memcpy(&type, p + off + 4, 4);
    if (type == typeInteger) {
      item.type = DescriptorItem::kInteger;
      std::memcpy(&item.integer, p + off + 8, 4);
    } else if (type == typeFloat) {
      item.type = DescriptorItem::kFloat;
      std::memcpy(&item.real, p + off + 8, 8);
    } else {
      item.type = DescriptorItem::kBoolean;
      item.boolean = p[off + 8] != 0;
    }
    d.push_back(item);
  }
  return d;
}

PIReadDescriptor Host::OpenReader(PIDescriptorHandle d, const DescriptorKeyID* keys) {
  Host* h = active_;
  if (!h) return nullptr;
  std::optional<Descriptor> items = h->LoadDescriptor(d);
  if (!items) return nullptr;
  auto* token = new ReadToken;
  token->items = std::move(*items);
  // keys is a zero-terminated list; a null list expects nothing.
  for (const DescriptorKeyID* k = keys; k && *k; ++k) token->expected.push_back(*k);
  h->readers_.insert(token);
  return reinterpret_cast<PIReadDescriptor>(token);
}

OSErr Host::CloseReader(PIReadDescriptor t) {
  Host* h = active_;
  auto* token = reinterpret_cast<ReadToken*>(t);
  // Erasing first refuses unknown or already-closed tokens before they are used.
  if (!h || !h->readers_.erase(token)) return paramErr;
  OSErr status = noErr;
  for (DescriptorKeyID k : token->expected)
    if (!token->seen.count(k)) status = errMissingParameter;
  // A configured close error overrides the missing-key result.
  if (h->faults_.descriptorCloseError != noErr) status = h->faults_.descriptorCloseError;
  delete token;
  // Kept so the result can be inspected after the call.
  h->lastReaderClose_ = status;
  return status;
}

Boolean Host::GetKey(PIReadDescriptor t, DescriptorKeyID* key, DescriptorTypeID* type,
                     int32* flags) {
  auto* token = reinterpret_cast<ReadToken*>(t);
  if (!active_ || !active_->readers_.count(token)) return false;
  // At the end the position stays on the last item and false is returned.
  if (token->position + 1 >= long(token->items.size())) return false;
  const DescriptorItem& item = token->items[std::size_t(++token->position)];
  // A key counts as seen once GetKey reaches it, whether or not its value is read.
  token->seen.insert(item.key);
  if (key) *key = item.key;
  if (type) *type = item.TypeID();
  if (flags) *flags = 0;
  return true;
}

namespace {
template <class Token>
const DescriptorItem* Current(Token* token) {
  // Null before the first GetKey and past the last item.
  if (token->position < 0 || token->position >= long(token->items.size())) return nullptr;
  return &token->items[std::size_t(token->position)];
}
}  // namespace

OSErr Host::GetInteger(PIReadDescriptor t, int32* value) {
  auto* token = reinterpret_cast<ReadToken*>(t);
  if (!active_ || !active_->readers_.count(token) || !value) return paramErr;
  const DescriptorItem* item = Current(token);
  if (!item || item->type != DescriptorItem::kInteger) return errAECoercionFail;
  *value = item->integer;
  return noErr;
}
OSErr Host::GetFloat(PIReadDescriptor t, double* value) {
  auto* token = reinterpret_cast<ReadToken*>(t);
  if (!active_ || !active_->readers_.count(token) || !value) return paramErr;
  const DescriptorItem* item = Current(token);
  if (!item) return errAECoercionFail;
  // Integers are widened to double; booleans are refused.
  if (item->type == DescriptorItem::kFloat)
    *value = item->real;
  else if (item->type == DescriptorItem::kInteger)
    *value = item->integer;
  else
    return errAECoercionFail;
  return noErr;
}
OSErr Host::GetBoolean(PIReadDescriptor t, Boolean* value) {
  auto* token = reinterpret_cast<ReadToken*>(t);
  if (!active_ || !active_->readers_.count(token) || !value) return paramErr;
  const DescriptorItem* item = Current(token);
  if (!item || item->type != DescriptorItem::kBoolean) return errAECoercionFail;
  *value = item->boolean ? 1 : 0;
  return noErr;
}

PIWriteDescriptor Host::OpenWriter() {
  if (!active_) return nullptr;
  auto* token = new WriteToken;
  active_->writers_.insert(token);
  return reinterpret_cast<PIWriteDescriptor>(token);
}
OSErr Host::CloseWriter(PIWriteDescriptor t, PIDescriptorHandle* d) {
  Host* h = active_;
  auto* token = reinterpret_cast<WriteToken*>(t);
  if (!h || !h->writers_.erase(token)) return paramErr;
  // The token is consumed even when storing fails; the result is then memFullErr with a null
  // handle.
  Handle stored = h->StoreDescriptor(token->items);
  delete token;
  // With no output pointer, the stored handle is freed at once.
  if (d) *d = stored;
  else h->DisposeHandle(stored);
  return stored ? noErr : memFullErr;
}
OSErr Host::PutInteger(PIWriteDescriptor t, DescriptorKeyID key, int32 value) {
  auto* token = reinterpret_cast<WriteToken*>(t);
  if (!active_ || !active_->writers_.count(token)) return paramErr;
  token->items.push_back(DescriptorItem::Integer(key, value));
  return noErr;
}
OSErr Host::PutFloat(PIWriteDescriptor t, DescriptorKeyID key, const double* value) {
  auto* token = reinterpret_cast<WriteToken*>(t);
  if (!active_ || !active_->writers_.count(token) || !value) return paramErr;
  token->items.push_back(DescriptorItem::Float(key, *value));
  return noErr;
}
OSErr Host::PutBoolean(PIWriteDescriptor t, DescriptorKeyID key, Boolean value) {
  auto* token = reinterpret_cast<WriteToken*>(t);
  if (!active_ || !active_->writers_.count(token)) return paramErr;
  // Any non-zero Boolean is stored as true.
  token->items.push_back(DescriptorItem::Boolean(key, value != 0));
  return noErr;
}

}  // namespace pelhost
