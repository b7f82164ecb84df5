// Row addressing and the row split shared by the primitive implementations. Internal:
// not part of the primitive interface (ipp.h does not include it).
#pragma once

#include <type_traits>

#include "platform/ipp/ipp_core.h"
#include "base/parallel.h"

namespace pel::detail {

// Row y of a plane whose rows are `step` bytes apart.
template <class T>
T* RowAt(T* base, int step, long y) {
  using Byte = typename std::conditional<std::is_const<T>::value, const char, char>::type;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + y * long(step));
}

// fn(y) for y in [0, rows), split among threads by the one split rule, `pixels` being
// the region's whole work.
template <class RowFn>
void ForEachRow(long rows, long pixels, RowFn&& fn) {
  pel::ParallelRange(rows, rows > 0 ? pixels / rows : 1, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) fn(y);
  });
}

// fn(y) for every row of the region.
template <class RowFn>
void ForEachRow(IppiSize roi, RowFn&& fn) {
  ForEachRow(roi.height, long(roi.width) * roi.height, fn);
}

}  // namespace pel::detail
