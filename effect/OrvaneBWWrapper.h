// The black-and-white effect: a three-plane float image becomes its black-and-white
// or two-colour toned rendition, with no host.
//
// OrvaneBWWrapper(params) computes a one-plane grey image of params.image by the
// conversion bwFilter, then renders the style `operation`, each style starting with
// the gamma step (ApplyGammaCurve when gamma != 1, NaN counting as != 1):
//   1 local contrast, toning of the local contrast, curve compensation, tint merge;
//   2 plain grey (curve compensation after the gamma when gammaComp is set and
//     gamma != 1);
//   3 local contrast in place, curve compensation;
//   4 local contrast in place, toning.
// The result goes into planes 0, 1 and 2 of the image; later planes are never touched.
// Any other `operation` leaves the image as it came (the grey conversion still runs).
// Nothing is clamped. Planes 0..2 are read and written in place when they are laid out
// as the library lays out an owner's planes (its row step for their width, rows on 16-byte
// boundaries, the row padding their own: an owner or a plane view); an image laid out
// otherwise (a wrapped buffer, a section or rectangle view) is worked on through an owner
// copy of its first three planes, copied back at the end.
//
// Errors: NO_MEMORY_ERROR, std::bad_alloc and IppStatus (from the local contrast, e.g.
// -5 for a radius strictly between 0 and 1) pass through. Refused with PEL_ARGUMENT_ERROR
// before anything is written: an image that is missing or has fewer than three planes,
// and a style 1 to 4 with a grey conversion outside 1 to 7 (with any other style such a
// conversion is ignored and the image is left as it came). Every step that can fail
// comes before the first write into the image's planes, so after any exception the image
// is as it came.
#pragma once

#include "image/PelImage.h"

struct OrvaneBWWrapperParams {
  PelImage* image;    // at least three planes; planes 0..2 are read and, for styles 1-4, overwritten
  int operation;      // style: 1 toned local contrast with curve compensation, 2 plain grey,
                      // 3 grey with local contrast and curve compensation, 4 toned local contrast
  int bwFilter;       // grey conversion: 1 CIE L*/100, 2 0.3 R + 0.7 G, 3 0.5 R + 0.5 G,
                      // 4 red, 5 green, 6 blue, 7 contrast-preserving decolourisation
  bool gammaComp;     // style 2 only: curve compensation after the gamma
  float gamma;        // exponent of the gamma curve, applied when not 1
  float alRadius;     // first local-contrast pass: radius
  float alIntensity;  //   and amount in percent
  float boRadius;     // second local-contrast pass: radius
  float boIntensity;  //   and amount in percent
  float tint1[3];     // toning coefficients for red, green, blue
  float tint2[3];     // toning colour, of which the chroma is used
};

// The styles that render (any other `operation` leaves the image as it came), and the
// one check of the grey conversion's range: true when a style meets a conversion
// outside 1 to 7, which OrvaneBWWrapper refuses. The start call asks
// the same before it requests any pixel.
inline bool OrvaneBWStyle(int operation) { return operation >= 1 && operation <= 4; }
inline bool OrvaneBWConversionRefused(int operation, int bwFilter) {
  return OrvaneBWStyle(operation) && (bwFilter < 1 || bwFilter > 7);
}

void OrvaneBWWrapper(OrvaneBWWrapperParams& params);
