// PelImage arithmetic: in-place operators with numbers and images, the deferred record
// (operand order, shaping, plane rules), the math operations, failure without leaks.
#include "image/PelImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>

#include "support/lanes_baseline.h"
#include "support/pel_test.h"

namespace {

// A linear congruential sequence: the top 24 bits of each state divided by 2^24 give a value in
// [0, 1), scaled into [lo, hi). One seed always gives the same pixels, so images filled with equal
// seeds and shapes are bitwise equal.
void Fill(PelImage& img, std::uint32_t seed, float lo, float hi) {
  for (int c = 0; c < img.nPlanes; ++c)
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        img.At(c, x, y) = lo + (hi - lo) * float(seed >> 8) / float(1u << 24);
      }
}

// Expects every pixel of `got` plane c to be the bits of f(c, x, y).
::testing::AssertionResult Holds(const PelImage& got, const std::function<float(int, int, int)>& f,
                                 int planes = -1) {
  // A negative count means every plane of got is checked.
  if (planes < 0) planes = got.nPlanes;
  for (int c = 0; c < planes; ++c)
    for (int y = 0; y < got.height; ++y)
      for (int x = 0; x < got.width; ++x) {
        const float want = f(c, x, y), have = got.At(c, x, y);
        // Bits, not values, are compared: a NaN matches only an identical NaN, and -0 differs from
        // +0.
        if (!peltest::SameBits(&have, 1, &want, 1, 1, 1))
          return ::testing::AssertionFailure()
                 << "plane " << c << " (" << x << ", " << y << "): " << have << " vs " << want;
      }
  return ::testing::AssertionSuccess();
}

class Arith : public ::testing::Test {
 protected:
  void SetUp() override {
    // Members are built before SetUp, so their plane blocks are already in this count, and
    // TearDown expects the count unchanged.
    live_ = pel::detail::LiveBlocks();  // the fixture images are already counted
    Fill(a, 1, -1, 2);
    Fill(b, 2, 0.25f, 3);
    Fill(a0, 1, -1, 2);
    Fill(g, 3, 0.5f, 1.5f);
  }
  void TearDown() override {
    pel::detail::FailAllocationAfter(-1);
    EXPECT_EQ(pel::detail::LiveBlocks(), live_) << "plane blocks leaked";
  }
  long live_ = 0;
  // a0 gets a's seed and range, so it keeps a's first pixels after a is changed. g has one plane
  // and serves as the grey operand.
  PelImage a{9, 5, 3}, b{9, 5, 3}, a0{9, 5, 3}, g{9, 5, 1};
  // The value of a before any operation, read from the untouched copy.
  float A(int c, int x, int y) const { return a0.At(c, x, y); }
};

TEST_F(Arith, InPlaceWithNumber) {
  const float r = 1.0f / 255.0f;
  const struct {
    const char* name;
    std::function<void(PelImage&)> op;
    std::function<float(float)> ref;
  } cases[] = {
      {"+=", [](PelImage& i) { i += 0.5f; }, [](float x) { return x + 0.5f; }},
      {"-=", [](PelImage& i) { i -= 0.5f; }, [](float x) { return x - 0.5f; }},
      {"*=", [](PelImage& i) { i *= -3.0f; }, [](float x) { return x * -3.0f; }},
      {"/=255", [](PelImage& i) { i /= 255.0f; }, [=](float x) { return x * r; }},
      {"/=0", [](PelImage& i) { i /= 0.0f; }, [](float x) { return x; }},
  };
  for (const auto& c : cases) {
    // Each case starts from the original pixels.
    a = a0;
    c.op(a);
    EXPECT_TRUE(Holds(a, [&](int p, int x, int y) { return c.ref(A(p, x, y)); })) << c.name;
  }
}

TEST_F(Arith, InPlaceWithImagePlaneRules) {
  const struct {
    const char* name;
    std::function<void(PelImage&, const PelImage&)> op;
    bool withGrey;  // operand is the one-plane image g, else b
    std::function<float(float, float)> ref;
    bool allPlanes;  // false: only plane 0 changes
  } cases[] = {
      {"+= b", [](PelImage& d, const PelImage& s) { d += s; }, false, [](float x, float y) { return x + y; }, true},
      {"-= b", [](PelImage& d, const PelImage& s) { d -= s; }, false, [](float x, float y) { return x - y; }, true},
      {"*= b", [](PelImage& d, const PelImage& s) { d *= s; }, false, [](float x, float y) { return x * y; }, true},
      {"/= b", [](PelImage& d, const PelImage& s) { d /= s; }, false, [](float x, float y) { return x / y; }, true},
      {"*= g", [](PelImage& d, const PelImage& s) { d *= s; }, true, [](float x, float y) { return x * y; }, true},
      {"+= g", [](PelImage& d, const PelImage& s) { d += s; }, true, [](float x, float y) { return x + y; }, false},
      {"-= g", [](PelImage& d, const PelImage& s) { d -= s; }, true, [](float x, float y) { return x - y; }, false},
      {"/= g", [](PelImage& d, const PelImage& s) { d /= s; }, true, [](float x, float y) { return x / y; }, false},
  };
  for (const auto& c : cases) {
    a = a0;
    const PelImage& operand = c.withGrey ? g : b;
    c.op(a, operand);
    EXPECT_TRUE(Holds(a, [&](int p, int x, int y) {
      // With the one-plane operand, +=, -= and /= leave planes 1 and 2 untouched, while *= scales
      // every plane.
      if (!c.allPlanes && p > 0) return A(p, x, y);
      // The grey operand is always read at plane 0.
      const int op = c.withGrey ? 0 : p;
      return c.ref(A(p, x, y), operand.At(op, x, y));
    })) << c.name;
  }
}

