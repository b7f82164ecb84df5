// PelImage: a stack of float planes of one width and height, owning its planes or
// viewing another image's planes or a caller's buffer.
//
// Rules shared by every operation (stated once here):
// - Shaping: an operation that writes into an image with no planes first gives it the
//   source's plane count, width and height (fresh planes, mode untouched), unless the
//   operation says otherwise. An image that has planes keeps its shape: the operation
//   works over its own width x height and planes.
// - Operands, checked in one place before an operation's first write (the operand
//   check of image/PelImage_private.h): an image read at the destination's pixels must
//   be at least the destination's size (more where the operation reads a margin), a
//   destination written at another size (transpose, resize) must hold it, and plane
//   loops never go past the planes either image has; an operation that needs a plane
//   count says so. A destination that shares pixels with what it reads, by the rows
//   each really covers (views side by side share none), is refused unless the
//   operation serves it: "this may be the source" means plane for plane (each plane the
//   very source plane of its index, or apart from every plane read). A plane absent from
//   an image (left by a failed shaping) is refused. A source without planes gives
//   nothing to read: the operations that say so return without writing.
// - Planes pair by index; multiplying by a one-plane image applies it to every plane.
// - Pixels are floats nominally in [0, 1]; arithmetic is single precision.
// - Plane memory: one 64-byte aligned block per plane, row step rounded up to a
//   multiple of 64 bytes; an owner's padding floats past the width belong to its rows
//   (a section or rectangle view's are its parent's pixels). Row kernels that store
//   groups of four past the width run over an image's rows only where those floats are
//   its own (an owner or a plane view, or a width of whole groups); other views go row
//   by row or through owner planes, with the same bits.
// - Errors, one habit for the whole system:
//   * Beneath the plug-in (base/, image/, effect/) a failure is an exception of a named
//     type thrown by value, never a returned code. What is thrown: NO_MEMORY_ERROR when
//     a plane or a platform work buffer cannot be obtained (also where a size leaves no
//     pixel, as the operations below say); IppStatus, the failing status itself, from a
//     Gaussian primitive, the recursive Gaussian's filter states, the local contrast's
//     strip resize or the replicated-border morphology set-up (through CheckIppStatus
//     below); PEL_ARGUMENT_ERROR (below) for every argument, shape, layout or sharing an
//     operation refuses, the effect's and the band tiler's included; std::runtime_error
//     from the dump's reader and writer (PelImage(const char*), Write) for a file fault;
//     std::bad_alloc (std::bad_array_new_length for a negative plane count) from the
//     free store: the small pointer arrays, a Kernel's taps, the local levels' mask,
//     containers and messages. A band tiler callback's own exception passes through. No
//     other primitive status is examined. Whatever an operation obtained is released on
//     the way out.
//   * An exception inside a parallel loop is caught on its thread and rethrown on the
//     calling thread after the join (base/parallel.h); none escapes a parallel region.
//   * In the plug-in a host status travels in the call's status word (*globals->result):
//     a step that fails writes it and returns; a bool result only tells the caller
//     whether to go on. The scripting reader and writer also return their close status,
//     as the interface's functions of those names do; no caller uses it.
//   * PluginMain is the one place that turns an exception into a status: -1, also over
//     the -108 that the start call writes before it passes NO_MEMORY_ERROR on. Nothing
//     escapes the entry point.
// - Threads: operations run on the calling thread except the row kernels, the fused
//   per-pixel passes (unsharp and tonal masks, colour difference, blends, older levels),
//   the line passes of the recursive Gaussian and the primitives, which split rows (or
//   lines) among threads (base/parallel.h: one split rule; work too small for threads
//   stays on the calling thread); results are the same bits for any thread count.
// - Copies: a PelImage cannot be copied by the C++ copy constructor (it would share
//   and double-release planes). Deep copy is operator=(const PelImage&) or Copy();
//   the shallow copy is the explicit PelImage(PelImage*) form. Moving transfers
//   everything and leaves the source empty, so views can be returned by value.
#pragma once

#include <stdexcept>
#include <type_traits>

#include "platform/ipp/ipp_core.h"

// Raised by value when a plane or a platform work buffer cannot be obtained.
class NO_MEMORY_ERROR {};

// Raised by value when an operation refuses its arguments or operands, before anything
// is shaped or written: a number outside what it serves, or an operand of a size, plane
// count, layout or sharing of memory that would make it read or write outside an image,
// leave planes uncomputed or read pixels it has already overwritten. what() names the
// operation and the fault.
class PEL_ARGUMENT_ERROR : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Raises a primitive's failing status by value as IppStatus (the status itself, a
// 32-bit int); used where the rules above have a status examined.
inline void CheckIppStatus(IppStatus st) {
  if (st != ippStsNoErr) throw IppStatus(st);
}

