// Curve compensation, toning and tint merge against plain scalar references.
#include <random>
#include <vector>

#include "effect/BWKernels.h"
#include "platform/ipp/ipp_core.h"
#include "support/pel_test.h"

namespace {

// Small images gain nothing from a large team, and on a loaded machine its start-up
// dominates: tests that are not about threads use 2 (thread tests set 1 and 8).
const int kCapThreads = [] {
  // The team size is only ever lowered. Because this runs at namespace scope, the cap is in place
  // before any test starts.
  if (omp_get_max_threads() > 2) omp_set_num_threads(2);
  return 0;
}();

// A 64-byte aligned plane of rows x stride floats.
struct Buf {
  float* p = nullptr;
  int stride = 0;
  int rows = 0;
  Buf(int rows_, int stride_) : stride(stride_), rows(rows_) {
    // A row count of 0 or less still requests one row of stride floats.
    p = static_cast<float*>(ippMalloc(int(sizeof(float)) * stride * (rows > 0 ? rows : 1)));
  }
  ~Buf() { ippFree(p); }
  // Copying is deleted because the destructor frees p, and a copy would free it a second time.
  Buf(const Buf&) = delete;
  void Fill(std::mt19937& g, float lo, float hi) {
    std::uniform_real_distribution<float> d(lo, hi);
    // Fills the padding beyond the used columns too, so the kernels see defined values there.
    for (int i = 0; i < stride * rows; ++i) p[i] = d(g);
  }
  void Set(float v) {
    for (int i = 0; i < stride * rows; ++i) p[i] = v;
  }
  // Copies o's full size, so both buffers must have the same rows and stride.
  void CopyFrom(const Buf& o) { std::memcpy(p, o.p, sizeof(float) * stride * rows); }
};

// Rounds a column count up to whole groups of four: 5 gives 8, 4 gives 4 and 1 gives 4. The
// references write that many columns, so stride must be at least this.
int Groups(int columns) { return 4 * ((columns + 3) / 4); }

// ---- Scalar references, written from the formulas ----

void RefCurve(float* d, const float* s, int rows, int columns, int stride) {
  // With b = 1 - a the curve keeps 0 at 0 and 1 at 1. For example, x = 0.5 gives (0.5 * 173 + 0.25
  // * 82) / 255 = 107 / 255.
  const float a = 173.0f / 255.0f;
  const float b = 1.0f - a;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < Groups(columns); ++c) {
      float x = s[r * stride + c];
      d[r * stride + c] = (a * x) + ((x * x) * b);
    }
}

void RefTint(float* oR, float* oG, float* oB, const float* grey, int rows, int columns,
             int stride, const float* t1, const float* t2) {
  // Chroma offsets taken from the second tone; both are 0 for any grey t2.
  const float cg2 = ((t2[0] + t2[2]) * -0.25f) + (t2[1] * 0.5f);
  const float co2 = (-0.5f * t2[2]) + (t2[0] * 0.5f);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < Groups(columns); ++c) {
      const int o = r * stride + c;
      float x = grey[o];
      float q = x * (1.0f - x), s = x * x;
      float ck[3], out[3];
      // Per channel, t1 blends between x (t1 = 1, since x(1 - x) + x*x = x) and x*x (t1 = 0).
      for (int k = 0; k < 3; ++k) ck[k] = (t1[k] * q) + s;
      float y = ((0.25f * ck[0]) + (0.5f * ck[1])) + (0.25f * ck[2]);
      float t[3] = {co2 + (y - cg2), y + cg2, (y - cg2) - co2};
      // With cg2 = co2 = 0 and equal channels, t equals ck and out reduces to ck. Worked example:
      // x = 0.5 with the tones from Tint.KnownValues gives ck = (0.5, 0.45, 0.4), y = 0.45, co2 =
      // 0.2 and a red output of 0.1625 + 0.5 - 0.125 = 0.5375.
      for (int k = 0; k < 3; ++k) out[k] = (((t[k] * 0.5f) * ck[k]) + ck[k]) - (ck[k] * (0.5f * ck[k]));
      oR[o] = out[0];
      oG[o] = out[1];
      oB[o] = out[2];
    }
}

