// PelImage: a stack of float planes of one width and height, owning its planes or
// viewing another image's planes or a caller's buffer.
//
// Rules shared by every operation (stated once here):
// - Shaping: an operation that writes into an image with no planes first gives it the
//   source's plane count, width and height (fresh planes, mode untouched), unless the
//   operation says otherwise. An image that has planes keeps its shape: the operation
//   works over its own width x height and planes; nothing compares shapes.
// - Planes pair by index; multiplying by a one-plane image applies it to every plane.
// - Pixels are floats nominally in [0, 1]; arithmetic is single precision.
// - Plane memory: one 64-byte aligned block per plane, row step rounded up to a
//   multiple of 64 bytes; padding floats past the width belong to the row.
// - Errors: a plane or platform work buffer that cannot be obtained raises
//   NO_MEMORY_ERROR; a failing Gaussian primitive or replicated-border morphology
//   set-up raises its IppStatus by value; the small pointer arrays come from new[]
//   (std::bad_alloc). No other primitive status is examined.
// - Threads: operations run on the calling thread except the row kernels and the
//   primitives that split rows among OpenMP threads; results are the same bits for
//   any thread count.
// - Copies: a PelImage cannot be copied by the C++ copy constructor (it would share
//   and double-release planes). Deep copy is operator=(const PelImage&) or Copy();
//   the shallow copy is the explicit PelImage(PelImage*) form. Moving transfers
//   everything and leaves the source empty, so views can be returned by value.
#pragma once

#include <type_traits>

#include "platform/ipp_core.h"

// Raised by value when a plane or a platform work buffer cannot be obtained.
class NO_MEMORY_ERROR {};

// Raised by value by HighPassPS when its destination's plane 0 is the source's plane 0;
// the destination is left as it was.
class PEL_SAME_PLANE_ERROR {};

struct PelRect {
  int x;
  int y;
  int width;
  int height;
};

class PelImage;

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
  // width x height. Copying an image onto itself leaves it as it is.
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
  void Pad(const PelImage& source, int b);
  // In place: the frame of b pixels becomes the nearest pixel of the inner
  // (w - 2b) x (h - 2b) region. b < 0 or no inner pixels: nothing written.
  void Pad(int b);
  // dst(x, y) = source(y, x) per plane; an empty destination gets the source's plane
  // count and the swapped size. Raises NO_MEMORY_ERROR when shaping fails.
  void Transpose(const PelImage& source);

  // ---- Arithmetic and math ----
  // Single precision, one primitive call per plane over this (destination) image's
  // width x height; nothing compares sizes. Plane rules: the number operators and the
  // math visit every plane of this image; += -= /= by an image visit the operand's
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
  void Color_Twist(const PelImage& source, const float (&m)[3][4]);
  void Color_Twist(const float (&m)[3][4]);
  void ColorToGraySSE(const PelImage& source, float wr, float wg, float wb);
  void ColorToGraySSE(const PelImage& source, float* w);
  void ConvertRgbToLSSE(const PelImage& source);
  void Convert_RGB_to_LAB(const PelImage& source);
  void Convert_RGB_to_LAB();
  void Convert_LAB_To_RGB(const PelImage& source);
  void Convert_LAB_To_RGB();

  // ---- Gaussian blur, decimated blur and high-pass ----
  // Kernel size k = 2 * ceil(n * sigma) + 1 (single precision; a product of 0, NaN or
  // beyond int gives k below 3). The Gaussian runs along rows, then columns, with taps
  // exp(-i^2 / (2 sigma^2)) normalised to sum 1. Each call obtains its filter
  // set-up block and work buffer and returns them on every exit. A status other than
  // 0 from the Gaussian primitives (k below 3 gives -5, before any block is obtained)
  // is thrown by value as IppStatus; a missing block throws NO_MEMORY_ERROR. Planes
  // written before a failure stay written. All but HighPassPS may run in place (this
  // the source) and then give the same pixels as into a separate image.
  //
  // Every plane j of this = Gaussian of source plane j, over this image's size and
  // planes; border replicated when `replicate`, else read from the memory around the
  // source (a section view with (k - 1) / 2 valid pixels beyond every edge).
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
  // the other planes receive the blur. Throws PEL_SAME_PLANE_ERROR, writing nothing,
  // when this image has planes and its plane 0 is the source's plane 0 (this the
  // source, or a plane view of its plane 0). Source and destination must share one
  // row step and overlap in no other way.
  void HighPassPS(const PelImage& source, float sigma, int n);

  // ---- Local automatic levels and local contrast ----
  void ApplyLocalContrast(const PelImage& source, float radius1, float amount1, float radius2,
                          float amount2);
  void LocalAutoLevels(const PelImage& source, int r, bool detail);

  // ---- Tone curves, thresholds, range stretch and look-up tables ----
  // Source forms shape an empty image like the source and compute every plane of this
  // image from the same-numbered source plane over this image's size; the source may
  // be this image. In-place forms work on every plane. Element-wise and bit-identical
  // for any thread count; only Min and Max return a value; no status is reported.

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
  // 2 or 3; n < 2 writes nothing. NO_MEMORY_ERROR when its work buffer is refused.
  void ApplyLut(const PelImage& source, const float* levels, const float* values, int n);
  // Plane 0 only: v -> table[trunc(v * f)], f = n - 0.001 in float. The index is clamped
  // to [0, n - 1]: pixels below 0 or NaN take table[0], pixels above 1 (and v = 1 with
  // more than 32,768 entries) take table[n - 1]. Other planes are not touched; a null
  // table or n < 1 does nothing.
  void Apply_Lut(const float* table, int n);

  // ---- Morphology and minimum/maximum filters ----
  void Dilate(const PelImage& source, unsigned char* mask, int size, bool border);
  void Erode(const PelImage& source, unsigned char* mask, int size, bool border);
  void Min(const PelImage& source, int r);
  void Max(const PelImage& source, int r);

  // ---- Bilinear resize ----
  void Resize(const PelImage& source, IppiSize size);

  // ---- Debug helpers ----
  // Reads back a file that Write wrote: an owner (mode 0) of one plane of the file's
  // width x height holding its values. A file that cannot be opened or read, or that is
  // not in Write's layout (a header line missing or not a number, a third line other
  // than 1, no pixels, a pixel line that is not one float, fewer or more pixel lines,
  // a last line without its line feed) raises std::runtime_error naming the file and
  // the fault, before any plane is obtained; NO_MEMORY_ERROR when the plane cannot be.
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