struct PelRect {
  int x;
  int y;
  int width;
  int height;
};

class PelImage;
class Kernel;
namespace pel {
namespace detail {
class Shaper;
}  // namespace detail
}  // namespace pel

typedef IppStatus (*PelScalarOp)(const Ipp32f* src, int srcStep, Ipp32f value, Ipp32f* dst,
                                 int dstStep, IppiSize size);
typedef IppStatus (*PelImageOp)(const Ipp32f* src1, int src1Step, const Ipp32f* src2,
                                int src2Step, Ipp32f* dst, int dstStep, IppiSize size);

// Deferred arithmetic: what the const operators return; evaluated when assigned to an
// image or when an image is constructed from it. Holds pointers to its operands only.
struct PEL_Generic_Params {
  int kind;  // 0: image with a number; 1: image with an image
  const PelImage* left;
  const PelImage* right;
  float scalar;
  PelScalarOp scalarOp;
  PelImageOp imageOp;
};

// Deferred blends and morphology: what Blend_R, OverlayBlend_R, Dilate_R and Erode_R
// return; evaluated when assigned to an image. Plain records of pointers that copy and
// own nothing: the images and the mask must outlive the assignment.
struct ImageBlendParameters {
  const PelImage* image;  // the blend layer (the image whose Blend_R built the record)
  const PelImage* other;  // the base
  float opacity;
};
struct ImageOverlayBlendParameters {
  const PelImage* image;  // the base, whose value chooses the branch
  const PelImage* other;  // the blend layer
};
struct ImageDilateParameters {
  const PelImage* image;
  unsigned char* mask;  // size x size bytes, not owned
  int size;
};
struct ImageErodeParameters {
  const PelImage* image;
  unsigned char* mask;
  int size;
};

class PelImage {
 public:
  int nPlanes;
  Ipp32f** planes;
  int* steps;
  int width;
  int height;
  int mode;  // 0 owner, 1 plane view, 2 section view, 3 rectangle view, 4 wrapped buffer

  enum { kOwner = 0, kPlaneView = 1, kSectionView = 2, kRectView = 3, kWrapped = 4 };

  // ---- Storage and lifecycle ----
  PelImage();
  PelImage(int width, int height, int planes);
  PelImage(IppiSize size, int planes);
  PelImage(float* buffer, IppiSize size, int planes);
  explicit PelImage(PelImage* other);
  template <class T, class = std::enable_if_t<std::is_same<T, PEL_Generic_Params>::value>>
  PelImage(T params);
  PelImage(const PelImage&) = delete;
  PelImage(PelImage&& other) noexcept;
  virtual ~PelImage();

  // Makes this image the owner (mode 0) of `planes` fresh planes of width x height.
  // Whatever it owned before is released first. On NO_MEMORY_ERROR it keeps the
  // arrays and the planes obtained before the failing one (later entries null); its
  // destructor releases exactly those. A negative plane count raises
  // std::bad_array_new_length.
  void Init(const PelImage& source);
  void Init(int width, int height, int planes);
  void Init(IppiSize size, int planes);

  // Deep copy: shapes an empty destination like the source, then copies each of the
  // destination's planes (never more than the source has) over the destination's
  // width x height. Copying an image onto itself leaves it as it is. Refused: a source
  // smaller than the destination, a destination sharing the source's pixels otherwise
  // than plane for plane.
  void operator=(const PelImage& source);
  void Copy(const PelImage& source);
  // Grows an owner's plane count to other's, adding planes of this image's own size;
  // existing planes keep their blocks. Fewer or equal planes in other, or an image
  // that is not an owner: nothing changes. On NO_MEMORY_ERROR the image keeps its
  // former arrays, planes and count, and nothing obtained for the growth is kept.
  void Expend(const PelImage& other);
  // Pixel (x, y) of `plane`, addressed with plane 0's row step; no bounds check.
  float& At(int plane, int x, int y);
  const float& At(int plane, int x, int y) const;
  // Shallow adoption: this image releases what it owns (by its mode), then takes
  // other's mode, size, plane count and both array pointers, as PelImage(PelImage*)
  // does; other is not changed. Afterwards the two share arrays and planes: the caller
  // must give up one of them without its destructor running (e.g. other was built
  // with PelImage(PelImage*) from a third image, or is leaked on purpose). Assigning
  // the image itself, a null pointer, or a view of this image (its pixels would go
  // with the release) changes nothing.
  void operator=(PelImage* other);

