// The black-and-white effect: a three-plane float image becomes its black-and-white
// or two-colour toned rendition, with no host.
#pragma once

#include "image/PelImage.h"

struct OrvaneBWWrapperParams {
  PelImage* image;    // at least three planes; planes 0..2 are read and, for styles 1-4, overwritten
  int operation;      // style: 1 toned local contrast with curve compensation, 2 plain grey,
                      // 3 grey with local contrast and curve compensation, 4 toned local contrast
  int bwFilter;       // grey conversion 1..7
  bool gammaComp;     // style 2 only: curve compensation after the gamma
  float gamma;        // exponent of the gamma curve, applied when not 1
  float alRadius;     // first local-contrast pass: radius
  float alIntensity;  //   and amount in percent
  float boRadius;     // second local-contrast pass: radius
  float boIntensity;  //   and amount in percent
  float tint1[3];     // toning coefficients for red, green, blue
  float tint2[3];     // toning colour, of which the chroma is used
};

void OrvaneBWWrapper(OrvaneBWWrapperParams& params);
