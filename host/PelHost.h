// Our host for filter plug-ins: loads a plug-in module, keeps a document
// (host/Document.h) and plays the host's side of the filter interface
// (platform/pisdk/pi_filter.h) towards it.
//
// - Handles, the basic suite, the Buffer and ChannelPorts suites, an in-memory
//   scripting descriptor with its read and write procs, and the rectangles in their
//   16-bit form or, when told, their 32-bit form are offered to the plug-in.
// - advanceState delivers exactly the requested rectangles and planes as interleaved
//   buffers (input and output both filled from the document; rows may be padded).
//   The output of a call is written back into the document when the call reports 0,
//   and when the plug-in asks for the next area; a failing call leaves the document
//   as it was, as an application undoes a failed filter.
// - Faults can be injected: a withheld suite, failing handle allocation, a failing
//   or empty advanceState, a descriptor reader that reports a close error.
// The module stays mapped until the process ends (its worker threads outlive the
// calls), so a later Host loading the same path finds the same module state.
// Only one Host may be inside a plug-in call at a time (the interface's callbacks
// carry no context); calls are made on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/Descriptor.h"
#include "host/Document.h"
#include "platform/pisdk/pi_filter.h"

namespace pelhost {

struct Faults {
  bool withholdChannelPortsSuite = false;
  bool withholdBufferSuite = false;
  // After this many further successful handle allocations by the plug-in, every
  // later one fails. Negative: never.
  long failNewHandleAfter = -1;
  OSErr advanceStateError = noErr;    // advanceState reports this and delivers nothing
  bool advanceStateNoBuffers = false;  // advanceState reports 0 but delivers nothing
  OSErr descriptorCloseError = noErr;  // the reader's close reports this instead
  // advanceState reports row bytes this much smaller than the buffers it delivers
  // (a host that describes its buffers wrongly; the plug-in must refuse short rows).
  int32 rowBytesShortfall = 0;
};

// One advanceState request as the host saw it.
struct AreaRequest {
  VRect inRect, outRect;
  int inLoPlane, inHiPlane, outLoPlane, outHiPlane;
};

// One step of the filtering sequence that Host::RunFilter plays: a selector call, or
// the host's delivery (advanceState) of the areas the plug-in asked for.
struct FilterStep {
  enum Kind { kSelector, kDelivery };
  Kind kind = kSelector;
  int16 selector = 0;  // kSelector: the selector called
};
// Told of each step before it runs (no status) and after it (the status it reported).
using StepCallback = std::function<void(const FilterStep& step, std::optional<int16> status)>;

class Host {
 public:
  // Loads the module and finds its entry; throws std::runtime_error when it cannot.
  explicit Host(const std::string& modulePath);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // ---- Document and selection ----
  void SetDocument(Document document);
  Document& document() { return document_; }
  const Document& document() const { return document_; }
  // The area to filter; unset means the whole document.
  void SetFilterRect(VRect r) { filterRect_ = r; }
  void ClearFilterRect() { filterRect_.reset(); }
  VRect FilterRect() const;
  // Rectangles in the big-document record's 32-bit form instead of the 16-bit one.
  void SetUse32BitCoordinates(bool on) { use32_ = on; }
  // Extra bytes at the end of every delivered buffer row.
  void SetBufferRowPadding(int bytes) { bufferPadding_ = bytes < 0 ? 0 : bytes; }

  // ---- Scripting ----
  void SetOfferDescriptorProcs(bool on) { offerDescriptors_ = on; }
  void SetPlayInfo(int16 playInfo) { descParams_.playInfo = playInfo; }
  int16 recordInfo() const { return descParams_.recordInfo; }
  void SetRecordInfo(int16 v) { descParams_.recordInfo = v; }
  // The descriptor the host plays back (none: nothing to play).
  void SetDescriptor(const std::optional<Descriptor>& descriptor);
  std::optional<Descriptor> descriptor() const;
  // Status of the last reader close (noErr when none was closed).
  OSErr lastReaderCloseStatus() const { return lastReaderClose_; }

  Faults& faults() { return faults_; }

  // ---- Calls ----
  // One call of PluginMain with `selector`; *result starts as `initialResult`.
  // For filterSelectorAbout the plug-in gets an about record.
  int16 Call(int16 selector, int16 initialResult = noErr);
  // The whole filtering sequence, as an editor plays it: parameters (when asked),
  // prepare, start, continue while the plug-in requests areas (at most maxContinues
  // times), finish. Stops at the first non-zero status and returns it. `onStep`, when
  // given, is told of every step.
  static constexpr int kMaxContinues = 1000;
  int16 RunFilter(bool withParameters = false, int maxContinues = kMaxContinues,
                  const StepCallback& onStep = nullptr);
  // advanceState as the plug-in calls it: writes back the previous output area, then
  // delivers the currently requested areas.
  OSErr AdvanceState();

