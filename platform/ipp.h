// All of our stand-in for the vendor's image and signal primitives.
#pragma once

#include "platform/ipp_core.h"
#include "platform/ipp_arith.h"    // arithmetic, math, copies, borders, transpose
#include "platform/ipp_color.h"    // colour twist, packed/planar copies, Lab
#include "platform/ipp_tone.h"     // thresholds, min/max, look-up tables
#include "platform/ipp_gauss.h"    // Gaussian filter
#include "platform/ipp_morph.h"    // morphology, min/max filters, byte fill
#include "platform/ipp_resize.h"   // bilinear resize
#include "platform/ipp_alpha.h"    // alpha composition
#include "platform/ipp_convert.h"  // bit-depth conversion of host samples
#include "platform/ipp_iir.h"      // recursive filters, signal reversal
#include "platform/ipp_box.h"      // box filter with a chosen border
#include "platform/ipp_filter.h"   // row and column convolution
