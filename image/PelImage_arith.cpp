// Per-plane arithmetic with numbers and images, the deferred arithmetic record, and
// the per-pixel math (square root, exponential, logarithm, absolute value).
#include "image/PelImage.h"

#include "image/PelImage_private.h"
#include "platform/ipp/ipp_arith.h"

namespace {

using pel::detail::kPaired;
using pel::detail::Prepare;
using pel::detail::Sharing;
using pel::detail::Target;

// Every operation here is one primitive call per plane, element by element, so this
// image may be an operand plane for plane (in place); any other sharing is refused.
constexpr Sharing kInPlace = Sharing::kSame;

// The destination of an in-place operation with an image: not shaped.
Target InPlace(int written = kPaired) {
  Target t;
  t.shape = false;
  t.written = written;
  return t;
}

using pel::detail::ShapedLike;

typedef IppStatus (*InPlaceScalarOp)(Ipp32f value, Ipp32f* pSrcDst, int step, IppiSize roi);
typedef IppStatus (*InPlaceImageOp)(const Ipp32f* pSrc, int srcStep, Ipp32f* pSrcDst,
                                    int srcDstStep, IppiSize roi);
typedef IppStatus (*InPlaceMathOp)(Ipp32f* pSrcDst, int step, IppiSize roi);
typedef IppStatus (*MathOp)(const Ipp32f* pSrc, int srcStep, Ipp32f* pDst, int dstStep,
                            IppiSize roi);

void EachPlane(PelImage& img, float s, InPlaceScalarOp op) {
  for (int i = 0; i < img.nPlanes; ++i) op(s, img.planes[i], img.steps[i], img.Size());
}

// Plane i of img with plane i of b, over b's planes (never past img's own).
void PairPlanes(PelImage& img, const PelImage& b, InPlaceImageOp op, const char* name) {
  const int n = Prepare(img, name, InPlace(), {{&b}}, kInPlace);
  for (int i = 0; i < n; ++i) op(b.planes[i], b.steps[i], img.planes[i], img.steps[i], img.Size());
}

void EachPlane(PelImage& img, InPlaceMathOp op) {
  for (int i = 0; i < img.nPlanes; ++i) op(img.planes[i], img.steps[i], img.Size());
}

// An empty dst shaped like src, then plane i of dst from plane i of src.
void FromSource(PelImage& dst, const PelImage& src, MathOp op, const char* name) {
  const int n = Prepare(dst, name, ShapedLike(src), {{&src}}, kInPlace);
  for (int i = 0; i < n; ++i) op(src.planes[i], src.steps[i], dst.planes[i], dst.steps[i], dst.Size());
}

PEL_Generic_Params ScalarRecord(const PelImage* left, float s, PelScalarOp op) {
  PEL_Generic_Params p;
  p.kind = 0;
  p.left = left;
  p.right = left;
  p.scalar = s;
  p.scalarOp = op;
  p.imageOp = nullptr;
  return p;
}

PEL_Generic_Params ImageRecord(const PelImage* left, const PelImage* right, PelImageOp op) {
  PEL_Generic_Params p;
  p.kind = 1;
  p.left = left;
  p.right = right;
  p.scalar = 0.0f;
  p.scalarOp = nullptr;
  p.imageOp = op;
  return p;
}

}  // namespace

// ---- In place with a number ----

void PelImage::operator+=(float s) { EachPlane(*this, s, ippiAddC_32f_C1IR); }
void PelImage::operator-=(float s) { EachPlane(*this, s, ippiSubC_32f_C1IR); }
void PelImage::operator*=(float s) { EachPlane(*this, s, ippiMulC_32f_C1IR); }
// Multiplies by the float reciprocal of s; s == 0 leaves the image unchanged.
void PelImage::operator/=(float s) { EachPlane(*this, s, ippiDivC_32f_C1IR); }

// ---- In place with an image ----

