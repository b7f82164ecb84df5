// All of our stand-in for the vendor's image and signal primitives.
#pragma once

#include "platform/ipp/ipp_core.h"
#include "platform/ipp/ipp_arith.h"    // arithmetic, math, copies, borders, transpose
#include "platform/ipp/ipp_color.h"    // colour twist, packed/planar copies, Lab
#include "platform/ipp/ipp_tone.h"     // thresholds, min/max, look-up tables
#include "platform/ipp/ipp_gauss.h"    // Gaussian filter
#include "platform/ipp/ipp_morph.h"    // morphology, min/max filters, byte fill
#include "platform/ipp/ipp_resize.h"   // bilinear resize
#include "platform/ipp/ipp_alpha.h"    // alpha composition
#include "platform/ipp/ipp_convert.h"  // bit-depth conversion of host samples
#include "platform/ipp/ipp_iir.h"      // recursive filters, signal reversal
#include "platform/ipp/ipp_box.h"      // box filter with a chosen border
#include "platform/ipp/ipp_filter.h"   // row and column convolution