  IppiSize Size() const { return IppiSize{width, height}; }

  // ---- Views and geometry ----
  // Views name the parent's pixels without copying and must not outlive it; they
  // read with the parent's steps array. Plane(i): mode 1, one plane (none of an empty
  // parent), owns nothing. Sub_Section(dx, dy): mode 2, (w - 2dx) x (h - 2dy) from
  // (dx, dy), each plane moved with its own step. ROI(x, y, w, h): mode 3, w x h from
  // (x, y), moved with plane 0's step. Modes 2 and 3 own only their planes array.
  // Nothing checks indices or bounds. Views of disjoint rows of one parent may be used
  // from different threads at once.
  PelImage Plane(int i) const;
  PelImage Plane(int i);
  PelImage Sub_Section(int dx, int dy) const;
  PelImage Sub_Section(int dx, int dy);
  PelImage Sub_Section(int d) const;
  PelImage Sub_Section(int d);
  PelImage ROI(int x, int y, int w, int h) const;
  PelImage ROI(int x, int y, int w, int h);
  PelImage ROI(const PelRect& r) const;
  PelImage ROI(const PelRect& r);
  // Makes this image a section view (mode 2) of strip `index` of `count` horizontal
  // strips of `source`: rows from index * (size.height - overlap), size.width wide,
  // size.height high except the last strip, which runs to the source's last row.
  // What this image owned before is released (a strip variable can be reused).
  void Block(const PelImage& source, IppiSize size, int index, int count, int overlap);
  // Copies each source plane into this image at (b, b) and fills the rest of this
  // image's width x height with the nearest source pixel. Shapes nothing: an empty
  // image stays empty. A destination smaller than source + b, or b < 0: nothing written.
  // A destination sharing pixels with the source is refused (Pad(b) pads in place).
  void Pad(const PelImage& source, int b);
  // In place: the frame of b pixels becomes the nearest pixel of the inner
  // (w - 2b) x (h - 2b) region. b < 0 or no inner pixels: nothing written.
  void Pad(int b);
  // dst(x, y) = source(y, x) per plane; an empty destination gets the source's plane
  // count and the swapped size. Raises NO_MEMORY_ERROR when shaping fails. Refused: a
  // destination smaller than the swapped size, or sharing pixels with the source.
  void Transpose(const PelImage& source);

  // ---- Arithmetic and math ----
  // Single precision, one primitive call per plane over this (destination) image's
  // width x height; an image operand smaller than that is refused, and this image may
  // be an operand plane for plane (no other sharing). Plane rules: the number operators
  // and the math visit every plane of this image; += -= /= by an image visit the operand's
  // planes (plane i with plane i); *= by a one-plane image multiplies every plane by
  // it, otherwise pairs planes. No loop goes past the planes either image has.
  // x / s multiplies by the float reciprocal of s; s == 0 leaves the target unwritten.
  // Division by an image pixel of 0 gives +inf, -inf or NaN.
  // The const operators return a PEL_Generic_Params naming their operands; assigning
  // it (or constructing from it) shapes an empty destination like the left operand and
  // writes left op right (or left op number) plane by plane over the destination's
  // planes. The destination may be one of the operands. Sqrt/Log/Abs from a source
  // shape an empty destination like the source; Sqrt and Log of negatives give NaN,
  // Log(0) gives -inf.
  void operator+=(float s);
  void operator-=(float s);
  void operator*=(float s);
  void operator/=(float s);
  void operator+=(const PelImage& b);
  void operator-=(const PelImage& b);
  void operator*=(const PelImage& b);
  void operator/=(const PelImage& b);
  PEL_Generic_Params operator-() const;
  PEL_Generic_Params operator+(float s) const;
  PEL_Generic_Params operator-(float s) const;
  PEL_Generic_Params operator*(float s) const;
  PEL_Generic_Params operator/(float s) const;
  PEL_Generic_Params operator+(const PelImage& b) const;
  PEL_Generic_Params operator-(const PelImage& b) const;
  PEL_Generic_Params operator*(const PelImage& b) const;
  PEL_Generic_Params operator/(const PelImage& b) const;
  void operator=(const PEL_Generic_Params& p);
  void Sqrt();
  void Sqrt(const PelImage& s);
  void Exp();
  void Log();
  void Log(const PelImage& s);
  void Abs();
  void Abs(const PelImage& s);