void PelImage::operator+=(const PelImage& b) { PairPlanes(*this, b, ippiAdd_32f_C1IR, "operator+="); }
void PelImage::operator-=(const PelImage& b) { PairPlanes(*this, b, ippiSub_32f_C1IR, "operator-="); }

void PelImage::operator*=(const PelImage& b) {
  if (b.nPlanes == 1) {
    // One plane multiplies every plane of this one.
    const int n = Prepare(*this, "operator*=", InPlace(pel::detail::kEvery), {{&b, 1}}, kInPlace);
    for (int i = 0; i < n; ++i)
      ippiMul_32f_C1IR(b.planes[0], b.steps[0], planes[i], steps[i], Size());
  } else {
    PairPlanes(*this, b, ippiMul_32f_C1IR, "operator*=");
  }
}

void PelImage::operator/=(const PelImage& b) {
  const int n = Prepare(*this, "operator/=", InPlace(), {{&b}}, kInPlace);
  for (int i = 0; i < n; ++i)
    ippiDiv_32f_C1R(b.planes[i], b.steps[i], planes[i], steps[i], planes[i], steps[i], Size());
}

// ---- Deferred records ----

PEL_Generic_Params PelImage::operator-() const { return ScalarRecord(this, -1.0f, ippiMulC_32f_C1R); }
PEL_Generic_Params PelImage::operator+(float s) const { return ScalarRecord(this, s, ippiAddC_32f_C1R); }
PEL_Generic_Params PelImage::operator-(float s) const { return ScalarRecord(this, s, ippiSubC_32f_C1R); }
PEL_Generic_Params PelImage::operator*(float s) const { return ScalarRecord(this, s, ippiMulC_32f_C1R); }
PEL_Generic_Params PelImage::operator/(float s) const { return ScalarRecord(this, s, ippiDivC_32f_C1R); }

PEL_Generic_Params PelImage::operator+(const PelImage& b) const {
  return ImageRecord(this, &b, ippiAdd_32f_C1R);
}
PEL_Generic_Params PelImage::operator-(const PelImage& b) const {
  return ImageRecord(this, &b, ippiSub_32f_C1R);
}
PEL_Generic_Params PelImage::operator*(const PelImage& b) const {
  return ImageRecord(this, &b, ippiMul_32f_C1R);
}
PEL_Generic_Params PelImage::operator/(const PelImage& b) const {
  return ImageRecord(this, &b, ippiDiv_32f_C1R);
}

void PelImage::operator=(const PEL_Generic_Params& p) {
  if (!p.left) return;
  const PelImage& left = *p.left;
  if (p.kind == 0) {
    const int n = Prepare(*this, "deferred arithmetic", ShapedLike(left), {{&left}}, kInPlace);
    for (int i = 0; i < n; ++i)
      p.scalarOp(left.planes[i], left.steps[i], p.scalar, planes[i], steps[i], Size());
  } else {
    const PelImage& right = *p.right;
    const int n = Prepare(*this, "deferred arithmetic", ShapedLike(left), {{&left}, {&right}}, kInPlace);
    // The primitives compute source 2 op source 1: left goes second.
    for (int i = 0; i < n; ++i)
      p.imageOp(right.planes[i], right.steps[i], left.planes[i], left.steps[i], planes[i],
                steps[i], Size());
  }
}

// ---- Math ----

void PelImage::Sqrt() { EachPlane(*this, ippiSqrt_32f_C1IR); }

void PelImage::Sqrt(const PelImage& s) { FromSource(*this, s, ippiSqrt_32f_C1R, "Sqrt"); }

void PelImage::Exp() { EachPlane(*this, ippiExp_32f_C1IR); }

void PelImage::Log() { EachPlane(*this, ippiLn_32f_C1IR); }

void PelImage::Log(const PelImage& s) { FromSource(*this, s, ippiLn_32f_C1R, "Log"); }

void PelImage::Abs() { EachPlane(*this, ippiAbs_32f_C1IR); }

void PelImage::Abs(const PelImage& s) { FromSource(*this, s, ippiAbs_32f_C1R, "Abs"); }
