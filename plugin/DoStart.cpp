#include <algorithm>
#include <cmath>
#include <cfloat>
#include <cstdint>

#include "plugin/DoStart.h"

#include "effect/OrvaneBWWrapper.h"
#include "platform/pisdk/pi_utilities.h"
#include "plugin/OrvaneBW.h"
#include "plugin/ScriptParams.h"

namespace {

// The nearest float; a finite double beyond the float range saturates to the largest
// float of its sign (a plain conversion of such a value is undefined). Infinities and
// NaN convert as they are.
float ToFloat(double v) {
  if (v > double(FLT_MAX)) return std::isinf(v) ? float(v) : FLT_MAX;
  if (v < -double(FLT_MAX)) return std::isinf(v) ? float(v) : -FLT_MAX;
  return float(v);
}

OrvaneBWParams ToEffectParams(const FilterParams& block) {
  OrvaneBWParams p;
  CopyEffectParams(p, block, ToFloat);
  return p;
}

// The effect reads three colour planes and knows three sample types.
bool SupportedDocument(const FilterRecord& record) {
  return record.planes >= 3 &&
         (record.depth == 8 || record.depth == 16 || record.depth == 32);
}

// A radius above 0 becomes an int and a window of 2r + 1 pixels: it must fit an int.
bool RadiusUsable(float radius) { return !(radius >= PelImage::kLocalContrastRadiusLimit); }

// Values for which the effect's result is not defined. A style outside 1..4 leaves
// the image as it came, whatever the other values are.
bool EffectDefined(const OrvaneBWParams& p) {
  if (!OrvaneBWStyle(p.operation)) return true;
  if (OrvaneBWConversionRefused(p.operation, p.bwFilter)) return false;
  bool anyNaN = false;
  ForEachEffectNumber(p, p, [&anyNaN](float v, float) { anyNaN = anyNaN || std::isnan(v); });
  return !anyNaN && RadiusUsable(p.alRadius) && RadiusUsable(p.boRadius);
}

int DepthCode(int16 depth) { return depth == 8 ? 0 : depth == 16 ? 1 : 2; }

int BytesPerSample(int depthCode) { return depthCode == 0 ? 1 : depthCode == 1 ? 2 : 4; }

}  // namespace

void DoStart(Globals* globals) {
  if (!ValidateParameters(globals)) return;
  ReadScriptParams(globals);
  FilterRecord* record = globals->filterRecord;
  globals->documentInfo = record->documentInfo;
  ReleaseProxyMemory(globals);
  if (*globals->result != noErr) return;

  // Refusals come before any request, so that no pixel moves.
  if (!SupportedDocument(*record)) {
    *globals->result = filterBadMode;
    return;
  }
  OrvaneBWParams params = ToEffectParams(*ParamBlock(globals));
  if (!EffectDefined(params)) {
    *globals->result = filterBadParameters;
    return;
  }

  try {
    const VRect rect = GetFilterRect();
    const std::int64_t width = std::int64_t(rect.right) - rect.left;
    const std::int64_t height = std::int64_t(rect.bottom) - rect.top;
    if (width <= 0 || height <= 0) return;  // nothing to filter
    if (width > INT32_MAX || height > INT32_MAX) {
      *globals->result = filterBadParameters;
      return;
    }
    SetInRect(rect);
    SetOutRect(rect);
    const int planes = std::min<int>(record->planes, 3);
    record->inLoPlane = record->outLoPlane = 0;
    record->inHiPlane = record->outHiPlane = int16(planes - 1);

    const OSErr err = record->advanceState ? record->advanceState() : errHostBuffersMissing;
    if (err != noErr) {
      *globals->result = err;
      return;
    }
    const int depthCode = DepthCode(record->depth);
    const std::int64_t rowNeeded = width * planes * BytesPerSample(depthCode);
    // Samples are read and written in their own type: rows must start on a sample.
    const int bps = BytesPerSample(depthCode);
    auto aligned = [bps](const void* p, int32 rowBytes) {
      return reinterpret_cast<std::uintptr_t>(p) % bps == 0 && rowBytes % bps == 0;
    };
    if (!record->inData || !record->outData || record->inRowBytes < rowNeeded ||
        record->outRowBytes < rowNeeded || !aligned(record->inData, record->inRowBytes) ||
        !aligned(record->outData, record->outRowBytes)) {
      *globals->result = errHostBuffersMissing;
      return;
    }

    PS_Database db;
    db.inData = record->inData;
    db.outData = record->outData;
    db.planes = planes;
    db.inRowBytes = record->inRowBytes;
    db.outRowBytes = record->outRowBytes;
    db.width = int(width);
    db.height = int(height);
    db.depthCode = depthCode;
    // The effect reuses released planes within the call; give them all back to the
    // system before returning to the host, also after a failure.
    struct ReleaseKeptPlanes {
      ~ReleaseKeptPlanes() { ippReleaseCachedMemory(); }
    } releaseKeptPlanes;
    OrvaneBW(db, params);
  } catch (NO_MEMORY_ERROR&) {
    // Marked, and passed on: PluginMain's handler reports -1 over it.
    *globals->result = memFullErr;
    throw;
  }
}