  // ---- Grey, lightness and colour conversions ----
  // Planes 0 to 2 of the source (R, G, B or L, a, b). A source without planes leaves this
  // image as it is. Refused before anything is shaped or written: a source of one or two
  // planes; a source smaller than this image (twist, grey, lightness) or of another size
  // (Lab); a destination without three planes that cannot grow to them (twist: only an
  // owner grows) or without three planes (Lab); for grey and lightness, whose kernel
  // reads the source with this image's stride, a source of another row step (an empty
  // this gets an owner's step of the source's width) or a this whose rows cannot take the
  // kernel's stores. A destination plane may be one of the source's planes (each pixel's
  // inputs are read first), not partly.
  void Color_Twist(const PelImage& source, const float (&m)[3][4]);
  void Color_Twist(const float (&m)[3][4]);
  void ColorToGraySSE(const PelImage& source, float wr, float wg, float wb);
  void ColorToGraySSE(const PelImage& source, float* w);
  void ConvertRgbToLSSE(const PelImage& source);
  void Convert_RGB_to_LAB(const PelImage& source);
  void Convert_RGB_to_LAB();
  void Convert_LAB_To_RGB(const PelImage& source);
  void Convert_LAB_To_RGB();

  // ---- Colour difference ----
  // this = CIE94 difference of each pixel of a CIELAB source (planes L*, a*, b*, CIE
  // scale) from reference {L*, a*, b*}; weights {hue, chroma, lightness} multiply the
  // terms; SC and SH take the pixel's chroma, so pixel and reference do not commute. An
  // empty this gets one plane; otherwise only its plane 0 is written (in place: a*, b*
  // kept). PEL_ARGUMENT_ERROR for a source of 1 or 2 planes or a this of another size.
  void Delta_E(const PelImage& source, float* reference, float* weights);
  void Delta_E(float* reference, float* weights);

  // ---- Gaussian blur, decimated blur and high-pass ----
  // Kernel size k = 2 * ceil(n * sigma) + 1 (single precision; a product of 0, NaN or
  // beyond int gives k below 3). The Gaussian runs along rows, then columns, with taps
  // exp(-i^2 / (2 sigma^2)) normalised to sum 1. Each call obtains its filter
  // set-up block and work buffer and returns them on every exit. A status other than
  // 0 from the Gaussian primitives (k below 3 gives -5, before any block is obtained)
  // is thrown by value as IppStatus; a missing block throws NO_MEMORY_ERROR. Planes
  // written before a failure stay written. All but HighPassPS may run in place (this
  // the source, plane for plane) and then give the same pixels as into a separate image.
  //
  // Plane j of this = Gaussian of source plane j, over this image's size, for the
  // planes both images have (the others are not written); border replicated when
  // `replicate`, else read from the memory around the source (a section view with
  // (k - 1) / 2 valid pixels beyond every edge). Refused then: a source that cannot have
  // them (an owner, a wrapped buffer, a plane view, a view whose parent's rows are too
  // narrow); whether a view has them above and below it stays the caller's to keep.
  void Gauss_Blur(const PelImage& source, float sigma, int n, bool replicate);
  // Gauss_Blur with a replicated border, but for sigma > 4 on an image whose short
  // side exceeds 500 it blurs a copy reduced by f = 2, 4, ... (halving while the short
  // side exceeds 500 and the halved sigma stays above 4) with sigma / f, and resizes
  // the result back. When it reduces it writes the source's planes at the source's
  // size, so a destination with planes must have that shape.
  void GaussBlurDecimate(const PelImage& source, float sigma, int n);
  // Every plane = 0.5 + (source - GaussBlurDecimate(source, sigma, 4)) / 2, computed as
  // ((-blur) + 1) * 0.5 + source * 0.5. `flag` is not read.
  void HighPassFilter(const PelImage& source, float sigma, bool flag);
  // Plane 0 = (source plane 0 - blur) + 0.5, blur = GaussBlurDecimate(source, sigma, n);
  // the other planes receive the blur. Refused (PEL_ARGUMENT_ERROR), writing nothing,
  // when this image has planes sharing pixels with the source's (this the source, a
  // plane view of its plane 0, a view over it); an empty this is never refused. A
  // destination view (any column, any row step) receives only its own columns.
  void HighPassPS(const PelImage& source, float sigma, int n);