void RefMerge(float* oR, float* oG, float* oB, const float* grey, const float* t0,
              const float* t1, const float* t2, int rows, int columns, int stride) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < Groups(columns); ++c) {
      const int o = r * stride + c;
      float l = grey[o], a = t0[o], b = t1[o], d = t2[o];
      // The grouping stays fixed because outputs are compared bit for bit, and regrouping float
      // operations can round differently.
      float cg = ((-0.25f * a) + (0.5f * b)) - (0.25f * d);
      float co = (0.5f * a) - (0.5f * d);
      // Equal tints give cg = co = 0 and R = G = B = l. For example, l = 0.5 with tint (1, 0, 0)
      // gives cg = -0.25, co = 0.5 and R = 0.875.
      float R = 0.5f * (co + (l - cg)) + 0.5f * l;
      float G = 0.5f * (l + cg) + 0.5f * l;
      float B = 0.5f * l + 0.5f * ((l - cg) - co);
      oR[o] = R;
      oG[o] = G;
      oB[o] = B;
    }
}

float Curve1(float x) {
  // One pixel in a four-float group; Set fills the whole group with x.
  Buf s(1, 4), d(1, 4);
  s.Set(x);
  ApplyCurveCompSsePel(d.p, s.p, 1, 1, 4);
  return d.p[0];
}

struct Rgb {
  float r, g, b;
};

Rgb Tint1(float x, const float* t1, const float* t2) {
  Buf g(1, 4), r(1, 4), gg(1, 4), b(1, 4);
  g.Set(x);
  ApplyTintStyleSsePel(r.p, gg.p, b.p, g.p, 1, 1, 4, t1, t2);
  return {r.p[0], gg.p[0], b.p[0]};
}

Rgb Merge1(float l, Rgb t) {
  Buf g(1, 4), a(1, 4), b(1, 4), c(1, 4), r0(1, 4), r1(1, 4), r2(1, 4);
  g.Set(l);
  a.Set(t.r);
  b.Set(t.g);
  c.Set(t.b);
  MergeTintImageSsePel(r0.p, r1.p, r2.p, g.p, a.p, b.p, c.p, 1, 1, 4);
  return {r0.p[0], r1.p[0], r2.p[0]};
}

TEST(CurveComp, KnownValues) {
  struct {
    float x, y;
  } cases[] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {0.25f, 0.18970588f}, {0.5f, 0.41960785f},
               {0.75f, 0.68970585f}};
  // The expected values are the curve's float outputs and are compared exactly.
  for (auto c : cases) EXPECT_EQ(Curve1(c.x), c.y) << c.x;
}

TEST(Tint, KnownValues) {
  const float grey[3] = {0.6f, 0.6f, 0.6f}, one[3] = {1, 1, 1}, zero[3] = {0, 0, 0};
  const float t1[3] = {1.0f, 0.8f, 0.6f}, t2[3] = {0.9f, 0.7f, 0.5f};
  Rgb v = Tint1(0.5f, t1, t2);
  EXPECT_LE(peltest::UlpDistance(v.r, 0.5375f), 2);
  EXPECT_LE(peltest::UlpDistance(v.g, 0.45f), 2);
  EXPECT_LE(peltest::UlpDistance(v.b, 0.37f), 2);

  const float red[3] = {1, 0, 0};
  v = Tint1(1.0f, one, red);
  // x = 1 makes every ck 1, and red t2 gives cg2 = -0.25 and co2 = 0.5, so t = (1.75, 0.75, 0.75)
  // and red is 0.875 + 0.5 = 1.375.
  EXPECT_EQ(v.r, 1.375f);
  EXPECT_EQ(v.g, 0.875f);
  EXPECT_EQ(v.b, 0.875f);

  for (float x : {0.0f, 0.1f, 0.37f, 0.5f, 0.93f, 1.0f}) {
    v = Tint1(x, one, grey);  // keeps the grey, up to rounding of x(1 - x) + x*x
    EXPECT_NEAR(v.r, x, 1e-7f);
    EXPECT_EQ(v.r, v.g);
    EXPECT_EQ(v.g, v.b);
    v = Tint1(x, zero, grey);  // squares it, up to rounding
    EXPECT_LE(peltest::UlpDistance(v.r, x * x), 2);
    EXPECT_EQ(v.r, v.g);
    EXPECT_EQ(v.g, v.b);
  }
}

