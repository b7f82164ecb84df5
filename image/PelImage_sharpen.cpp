// Unsharp mask with a threshold.
//
// Two Gaussian blurs (of the source, then of the combined threshold mask) and two fused
// per-pixel passes. Each pass computes per pixel the single-precision steps of the
// whole-plane formulation in their order, so the bits are those of that chain (the
// tests compare the two):
// - mask: m = product over the planes of threshold(clamp(S - G, 0, 1));
// - result: clamp(S + k (P - N), 0, 1) M + (1 - M) S with P = clamp(S - G, 0, 1),
//   N = 1 - clamp((1 - G) + S, 0, 1) and M the blurred mask.
// Every plane's mask is the same product, so the mask is blurred once and serves all
// planes.
//
// The image is worked in bands of rows times tiles of columns, each unit by one thread
// top to bottom with rings of a few rows (the row-filtered source rows, the blurred
// source rows, the row-filtered mask rows), so that no blurred plane is ever made whole
// and the rows a step needs are still in the core's cache. The blur of a row is the
// Gaussian filter's own (the same pieces, summed in the same order), so the bits are
// those of the whole-plane blur whatever the cut.
//
// This may be the source. A unit reads the source rows from its first row on only
// before it writes them (each step writes its output rows after everything it reads);
// the rows around a band, which its neighbours write, are copied before any unit
// starts; and the tiles of a band then run in order on one thread, each holding back
// the columns that the next one reads until that one is done.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "base/parallel.h"
#include "base/streaming.h"
#include "image/PelImage.h"
#include "image/PelImage_blur.h"
#include "image/PelImage_private.h"
#include "platform/ipp/ipp_gauss_rows.h"

namespace {

using pel::detail::Row;

// A row of the mask pass: the product over the planes of their masks.
struct MaskGroup {
  const float* const* s;  // source rows, one per plane
  const float* const* g;  // blur rows
  int count;
  float* mask;
  float t;
};

// A row of the result pass of one plane.
struct SharpenGroup {
  const float* s;
  const float* g;
  const float* m;
  float* out;
  float k;
};

}  // namespace

#define PEL_LANES_FILE "image/PelImage_sharpen_lanes.h"
#include "base/lanes_each.h"

