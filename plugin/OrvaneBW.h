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

// Calls f(a.x, b.x) for the eleven numbers x of two parameter records with the
// effect's field names (FilterParams, OrvaneBWParams, OrvaneBWWrapperParams), in
// field order. The one list of those fields; a and b may be the same record.
template <class A, class B, class F>
void ForEachEffectNumber(A& a, B& b, F f) {
  f(a.gamma, b.gamma);
  f(a.alRadius, b.alRadius);
  f(a.alIntensity, b.alIntensity);
  f(a.boRadius, b.boRadius);
  f(a.boIntensity, b.boIntensity);
  for (int c = 0; c < 3; ++c) f(a.tint1[c], b.tint1[c]);
  for (int c = 0; c < 3; ++c) f(a.tint2[c], b.tint2[c]);
}

// The one copy between those records: the two integers as they are, the flag true when
// not 0, each number through `number` (which gives the destination's type).
template <class To, class From, class Number>
void CopyEffectParams(To& to, const From& from, Number number) {
  to.operation = from.operation;
  to.bwFilter = from.bwFilter;
  to.gammaComp = from.gammaComp != 0;
  ForEachEffectNumber(to, from, [&number](auto& t, const auto& f) { t = number(f); });
}

// Fills a working image from db.inData, runs the effect on it in place and writes it
// to db.outData. Exceptions pass through; the image is released on the way.
void OrvaneBW(PS_Database& db, OrvaneBWParams& params);
