// The rows of the Lab conversions and of the interleaving copies, compiled once per
// instruction-set level (included by ipp_color.cpp through base/lanes_each.h; it
// includes nothing itself).
namespace pel {
namespace PEL_LANES {
namespace {

// Pixels per group of the interleaving shuffles and of the Lab formulas around the
// cube roots (which take kWideLanes, see RgbToLabRowLanes).
constexpr int kLabLanes = 8;

// Eight interleaved pixels (24 floats from s) into their three channels.
PEL_LANE_INLINE void Deinterleave3(const float* s, F8& c0, F8& c1, F8& c2) {
  const F8 a = Load<F8>(s), b = Load<F8>(s + 8), c = Load<F8>(s + 16);
  c0 = __builtin_shufflevector(__builtin_shufflevector(a, b, 0, 3, 6, 9, 12, 15, 0, 0), c,
                               0, 1, 2, 3, 4, 5, 10, 13);
  c1 = __builtin_shufflevector(__builtin_shufflevector(a, b, 1, 4, 7, 10, 13, 0, 0, 0), c,
                               0, 1, 2, 3, 4, 8, 11, 14);
  c2 = __builtin_shufflevector(__builtin_shufflevector(a, b, 2, 5, 8, 11, 14, 0, 0, 0), c,
                               0, 1, 2, 3, 4, 9, 12, 15);
}

// Three channels of eight pixels into 24 interleaved floats at d.
PEL_LANE_INLINE void Interleave3(F8 c0, F8 c1, F8 c2, float* d) {
  const F8 a = __builtin_shufflevector(__builtin_shufflevector(c0, c1, 0, 8, 0, 1, 9, 0, 2, 10),
                                       c2, 0, 1, 8, 3, 4, 9, 6, 7);
  const F8 b = __builtin_shufflevector(__builtin_shufflevector(c0, c1, 0, 3, 11, 0, 4, 12, 0, 5),
                                       c2, 10, 1, 2, 11, 4, 5, 12, 7);
  const F8 c = __builtin_shufflevector(__builtin_shufflevector(c0, c1, 13, 0, 6, 14, 0, 7, 15, 0),
                                       c2, 0, 13, 2, 3, 14, 5, 6, 15);
  Store(d, a);
  Store(d + 8, b);
  Store(d + 16, c);
}

// f(t) of CIE 1976 L*a*b* from t and its cube root: the root above 0.008856, the line
// below (and for NaN).
template <int W>
PEL_LANE_INLINE typename Vec<W>::F LabFChoose(typename Vec<W>::F t, typename Vec<W>::F root) {
  typedef typename Vec<W>::F FW;
  const FW line = Splat<FW>(7.787f) * t + Splat<FW>(16.0f / 116.0f);
  return Choose(t > Splat<FW>(0.008856f), root, line);
}

// The conversions per pixel, kLabLanes pixels at a time; each lane gives the bits of
// the formula in ipp_color.h evaluated alone. RGB to Lab in three steps: x, y, z; their
// f; then L, a, b.
PEL_LANE_INLINE void Tristimulus(F8 r, F8 g, F8 b, F8 o[3]) {
  o[0] = ((Splat<F8>(0.412453f) * r + Splat<F8>(0.35758f) * g) + Splat<F8>(0.180423f) * b) /
         Splat<F8>(0.950456f);
  o[1] = (Splat<F8>(0.212671f) * r + Splat<F8>(0.71516f) * g) + Splat<F8>(0.072169f) * b;
  o[2] = ((Splat<F8>(0.019334f) * r + Splat<F8>(0.119193f) * g) + Splat<F8>(0.950227f) * b) /
         Splat<F8>(1.088754f);
}

PEL_LANE_INLINE void LabFromF(F8 y, F8 fx, F8 fy, F8 fz, F8 o[3]) {
  // Above 0.008856, fy is the cube root of y that L needs.
  const F8 above = Splat<F8>(116.0f) * fy - Splat<F8>(16.0f);
  o[0] = Choose(y > Splat<F8>(0.008856f), above, Splat<F8>(903.3f) * y);
  o[1] = Splat<F8>(500.0f) * (fx - fy);
  o[2] = Splat<F8>(200.0f) * (fy - fz);
}

PEL_LANE_INLINE void LabToRgb(F8 l, F8 a, F8 b, F8 o[3]) {
  const F8 fy = (l + Splat<F8>(16.0f)) / Splat<F8>(116.0f);
  const F8 fx = fy + a / Splat<F8>(500.0f);
  const F8 fz = fy - b / Splat<F8>(200.0f);
  const F8 X = Splat<F8>(0.950456f) * ((fx * fx) * fx);
  const F8 Y = (fy * fy) * fy;
  const F8 Z = Splat<F8>(1.088754f) * ((fz * fz) * fz);
  o[0] = (Splat<F8>(3.240479f) * X - Splat<F8>(1.53715f) * Y) - Splat<F8>(0.498535f) * Z;
  o[1] = (Splat<F8>(-0.969256f) * X + Splat<F8>(1.875991f) * Y) + Splat<F8>(0.041556f) * Z;
  o[2] = (Splat<F8>(0.055648f) * X - Splat<F8>(0.204043f) * Y) + Splat<F8>(1.057311f) * Z;
}

// The group of pixels x0 .. x0 + m - 1 (m <= kLabLanes) as three channel vectors, the
// lanes past m zero.
PEL_LANE_INLINE void LoadGroup(const float* s, int x0, int m, F8 v[3]) {
  if (m == kLabLanes) {
    Deinterleave3(s + 3 * x0, v[0], v[1], v[2]);
    return;
  }
  float in[3][kLabLanes] = {};
  for (int i = 0; i < m; ++i)
    for (int c = 0; c < 3; ++c) in[c][i] = s[3 * (x0 + i) + c];
  for (int c = 0; c < 3; ++c) v[c] = Load<F8>(in[c]);
}

PEL_LANE_INLINE void StoreGroup(const F8 o[3], float* d, int x0, int m) {
  if (m == kLabLanes) {
    Interleave3(o[0], o[1], o[2], d + 3 * x0);
    return;
  }
  float out[3][kLabLanes];
  for (int c = 0; c < 3; ++c) Store(out[c], o[c]);
  for (int i = 0; i < m; ++i)
    for (int c = 0; c < 3; ++c) d[3 * (x0 + i) + c] = out[c][i];
}

// Lab to RGB over one row of n interleaved pixels, in groups of kLabLanes: a group's
// inputs are all read before its outputs are written (s may be d). The last group is
// padded with zeros, which are computed and dropped.
void LabToRgbRow(const float* s, float* d, int n) {
  int x0 = 0;
  for (; x0 + kLabLanes <= n; x0 += kLabLanes) {
    F8 v[3], o[3];
    Deinterleave3(s + 3 * x0, v[0], v[1], v[2]);
    LabToRgb(v[0], v[1], v[2], o);
    Interleave3(o[0], o[1], o[2], d + 3 * x0);
  }
  if (x0 < n) {
    F8 v[3], o[3];
    LoadGroup(s, x0, n - x0, v);
    LabToRgb(v[0], v[1], v[2], o);
    StoreGroup(o, d, x0, n - x0);
  }
}

// RGB to Lab in blocks of pixels, in three loops: the tristimulus values of the block,
// then f of each of them (W lanes at a time: the cube roots, most of the work), then
// L, a and b. Each lane computes what RgbToLab computes for its pixel, so the bits are
// the same; but each loop carries a short chain per group, so the processor overlaps
// many groups, where one loop through all of a pixel's steps keeps too few in flight.
// A block's inputs are all read before its outputs are written (s may be d).
template <int W>
PEL_LANE_INLINE void RgbToLabRowLanes(const float* s, float* d, int n) {
  typedef typename Vec<W>::F FW;
  constexpr int kBlock = 64;
  static_assert(kBlock % W == 0 && kBlock % kLabLanes == 0, "whole groups per block");
  // x, y, z and their f; a short last block leaves earlier (or zero) values past its
  // end, computed and dropped.
  alignas(64) float t[3][kBlock] = {}, f[3][kBlock];
  for (int b0 = 0; b0 < n; b0 += kBlock) {
    const int count = n - b0 < kBlock ? n - b0 : kBlock;
    for (int g = 0; g < count; g += kLabLanes) {
      F8 v[3];
      LoadGroup(s, b0 + g, count - g < kLabLanes ? count - g : kLabLanes, v);
      F8 xyz[3];
      Tristimulus(v[0], v[1], v[2], xyz);
      for (int c = 0; c < 3; ++c) Store(&t[c][g], xyz[c]);
    }
    // The cube roots in their two stages, each a loop of its own (see Pow24Estimate).
    const int reach = (count + W - 1) / W * W;
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i < reach; i += W) {
        const FW v = Load<FW>(&t[c][i]);
        Store(&f[c][i], CubeRootEstimate<W>(CubeRootArgument<W>(v)));
      }
      for (int i = 0; i < reach; i += W) {
        const FW v = Load<FW>(&t[c][i]), u = Load<FW>(&f[c][i]);
        const FW root = CubeRootFinish<W>(v, CubeRootArgument<W>(v), u);
        Store(&f[c][i], LabFChoose<W>(v, root));
      }
    }
    for (int g = 0; g < count; g += kLabLanes) {
      F8 o[3];
      LabFromF(Load<F8>(&t[1][g]), Load<F8>(&f[0][g]), Load<F8>(&f[1][g]), Load<F8>(&f[2][g]), o);
      StoreGroup(o, d, b0 + g, count - g < kLabLanes ? count - g : kLabLanes);
    }
  }
}

// The cube roots in the widest lanes (one AVX-512 register at that level).
void RgbToLabRow(const float* s, float* d, int n) { RgbToLabRowLanes<kWideLanes>(s, d, n); }

// The interleaving copies, eight pixels at a time (the last few one by one).
void InterleaveRow(const float* s0, const float* s1, const float* s2, float* d, int n) {
  int x = 0;
  for (; x + kLabLanes <= n; x += kLabLanes)
    Interleave3(Load<F8>(s0 + x), Load<F8>(s1 + x), Load<F8>(s2 + x), d + 3 * x);
  for (; x < n; ++x) {
    d[3 * x] = s0[x];
    d[3 * x + 1] = s1[x];
    d[3 * x + 2] = s2[x];
  }
}

void DeinterleaveRow(const float* s, float* d0, float* d1, float* d2, int n) {
  int x = 0;
  for (; x + kLabLanes <= n; x += kLabLanes) {
    F8 c0, c1, c2;
    Deinterleave3(s + 3 * x, c0, c1, c2);
    Store(d0 + x, c0);
    Store(d1 + x, c1);
    Store(d2 + x, c2);
  }
  for (; x < n; ++x) {
    d0[x] = s[3 * x];
    d1[x] = s[3 * x + 1];
    d2[x] = s[3 * x + 2];
  }
}

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
