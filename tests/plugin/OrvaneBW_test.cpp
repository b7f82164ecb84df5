// The parameter hand-over: the block's fourteen values reach the effect as they are.
// A start call through the module gives, bit for bit, what the effect gives in memory
// on the same pixels with the same parameters.
#include <cfloat>
#include <cstring>

#include <omp.h>

#include "effect/OrvaneBWWrapper.h"
#include "plugin_test_util.h"
#include "support/pel_test.h"

using namespace peltest;
using pelhost::Document;
using pelhost::Host;

namespace {

// Small images gain nothing from a large team, which on a loaded machine costs more
// than the work: these tests use 2 threads (the bits are the same for any count).
const int kCapThreads = [] {
  if (omp_get_max_threads() > 2) omp_set_num_threads(2);
  return 0;
}();

// Samples strictly inside 0..1, so that no step of any style meets a value outside
// its formulas' range and the float output needs no saturation.
Document Colours(int w, int h) {
  Document d(w, h, 3, 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        d.Set(x, y, c, 0.05 + 0.9 * double((x * 37 + y * 101 + c * 53) % 97) / 96.0);
  return d;
}

// Every value differs from its default and from the others of its kind (each tint
// channel, each pass), and gammaComp is a "true" other than 1.
FilterParams NonDefaults(int operation) {
  FilterParams p = DefaultParams();
  p.operation = operation;
  p.bwFilter = 2;
  p.gammaComp = 2;
  p.gamma = 1.3;
  p.alRadius = 4.0;
  p.alIntensity = 60.0;
  p.boRadius = 3.0;
  p.boIntensity = 35.0;
  const double t1[3] = {0.55, 0.7, 0.85}, t2[3] = {0.95, 0.65, 0.35};
  for (int c = 0; c < 3; ++c) {
    p.tint1[c] = t1[c];
    p.tint2[c] = t2[c];
  }
  return p;
}

Document ThroughTheModule(const Document& doc, const FilterParams& p) {
  Host host = MakeHost();
  host.SetDocument(doc);
  EXPECT_EQ(host.Call(filterSelectorPrepare), noErr);
  WriteBlock(host, p);
  EXPECT_EQ(host.Call(filterSelectorStart), noErr);
  return host.document();
}

std::vector<float> InMemory(const Document& doc, const FilterParams& p) {
  PelImage im(doc.width(), doc.height(), 3);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < doc.height(); ++y)
      for (int x = 0; x < doc.width(); ++x) std::memcpy(&im.At(c, x, y), doc.Sample(x, y, c), 4);
  OrvaneBWWrapperParams w{};
  w.image = &im;
  w.operation = p.operation;
  w.bwFilter = p.bwFilter;
  w.gammaComp = p.gammaComp != 0;
  w.gamma = float(p.gamma);
  w.alRadius = float(p.alRadius);
  w.alIntensity = float(p.alIntensity);
  w.boRadius = float(p.boRadius);
  w.boIntensity = float(p.boIntensity);
  for (int c = 0; c < 3; ++c) {
    w.tint1[c] = float(p.tint1[c]);
    w.tint2[c] = float(p.tint2[c]);
  }
  OrvaneBWWrapper(w);
  std::vector<float> out;
  for (int y = 0; y < doc.height(); ++y)
    for (int x = 0; x < doc.width(); ++x)
      for (int c = 0; c < 3; ++c) out.push_back(im.At(c, x, y));
  return out;
}

std::vector<float> Samples(const Document& doc) {
  std::vector<float> out;
  for (int y = 0; y < doc.height(); ++y)
    for (int x = 0; x < doc.width(); ++x)
      for (int c = 0; c < 3; ++c) {
        float v;
        std::memcpy(&v, doc.Sample(x, y, c), 4);
        out.push_back(v);
      }
  return out;
}

}  // namespace

TEST(HandOver, EveryParameterReachesTheEffectInEveryStyle) {
  const Document doc = Colours(41, 23);
  for (int operation : {1, 2, 3, 4}) {
    const FilterParams p = NonDefaults(operation);
    const std::vector<float> module = Samples(ThroughTheModule(doc, p));
    const std::vector<float> memory = InMemory(doc, p);
    ASSERT_EQ(module.size(), memory.size());
    EXPECT_TRUE(peltest::SameBits(module.data(), 123, memory.data(), 123, 123, 23))
        << "style " << operation;
  }
}

// A finite double beyond the float range reaches the effect as the largest float of
// its sign, never as an infinity.
TEST(HandOver, FiniteDoublesBeyondTheFloatRangeSaturate) {
  const Document doc = Colours(17, 9);
  struct Case {
    int operation;
    double FilterParams::*field;
    int index;  // for the tints; -1 otherwise
  } cases[] = {{2, &FilterParams::gamma, -1},      {3, &FilterParams::alIntensity, -1},
               {1, &FilterParams::boIntensity, -1}, {4, nullptr, 1}, {1, nullptr, 4}};
  for (const Case& c : cases)
    for (double sign : {1.0, -1.0}) {
      FilterParams huge = NonDefaults(c.operation), largest = huge;
      auto set = [&](FilterParams& p, double v) {
        if (c.field) p.*c.field = v;
        else if (c.index < 3) p.tint1[c.index] = v;
        else p.tint2[c.index - 3] = v;
      };
      set(huge, sign * 1e39);
      set(largest, sign * double(FLT_MAX));
      EXPECT_EQ(ThroughTheModule(doc, huge).bytes(), ThroughTheModule(doc, largest).bytes())
          << "case " << (&c - cases) << " sign " << sign;
    }
}