namespace {

PEL_LANES_DISPATCH(void, MaskRow, (const MaskGroup& g, int w), (g, w))
PEL_LANES_DISPATCH(void, SharpenRow, (const SharpenGroup& g, int w), (g, w))
PEL_LANES_DISPATCH(void, StreamOut, (float* dst, const float* src, long n), (dst, src, n))

using pel::detail::IppBlock;

inline std::int64_t RoundUp16(std::int64_t n) { return (n + 15) / 16 * 16; }

// Kernels of more taps than this make the rings and the rows each band blurs twice
// (around it) large: the whole-plane chain then does less work.
constexpr int kMaxBandTaps = 129;

// Rows v % n of a ring.
struct Ring {
  float* base;
  std::ptrdiff_t stride;
  int n;
  float* operator()(int v) const { return base + std::ptrdiff_t(v % n) * stride; }
};

// The rows of a vertical pass for output rows y .. last: y - r .. last + r, those past
// an edge being the edge row.
template <class RowOf>
pel::detail::GaussRowTable Window(int y, int last, int r, int h, const RowOf& rowOf,
                                const float** ptrs) {
  const int vlo = std::max(y - r, 0), vhi = std::min(last + r, h - 1);
  for (int v = vlo; v <= vhi; ++v) ptrs[v - vlo] = rowOf(v);
  return pel::detail::GaussRowTable{ptrs, vlo - (y - r), vhi - (y - r), ptrs[0], ptrs[vhi - vlo]};
}

// How the image is cut: bands of rows (each blurs the rows around it again, which
// bounds their count) times tiles of columns (which keep the rings in a core's own
// cache, and, being many, share the work out evenly). A unit is one tile of one band,
// or, in place, one band with its tiles in order.
struct Plan {
  pel::RangeSplit bands;
  int tile, tiles;
  bool inPlace;
  long units;
};

// Floats of the work area of one thread, and where each part starts: the rings and the
// rows of a tile, and in place the columns held back.
struct AreaLayout {
  std::ptrdiff_t stride;  // floats between rows of the rings
  int hsRows, gRows, deferRows, deferCols;
  std::int64_t hs, g, hm, mask, bm, out, pad, defer, pointers, rowPointers, total;
};

// About this many bytes of ring rows per tile, so that a tile's rings and the source
// rows it reads stay in a core's own cache.
constexpr std::int64_t kTileBytes = std::int64_t(1) << 20;

// The ring heights; PlaceArea places the parts once the tile width is known.
AreaLayout RingHeights(int h, int r) {
  AreaLayout l{};
  // Row-filtered rows: a pair of vertical outputs reads 2r + 2 of them. Blurred source
  // rows: from the output row to the mask row r (and a pair's one) further on.
  l.hsRows = std::min(2 * r + 2, h);
  l.gRows = std::min(r + 3, h);
  return l;
}

// Rows of the rings per tile column, for the tile width.
std::int64_t RingRows(const AreaLayout& l, int count) {
  return std::int64_t(count) * (l.hsRows + l.gRows) + l.hsRows + 4;
}

void PlaceArea(AreaLayout& l, const Plan& plan, int w, int r, int count) {
  l.stride = RoundUp16(std::min(plan.tile + 2 * r, w));
  // In place, the columns of a tile that the next tile reads are written after it.
  l.deferRows = plan.inPlace && plan.tiles > 1 ? int(plan.bands.size) : 0;
  l.deferCols = std::min(2 * r, plan.tile);
  l.hs = 0;
  l.g = l.hs + std::int64_t(count) * l.hsRows * l.stride;
  l.hm = l.g + std::int64_t(count) * l.gRows * l.stride;
  l.mask = l.hm + std::int64_t(l.hsRows) * l.stride;
  l.bm = l.mask + l.stride;
  l.out = l.bm + 2 * l.stride;
  l.pad = l.out + l.stride;
  l.defer = l.pad + RoundUp16(pel::detail::GaussianPadFloats(int(l.stride), w, r));
  // Pointers of 8 bytes (2 floats' room each): the vertical window, the padded row's
  // shifts, and the rows of the mask pass.
  l.pointers = l.defer + RoundUp16(2 * std::int64_t(count) * l.deferRows * l.deferCols);
  l.rowPointers = l.pointers + RoundUp16(2 * (2 * r + 2));
  l.total = l.rowPointers +
            RoundUp16(2 * std::max<std::int64_t>(pel::detail::GaussianPadPointers(w, r), 2 * count));
}

// The whole-plane form: the blurs through the filter, the two fused passes over whole
// planes.
void UsmWholePlanes(const PelImage& source, PelImage& dst, float k, float radius, float t) {
  const int count = source.nPlanes;
  const int w = source.width, h = source.height;
  PelImage blur;
  blur.Gauss_Blur(source, radius, 5, true);
  PelImage mask(w, h, 1);
  pel::ParallelRange(h, long(w) * (2 * count + 1), [&](long y0, long y1) {
    std::vector<const float*> rows(2 * std::size_t(count));
    for (long y = y0; y < y1; ++y) {
      for (int c = 0; c < count; ++c) {
        rows[c] = Row(source, c, y);
        rows[count + c] = Row(blur, c, y);
      }
      MaskRow(MaskGroup{rows.data(), rows.data() + count, count, Row(mask, 0, y), t}, w);
    }
  });
  mask.Gauss_Blur(mask, radius, 5, true);
  pel::ParallelRange(h, long(w) * (3 * count + 1), [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      const float* m = Row(mask, 0, y);
      for (int c = 0; c < count; ++c) {
        SharpenRow(SharpenGroup{Row(source, c, y), Row(blur, c, y), m, Row(dst, c, y), k}, w);
      }
    }
  });
}

// The work of UsmPS on units of the plan, with rings instead of planes.
struct UsmBands {
  const PelImage& source;
  PelImage& dst;
  const float* taps;
  int r, w, h, count;
  float k, t;
  bool stream;
  const Plan& plan;
  const AreaLayout& lay;
  float* halo;  // in place, the rows around each band, copied first
  int haloRows;