  // ---- What the plug-in did ----
  FilterRecord& record() { return record_; }
  bool HasParameterBlock() const { return record_.parameters != nullptr; }
  std::vector<std::uint8_t> ParameterBlock() const;  // empty when there is none
  void SetParameterBlock(const std::vector<std::uint8_t>& bytes);
  bool HasGlobals() const { return data_ != 0; }
  int GlobalsLockCount() const;
  int advanceStateCalls() const { return int(requests_.size()); }
  const std::vector<AreaRequest>& requests() const { return requests_; }
  long LiveHandles() const { return long(handles_.size()); }
  long HandlesCreatedByPlugin() const { return pluginHandles_; }
  // False when a call wrote into the padding bytes of an output buffer row.
  bool OutputPaddingIntact() const { return paddingIntact_; }

 private:
  struct HandleBlock;
  struct ReadToken;
  struct WriteToken;
  struct Delivery;

  void PrepareRecord();
  VRect InRectInForce() const;
  VRect OutRectInForce() const;
  void CommitOutput();
  void DropBuffers();
  bool FillBuffer(const VRect& r, int lo, int hi, Delivery& d);

  Handle NewHandle(int32 size, bool byPlugin);
  void DisposeHandle(Handle h);
  HandleBlock* Find(Handle h) const;
  Handle StoreDescriptor(const Descriptor& d);
  std::optional<Descriptor> LoadDescriptor(Handle h) const;

  // Callbacks (static: the interface passes no context).
  static Host* active_;
  static Handle NewProc(int32 size);
  static void DisposeProc(Handle h);
  static int32 GetSizeProc(Handle h);
  static OSErr SetSizeProc(Handle h, int32 size);
  static Ptr LockProc(Handle h, Boolean moveHigh);
  static void UnlockProc(Handle h);
  static SPErr AcquireSuite(const char* name, int32 version, const void** suite);
  static SPErr ReleaseSuite(const char* name, int32 version);
  static Ptr BufferNew(uint32* requested, uint32 minimum);
  static void BufferDispose(Ptr* buffer);
  static int32 CountLevels(void* port, int32* count);
  static OSErr AdvanceStateProc();
  static PIReadDescriptor OpenReader(PIDescriptorHandle d, const DescriptorKeyID* keys);
  static OSErr CloseReader(PIReadDescriptor token);
  static Boolean GetKey(PIReadDescriptor token, DescriptorKeyID* key, DescriptorTypeID* type,
                        int32* flags);
  static OSErr GetInteger(PIReadDescriptor token, int32* value);
  static OSErr GetFloat(PIReadDescriptor token, double* value);
  static OSErr GetBoolean(PIReadDescriptor token, Boolean* value);
  static PIWriteDescriptor OpenWriter();
  static OSErr CloseWriter(PIWriteDescriptor token, PIDescriptorHandle* d);
  static OSErr PutInteger(PIWriteDescriptor token, DescriptorKeyID key, int32 value);
  static OSErr PutFloat(PIWriteDescriptor token, DescriptorKeyID key, const double* value);
  static OSErr PutBoolean(PIWriteDescriptor token, DescriptorKeyID key, Boolean value);

  void* module_ = nullptr;
  PluginMainProc entry_ = nullptr;

  Document document_;
  std::optional<VRect> filterRect_;
  bool use32_ = false;
  int bufferPadding_ = 0;
  bool offerDescriptors_ = true;
  Faults faults_;

  FilterRecord record_{};
  AboutRecord about_{};
  BigDocumentStruct bigDoc_{};
  ReadImageDocumentDesc docInfo_{};
  HandleProcs handleProcs_{};
  SPBasicSuite basic_{};
  PSBufferSuite2 bufferSuite_{};
  PSChannelPortsSuite3 portsSuite_{};
  ReadDescriptorProcs readProcs_{};
  WriteDescriptorProcs writeProcs_{};
  PIDescriptorParameters descParams_{};
  intptr_t data_ = 0;

  std::map<Handle, std::unique_ptr<HandleBlock>> handles_;
  long pluginHandles_ = 0;
  std::set<ReadToken*> readers_;
  std::set<WriteToken*> writers_;
  std::set<Ptr> buffers_;
  OSErr lastReaderClose_ = noErr;

  std::unique_ptr<Delivery> in_, out_;
  // Storage of released buffers, reused by the next delivery so that re-delivering an
  // area does not fault in fresh pages.
  struct Storage {
    std::unique_ptr<std::uint8_t[]> bytes;  // left uninitialised: every byte is written
    std::size_t size = 0;
  };
  std::vector<Storage> spareBytes_;
  std::vector<AreaRequest> requests_;
  bool paddingIntact_ = true;
};

}  // namespace pelhost
