// The rows of the arithmetic and math primitives and the transpose's tiles, compiled
// once per instruction-set level (included by ipp_arith.cpp through base/lanes_each.h;
// it includes nothing itself).
namespace pel {
namespace PEL_LANES {
namespace {

// Square root, exponential and logarithm in lanes of eight (the latter two from
// base/lane_math.h: within one ulp of the correctly rounded value, the same bits at
// every level). Each group is loaded before it is stored, so d may be s; a row's last
// partial group runs through the same lanes, its unused lanes holding 1.
constexpr int kMathLanes = 8;
typedef Vec<kMathLanes>::F MathLanes;

template <class Fn>
PEL_LANE_INLINE void MapRow(const float* s, float* d, int w, Fn fn) {
  int x = 0;
  for (; x + kMathLanes <= w; x += kMathLanes) Store(d + x, fn(Load<MathLanes>(s + x)));
  if (x < w) StorePart(d + x, fn(LoadPart<MathLanes>(s + x, w - x, 1.0f)), w - x);
}

struct ExpLanes {
  PEL_LANE_INLINE MathLanes operator()(const MathLanes& v) const { return Exp<kMathLanes>(v); }
};
struct LnLanes {
  PEL_LANE_INLINE MathLanes operator()(const MathLanes& v) const { return Ln<kMathLanes>(v); }
};

// The packed square root gives the correctly rounded results of scalar sqrtf, whose
// calls the compiler keeps for errno's sake (negative inputs: the default NaN either way).
struct SqrtLanes {
  PEL_LANE_INLINE MathLanes operator()(const MathLanes& v) const { return Sqrt(v); }
};

void SqrtRow(const float* s, float* d, int w) { MapRow(s, d, w, SqrtLanes()); }
void ExpRow(const float* s, float* d, int w) { MapRow(s, d, w, ExpLanes()); }
void LnRow(const float* s, float* d, int w) { MapRow(s, d, w, LnLanes()); }

struct AddOp {
  float operator()(float a, float b) const { return a + b; }
};
struct SubOp {
  float operator()(float a, float b) const { return a - b; }
};
struct MulOp {
  float operator()(float a, float b) const { return a * b; }
};
struct DivOp {
  float operator()(float a, float b) const { return a / b; }
};
struct AbsOp {
  float operator()(float a, float) const { return std::fabs(a); }
};

// Rows of the element-wise primitives, which the compiler vectorises in the level's
// widest lanes: plain IEEE operations, so every level gives the same bits. Each element
// is read before it is written, so the destination may be a source (ivdep).
template <class Op>
PEL_LANE_INLINE void ConstantRow(const float* s, float* d, int w, float v, Op op) {
#pragma GCC ivdep
  for (int x = 0; x < w; ++x) d[x] = op(s[x], v);
}
template <class Op>
PEL_LANE_INLINE void PairRow(const float* a, const float* b, float* d, int w, Op op) {
#pragma GCC ivdep
  for (int x = 0; x < w; ++x) d[x] = op(a[x], b[x]);
}

void AddConstantRow(const float* s, float* d, int w, float v) { ConstantRow(s, d, w, v, AddOp()); }
void SubConstantRow(const float* s, float* d, int w, float v) { ConstantRow(s, d, w, v, SubOp()); }
void MulConstantRow(const float* s, float* d, int w, float v) { ConstantRow(s, d, w, v, MulOp()); }
void AbsRow(const float* s, float* d, int w) { ConstantRow(s, d, w, 0.0f, AbsOp()); }
void AddPairRow(const float* a, const float* b, float* d, int w) { PairRow(a, b, d, w, AddOp()); }
void SubPairRow(const float* a, const float* b, float* d, int w) { PairRow(a, b, d, w, SubOp()); }
void MulPairRow(const float* a, const float* b, float* d, int w) { PairRow(a, b, d, w, MulOp()); }
void DivPairRow(const float* a, const float* b, float* d, int w) { PairRow(a, b, d, w, DivOp()); }

// The destination rows [x0, x1) of the transpose of an sw x sh source, in square tiles
// of `tile` that fit in L1 together with their transposed copy: 4 x 4 blocks through
// registers, then the ragged right and bottom edges.
void TransposeBand(const float* src, int srcStep, float* dst, int dstStep, int x0, int x1, int sh,
                   int tile) {
  using pel::detail::RowAt;
  for (int y0 = 0; y0 < sh; y0 += tile) {
    const int y1 = y0 + tile < sh ? y0 + tile : sh;
    int x = x0;
    for (; x + 4 <= x1; x += 4) {
      int y = y0;
      for (; y + 4 <= y1; y += 4) {
        __m128 r0 = _mm_loadu_ps(RowAt(src, srcStep, y) + x);
        __m128 r1 = _mm_loadu_ps(RowAt(src, srcStep, y + 1) + x);
        __m128 r2 = _mm_loadu_ps(RowAt(src, srcStep, y + 2) + x);
        __m128 r3 = _mm_loadu_ps(RowAt(src, srcStep, y + 3) + x);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(RowAt(dst, dstStep, x) + y, r0);
        _mm_storeu_ps(RowAt(dst, dstStep, x + 1) + y, r1);
        _mm_storeu_ps(RowAt(dst, dstStep, x + 2) + y, r2);
        _mm_storeu_ps(RowAt(dst, dstStep, x + 3) + y, r3);
      }
      for (; y < y1; ++y)
        for (int k = 0; k < 4; ++k) RowAt(dst, dstStep, x + k)[y] = RowAt(src, srcStep, y)[x + k];
    }
    for (; x < x1; ++x) {
      float* d = RowAt(dst, dstStep, x);
      for (int y = y0; y < y1; ++y) d[y] = RowAt(src, srcStep, y)[x];
    }
  }
}

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