TEST(Merge, KnownValues) {
  Rgb v = Merge1(0.5f, {1, 0, 0});
  EXPECT_EQ(v.r, 0.875f);
  EXPECT_EQ(v.g, 0.375f);
  EXPECT_EQ(v.b, 0.375f);
  for (float l : {0.0f, 0.2f, 0.5f, 0.81f, 1.0f})
    for (float t : {0.0f, 0.3f, 1.0f}) {
      v = Merge1(l, {t, t, t});
      EXPECT_EQ(v.r, l);
      EXPECT_EQ(v.g, l);
      EXPECT_EQ(v.b, l);
    }
}

// Widths that break kernels, several row counts, values also outside [0, 1]; the fast
// kernels must give the reference's bits with 1 and 8 threads.
TEST(Kernels, MatchScalarReferenceAtAnyThreadCount) {
  std::mt19937 gen(7);
  // The widths sit on both sides of multiples of 4, 8, 16 and 32, and each runs with 1, 3 and 37
  // rows.
  const int widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100};
  // A negative t1 entry and inputs from -0.2 to 1.2 take the formulas outside the unit range.
  const float t1[3] = {0.9f, 0.4f, -0.2f}, t2[3] = {0.8f, 0.3f, 0.1f};
  for (int w : widths)
    for (int rows : {1, 3, 37}) {
      // Rounds the width up to a multiple of 16, so 17 gives 32, which also covers Groups(w).
      const int stride = 16 * ((w + 15) / 16);
      Buf src(rows, stride), a(rows, stride), b(rows, stride), c(rows, stride);
      src.Fill(gen, -0.2f, 1.2f);
      a.Fill(gen, -0.2f, 1.2f);
      b.Fill(gen, -0.2f, 1.2f);
      c.Fill(gen, -0.2f, 1.2f);
      Buf e0(rows, stride), e1(rows, stride), e2(rows, stride);
      for (Buf* e : {&e0, &e1, &e2}) e->Set(-7.0f);
      peltest::ForThreadCounts({1, 8}, [&](int threads) {
        Buf o0(rows, stride), o1(rows, stride), o2(rows, stride);
        SCOPED_TRACE(testing::Message() << "w " << w << " rows " << rows << " threads " << threads);

        // Outputs and expectations start at -7, and SameBits covers the whole stride, so a column
        // written by only one side shows up.
        e0.Set(-7.0f);
        o0.Set(-7.0f);
        RefCurve(e0.p, src.p, rows, w, stride);
        ApplyCurveCompSsePel(o0.p, src.p, rows, w, stride);
        EXPECT_TRUE(peltest::SameBits(o0.p, stride, e0.p, stride, stride, rows));

        for (Buf* e : {&e0, &e1, &e2}) e->Set(-7.0f);
        for (Buf* o : {&o0, &o1, &o2}) o->Set(-7.0f);
        RefTint(e0.p, e1.p, e2.p, src.p, rows, w, stride, t1, t2);
        ApplyTintStyleSsePel(o0.p, o1.p, o2.p, src.p, rows, w, stride, t1, t2);
        EXPECT_TRUE(peltest::SameBits(o0.p, stride, e0.p, stride, stride, rows));
        EXPECT_TRUE(peltest::SameBits(o1.p, stride, e1.p, stride, stride, rows));
        EXPECT_TRUE(peltest::SameBits(o2.p, stride, e2.p, stride, stride, rows));

        for (Buf* e : {&e0, &e1, &e2}) e->Set(-7.0f);
        for (Buf* o : {&o0, &o1, &o2}) o->Set(-7.0f);
        RefMerge(e0.p, e1.p, e2.p, src.p, a.p, b.p, c.p, rows, w, stride);
        MergeTintImageSsePel(o0.p, o1.p, o2.p, src.p, a.p, b.p, c.p, rows, w, stride);
        EXPECT_TRUE(peltest::SameBits(o0.p, stride, e0.p, stride, stride, rows));
        EXPECT_TRUE(peltest::SameBits(o1.p, stride, e1.p, stride, stride, rows));
        EXPECT_TRUE(peltest::SameBits(o2.p, stride, e2.p, stride, stride, rows));

        // The fused pass: toning, compensation of the grey, merge, as the three in turn
        // (the grey plane itself stays as it was).
        Buf comp(rows, stride);
        for (Buf* e : {&e0, &e1, &e2}) e->Set(-7.0f);
        for (Buf* o : {&o0, &o1, &o2}) o->Set(-7.0f);
        RefTint(e0.p, e1.p, e2.p, src.p, rows, w, stride, t1, t2);
        comp.Set(-7.0f);
        RefCurve(comp.p, src.p, rows, w, stride);
        // The tinted planes are both the inputs and the outputs of the reference merge; it reads
        // each element before writing it.
        RefMerge(e0.p, e1.p, e2.p, comp.p, e0.p, e1.p, e2.p, rows, w, stride);
        Buf before(rows, stride);
        before.CopyFrom(src);
        ToneCompensateMergeSsePel(o0.p, o1.p, o2.p, src.p, rows, w, stride, t1, t2);
        EXPECT_TRUE(peltest::SameBits(o0.p, stride, e0.p, stride, stride, rows));
        EXPECT_TRUE(peltest::SameBits(o1.p, stride, e1.p, stride, stride, rows));
        EXPECT_TRUE(peltest::SameBits(o2.p, stride, e2.p, stride, stride, rows));
        // The fused kernel must leave its grey input plane unchanged.
        EXPECT_TRUE(peltest::SameBits(src.p, stride, before.p, stride, stride, rows));
      });
    }
}

