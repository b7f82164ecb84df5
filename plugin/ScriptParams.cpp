#include "platform/pi_utilities.h"
#include "plugin/PIGlobals.h"

namespace {

constexpr DescriptorKeyID keyOperation = PIFourCC("OPER");
constexpr DescriptorKeyID keyBWFilter = PIFourCC("BWFI");
constexpr DescriptorKeyID keyGammaComp = PIFourCC("GAMC");
constexpr DescriptorKeyID keyGamma = PIFourCC("GAMF");
constexpr DescriptorKeyID keyALRadius = PIFourCC("ALRA");
constexpr DescriptorKeyID keyALIntensity = PIFourCC("ALIN");
constexpr DescriptorKeyID keyBORadius = PIFourCC("BORA");
constexpr DescriptorKeyID keyBOIntensity = PIFourCC("BOIN");
constexpr DescriptorKeyID keyTint1R = PIFourCC("T01R");
constexpr DescriptorKeyID keyTint1G = PIFourCC("T01G");
constexpr DescriptorKeyID keyTint1B = PIFourCC("T01B");
constexpr DescriptorKeyID keyTint2R = PIFourCC("T02R");
constexpr DescriptorKeyID keyTint2G = PIFourCC("T02G");
constexpr DescriptorKeyID keyTint2B = PIFourCC("T02B");

const DescriptorKeyID kScriptKeys[15] = {
    keyOperation, keyBWFilter, keyGammaComp, keyGamma,  keyALRadius,
    keyALIntensity, keyBORadius, keyBOIntensity, keyTint1R, keyTint1G,
    keyTint1B,    keyTint2R,   keyTint2G,    keyTint2B, 0};

// The float fields in key order.
double* FloatField(FilterParams* p, DescriptorKeyID key) {
  switch (key) {
    case keyGamma: return &p->gamma;
    case keyALRadius: return &p->alRadius;
    case keyALIntensity: return &p->alIntensity;
    case keyBORadius: return &p->boRadius;
    case keyBOIntensity: return &p->boIntensity;
    case keyTint1R: return &p->tint1[0];
    case keyTint1G: return &p->tint1[1];
    case keyTint1B: return &p->tint1[2];
    case keyTint2R: return &p->tint2[0];
    case keyTint2G: return &p->tint2[1];
    case keyTint2B: return &p->tint2[2];
    default: return nullptr;
  }
}

}  // namespace

OSErr ReadScriptParams(Globals* globals) {
  FilterRecord* record = globals->filterRecord;
  FilterParams* p = ParamBlock(globals);
  const std::uint8_t showDialog = p->showDialog;
  PIDescriptorParameters* dp = record->descriptorParameters;
  if (!HostDescriptorAvailable(dp, nullptr)) {
    p->showDialog = showDialog;
    return noErr;
  }
  OSErr closeStatus = noErr;
  const ReadDescriptorProcs* procs = dp->readDescriptorProcs;
  PIReadDescriptor token = procs->openReadDescriptorProc(dp->descriptor, kScriptKeys);
  if (token) {
    DescriptorKeyID key = 0;
    DescriptorTypeID type = 0;
    int32 flags = 0;
    // The statuses of the get procs are not looked at: a value that cannot be read
    // leaves its field as it was.
    while (procs->getKeyProc(token, &key, &type, &flags)) {
      if (key == keyOperation) {
        procs->getIntegerProc(token, &p->operation);
      } else if (key == keyBWFilter) {
        procs->getIntegerProc(token, &p->bwFilter);
      } else if (key == keyGammaComp) {
        procs->getBooleanProc(token, &p->gammaComp);
      } else if (double* field = FloatField(p, key)) {
        procs->getFloatProc(token, field);
      }
    }
    closeStatus = HostCloseReader(dp, record->handleProcs, &token);
    // A listed key that the descriptor lacks is not an error.
    if (closeStatus != noErr && closeStatus != errMissingParameter) *globals->result = closeStatus;
  }
  p->showDialog = HostPlayDialog(dp) ? 1 : 0;
  return closeStatus;
}

OSErr WriteScriptParams(Globals* globals) {
  FilterRecord* record = globals->filterRecord;
  PIDescriptorParameters* dp = record->descriptorParameters;
  if (!HostDescriptorAvailable(dp, nullptr)) return noErr;
  // No block (the host could not make one, or finish came first) or a short one:
  // nothing to write.
  if (!ParamBlockUsable(globals)) return noErr;
  const WriteDescriptorProcs* procs = dp->writeDescriptorProcs;
  PIWriteDescriptor token = procs->openWriteDescriptorProc();
  if (!token) return noErr;
  FilterParams* p = ParamBlock(globals);
  procs->putIntegerProc(token, keyOperation, p->operation);
  procs->putIntegerProc(token, keyBWFilter, p->bwFilter);
  procs->putBooleanProc(token, keyGammaComp, p->gammaComp != 0);
  for (const DescriptorKeyID* key = kScriptKeys + 3; *key; ++key)
    procs->putFloatProc(token, *key, FloatField(p, *key));
  return HostCloseWriter(dp, record->handleProcs, &token);
}