  std::ptrdiff_t HaloStride() const { return RoundUp16(w); }
  // The rows beyond [a, b) that a band reads (past the image's edges none).
  int HaloTop(int a) const { return std::max(0, a - 2 * r); }
  int HaloBottom(int b) const { return std::min(h, b + 2 * r); }

  float* HaloRow(long band, int a, int b, int c, int v) const {
    const int i = v < a ? v - HaloTop(a) : (a - HaloTop(a)) + (v - b);
    return halo + ((band * count + c) * haloRows + i) * HaloStride();
  }

  // Copies the rows around a band that its neighbours will overwrite.
  void CopyHalo(long band) const {
    const int a = int(plan.bands.Begin(band)), b = int(plan.bands.End(band));
    for (int c = 0; c < count; ++c) {
      for (int v = HaloTop(a); v < a; ++v)
        std::memcpy(HaloRow(band, a, b, c, v), Row(source, c, v), sizeof(float) * std::size_t(w));
      for (int v = b; v < HaloBottom(b); ++v)
        std::memcpy(HaloRow(band, a, b, c, v), Row(source, c, v), sizeof(float) * std::size_t(w));
    }
  }

  const float* Source(long band, int a, int b, int c, int v) const {
    return haloRows > 0 && (v < a || v >= b) ? HaloRow(band, a, b, c, v) : Row(source, c, v);
  }

  void RunUnit(long unit, float* area) const {
    if (!plan.inPlace) {
      const long band = unit / plan.tiles;
      const int x0 = int(unit % plan.tiles) * plan.tile;
      RunTile(area, band, x0, std::min(w, x0 + plan.tile), -1);
      return;
    }
    // In place, a tile's last columns (which the next tile reads) are held back until
    // the next tile is done.
    int held = -1;  // the tile whose columns are held
    for (int i = 0; i < plan.tiles; ++i) {
      const int x0 = i * plan.tile, x1 = std::min(w, x0 + plan.tile);
      const bool hold = x1 < w;
      RunTile(area, unit, x0, x1, hold ? i % 2 : -1);
      if (held >= 0) Release(area, unit, held);
      held = hold ? i : -1;
    }
  }

  float* Held(float* area, int slot, int c, int row) const {
    return area + lay.defer +
           ((std::ptrdiff_t(slot) * count + c) * lay.deferRows + row) * std::ptrdiff_t(lay.deferCols);
  }

  // Writes the held columns of tile i.
  void Release(float* area, long band, int i) const {
    const int a = int(plan.bands.Begin(band)), b = int(plan.bands.End(band));
    const int x1 = (i + 1) * plan.tile;
    for (int c = 0; c < count; ++c)
      for (int v = a; v < b; ++v)
        std::memcpy(Row(dst, c, v) + (x1 - lay.deferCols), Held(area, i % 2, c, v - a),
                    sizeof(float) * std::size_t(lay.deferCols));
  }