  // ---- Recursive Gaussian blur ----
  // Every plane j of this = Gaussian of source plane j (over this image's size and
  // planes), by the third-order recursion of Young and van Vliet along rows, then
  // columns, in double precision with float samples between passes; each line is
  // blurred as if continued without end by its edge samples (Triggs and Sdika), lines
  // shorter than three samples included. Cost per pixel independent of sigma. May run
  // in place. Where the recursion's q is not positive (sigma up to about 0.3056, 0
  // included) its coefficients describe no blur and the source is copied; above, even
  // below 0.5, it is the recursion's blur. Refused (PEL_ARGUMENT_ERROR) before anything is
  // shaped or written: a sigma that is NaN, negative or above 10000, a destination wider
  // or higher than the source.
  void Gaussian_IIR_Blur(const PelImage& source, double sigma);

  // ---- Local automatic levels and local contrast ----
  // A pass's radius becomes an int by truncation toward zero, and a window of 2r + 1
  // pixels: radii from kLocalContrastRadiusLimit (2^30) on, infinity included, do not
  // fit and saturate at 2^30 - 1, whose mask cannot be allocated (std::bad_alloc).
  static constexpr float kLocalContrastRadiusLimit = 1073741824.0f;
  void ApplyLocalContrast(const PelImage& source, float radius1, float amount1, float radius2,
                          float amount2);
  // Plane 0 = local levels of source plane 0 in a (2r + 1)-window, with or without the
  // detail overlays. A negative r raises IppStatus -6 (the morphology's size query)
  // before the mask or an envelope is obtained. Both operations need this image to have
  // the source's size (refused otherwise) and may run in place. A destination or source
  // laid out otherwise than an owner of that width (a view at any column or of any row
  // step, a wrapped buffer) is worked through owner planes: the same pixels, and only the
  // destination's own columns written.
  void LocalAutoLevels(const PelImage& source, int r, bool detail);

  // ---- Older local automatic levels ----
  // Plane 0 of this = (v - lo) + (1 - (hi - lo)) v, v the source, hi / lo its maximum /
  // minimum over the (2r + 1)-square window, both blurred by Gaussian_IIR_Blur with
  // sigma 0.7 r; with `detail`, then overlaid by the high-passes 0.5 + (e - blur(e)) / 2
  // of hi, then of lo (HighPassFilter, radius r). No border handling: the result is
  // (W - 2r - 8) x (H - 2r - 8), its pixel (x, y) standing for source (x + r + 4, y + r + 4);
  // an empty this gets the source's plane count; planes other than 0 are not written.
  // A source not larger than 2r + 8 each way gives envelopes or a result of no pixels
  // and raises NO_MEMORY_ERROR, which callers catch; a source without planes gives
  // nothing (nothing shaped or raised). Refused (PEL_ARGUMENT_ERROR): a negative r, a this
  // with planes larger than the result, a this sharing pixels with the source. All
  // before anything is obtained or written; a smaller this gets the result's top-left part.
  void LocalAutoLevelsOld(const PelImage& source, int r, bool detail);

  // ---- Tone curves, thresholds, range stretch and look-up tables ----
  // Source forms shape an empty image like the source and compute every plane of this
  // image from the same-numbered source plane over this image's size; the source may
  // be this image (plane for plane; a smaller source, or one partly on this image's
  // pixels, is refused). In-place forms work on every plane. Element-wise and
  // bit-identical for any thread count; only Min and Max return a value; no status is
  // reported.