TEST_F(Arith, RecordsKeepOperandOrderAndShapeLikeLeft) {
  const struct {
    const char* name;
    std::function<void(PelImage&)> assign;
    std::function<float(int, int, int)> ref;
  } cases[] = {
      {"a - b", [&](PelImage& d) { d = a - b; }, [&](int p, int x, int y) { return a.At(p, x, y) - b.At(p, x, y); }},
      {"a / b", [&](PelImage& d) { d = a / b; }, [&](int p, int x, int y) { return a.At(p, x, y) / b.At(p, x, y); }},
      {"a + b", [&](PelImage& d) { d = a + b; }, [&](int p, int x, int y) { return a.At(p, x, y) + b.At(p, x, y); }},
      {"a * b", [&](PelImage& d) { d = a * b; }, [&](int p, int x, int y) { return a.At(p, x, y) * b.At(p, x, y); }},
      {"-a", [&](PelImage& d) { d = -a; }, [&](int p, int x, int y) { return a.At(p, x, y) * -1.0f; }},
      {"a - 2", [&](PelImage& d) { d = a - 2.0f; }, [&](int p, int x, int y) { return a.At(p, x, y) - 2.0f; }},
      {"a + 2", [&](PelImage& d) { d = a + 2.0f; }, [&](int p, int x, int y) { return a.At(p, x, y) + 2.0f; }},
      {"a * 0.5", [&](PelImage& d) { d = a * 0.5f; }, [&](int p, int x, int y) { return a.At(p, x, y) * 0.5f; }},
      {"a / 3", [&](PelImage& d) { d = a / 3.0f; }, [&](int p, int x, int y) { return a.At(p, x, y) * (1.0f / 3.0f); }},
  };
  for (const auto& c : cases) {
    // An empty destination is shaped like the left operand: three 9 by 5 planes that it owns.
    PelImage d;
    c.assign(d);
    ASSERT_EQ(d.nPlanes, 3) << c.name;
    EXPECT_EQ(d.width, 9);
    EXPECT_EQ(d.height, 5);
    EXPECT_EQ(d.mode, PelImage::kOwner);
    EXPECT_TRUE(Holds(d, c.ref)) << c.name;
  }
  // The record only names its operands.
  PEL_Generic_Params p = a - b;
  // An image-with-image record has kind 1 and keeps both operands by address; nothing is computed
  // until it is assigned.
  EXPECT_EQ(p.kind, 1);
  EXPECT_EQ(p.left, &a);
  EXPECT_EQ(p.right, &b);
  PEL_Generic_Params q = a / 4.0f;
  // An image-with-number record has kind 0 and holds the image in right and the number in scalar.
  EXPECT_EQ(q.kind, 0);
  EXPECT_EQ(q.right, &a);
  EXPECT_EQ(q.scalar, 4.0f);
}

TEST_F(Arith, RecordIntoExistingImageAndInPlace) {
  // A one-plane destination keeps its shape: plane 0 only.
  PelImage d(9, 5, 1);
  // Holds checks only d's own plane, so only plane 0 of a - b is compared.
  d = a - b;
  EXPECT_EQ(d.nPlanes, 1);
  EXPECT_TRUE(Holds(d, [&](int p, int x, int y) { return a.At(p, x, y) - b.At(p, x, y); }));
  // The destination may be an operand.
  a = a - b;
  EXPECT_TRUE(Holds(a, [&](int p, int x, int y) { return A(p, x, y) - b.At(p, x, y); }));
  a = a0;
  b = a / b;
  EXPECT_TRUE(Holds(b, [&](int p, int x, int y) {
    // b has already been overwritten by the result, so its original pixels are rebuilt by
    // refilling with seed 2 and the same range.
    PelImage fresh(9, 5, 3);
    Fill(fresh, 2, 0.25f, 3);
    return A(p, x, y) / fresh.At(p, x, y);
  }));
  // Division by the number 0 leaves the destination unwritten.
  d.At(0, 2, 2) = 77;
  // Pixel (2, 2) still holds 77, which shows the number-0 division wrote nothing.
  d = a / 0.0f;
  EXPECT_EQ(d.At(0, 2, 2), 77.0f);
}

