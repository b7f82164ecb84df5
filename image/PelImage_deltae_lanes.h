// The fused pass of the colour difference image, compiled once per instruction-set level
// (included by PelImage_deltae.cpp through base/lanes_each.h; it includes nothing
// itself).
namespace pel {
namespace PEL_LANES {
namespace {

// A row's groups of eight lanes (the last one partial) with the numbers of g.
struct DeltaELanes {
  const DeltaERowData& g;

  template <bool Part>
  PEL_LANE_INLINE void Run(int x, int n) const {
    const F8 L = In<Part, F8>(g.l + x, n);
    const F8 A = In<Part, F8>(g.a + x, n);
    const F8 B = In<Part, F8>(g.b + x, n);
    // Lightness term.
    F8 t = (L - Splat<F8>(g.lr)) * Splat<F8>(g.wLightness);
    F8 e = t * t;
    // Chroma term: the chroma difference over S_C.
    const F8 cp = Sqrt(A * A + B * B);
    const F8 dc = cp - Splat<F8>(g.cr);
    F8 u = dc / (cp * Splat<F8>(kChromaSlope) + Splat<F8>(1.0f));
    u = u * Splat<F8>(g.wChroma);
    e = e + u * u;
    // Hue term: dH^2 = da^2 + db^2 - dC^2, whose rounding can dip below 0.
    t = A - Splat<F8>(g.ar);
    u = B - Splat<F8>(g.br);
    t = t * t;
    u = u * u;
    u = u + t;
    u = u - dc * dc;
    u = Sqrt(Floor0(u));
    u = u / (cp * Splat<F8>(kHueSlope) + Splat<F8>(1.0f));
    u = u * Splat<F8>(g.wHue);
    e = e + u * u;
    Out<Part>(g.out + x, Sqrt(e), n);
  }
};

void DeltaERow(const DeltaERowData& g, int w) { EachGroup<F8>(w, DeltaELanes{g}); }

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