  // v^gamma as exp(gamma * ln v) (0 stays 0 for gamma > 0, negatives give NaN, a NaN
  // gamma gives NaN); gamma 1 copies (source form) or does nothing (in place).
  void ApplyGammaCurve(const PelImage& source, float gamma);
  void ApplyGammaCurve(float gamma);
  // Smallest / largest value of plane 0 (NaN pixels skipped); NaN for an empty image or
  // a plane 0 of NaN only.
  float Min() const;
  float Max() const;
  // v < lowLimit -> lowValue, v > highLimit -> highValue, else v (NaN passes). A low
  // limit above the high limit writes nothing.
  void Threshold(const PelImage& source, float lowLimit, float lowValue, float highLimit,
                 float highValue);
  void Threshold(float lowLimit, float lowValue, float highLimit, float highValue);
  // In place, every plane clamped to [0, t]: Threshold(0, 0, t, t).
  void Threshold_I(float t);
  // min(source, t) and max(source, t).
  void Threshold_GT(const PelImage& source, float t);
  void Threshold_LT(const PelImage& source, float t);
  // (sigma(a (v - b)) - lo) / (hi - lo) clamped to [0, 1], sigma the logistic function,
  // lo / hi its values at 0 / 1 widened by 1e-6 (so a slope of 0 gives about 0.5).
  void SigmoidalCurve(const PelImage& source, float a, float b);
  void SigmoidalCurve(float a, float b);
  // s > 0.5: contrast curve (sigma(s (v - 0.5)) - lo) / (hi - lo); s < -0.5 (or NaN):
  // its inverse 0.5 + ln(t / (1 - t)) / |s|, t = lo + v (hi - lo); else a copy. Both
  // keep 0, 0.5 and 1. The inverse uses a temporary image (NO_MEMORY_ERROR).
  void Sigmoidal_Contrast(const PelImage& source, float s);
  void Sigmoidal_Contrast(float s);
  // In place, every plane: (v - low) / (high - low); high == low leaves v - low. Without
  // arguments low and high are Min() and Max() of plane 0.
  void Stretch_Range(float low, float high);
  void Stretch_Range();
  // Plane 0 of this image (which must have planes; nothing is shaped) = cubic table
  // interpolation of the source's plane 0 through (levels, values), n entries, levels
  // ascending; pixels outside [levels[0], levels[n - 1]) pass unchanged; linear for n of
  // 2 or 3; n < 2 writes nothing. NO_MEMORY_ERROR when its work buffer is refused. A
  // source smaller than this image, or partly on its plane 0, is refused.
  void ApplyLut(const PelImage& source, const float* levels, const float* values, int n);
  // Plane 0 only: v -> table[trunc(v * f)], f = n - 0.001 in float. The index is clamped
  // to [0, n - 1]: pixels below 0 or NaN take table[0], pixels above 1 (and v = 1 with
  // more than 32,768 entries) take table[n - 1]. Other planes are not touched; a null
  // table or n < 1 does nothing.
  void Apply_Lut(const float* table, int n);

  // ---- Unsharp mask ----
  // this = clamp(S + k (P - N), 0, 1) M + (1 - M) S, k = amount / 100, P and N the
  // positive and negative parts of S - Gauss(S, radius); M = Gauss of the product over
  // planes of (P > threshold): only brighter detail opens it. Threshold above 1 or NaN:
  // the source; below 0: plain sharpening. Radius without 3 taps: IppStatus, this
  // shaped, unwritten. this may be the source (plane for plane); another shape, or a
  // this partly on the source's pixels: PEL_ARGUMENT_ERROR, before anything is written.
  void UsmPS(const PelImage& source, float amount, float radius, float threshold);

  // ---- Tonal mask ----
  // this = mask B + (1 - mask) A, mask = clamp(ws S + wh H + wm (1 - S - H), 0, 1) with
  // S = max(1 - 2L, 0), H = max(2L - 1, 0), L the BT.601 luma of a three-plane A, else
  // A's plane 0. One mask for every plane; A and B multiply by the product rule. Empty
  // this: shaped like A; it may be A or B. B or this of another size: PEL_ARGUMENT_ERROR.
  void ApplyTonalMask(const PelImage& a, const PelImage& b, float shadowWeight,
                      float midtoneWeight, float highlightWeight);

  // ---- Morphology and minimum/maximum filters ----
  // Every plane both have with the border (replicated), plane 0 without it, read around
  // the source from memory: a source that cannot have size / 2 pixels there is refused
  // (as for the in-memory Gaussian). Any sharing with the source is served (a scratch
  // plane); a source smaller than this is refused.
  void Dilate(const PelImage& source, unsigned char* mask, int size, bool border);
  void Erode(const PelImage& source, unsigned char* mask, int size, bool border);
  void Min(const PelImage& source, int r);
  void Max(const PelImage& source, int r);