TEST_F(Arith, ConstructFromRecord) {
  PelImage h(a * 0.5f);
  EXPECT_EQ(h.mode, PelImage::kOwner);
  ASSERT_EQ(h.nPlanes, 3);
  EXPECT_EQ(h.width, 9);
  EXPECT_TRUE(Holds(h, [&](int p, int x, int y) { return A(p, x, y) * 0.5f; }));
  PelImage diff(a - b);
  EXPECT_TRUE(Holds(diff, [&](int p, int x, int y) { return A(p, x, y) - b.At(p, x, y); }));
  PelImage empty;
  // A record on an image without planes gives an image without planes.
  PelImage e(empty + 1.0f);
  EXPECT_EQ(e.nPlanes, 0);
}

TEST_F(Arith, FailedShapingReleasesOrKeepsAsItShould) {
  // Allocation n, counted from 0, fails. For example, with n = 1 the first plane is allocated and
  // the second fails.
  for (long n = 0; n < 3; ++n) {
    pel::detail::FailAllocationAfter(n);
    EXPECT_THROW(PelImage h(a * 0.5f), NO_MEMORY_ERROR) << "plane " << n;
    // A constructor that fails releases every plane it had allocated.
    EXPECT_EQ(pel::detail::LiveBlocks(), live_);
    {
      PelImage d;
      pel::detail::FailAllocationAfter(n);
      EXPECT_THROW(d = a - b, NO_MEMORY_ERROR);
      // Assigning into an existing image keeps what was already allocated: d reports three planes
      // and holds n live blocks. The enclosing braces destroy d before the next round, which
      // releases those blocks.
      EXPECT_EQ(d.nPlanes, 3);
      EXPECT_EQ(pel::detail::LiveBlocks(), live_ + n);
    }
    PelImage s;
    pel::detail::FailAllocationAfter(n);
    // Sqrt into an empty destination refuses in the same way when its shaping fails.
    EXPECT_THROW(s.Sqrt(a), NO_MEMORY_ERROR);
  }
}

TEST_F(Arith, Math) {
  const struct {
    const char* name;
    std::function<void(PelImage&)> inPlace;
    std::function<void(PelImage&, const PelImage&)> fromSource;  // may be empty
    float (*ref)(float);
  } cases[] = {
      {"Sqrt", [](PelImage& i) { i.Sqrt(); }, [](PelImage& d, const PelImage& s) { d.Sqrt(s); },
       [](float x) { return std::sqrt(x); }},
      // Exp and Log: the primitives' lane maths one lane at a time (within one ulp of
      // the correctly rounded value; the primitive tests measure that).
      {"Exp", [](PelImage& i) { i.Exp(); }, nullptr,
       [](float x) { return pel::lanes_baseline::Exp<1>(pel::lanes_baseline::Vec<1>::F{x})[0]; }},
      {"Log", [](PelImage& i) { i.Log(); }, [](PelImage& d, const PelImage& s) { d.Log(s); },
       [](float x) { return pel::lanes_baseline::Ln<1>(pel::lanes_baseline::Vec<1>::F{x})[0]; }},
      {"Abs", [](PelImage& i) { i.Abs(); }, [](PelImage& d, const PelImage& s) { d.Abs(s); },
       [](float x) { return std::fabs(x); }},
  };
  for (const auto& c : cases) {
    // Values fill [-1, 2), so the in-place and from-source forms are compared over both signs.
    a = a0;  // has negative pixels: NaN for Sqrt and Log
    c.inPlace(a);
    EXPECT_TRUE(Holds(a, [&](int p, int x, int y) { return c.ref(A(p, x, y)); })) << c.name;
    // Exp has no from-source form in the table, so only its in-place result is checked.
    if (c.fromSource) {
      PelImage d;
      c.fromSource(d, a0);
      ASSERT_EQ(d.nPlanes, 3);
      EXPECT_EQ(d.width, 9);
      EXPECT_TRUE(Holds(d, [&](int p, int x, int y) { return c.ref(A(p, x, y)); })) << c.name;
    }
  }
}

TEST(ArithLarge, SameBitsForOneAndEightThreads) {
  PelImage src(700, 300, 2), div(700, 300, 2);
  Fill(src, 5, -1, 1);
  Fill(div, 6, 0.1f, 2);
  PelImage out1, out8;
  // The same chain runs once with 1 thread and once with 8, and the results must agree bit for
  // bit.
  peltest::ForThreadCounts({1, 8}, [&](int threads) {
    PelImage& out = threads == 1 ? out1 : out8;
    out = src / div;
    out *= 3.0f;
    out /= 7.0f;
    out -= div;
    out.Abs();
    out.Sqrt();
  });
  for (int c = 0; c < 2; ++c)
    EXPECT_TRUE(peltest::SameBits(out1.planes[c], out1.steps[c] / 4, out8.planes[c],
                                  out8.steps[c] / 4, 700, 300));
  // Every 37th row and every 53rd column of plane 1 are checked against the chain evaluated per
  // pixel in float. The /7 step appears there as multiplication by 1.0f / 7.0f, as in-place
  // division does it.
  for (int y = 0; y < 300; y += 37)
    for (int x = 0; x < 700; x += 53) {
      const float want =
          std::sqrt(std::fabs(src.At(1, x, y) / div.At(1, x, y) * 3.0f * (1.0f / 7.0f) - div.At(1, x, y)));
      ASSERT_EQ(out1.At(1, x, y), want);
    }
}

}  // namespace
