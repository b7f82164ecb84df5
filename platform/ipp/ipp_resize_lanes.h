// The rows of the linear resize, compiled once per instruction-set level (included by
// ipp_resize.cpp through base/lanes_each.h; it includes nothing itself). The gathers
// and permutes are written for each vector level; every level gives the same bits.
namespace pel {
namespace PEL_LANES {
namespace {

// One destination row from its two source rows s0 (upper) and s1 (lower), each
// destination pixel through the same single-precision operations in this order:
//   t = a0 + (b0 - a0) * wx   (upper row, a = s[lo[i]], b = s[hi[i]])
//   u = a1 + (b1 - a1) * wx   (lower row)
//   out = t + (u - t) * wy
// The horizontal step is done straight from the source rows, without a row buffer,
// when no source row is read by two destination rows (shrinking), which saves the
// buffer traffic.
void FusedRow(const float* __restrict s0, const float* __restrict s1, [[maybe_unused]] int srcLen,
              const int* __restrict lo, const int* __restrict hi, const float* __restrict wx,
              float wy, float* __restrict out, int n) {
  int i = 0;
#if PEL_LANES_ISA == 2
  // Columns only grow with the output index, so 16 outputs usually read a window of at
  // most 32 consecutive source floats: two loads and a two-register permute per row
  // replace the gathers (always so when shrinking by up to 2 or enlarging).
  const __m512 vwy = _mm512_set1_ps(wy);
  for (; i + 16 <= n; i += 16) {
    const __m512i vlo = _mm512_loadu_si512(lo + i);
    const __m512i vhi = _mm512_loadu_si512(hi + i);
    const __m512 vwx = _mm512_loadu_ps(wx + i);
    const int first = lo[i];
    __m512 a0, b0, a1, b1;
    if (hi[i + 15] - first < 32 && first + 32 <= srcLen) {
      const __m512i vfirst = _mm512_set1_epi32(first);
      const __m512i ilo = _mm512_sub_epi32(vlo, vfirst);
      const __m512i ihi = _mm512_sub_epi32(vhi, vfirst);
      const __m512 x0 = _mm512_loadu_ps(s0 + first), x1 = _mm512_loadu_ps(s0 + first + 16);
      a0 = _mm512_permutex2var_ps(x0, ilo, x1);
      b0 = _mm512_permutex2var_ps(x0, ihi, x1);
      const __m512 y0 = _mm512_loadu_ps(s1 + first), y1 = _mm512_loadu_ps(s1 + first + 16);
      a1 = _mm512_permutex2var_ps(y0, ilo, y1);
      b1 = _mm512_permutex2var_ps(y0, ihi, y1);
    } else {
      // The masked form with a defined pass-through keeps GCC's headers from warning.
      const __m512 z = _mm512_setzero_ps();
      a0 = _mm512_mask_i32gather_ps(z, 0xFFFF, vlo, s0, 4);
      b0 = _mm512_mask_i32gather_ps(z, 0xFFFF, vhi, s0, 4);
      a1 = _mm512_mask_i32gather_ps(z, 0xFFFF, vlo, s1, 4);
      b1 = _mm512_mask_i32gather_ps(z, 0xFFFF, vhi, s1, 4);
    }
    const __m512 t = _mm512_add_ps(a0, _mm512_mul_ps(_mm512_sub_ps(b0, a0), vwx));
    const __m512 u = _mm512_add_ps(a1, _mm512_mul_ps(_mm512_sub_ps(b1, a1), vwx));
    _mm512_storeu_ps(out + i, _mm512_add_ps(t, _mm512_mul_ps(_mm512_sub_ps(u, t), vwy)));
  }
#elif PEL_LANES_ISA == 1
  const __m256 vwy = _mm256_set1_ps(wy);
  for (; i + 8 <= n; i += 8) {
    const __m256i vlo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo + i));
    const __m256i vhi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi + i));
    const __m256 vwx = _mm256_loadu_ps(wx + i);
    const __m256 a0 = _mm256_i32gather_ps(s0, vlo, 4);
    const __m256 b0 = _mm256_i32gather_ps(s0, vhi, 4);
    const __m256 a1 = _mm256_i32gather_ps(s1, vlo, 4);
    const __m256 b1 = _mm256_i32gather_ps(s1, vhi, 4);
    const __m256 t = _mm256_add_ps(a0, _mm256_mul_ps(_mm256_sub_ps(b0, a0), vwx));
    const __m256 u = _mm256_add_ps(a1, _mm256_mul_ps(_mm256_sub_ps(b1, a1), vwx));
    _mm256_storeu_ps(out + i, _mm256_add_ps(t, _mm256_mul_ps(_mm256_sub_ps(u, t), vwy)));
  }
