// The host transfer of the plug-in: 6000 x 4000 interleaved 8-bit RGB samples into a
// float image (Pre) and back (Post), in the transfer's own bands (at most four
// threads). Ratios are to a single-threaded copy of one 6000 x 4000 float plane.
#include <cstdint>
#include <vector>

#include "bench_common.h"
#include "plugin/PSTransfer.h"

namespace {

constexpr int kW = 6000, kH = 4000;

struct Buffers {
  std::vector<std::uint8_t> in, out;
  PS_Database db{};
  Buffers() : in(std::size_t(kW) * kH * 3), out(in.size()) {
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::uint8_t(i * 7 % 251);
    db.inData = in.data();
    db.outData = out.data();
    db.planes = 3;
    db.inRowBytes = db.outRowBytes = kW * 3;
    db.width = kW;
    db.height = kH;
    db.depthCode = 0;
  }
};

void BM_Pre8(benchmark::State& state) {
  Buffers b;
  PelImage image(kW, kH, 3);
  pelbench::Measure(state, double(kW) * kH, kW, kH, [&] { Pre(image, false, b.db); });
}

void BM_Post8(benchmark::State& state) {
  Buffers b;
  PelImage image(kW, kH, 3), source(kW, kH, 3);
  Pre(source, false, b.db);
  // Post leaves its scaled values in the image: each run starts from the input.
  pelbench::Measure(
      state, double(kW) * kH, kW, kH, [&] { image = source; },
      [&] { Post(image, image, 0.0f, false, b.db, false); });
}

BENCHMARK(BM_Pre8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Post8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
