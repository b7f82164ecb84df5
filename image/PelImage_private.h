// Private to the image library (and the effect's check of its images' layout): what the
// library's operations share, not part of its interface.
//
// - Row: the one row accessor.
// - Refuse: the one refusal (PEL_ARGUMENT_ERROR naming the operation).
// - IppBlock: the one holder of the primitives' memory (blocks and scratch planes), which
//   raises NO_MEMORY_ERROR whenever the allocator gives nothing.
// - PlaneRows / Overlap: the one test of shared memory, by the rows each plane really
//   covers (two views of one parent may interleave their address ranges and share no
//   pixel).
// - OwnerLayout / KernelRows: the one test of an owner's layout, which the row kernels
//   need when they run over a plane with one stride and reach past its width.
// - Prepare: the one operand check that every operation with image operands calls before
//   its first write (the model is OpenImageIO's IBAprep): it checks the operands' plane
//   counts and sizes against the destination and how they share memory with it, then
//   shapes an empty destination. Each operation states only its own further conditions.
//   (The self-guided filter still checks its destination's shape itself; its box means
//   and products go through Prepare.)
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "image/PelImage.h"

namespace pel {
namespace detail {

// ---- Rows ----

// Row y of a plane given by its first pixel and its row step in bytes.
inline float* Row(float* plane, int step, long y) {
  return reinterpret_cast<float*>(reinterpret_cast<char*>(plane) + y * long(step));
}
inline const float* Row(const float* plane, int step, long y) {
  return reinterpret_cast<const float*>(reinterpret_cast<const char*>(plane) + y * long(step));
}

// Row y of plane p, addressed with that plane's own step.
inline float* Row(const PelImage& im, int p, long y) { return Row(im.planes[p], im.steps[p], y); }

// Whether p starts on a 16-byte boundary (what the four-lane kernels' aligned stores need).
inline bool Aligned16(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }

// ---- Refusals ----

// Raises PEL_ARGUMENT_ERROR, its message "op: what".
[[noreturn]] void Refuse(const char* op, const std::string& what);

// ---- Primitive memory ----

// Memory of the primitives' allocators, held for a call and released on every way out.
// Obtaining raises NO_MEMORY_ERROR when the allocator gives nothing or the size does not
// fit its int arguments (a size of 0 or less included). Where a Part gives a refused
// block another outcome, the caller catches NO_MEMORY_ERROR there and says so.
class IppBlock {
 public:
  enum Allocator { kIpps, kIpp };  // ippsMalloc_8u / ippsFree, or ippMalloc / ippFree
  explicit IppBlock(std::int64_t bytes, Allocator from = kIpps);
  // A plane of width x height pixels of `channels` floats (1 or 3) from ippiMalloc_32f_C1
  // or _C3, released with ippiFree; its row step in Step().
  static IppBlock Plane(std::int64_t width, std::int64_t height, int channels = 1);
  IppBlock(IppBlock&& other) noexcept;
  IppBlock(const IppBlock&) = delete;
  IppBlock& operator=(const IppBlock&) = delete;
  IppBlock& operator=(IppBlock&&) = delete;
  ~IppBlock();

  template <class T = Ipp8u>
  T* Get() const {
    return static_cast<T*>(p_);
  }
  int Step() const { return step_; }