#endif
  for (; i < n; ++i) {
    const float a0 = s0[lo[i]], b0 = s0[hi[i]];
    const float a1 = s1[lo[i]], b1 = s1[hi[i]];
    const float t = a0 + (b0 - a0) * wx[i];
    const float u = a1 + (b1 - a1) * wx[i];
    out[i] = t + (u - t) * wy;
  }
}

// The buffered path, for enlarging vertically, where consecutive destination rows
// read the same source rows: each source row is resampled horizontally once into a
// row buffer, and destination rows blend two buffers. The same operations as above:
// Horizontal: out[i] = a + (b - a) * w[i], with a = src[lo[i]] and b = src[hi[i]].
// Vertical:   out[i] = r0[i] + (r1[i] - r0[i]) * w (r0 and r1 may be the same row).
void HorizontalRow(const float* __restrict src, [[maybe_unused]] int srcLen,
                   const int* __restrict lo, const int* __restrict hi, const float* __restrict w,
                   float* __restrict out, int n) {
  int i = 0;
#if PEL_LANES_ISA == 2
  // Columns only grow with the output index, so 16 outputs usually read a window of at
  // most 32 consecutive source floats: two loads and a two-register permute replace the
  // gathers (always so when shrinking by up to 2 or enlarging).
  for (; i + 16 <= n; i += 16) {
    const __m512i vlo = _mm512_loadu_si512(lo + i);
    const __m512i vhi = _mm512_loadu_si512(hi + i);
    const int first = lo[i];
    __m512 a, b;
    if (hi[i + 15] - first < 32 && first + 32 <= srcLen) {
      const __m512i vfirst = _mm512_set1_epi32(first);
      const __m512 s0 = _mm512_loadu_ps(src + first);
      const __m512 s1 = _mm512_loadu_ps(src + first + 16);
      a = _mm512_permutex2var_ps(s0, _mm512_sub_epi32(vlo, vfirst), s1);
      b = _mm512_permutex2var_ps(s0, _mm512_sub_epi32(vhi, vfirst), s1);
    } else {
      // The masked form with a defined pass-through keeps GCC's headers from warning.
      a = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xFFFF, vlo, src, 4);
      b = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xFFFF, vhi, src, 4);
    }
    const __m512 d = _mm512_mul_ps(_mm512_sub_ps(b, a), _mm512_loadu_ps(w + i));
    _mm512_storeu_ps(out + i, _mm512_add_ps(a, d));
  }
#elif PEL_LANES_ISA == 1
  for (; i + 8 <= n; i += 8) {
    const __m256i vlo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo + i));
    const __m256i vhi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi + i));
    const __m256 a = _mm256_i32gather_ps(src, vlo, 4);
    const __m256 b = _mm256_i32gather_ps(src, vhi, 4);
    const __m256 d = _mm256_mul_ps(_mm256_sub_ps(b, a), _mm256_loadu_ps(w + i));
    _mm256_storeu_ps(out + i, _mm256_add_ps(a, d));
  }
#endif
  for (; i < n; ++i) {
    const float a = src[lo[i]];
    const float b = src[hi[i]];
    out[i] = a + (b - a) * w[i];
  }
}

void VerticalRow(const float* r0, const float* r1, float w, float* __restrict out, int n) {
  for (int i = 0; i < n; ++i) out[i] = r0[i] + (r1[i] - r0[i]) * w;
}

}  // namespace
}  // namespace PEL_LANES
}  // namespace pel
