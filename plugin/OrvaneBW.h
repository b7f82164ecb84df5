// The start selector's hand-over from the host transfer to the effect.
#pragma once

#include "plugin/PSTransfer.h"

// The fourteen parameters of the effect as the start call hands them over.
struct OrvaneBWParams {
  int operation;
  int bwFilter;
  bool gammaComp;
  float gamma;
  float alRadius;
  float alIntensity;
  float boRadius;
  float boIntensity;
  float tint1[3];
  float tint2[3];
};

// Fills a working image from db.inData, runs the effect on it in place and writes it
// to db.outData. Exceptions pass through; the image is released on the way.
void OrvaneBW(PS_Database& db, OrvaneBWParams& params);