// Outputs may be the very planes of inputs: same result as separate outputs.
TEST(Kernels, InPlaceEqualsSeparate) {
  std::mt19937 gen(11);
  const int rows = 9, w = 21, stride = 32;
  const float t1[3] = {1.0f, 0.8f, 0.6f}, t2[3] = {0.9f, 0.7f, 0.5f};
  Buf g(rows, stride), a(rows, stride), b(rows, stride), c(rows, stride);
  g.Fill(gen, 0, 1);
  a.Fill(gen, 0, 1);
  b.Fill(gen, 0, 1);
  c.Fill(gen, 0, 1);
  Buf x0(rows, stride), x1(rows, stride), x2(rows, stride), w0(rows, stride);

  ApplyCurveCompSsePel(x0.p, g.p, rows, w, stride);
  w0.CopyFrom(g);
  ApplyCurveCompSsePel(w0.p, w0.p, rows, w, stride);
  // Only the w used columns are compared here, not the padding.
  EXPECT_TRUE(peltest::SameBits(w0.p, stride, x0.p, stride, w, rows));

  ApplyTintStyleSsePel(x0.p, x1.p, x2.p, g.p, rows, w, stride, t1, t2);
  for (int k = 0; k < 3; ++k) {  // each output in turn is the grey plane
    Buf o[3] = {Buf(rows, stride), Buf(rows, stride), Buf(rows, stride)};
    o[k].CopyFrom(g);
    // Grey is read from output plane k, which the kernel also writes.
    ApplyTintStyleSsePel(o[0].p, o[1].p, o[2].p, o[k].p, rows, w, stride, t1, t2);
    EXPECT_TRUE(peltest::SameBits(o[0].p, stride, x0.p, stride, w, rows));
    EXPECT_TRUE(peltest::SameBits(o[1].p, stride, x1.p, stride, w, rows));
    EXPECT_TRUE(peltest::SameBits(o[2].p, stride, x2.p, stride, w, rows));
  }

  MergeTintImageSsePel(x0.p, x1.p, x2.p, g.p, a.p, b.p, c.p, rows, w, stride);
  {  // outputs on the tinted planes, as the pipeline could
    Buf o0(rows, stride), o1(rows, stride), o2(rows, stride);
    o0.CopyFrom(a);
    o1.CopyFrom(b);
    o2.CopyFrom(c);
    // Each output plane is also its own tint input.
    MergeTintImageSsePel(o0.p, o1.p, o2.p, g.p, o0.p, o1.p, o2.p, rows, w, stride);
    EXPECT_TRUE(peltest::SameBits(o0.p, stride, x0.p, stride, w, rows));
    EXPECT_TRUE(peltest::SameBits(o1.p, stride, x1.p, stride, w, rows));
    EXPECT_TRUE(peltest::SameBits(o2.p, stride, x2.p, stride, w, rows));
  }
  {  // an output on the grey plane
    Buf o0(rows, stride), o1(rows, stride), o2(rows, stride);
    o1.CopyFrom(g);
    MergeTintImageSsePel(o0.p, o1.p, o2.p, o1.p, a.p, b.p, c.p, rows, w, stride);
    EXPECT_TRUE(peltest::SameBits(o0.p, stride, x0.p, stride, w, rows));
    EXPECT_TRUE(peltest::SameBits(o1.p, stride, x1.p, stride, w, rows));
    EXPECT_TRUE(peltest::SameBits(o2.p, stride, x2.p, stride, w, rows));
  }
}