  // Output rows [a, b) of the band, columns [x0, x1); in place with holdSlot >= 0, the
  // last deferCols columns into the held slot.
  void RunTile(float* area, long band, int x0, int x1, int holdSlot) const {
    const int a = int(plan.bands.Begin(band)), b = int(plan.bands.End(band));
    // Blurred source rows and mask rows span the columns gx0 .. gx1 - 1 (those the mask's
    // row pass reads) and the rows gFirst .. gEnd - 1; row-filtered source rows r rows
    // further each way.
    const int gx0 = std::max(0, x0 - r), gx1 = std::min(w, x1 + r), gw = gx1 - gx0, tw = x1 - x0;
    float* pad = area + lay.pad;
    const float** window = reinterpret_cast<const float**>(area + lay.pointers);
    const float** rowPtrs = reinterpret_cast<const float**>(area + lay.rowPointers);
    const Ring hm{area + lay.hm, lay.stride, lay.hsRows};
    auto hs = [&](int c) {
      return Ring{area + lay.hs + std::ptrdiff_t(c) * lay.hsRows * lay.stride, lay.stride, lay.hsRows};
    };
    auto g = [&](int c) {
      return Ring{area + lay.g + std::ptrdiff_t(c) * lay.gRows * lay.stride, lay.stride, lay.gRows};
    };

    const int gFirst = std::max(0, a - r), gEnd = std::min(h, b + r);
    int hsNext = std::max(0, gFirst - r), gNext = gFirst, mNext = gFirst;

    auto rowFilterSource = [&](int upto) {
      for (; hsNext <= upto; ++hsNext)
        for (int c = 0; c < count; ++c)
          pel::detail::GaussianRowSpan(Source(band, a, b, c, hsNext), 0, w, gx0, gx1, taps, r, pad,
                                     rowPtrs, hs(c)(hsNext));
    };
    // Blurred source rows through `upto`, two at a time.
    auto blurSource = [&](int upto) {
      while (gNext <= upto) {
        const int last = gNext + 1 < gEnd ? gNext + 1 : gNext;
        rowFilterSource(std::min(h - 1, last + r));
        for (int c = 0; c < count; ++c) {
          const pel::detail::GaussRowTable rows = Window(gNext, last, r, h, hs(c), window);
          if (last > gNext)
            pel::detail::GaussianSumPair(rows, taps, r, g(c)(gNext), g(c)(last), gw);
          else
            pel::detail::GaussianSum(rows, taps, r, g(c)(gNext), gw);
        }
        gNext = last + 1;
      }
    };
    // Row-filtered mask rows through `upto`.
    auto rowFilterMask = [&](int upto) {
      for (; mNext <= upto; ++mNext) {
        blurSource(mNext);
        const float** planeRows = rowPtrs;
        for (int c = 0; c < count; ++c) {
          planeRows[c] = Source(band, a, b, c, mNext) + gx0;
          planeRows[count + c] = g(c)(mNext);
        }
        float* mask = area + lay.mask;
        MaskRow(MaskGroup{planeRows, planeRows + count, count, mask, t}, gw);
        pel::detail::GaussianRowSpan(mask, gx0, w, x0, x1, taps, r, pad, rowPtrs, hm(mNext));
      }
    };

    float* bm[2] = {area + lay.bm, area + lay.bm + lay.stride};
    float* res = area + lay.out;
    const int held = holdSlot >= 0 ? lay.deferCols : 0;
    for (int y = a; y < b; y += 2) {
      const int last = y + 1 < b ? y + 1 : y;
      rowFilterMask(std::min(h - 1, last + r));
      const pel::detail::GaussRowTable rows = Window(y, last, r, h, hm, window);
      if (last > y)
        pel::detail::GaussianSumPair(rows, taps, r, bm[0], bm[1], tw);
      else
        pel::detail::GaussianSum(rows, taps, r, bm[0], tw);
      for (int v = y; v <= last; ++v)
        for (int c = 0; c < count; ++c) {
          float* out = Row(dst, c, v) + x0;
          const bool direct = !stream && held == 0;
          SharpenRow(SharpenGroup{Source(band, a, b, c, v) + x0, g(c)(v) + (x0 - gx0), bm[v - y],
                                  direct ? out : res, k},
                     tw);
          if (direct) continue;
          if (stream)
            StreamOut(out, res, tw - held);
          else
            std::memcpy(out, res, sizeof(float) * std::size_t(tw - held));
          if (held > 0)
            std::memcpy(Held(area, holdSlot, c, v - a), res + (tw - held), sizeof(float) * std::size_t(held));
        }
    }
  }
};

// Units per thread, so that a thread held back by other work delays the end by a small
// unit only.
constexpr long kUnitsPerThread = 4;

}  // namespace