  // ---- Blends and deferred blend records ----
  // Overlay of blend b onto base a: 2ab below a = 0.5, 1 - 2(1 - a)(1 - b) above. No
  // result is clamped. All run over this image's size: an operand smaller than this is
  // refused (PEL_ARGUMENT_ERROR, before anything is shaped or written), and this may be
  // an operand plane for plane, no other sharing.
  // OverlayBlendSSE: plane 0 of this from plane 0 of A (base) and B (blend) by the row
  // kernel (a = 0.5 takes the second branch), where this image's rows take its stores
  // of four (else row by row, the same bits); other planes untouched. OverlayBlend:
  // every plane, (1 - M) 2AB + M (1 - 2(1 - A)(1 - B)) with M 0 below 0.5, 1 above and
  // 0.5 at 0.5 (giving B there); A of one plane serves every plane. Both shape an empty
  // this like A and may write into A or B.
  void OverlayBlendSSE(const PelImage& A, const PelImage& B);
  void OverlayBlend(const PelImage& A, const PelImage& B);
  // Plane 0 of this = alpha A + (1 - alpha) B (plane 0 of each; alpha not limited; this
  // may be A or B). Shapes nothing: with an image without planes nothing is written.
  void AlphaCombine(const PelImage& A, const PelImage& B, float alpha);
  void AlphaCombine(const PelImage& B, float alpha);
  // Records of deferred operations on this image (pointers only, see above).
  ImageBlendParameters Blend_R(const PelImage& other, float opacity) const;
  ImageOverlayBlendParameters OverlayBlend_R(const PelImage& other) const;
  ImageDilateParameters Dilate_R(unsigned char* mask, int size) const;
  ImageErodeParameters Erode_R(unsigned char* mask, int size) const;
  // Assigning a record shapes an empty this like the record's image, then writes:
  // blend: linear light opacity (2 image + other - 1) + (1 - opacity) other, every
  // plane; overlay: OverlayBlend(image, other); dilate / erode: Dilate / Erode(image,
  // mask, size) with a replicated border. This may be one of the record's images.
  void operator=(const ImageBlendParameters& p);
  void operator=(const ImageOverlayBlendParameters& p);
  void operator=(const ImageDilateParameters& p);
  void operator=(const ImageErodeParameters& p);

  // ---- Bilinear resize ----
  // Plane j of this = source plane j resampled to `size`, for the planes both have.
  // Refused: a this with planes smaller than `size`, or sharing pixels with the source. A
  // work block that cannot be had raises NO_MEMORY_ERROR (rather than leave the planes
  // unwritten).
  void Resize(const PelImage& source, IppiSize size);

  // ---- Box means and the Gaussian approximated by box means ----
  // Box means: every source plane (never more than this image has) is filtered into the
  // plane of this with the same index over this image's size; this may be the source
  // (same pixels as into a separate image). Means are double-precision window sums
  // rounded once, so a flat window gives its value exactly; values beyond 2^16 in
  // magnitude, NaN and the infinities are summed apart, so each touches only the windows
  // that hold it; the bits do not depend on the thread count.
  // Refused with PEL_ARGUMENT_ERROR, before anything is shaped or written: a radius
  // below 0 (or with a side beyond int), a border outside PelBorderType, a destination
  // wider or higher than the source, a destination partly on the source's pixels, and
  // with PelBorderInMemory (r > 0) a source that cannot have r pixels around it (an
  // owner, a wrapped buffer, a plane view, a view whose parent's rows cannot hold the
  // window; whether a view has them above and below it stays the caller's to keep). A
  // destination of no width or height gets nothing.
  enum PelBorderType : int {
    PelBorderConstant = 1,   // outside pixels take borderValue
    PelBorderInMemory = 2,   // read around the source (a view with r valid pixels beyond)
    PelBorderReplicate = 3,  // the nearest edge pixel
    PelBorderMirror = 4,     // mirrored about the edge pixel (1, 2, ... left of 0), repeated
  };
  // (2r + 1) x (2r + 1) box mean, replicated border.
  void Box_Blur(const PelImage& source, int radius);
  // Box mean with the chosen border; when `divide`, every plane is then divided once more
  // by the area (2r + 1)^2: the window sum over the area squared, as callers rely on.
  void ApplyBoxFilter(const PelImage& source, int radius, PelBorderType border, float borderValue,
                      bool divide);
  // Gaussian of standard deviation sigma by `passes` replicated box means of the two odd
  // widths around sqrt(12 sigma^2 / passes + 1), as many of the narrower one as brings
  // the total variance closest to sigma^2 (sigma 10, 3 passes: 19, 19, 21; sigma 0:
  // copies). The first pass filters the source's planes into this; every later pass
  // filters every plane of this, those the source lacks included. Refused
  // (PEL_ARGUMENT_ERROR): passes below 1, sigma not finite or so large that the width
  // exceeds 2^30.
  void Gaussian_Box_Blur(const PelImage& source, float sigma, int passes);
  // Shapes this and `temp` like the source where they have no planes, then the same blur
  // as Gaussian_Box_Blur into this (temp is not written).
  void GaussBlurSSE(const PelImage& source, PelImage& temp, float sigma, int passes);