 private:
  enum Kind { kBlockIpps, kBlockIpp, kPlane };
  IppBlock() = default;
  void* p_ = nullptr;
  int step_ = 0;
  Kind kind_ = kBlockIpps;
};

// ---- Shared memory ----

// The rows of one plane as addresses: `height` rows of `bytes` bytes, `step` bytes apart
// from `first`. Integers, since a plane grown by the pixels read around it may begin
// before any block.
struct PlaneRows {
  std::uintptr_t first;
  std::int64_t step;
  std::int64_t bytes;
  std::int64_t height;
};

// Plane p of `im` as it is addressed (its own step), grown by `around` pixels beyond every
// edge.
PlaneRows RowsOf(const PelImage& im, int p, int around = 0);
// The same with the given row step (operations that address every plane with plane 0's).
PlaneRows RowsOf(const PelImage& im, int p, int step, int around);

// Whether a byte of a row of one is a byte of a row of the other. Interleaved rows (views
// of one parent side by side) share nothing; constant time for equal steps, one step per
// row of the lower plane otherwise.
bool Overlap(const PlaneRows& a, const PlaneRows& b);

// ---- Layout for the row kernels ----

// The row step the allocator gives a plane of `width` floats: the smallest multiple of
// 64 bytes that holds them.
inline std::int64_t OwnerStep(int width) { return (std::int64_t(width) * 4 + 63) / 64 * 64; }

// Whether plane p of `im` is laid out as the allocator lays out a plane of the image's
// width, the floats past the width to the end of its row step being its own: its rows
// start on 16-byte boundaries (the allocator's are on 64), its step is the owner step,
// and it is an owner, or a plane view (which names its parent's plane whole), or its width
// fills the step. A section or rectangle view's padding is its parent's pixels, a
// wrapped buffer's the next row. (A plane view of a narrower section view of the same
// step would pass: the image cannot tell it from a plane view of an owner.)
bool OwnerLayout(const PelImage& im, int p);

// Whether a row kernel may run over plane p of `im` with its own step, storing aligned
// groups of four and so writing up to three floats past the width: rows on 16-byte
// boundaries, a step of whole groups, and those floats the plane's own (none when the
// width is a multiple of four, else an owner layout's padding).
bool KernelRows(const PelImage& im, int p);

// Whether the memory `around` pixels beyond every edge of `im` can be pixels of its
// parent: only a section or rectangle view can have any (an owner, a wrapped buffer or a
// plane view name planes from their first pixel), and only where its parent's rows hold
// the window (a step of at least width + 2 around floats). Whether a view has them above,
// below and at its parent's edges cannot be told from the view: that stays the caller's.
bool CanReadAround(const PelImage& im, int around);

// ---- The operand check ----

// How the destination's written planes may share memory with what is read.
enum class Sharing {
  kAny,    // anyhow: the operation copies what it reads before writing, or its steps are
           // defined whatever the sharing
  kPixel,  // a written plane may be exactly one of the planes read (any index): every input
           // of a pixel is read before any output of it; otherwise no shared pixel
  kSame,   // a written plane may be exactly the plane read of its own index (in place);
           // otherwise no shared pixel
  kNone,   // no shared pixel
};

// Plane counts of Operand::planes and Target::written.
constexpr int kPaired = -1;  // planes the destination writes that the operand has too
constexpr int kEvery = -2;   // every plane the destination writes: an operand with fewer
                             // (or, for the destination, all its planes) is refused

// One image an operation reads.
struct Operand {
  const PelImage* image;
  int planes = kPaired;  // planes read, from 0: kPaired, kEvery, or a count it must have
  // Its pixel (x + inset, y + inset) serves the destination's (x, y), and pixels up to
  // `inset` from that are read: it must be 2 inset wider and higher than the destination.
  int inset = 0;
  // Pixels read beyond its own edges, from the memory around it (CanReadAround).
  int around = 0;
  // Read over its own size, whatever the destination's (no size relation).
  bool whole = false;
};

// The destination of an operation.
struct Target {
  bool shape = true;  // an empty destination is shaped (count, width, height)
  int count = 0, width = 0, height = 0;
  int written = kPaired;  // planes written, from 0: kPaired (those every kPaired or kEvery
                          // operand has too), kEvery (all), or a count it must have
  // A region written from (0, 0) whatever the destination's size (a transpose, a resize):
  // the destination must hold it. 0 x 0: none beyond its own pixels.
  int coverWidth = 0, coverHeight = 0;
  // Checked as shaped, but left for the operation to shape (its Part obtains something
  // else first).
  bool shapeLater = false;
};

// The one operand check, called by every operation that reads images before its first
// write. Refusals raise PEL_ARGUMENT_ERROR naming `op`, before anything is shaped or
// written:
// 1. an operand without the planes it must have, or read around where it can have no
//    pixels (CanReadAround);
// 2. an operand read at the destination's pixels that is smaller than the destination
//    (the shape an empty one gets) plus 2 inset each way, or a destination that cannot
//    hold what is written;
// 3. a destination with planes whose written planes share pixels with what is read
//    otherwise than `sharing` allows, by the rows each plane really covers (an operand
//    plane with everything read around it).
// Then an empty destination is shaped. Returns the number of destination planes written.
int Prepare(PelImage& dst, const char* op, const Target& target, std::initializer_list<Operand> reads,
            Sharing sharing);

// The destination of the source forms: an empty one is shaped like `like`.
inline Target ShapedLike(const PelImage& like) {
  return Target{true, like.nPlanes, like.width, like.height};
}

// The check of the plane-for-plane forms: plane i of dst from plane i of source over
// dst's size (an empty dst shaped like the source), read `around` pixels beyond its
// edges from the memory around it; dst may be the source plane for plane (in place),
// any other sharing is refused. Returns the planes written.
inline int PreparePlaneForPlane(PelImage& dst, const char* op, const PelImage& source,
                                int around = 0) {
  return Prepare(dst, op, ShapedLike(source), {{&source, kPaired, 0, around}}, Sharing::kSame);
}

// Whether some written plane of `dst` (planes [0, written)) shares a pixel with some plane
// of `src` (planes [0, read)), by their rows.
bool SharesPixels(const PelImage& dst, int written, const PelImage& src, int read);

}  // namespace detail
}  // namespace pel
