// Host-sample conversion primitives on one 1920 x 1080 plane (three for the
// interleaving), single-threaded as the transfer calls them per strip.
#include <cstdint>
#include <vector>

#include "bench_common.h"
#include "platform/ipp/ipp_convert.h"

namespace {
// 1920 x 1080 is 2,073,600 pixels, the pixel count each benchmark reports per iteration.
constexpr int W = 1920, H = 1080;

void BM_Narrow32f8u(benchmark::State& state) {
  std::vector<float> src(std::size_t(W) * H);
  // Values run from -20 to 279 (i mod 300 minus 20), so both ends fall outside 0..255 and the
  // narrowing saturates at each.
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = float(i % 300) - 20.0f;
  std::vector<Ipp8u> dst(src.size());
  pelbench::Measure(state, double(W) * H, W, H, [&] {
    // Row steps are in bytes, 4 per float and 1 per 8-bit sample; ippRndZero rounds toward zero.
    ippiConvert_32f8u_C1R(src.data(), W * 4, dst.data(), W, IppiSize{W, H}, ippRndZero);
  });
}
void BM_Narrow32f16u(benchmark::State& state) {
  std::vector<float> src(std::size_t(W) * H);
  // Values from -20 to 69979 pass both ends of 0..65535.
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = float(i % 70000) - 20.0f;
  std::vector<Ipp16u> dst(src.size());
  pelbench::Measure(state, double(W) * H, W, H, [&] {
    ippiConvert_32f16u_C1R(src.data(), W * 4, dst.data(), W * 2, IppiSize{W, H}, ippRndZero);
  });
}
void BM_Widen8u32f(benchmark::State& state) {
  std::vector<Ipp8u> src(std::size_t(W) * H, 7);
  std::vector<float> dst(src.size());
  pelbench::Measure(state, double(W) * H, W, H, [&] {
    ippiConvert_8u32f_C1R(src.data(), W, dst.data(), W * 4, IppiSize{W, H});
  });
}
void BM_Split8uC3(benchmark::State& state) {
  // Interleaved rows hold three samples per pixel (step W * 3); p1 and p2 are copies of p0, so all
  // three planes have W * H samples.
  std::vector<Ipp8u> src(std::size_t(W) * H * 3, 9), p0(std::size_t(W) * H), p1(p0), p2(p0);
  Ipp8u* const planes[3] = {p0.data(), p1.data(), p2.data()};
  pelbench::Measure(state, double(W) * H, W, H, [&] {
    ippiCopy_8u_C3P3R(src.data(), W * 3, planes, W, IppiSize{W, H});
  });
}
void BM_Join8uC3(benchmark::State& state) {
  std::vector<Ipp8u> dst(std::size_t(W) * H * 3), p0(std::size_t(W) * H, 1), p1(p0), p2(p0);
  const Ipp8u* const planes[3] = {p0.data(), p1.data(), p2.data()};
  pelbench::Measure(state, double(W) * H, W, H, [&] {
    ippiCopy_8u_P3C3R(planes, W, dst.data(), W * 3, IppiSize{W, H});
  });
}
void BM_Split16uC3(benchmark::State& state) {
  std::vector<Ipp16u> src(std::size_t(W) * H * 3, 9), p0(std::size_t(W) * H), p1(p0), p2(p0);
  Ipp16u* const planes[3] = {p0.data(), p1.data(), p2.data()};
  pelbench::Measure(state, double(W) * H, W, H, [&] {
    // Each 16-bit pixel of three samples takes 6 bytes, and each plane row takes W * 2.
    ippiCopy_16u_C3P3R(src.data(), W * 6, planes, W * 2, IppiSize{W, H});
  });
}
}  // namespace

// Split and join move three planes but count W * H pixels, and the ratio is still to a copy of one
// W x H float plane.
BENCHMARK(BM_Narrow32f8u)->UseManualTime();
BENCHMARK(BM_Narrow32f16u)->UseManualTime();
BENCHMARK(BM_Widen8u32f)->UseManualTime();
BENCHMARK(BM_Split8uC3)->UseManualTime();
BENCHMARK(BM_Join8uC3)->UseManualTime();
BENCHMARK(BM_Split16uC3)->UseManualTime();
BENCHMARK_MAIN();