void PelImage::UsmPS(const PelImage& source, float amount, float radius, float threshold) {
  if (nPlanes > 0 && (nPlanes != source.nPlanes || width != source.width ||
                      height != source.height))
    pel::detail::Refuse("UsmPS", "the destination is shaped unlike the source");
  if (source.nPlanes == 0) return;
  // Every plane from the same-numbered source plane; the mask joins all of them. In place
  // (this the source, plane for plane) is served by its own plan; a destination that
  // shares some of the source's pixels otherwise would read them overwritten.
  pel::detail::Target target = pel::detail::ShapedLike(source);
  target.written = pel::detail::kEvery;
  pel::detail::Prepare(*this, "UsmPS", target, {{&source, pel::detail::kEvery}}, pel::detail::Sharing::kSame);
  const float k = amount / 100.0f;
  // Nothing exceeds a NaN threshold: it passes no pixel, as a threshold above 1 does.
  const float t = std::isnan(threshold) ? std::numeric_limits<float>::infinity() : threshold;
  const int count = source.nPlanes;
  const int w = width, h = height;

  // The blur's set-up raises its IppStatus for a radius that gives fewer than 3 taps
  // (and for what else it refuses), before any pixel of this is written.
  const int taps = pel::detail::GaussKernelSize(radius, 5);
  int specSize = 0, bufferSize = 0;
  CheckIppStatus(ippiFilterGaussianGetBufferSize(Size(), taps, ipp32f, 1, &specSize, &bufferSize));
  if (taps > kMaxBandTaps) {
    UsmWholePlanes(source, *this, k, radius, t);
    return;
  }
  const IppBlock spec(specSize, IppBlock::kIpp);
  auto* specPtr = spec.Get<IppFilterGaussianSpec>();
  CheckIppStatus(ippiFilterGaussianInit(Size(), taps, radius, ippBorderRepl, ipp32f, 1, specPtr, nullptr));
  int r = 0;
  const float* tap = pel::detail::GaussianTaps(specPtr, &r);

  Plan plan;
  const long workers = pel::ParallelWorkers();
  // Bands of at least 2 kernels' height, since each blurs about 2 kernels of rows
  // around it twice; no more than threads.
  const long maxBands = std::min<long>(workers, std::max(1, h / std::max(8, 2 * taps)));
  plan.bands = pel::SplitRange(h, std::int64_t(w) * taps * (2 * count + 2), maxBands);
  plan.inPlace = pel::detail::SharesPixels(*this, nPlanes, source, source.nPlanes);
  AreaLayout lay = RingHeights(h, r);
  {
    // Tiles that fit the cache, enough of them for the threads, and at least 4r wide
    // before the split into equal tiles (so at least 2r after), so that what a tile
    // reads of the columns before it lies in the tile just before.
    const std::int64_t fit = std::max<std::int64_t>(1, kTileBytes / (4 * RingRows(lay, count)) - 2 * r);
    const int minTile = std::max(256, 4 * r);
    const std::int64_t shares =
        workers > 1 ? (kUnitsPerThread * workers + plan.bands.count - 1) / plan.bands.count : 1;
    std::int64_t tiles = std::max<std::int64_t>((w + fit - 1) / fit, shares);
    tiles = std::max<std::int64_t>(1, std::min<std::int64_t>(tiles, w / minTile));
    plan.tile = int(std::min<std::int64_t>(w, RoundUp16((w + tiles - 1) / tiles)));
    plan.tiles = (w + plan.tile - 1) / plan.tile;
  }
  plan.units = plan.inPlace ? plan.bands.count : plan.bands.count * plan.tiles;
  PlaceArea(lay, plan, w, r, count);
  const long slots = std::min(plan.units, workers);
  // In place, the rows around each band are copied first (a single band has none).
  const int haloRows = plan.inPlace && plan.bands.count > 1 ? std::min(4 * r, h) : 0;
  const std::int64_t haloFloats = plan.bands.count * count * std::int64_t(haloRows) * RoundUp16(w);
  // The work areas of the units; where they cannot be had, the whole-plane form does the
  // work (a refused block is not a failure here).
  std::unique_ptr<IppBlock> work;
  try {
    work.reset(new IppBlock((slots * lay.total + haloFloats) * std::int64_t(sizeof(float)), IppBlock::kIpp));
  } catch (const NO_MEMORY_ERROR&) {
    UsmWholePlanes(source, *this, k, radius, t);
    return;
  }
  float* areas = work->Get<float>();
  const UsmBands job{source, *this, tap, r, w, h, count, k, t,
                     std::int64_t(w) * h >= pel::kStreamPixels, plan, lay, areas + slots * lay.total, haloRows};
  if (haloRows > 0) pel::ParallelFor(plan.bands.count, [&](long i) { job.CopyHalo(i); });
  // Each thread takes units in turn into its own work area.
  pel::ParallelWorkAreas(slots, plan.units, [&](long slot, auto& next) {
    float* area = areas + slot * lay.total;
    for (long u; (u = next()) >= 0;) job.RunUnit(u, area);
    // Streaming stores are weakly ordered: make them visible before the join.
    if (job.stream) pel::StreamFence();
  });
}
