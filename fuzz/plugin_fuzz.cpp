// libFuzzer target: the plug-in module driven through our host with a document, a
// selection, a parameter block, a scripting descriptor, host faults and a sequence of
// selectors that all come from the input. Whatever they are, every call must end with
// a status the interface defines (or one the host injected), change no byte of the
// document outside the filter rectangle and the first three planes, leave no
// primitive-library block behind and, on a successful start at 32 bits with finite
// samples and parameters, write only finite samples. ASan and UBSan watch the rest.
//
// Input layout (read from the front; a short input reads as zeros), see Decode().
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "host/PelHost.h"
#include "platform/ipp/ipp_core.h"
#include "image/PelImage.h"
#include "plugin/FilterParamTable.h"

using pelhost::Descriptor;
using pelhost::DescriptorItem;
using pelhost::Document;
using pelhost::Host;

namespace {

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
  std::uint8_t U8() { return n_ ? (--n_, *p_++) : 0; }
  std::uint16_t U16() { return std::uint16_t(U8() | (U8() << 8)); }
  std::uint32_t U32() { return std::uint32_t(U16()) | (std::uint32_t(U16()) << 16); }
  std::uint64_t U64() { return std::uint64_t(U32()) | (std::uint64_t(U32()) << 32); }
  double F64() {
    const std::uint64_t bits = U64();
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  template <class T, std::size_t N>
  T Pick(const T (&table)[N]) { return table[U8() % N]; }
  std::size_t left() const { return n_; }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Values that break arithmetic: signs, zeros, denormals, the float and int limits,
// infinities, NaN, and the plug-in's own defaults.
const double kInterestingDoubles[] = {
    0.0, -0.0, 1.0, 0.5, 2.0, 2.0 / 3.0, 10.0, 75.0, 100.0, -1.0, -75.0, 0.01, 1e-7,
    4.9e-324, 1e-40, 3.0, 50.0, 250.0, 1000.0, 1e5, 65535.0, 1073741823.0, 1073741824.0,
    2147483648.0, 3.4028234e38, 3.5e38, 1e300, -1e300, kInf, -kInf, kNaN, -kNaN, 0.9999,
    1.0000001, 0.4, 0.25, 7.0, 33.0};
const int32 kInterestingInts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, -1, 1, 2, 3, 4, 1, 7,
                                  INT32_MIN, INT32_MAX, 100, -7, 256};
const int16 kDepths[] = {8, 16, 32, 8, 16, 32, 8, 16, 32, 0, 1, 12, 24, 64, -8, 7, 17};
const OSErr kHostErrors[] = {noErr, noErr, noErr, noErr, paramErr, memFullErr,
                             errHostBuffersMissing, -1, 1, -128, errAECoercionFail,
                             errMissingParameter, INT16_MIN, INT16_MAX};

// Statuses of the interface (pi_filter.h).
bool InterfaceStatus(int16 s) {
  switch (s) {
    case noErr:
    case kPluginExceptionStatus:
    case paramErr:
    case memFullErr:
    case errAECoercionFail:
    case filterBadParameters:
    case filterBadMode:
    case errHostBuffersMissing:
    case errPlugInHostInsufficient:
      return true;
    default:
      return false;
  }
}

[[noreturn]] void Fail(const char* what, long a = 0, long b = 0) {
  std::fprintf(stderr, "plugin_fuzz: %s (%ld, %ld)\n", what, a, b);
  std::abort();
}

struct Step {
  enum Kind { kCall, kRunFilter } kind = kCall;
  int16 selector = 0;
  int16 initialResult = 0;
  long failAllocationAfter = -1;  // primitive-library allocation that fails in this call
};

struct Case {
  int width = 0, height = 0, planes = 0;
  int16 depth = 8;
  int docPadding = 0, bufferPadding = 0;
  int pixelMode = 0;
  std::uint32_t seed = 0;
  std::vector<std::uint8_t> rawPixels;
  std::optional<VRect> rect;
  bool use32 = false, offerDescriptors = true;
  pelhost::Faults faults;
  int16 playInfo = 0;
  std::optional<std::vector<std::uint8_t>> block;
  std::optional<Descriptor> descriptor;
  std::vector<Step> steps;
};

std::vector<std::uint8_t> StructuredBlock(Reader& in) {
  FilterParams p;
  std::memset(&p, 0, sizeof p);
  SetFilterParamDefaults(p);
  p.operation = 1 + in.U8() % 4;
  p.bwFilter = 1 + in.U8() % 7;
  p.gammaComp = in.U8() & 1;
  // Then a few fields replaced by odd values.
  for (int k = in.U8() % 6; k > 0; --k) {
    const FilterParamSpec& field = kFilterParams[in.U8() % kFilterParamCount];
    if (field.type == FilterParamType::kInteger)
      SetFilterParam(p, field, in.Pick(kInterestingInts));
    else if (field.type == FilterParamType::kBoolean)
      SetFilterParam(p, field, in.U8());
    else
      SetFilterParam(p, field, (in.U8() & 3) ? in.Pick(kInterestingDoubles) : in.F64());
  }
  std::vector<std::uint8_t> bytes(sizeof p);
  std::memcpy(bytes.data(), &p, sizeof p);
  return bytes;
}

// Local contrast costs about width x height x radius (a Gaussian of some 5.6 radius
// taps per pixel, and a work buffer growing with the radius): a legitimately long run
// for huge radii, which would starve the fuzzer. Radii above kRadiusCap (and below the
// 2^30 from which the plug-in refuses them) are brought down to it, and documents with
// large radii are kept small. NaN, infinities, negative radii and radii the plug-in
// refuses go through unchanged.
constexpr double kRadiusCap = 80.0;
double CapRadius(double r) {
  const float f = float(r);
  return (f > kRadiusCap && f < PelImage::kLocalContrastRadiusLimit) ? kRadiusCap : r;
}
bool RadiusKey(DescriptorKeyID key) {
  const FilterParamSpec* s = FindFilterParam(key);
  return s && (s->offset == offsetof(FilterParams, alRadius) ||
               s->offset == offsetof(FilterParams, boRadius));
}

void BoundCost(Case& c) {
  double largest = 0;
  auto note = [&largest](double r) {
    if (float(r) < PelImage::kLocalContrastRadiusLimit && r > largest) largest = r;
  };
  if (c.block && c.block->size() == sizeof(FilterParams)) {
    FilterParams p;
    std::memcpy(&p, c.block->data(), sizeof p);
    p.alRadius = CapRadius(p.alRadius);
    p.boRadius = CapRadius(p.boRadius);
    note(p.alRadius);
    note(p.boRadius);
    std::memcpy(c.block->data(), &p, sizeof p);
  }
  if (c.descriptor)
    for (DescriptorItem& d : *c.descriptor)
      if (RadiusKey(d.key)) {
        d.real = CapRadius(d.real);
        d.integer = int32(CapRadius(d.integer));
        note(d.type == DescriptorItem::kInteger ? d.integer : d.real);
      }
  const int side = largest > 48 ? 8 : largest > 12 ? 24 : INT32_MAX;
  c.width = std::min(c.width, side);
  c.height = std::min(c.height, side);
}

Case Decode(Reader& in) {
  Case c;
  const std::uint8_t flags = in.U8();
  c.use32 = flags & 1;
  c.offerDescriptors = !(flags & 2);
  c.faults.withholdChannelPortsSuite = (flags & 0x0C) == 0x04;
  c.faults.withholdBufferSuite = (flags & 0x0C) == 0x08;
  c.faults.advanceStateNoBuffers = (flags & 0x30) == 0x30;
  // Mostly small documents; one in 128 up to 300 pixels a side (four bands from 200
  // rows), which costs a hundred small ones.
  const bool big = in.U8() >= 254;
  const int maxSide = big ? 301 : 25;
  c.width = in.U16() % maxSide;
  c.height = in.U16() % maxSide;
  // Tall (four bands) or wide, not both: at most 16384 pixels.
  if (c.width * c.height > 16384) c.width = 16384 / c.height;
  c.planes = in.U8() % 6;
  const std::uint8_t d = in.U8();
  // Other depths up to 64 bits (beyond that only the host's document grows).
  c.depth = d < 200 ? kDepths[d % (sizeof kDepths / sizeof kDepths[0])] : int16(int(in.U8() % 129) - 64);
  c.docPadding = in.U8() % 17;
  c.bufferPadding = in.U8() % 17;
  c.pixelMode = in.U8() % 5;
  c.seed = in.U32();
  if (c.pixelMode == 4) {
    const int n = 1 + in.U8() % 64;
    for (int i = 0; i < n; ++i) c.rawPixels.push_back(in.U8());
  }

  const std::uint8_t rectMode = in.U8() % 6;
  if (rectMode == 1 || rectMode == 2) {
    // Inside the document (or empty), then possibly shifted partly out of it.
    const int w = c.width + 1, h = c.height + 1;
    VRect r;
    r.left = in.U16() % w;
    r.top = in.U16() % h;
    r.right = r.left + in.U16() % (w - r.left + 1);
    r.bottom = r.top + in.U16() % (h - r.top + 1);
    if (rectMode == 2) {
      const int dx = int(in.U8() % 9) - 4, dy = int(in.U8() % 9) - 4;
      r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
    }
    c.rect = r;
  } else if (rectMode == 3) {
    const int32 extremes[] = {0, -1, 1, INT32_MIN, INT32_MAX, 32767, 32768, -32768, 65536,
                              300, 1 << 30};
    c.rect = VRect{in.Pick(extremes), in.Pick(extremes), in.Pick(extremes), in.Pick(extremes)};
  } else if (rectMode == 4) {
    c.rect = VRect{int32(in.U32()), int32(in.U32()), int32(in.U32()), int32(in.U32())};
  }

  const int handleFault = in.U8() % 8;
  c.faults.failNewHandleAfter = handleFault < 4 ? -1 : handleFault - 4;
  c.faults.advanceStateError = in.Pick(kHostErrors);
  c.faults.descriptorCloseError = in.Pick(kHostErrors);
  // Row bytes reported below the pixels of a row (a wrong but otherwise usable layout
  // cannot be told from a right one, so only short rows are tried).
  const int32 shortfalls[] = {0, 0, 0, 0, 0, 0, 1, 4, 64, 1 << 20, 1 << 30};
  const int32 shortfall = in.Pick(shortfalls);
  c.faults.rowBytesShortfall = shortfall ? c.bufferPadding + shortfall : 0;
  c.playInfo = int16(in.U8() % 4);

  const std::uint8_t blockMode = in.U8() % 5;
  if (blockMode == 1 || blockMode == 2) {
    c.block = StructuredBlock(in);
  } else if (blockMode == 3) {
    std::vector<std::uint8_t> bytes(sizeof(FilterParams));
    for (auto& b : bytes) b = in.U8();
    c.block = bytes;
  } else if (blockMode == 4) {
    // A block of another size than the plug-in's (an older or damaged block).
    std::vector<std::uint8_t> bytes(in.U8());
    for (auto& b : bytes) b = in.U8();
    c.block = bytes;
  }

  const std::uint8_t items = in.U8();
  if (items & 0x80) {
    Descriptor desc;
    for (int i = items % 20; i > 0; --i) {
      const std::uint8_t k = in.U8();
      const DescriptorKeyID key = k < 224 ? kFilterParams[k % kFilterParamCount].key : in.U32();
      const std::uint8_t t = in.U8();
      if (t % 3 == 0) desc.push_back(DescriptorItem::Integer(key, in.Pick(kInterestingInts)));
      else if (t % 3 == 1)
        desc.push_back(DescriptorItem::Float(key, (t & 4) ? in.F64() : in.Pick(kInterestingDoubles)));
      else desc.push_back(DescriptorItem::Boolean(key, t & 8));
    }
    c.descriptor = desc;
  }

  const int steps = 1 + in.U8() % 5;
  for (int i = 0; i < steps; ++i) {
    Step s;
    const std::uint8_t v = in.U8();
    if (v < 40) {
      s.kind = Step::kRunFilter;
    } else if (v < 240) {
      const int16 common[] = {filterSelectorStart, filterSelectorStart, filterSelectorPrepare,
                              filterSelectorParameters, filterSelectorContinue,
                              filterSelectorFinish, filterSelectorAbout};
      s.selector = common[v % 7];
    } else {
      s.selector = int16(in.U16());
    }
    s.initialResult = (v & 1) ? int16(in.U16()) : int16(0);
    if (v % 5 == 0) s.failAllocationAfter = in.U8() % 32;
    c.steps.push_back(s);
  }
  BoundCost(c);
  return c;
}

// Pixels: a hash pattern in the nominal range, the same over the whole range of the
// depth, a constant, a pattern with odd values sprinkled in, or repeated input bytes.
Document MakeDocument(const Case& c) {
  const int bps = pelhost::BytesPerSample(c.depth);
  const std::int64_t pixelRow = std::int64_t(c.width) * c.planes * bps;
  Document doc(c.width, c.height, c.planes, c.depth, pixelRow + c.docPadding);
  std::uint32_t state = c.seed | 1;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  const float odd[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-40f, 3.4e38f, -3.4e38f, 1e20f, 65536.0f,
                       std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  const double constant = double(c.seed % 1000) / 999.0;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      for (int p = 0; p < c.planes; ++p) {
        const std::uint32_t r = next();
        if (c.pixelMode == 4) {
          const std::int64_t i = (std::int64_t(y) * c.width + x) * c.planes + p;
          std::uint8_t* s = doc.Sample(x, y, p);
          for (int b = 0; b < bps; ++b)
            s[b] = c.rawPixels[std::size_t((i * bps + b) % std::int64_t(c.rawPixels.size()))];
          continue;
        }
        double v;
        if (c.pixelMode == 0) v = double(r % 4096) / 4095.0;
        else if (c.pixelMode == 1) v = double(r % 65536) / 32768.0 - 0.5;
        else v = constant;
        if (c.depth == 8) doc.Set(x, y, p, std::fmin(255.0, std::fmax(0.0, v * 255.0)));
        else if (c.depth == 16) doc.Set(x, y, p, std::fmin(65535.0, std::fmax(0.0, v * 32768.0)));
        else if (c.depth == 32) {
          float f = float(v);
          if (c.pixelMode == 3 && r % 7 == 0) f = odd[(r >> 8) % (sizeof odd / sizeof odd[0])];
          std::memcpy(doc.Sample(x, y, p), &f, 4);
        } else {
          for (int b = 0; b < bps; ++b) doc.Sample(x, y, p)[b] = std::uint8_t(r >> (8 * (b % 4)));
        }
      }
  for (int y = 0; y < c.height; ++y)
    for (std::int64_t k = pixelRow; k < doc.rowBytes(); ++k) doc.Row(y)[k] = std::uint8_t(0x5A ^ k);
  return doc;
}

// The filter rectangle as the plug-in sees it (16-bit form clamped like the host's).
VRect EffectiveRect(const Host& host, const Case& c) {
  VRect r = host.FilterRect();
  if (!c.use32) {
    auto clamp16 = [](int32 v) { return std::max<int32>(INT16_MIN, std::min<int32>(INT16_MAX, v)); };
    r = VRect{clamp16(r.top), clamp16(r.left), clamp16(r.bottom), clamp16(r.right)};
  }
  return r;
}

bool Inside(const VRect& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Every byte outside the rectangle and planes 0..2 (row padding included) is as before.
void CheckUntouchedOutside(const Document& before, const Document& after, const VRect& r) {
  if (before.bytes().size() != after.bytes().size()) Fail("document resized");
  const int bps = pelhost::BytesPerSample(before.depth());
  const int planes = before.planes();
  for (int y = 0; y < before.height(); ++y) {
    const std::uint8_t* a = before.Row(y);
    const std::uint8_t* b = after.Row(y);
    if (before.rowBytes() == 0 || std::memcmp(a, b, std::size_t(before.rowBytes())) == 0) continue;
    for (std::int64_t k = 0; k < before.rowBytes(); ++k) {
      if (a[k] == b[k]) continue;
      const std::int64_t sample = k / bps;
      const bool pixel = k < before.PixelRowBytes();
      const int x = pixel ? int(sample / planes) : -1;
      const int p = pixel ? int(sample % planes) : -1;
      if (!pixel || p >= 3 || !Inside(r, x, y)) Fail("byte changed outside the output area", y, long(k));
    }
  }
}

bool FiniteParams(const FilterParams& p) {
  for (const FilterParamSpec& s : kFilterParams)
    if (s.type == FilterParamType::kFloat && !std::isfinite(float(GetFilterParam(p, s))))
      return false;
  return true;
}

bool FiniteSamples(const Document& doc, const VRect& r) {
  for (int y = std::max(0, r.top); y < std::min(doc.height(), r.bottom); ++y)
    for (int x = std::max(0, r.left); x < std::min(doc.width(), r.right); ++x)
      for (int p = 0; p < std::min(doc.planes(), 3); ++p)
        if (!std::isfinite(doc.Get(x, y, p))) return false;
  return true;
}

bool SameSamples(const Document& a, const Document& b, const VRect& r) {
  const int bps = pelhost::BytesPerSample(a.depth());
  for (int y = std::max(0, r.top); y < std::min(a.height(), r.bottom); ++y)
    for (int x = std::max(0, r.left); x < std::min(a.width(), r.right); ++x)
      for (int p = 0; p < std::min(a.planes(), 3); ++p)
        if (std::memcmp(a.Sample(x, y, p), b.Sample(x, y, p), std::size_t(bps)) != 0) return false;
  return true;
}

// PLUGIN_FUZZ_VERBOSE=1 prints what an input decodes to (for reproducing a finding).
void Describe(const Case& c) {
  std::fprintf(stderr, "doc %dx%d planes %d depth %d pad %d/%d pixels %d seed %u use32 %d desc %d\n",
               c.width, c.height, c.planes, c.depth, c.docPadding, c.bufferPadding, c.pixelMode,
               c.seed, c.use32, c.offerDescriptors);
  if (c.rect)
    std::fprintf(stderr, "rect t%d l%d b%d r%d\n", c.rect->top, c.rect->left, c.rect->bottom,
                 c.rect->right);
  std::fprintf(stderr, "faults ports %d buffer %d newHandle %ld adv %d nobuf %d close %d short %d\n",
               c.faults.withholdChannelPortsSuite, c.faults.withholdBufferSuite,
               c.faults.failNewHandleAfter, c.faults.advanceStateError,
               c.faults.advanceStateNoBuffers, c.faults.descriptorCloseError,
               c.faults.rowBytesShortfall);
  if (c.block) {
    std::fprintf(stderr, "block of %zu bytes", c.block->size());
    if (c.block->size() == sizeof(FilterParams)) {
      FilterParams p;
      std::memcpy(&p, c.block->data(), sizeof p);
      for (const FilterParamSpec& s : kFilterParams)
        std::fprintf(stderr, "%s %s %g", &s == kFilterParams ? ":" : ",", s.name,
                     GetFilterParam(p, s));
    }
    std::fprintf(stderr, "\n");
  }
  if (c.descriptor)
    for (const DescriptorItem& d : *c.descriptor)
      std::fprintf(stderr, "item %08x type %d int %d real %g bool %d\n", d.key, int(d.type),
                   d.integer, d.real, d.boolean);
  for (const Step& s : c.steps)
    std::fprintf(stderr, "step %s %d initial %d failAlloc %ld\n",
                 s.kind == Step::kRunFilter ? "RunFilter" : "Call", s.selector, s.initialResult,
                 s.failAllocationAfter);
}

void RunCase(const Case& c) {
  static const bool verbose = std::getenv("PLUGIN_FUZZ_VERBOSE") != nullptr;
  if (verbose) Describe(c);
  Host host(PEL_PLUGIN_MODULE);
  host.SetDocument(MakeDocument(c));
  if (c.rect) host.SetFilterRect(*c.rect);
  host.SetUse32BitCoordinates(c.use32);
  host.SetBufferRowPadding(c.bufferPadding);
  host.SetOfferDescriptorProcs(c.offerDescriptors);
  host.SetPlayInfo(c.playInfo);
  host.faults() = c.faults;
  if (c.block) host.SetParameterBlock(*c.block);
  if (c.descriptor) host.SetDescriptor(*c.descriptor);
  const VRect rect = EffectiveRect(host, c);

  for (const Step& s : c.steps) {
    const Document before = host.document();
    const std::size_t requestsBefore = host.requests().size();
    int16 status;
    bool startRan = false;
    pel::detail::FailAllocationAfter(s.failAllocationAfter);
    if (s.kind == Step::kRunFilter) {
      status = host.RunFilter(true, 4);
      startRan = true;
      if (!InterfaceStatus(status) && status != c.faults.advanceStateError &&
          status != c.faults.descriptorCloseError)
        Fail("RunFilter status not defined", status);
    } else {
      status = host.Call(s.selector, s.initialResult);
      startRan = s.selector == filterSelectorStart;
      if (s.selector == filterSelectorAbout) {
        if (status != s.initialResult) Fail("about wrote the status", status);
      } else if (!InterfaceStatus(status) && status != c.faults.advanceStateError &&
                 status != c.faults.descriptorCloseError) {
        Fail("status not defined", status);
      }
    }
    pel::detail::FailAllocationAfter(-1);
    // Only the filter rectangle and planes 0..2 may be asked for and written.
    for (std::size_t i = requestsBefore; i < host.requests().size(); ++i) {
      const pelhost::AreaRequest& q = host.requests()[i];
      const bool emptyOut = q.outRect.right <= q.outRect.left || q.outRect.bottom <= q.outRect.top;
      if (!emptyOut && (q.outRect.top != rect.top || q.outRect.left != rect.left ||
                        q.outRect.bottom != rect.bottom || q.outRect.right != rect.right))
        Fail("output area other than the filter rectangle");
      if (!emptyOut && (q.outLoPlane != 0 || q.outHiPlane > 2)) Fail("planes beyond 0..2 asked for");
    }
    CheckUntouchedOutside(before, host.document(), rect);
    if (!host.OutputPaddingIntact()) Fail("output row padding written");

    // Successful start: finite in, finite out (32 bits); a style outside 1..4 leaves
    // the samples as they came.
    if (startRan && status == noErr && host.requests().size() > requestsBefore &&
        host.HasParameterBlock() && host.ParameterBlock().size() == sizeof(FilterParams)) {
      FilterParams p;
      std::memcpy(&p, host.ParameterBlock().data(), sizeof p);
      if (p.operation < 1 || p.operation > 4) {
        if (!SameSamples(before, host.document(), rect)) Fail("style outside 1..4 changed pixels");
      } else if (c.depth == 32 && FiniteParams(p) && FiniteSamples(before, rect) &&
                 !FiniteSamples(host.document(), rect)) {
        Fail("finite input and parameters gave a non-finite sample");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Several fuzzing workers share the machine: few threads each, no spinning.
  setenv("OMP_NUM_THREADS", "3", 0);
  setenv("KMP_BLOCKTIME", "0", 0);
  // Load the module before fuzzing starts so that its coverage counters are known.
  Host warm(PEL_PLUGIN_MODULE);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const Case c = Decode(in);
  const long live = pel::detail::LiveBlocks();
  pel::detail::FailAllocationAfter(-1);
  RunCase(c);
  if (pel::detail::LiveBlocks() != live) Fail("primitive-library blocks leaked", pel::detail::LiveBlocks() - live);
  return 0;
}