// Rows of 0 or less write nothing; 5 columns write the group 0..7 of each row only.
TEST(Kernels, RowAndColumnLimits) {
  const float t1[3] = {1, 1, 1}, t2[3] = {1, 0, 0};
  Buf g(2, 16), o0(2, 16), o1(2, 16), o2(2, 16);
  g.Set(0.5f);
  // The sentinel -3 covers both rows and all 16 columns of each buffer, the 32 floats checked
  // below.
  for (int rows : {0, -1}) {
    for (Buf* o : {&o0, &o1, &o2}) o->Set(-3.0f);
    ApplyCurveCompSsePel(o0.p, g.p, rows, 5, 16);
    ApplyTintStyleSsePel(o0.p, o1.p, o2.p, g.p, rows, 5, 16, t1, t2);
    MergeTintImageSsePel(o0.p, o1.p, o2.p, g.p, g.p, g.p, g.p, rows, 5, 16);
    for (Buf* o : {&o0, &o1, &o2})
      for (int i = 0; i < 32; ++i) EXPECT_EQ(o->p[i], -3.0f);
  }
  for (Buf* o : {&o0, &o1, &o2}) o->Set(-3.0f);
  ApplyCurveCompSsePel(o0.p, g.p, 2, 5, 16);
  ApplyTintStyleSsePel(o1.p, o2.p, o2.p + 0, g.p, 0, 5, 16, t1, t2);
  MergeTintImageSsePel(o1.p, o2.p, o1.p + 0, g.p, g.p, g.p, g.p, 0, 5, 16);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 16; ++c) EXPECT_EQ(o0.p[r * 16 + c], c < 8 ? 0.41960785f : -3.0f);
}

}  // namespace
