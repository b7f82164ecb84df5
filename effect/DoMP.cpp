/*
 * Checks that out is at least as large as in, cuts both images into the same bands, and cuts each
 * band into strips. Each pair of strips goes to the callback: the bands run through
 * pel::ParallelFor, and the strips of one band run in order.
 */
#include "effect/DoMP.h"

#include <string>

#include "base/bands.h"
#include "base/parallel.h"
#include "image/PelImage_private.h"

void DoMP(PelImage& in, PelImage& out, DoMPCallback callback, void* userData) {
  // The refusal comes before any band starts, so no callback runs when out lacks rows or columns
  // of in.
  if (out.width < in.width || out.height < in.height)
    pel::detail::Refuse("DoMP", "output of " + std::to_string(out.width) + " x " + std::to_string(out.height) +
                                    " smaller than the input of " + std::to_string(in.width) + " x " +
                                    std::to_string(in.height));
  const int bands = pel::BandCount(in.height);
  const IppiSize bandSize{in.width, pel::BandHeight(in.height, bands)};
  // Bands, not the split rule, decide the threads: the rule gives each band its rows.
  pel::ParallelFor(bands, [&](long b) {
    PelImage inBand, outBand;
    inBand.Block(in, bandSize, int(b), bands, 0);
    outBand.Block(out, bandSize, int(b), bands, 0);
    const int strips = pel::StripCount(inBand.height);
    // Both strips are in.width wide, so out's extra columns never reach the callback.
    const IppiSize stripSize{in.width, pel::kStripRows};
    for (int s = 0; s < strips; ++s) {
      PelImage inStrip, outStrip;
      inStrip.Block(inBand, stripSize, s, strips, 0);
      outStrip.Block(outBand, stripSize, s, strips, 0);
      callback(inStrip, outStrip, userData);
    }
  });
}