  // ---- Self-guided edge-preserving filter ----
  // Guided filter with each plane as its own guide, (2r + 1)^2 windows, per plane:
  // m = box(I), v = box(I I) - m m, a = v / (v + eps), b = (1 - a) m,
  // out = box(a) I + box(b), in single precision, box = Box_Blur. A variance that rounds
  // below 0 counts as 0; with eps 0 a flat window (v = 0) takes a = 1, the formula's
  // value for every v > 0, so flat areas keep their values instead of becoming NaN.
  // This may be the source. Refused (PEL_ARGUMENT_ERROR) before any write: r below 0; a
  // this with planes of another count or size than the source (a this partly on the
  // source's pixels is not detected here). NO_MEMORY_ERROR for the three temporary
  // images.
  void ApplyLocalLinearFilter(const PelImage& source, int r, float eps);

  // ---- Separable convolution with a Kernel ----
  // True convolution, rows then columns, single precision: tap 0 weighs the pixel r to
  // the right of (below) the centre, tap 2r the pixel r to the left (above); the
  // generated kernels are symmetric. Every plane of this comes from the source plane of
  // the same index. Refused with PEL_ARGUMENT_ERROR before anything is shaped or
  // written: a source with fewer planes than this, and the cases named below.
  // Valid region: this(x, y) = sum over u, v in -r..r of k[r - u] k[r - v]
  // source(x + margin + u, y + margin + v); an empty this gets
  // (W - 2 margin) x (H - 2 margin) (none left: NO_MEMORY_ERROR). Refused: a margin below
  // the radius, a this larger than that, a this sharing a pixel with the source (by the
  // rows each covers: a view beside the source in the same parent is served).
  void Filter(const PelImage& source, const Kernel& kernel, int margin);
  // Same size as the source, its edges replicated; this may be the source (plane for
  // plane). Refused: a this with planes of another size than the source.
  void Filter_With_Pad(const PelImage& source, const Kernel& kernel);

  // ---- Debug helpers ----
  // Reads back a file that Write wrote: an owner (mode 0) of one plane of the file's
  // width x height holding its values. A file that cannot be opened or read, or that is
  // not in Write's layout (a header line missing or not a number, a third line other
  // than 1, no pixels, a pixel line that is not one float, fewer or more pixel lines,
  // a last line without its line feed), or that is not a regular file (a FIFO, a device,
  // a directory: refused before anything is read, without waiting on the open) raises
  // std::runtime_error naming the file and the fault, before any plane is obtained;
  // NO_MEMORY_ERROR when the plane cannot be.
  explicit PelImage(const char* fileName);
  // Test pattern, in place in every plane (each with its own row step): 0.5 along both
  // diagonals, t pixels wide per row, stepping c = width / height (float) columns per
  // row while width > x + (t + c), and in columns width / 2 + 1 to width / 2 + t - 1 of
  // every row. Meant for 1 <= t <= width - width / 2; any other t draws only the part
  // of each span that lies inside its row (t <= 0: nothing; t = 1: no band).
  void CrossIt_I(int t);
  // Every plane, plane 0 first, rows in order, width floats per row with no gaps, into
  // destination (nPlanes x width x height floats); rows are read with plane 0's step.
  void CopyToMatlab(float* destination) const;
  // Plane 0 as text to fileName (created or replaced), one value per line, each line
  // ended by a line feed: the height ("%u"), the width ("%u"), the digit 1, then the
  // pixels row by row ("%1.30f" of each, widened to double). A file that cannot be
  // opened or fully written, or an image with pixels but no plane, raises
  // std::runtime_error. Read back exactly for finite values of magnitude 1e-22 and
  // above, and for 0, the infinities and NaN; smaller values come back rounded to 30
  // decimals.
  void Write(const char* fileName) const;

 private:
  friend class pel::detail::Shaper;  // the operand check shapes (image/PelImage_private.h)
  // Gives an image without planes the shape (count, width, height) with fresh planes,
  // as Init does (an empty view becomes an owner, so what it obtains is released);
  // does nothing to an image that has planes.
  void Shape(int planeCount, int w, int h);
  void Release();
};

// Obtains `count` planes of `size` in order into planes[i] / steps[i]; raises
// NO_MEMORY_ERROR at the first refusal, leaving later entries untouched.
void ImageMalloc(float** planes, int* steps, int count, IppiSize size);
void ImageMalloc(PelImage& image);

template <class T, class>
PelImage::PelImage(T params) : PelImage() {
  const PelImage* left = params.left;
  if (left && left->nPlanes > 0) Init(left->width, left->height, left->nPlanes);
  *this = static_cast<const PEL_Generic_Params&>(params);
}
