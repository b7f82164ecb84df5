#include "plugin/ScriptParams.h"

#include "platform/pisdk/pi_utilities.h"
#include "plugin/FilterParamTable.h"

namespace {

// The keys handed to the reader: the fourteen in table order, then 0.
struct ScriptKeys {
  DescriptorKeyID keys[kFilterParamCount + 1] = {};
  constexpr ScriptKeys() {
    for (int i = 0; i < kFilterParamCount; ++i) keys[i] = kFilterParams[i].key;
  }
};
constexpr ScriptKeys kScriptKeys;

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
  PIReadDescriptor token = procs->openReadDescriptorProc(dp->descriptor, kScriptKeys.keys);
  if (token) {
    DescriptorKeyID key = 0;
    DescriptorTypeID type = 0;
    int32 flags = 0;
    // The statuses of the get procs are not looked at: a value that cannot be read
    // leaves its field as it was. Keys that are not ours are skipped.
    while (procs->getKeyProc(token, &key, &type, &flags)) {
      const FilterParamSpec* spec = FindFilterParam(key);
      if (!spec) continue;
      void* field = FilterParamField(*p, *spec);
      switch (spec->type) {
        case FilterParamType::kInteger:
          procs->getIntegerProc(token, static_cast<int32*>(field));
          break;
        case FilterParamType::kBoolean:
          procs->getBooleanProc(token, static_cast<Boolean*>(field));
          break;
        case FilterParamType::kFloat:
          procs->getFloatProc(token, static_cast<double*>(field));
          break;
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
  for (const FilterParamSpec& spec : kFilterParams) {
    const void* field = FilterParamField(*p, spec);
    switch (spec.type) {
      case FilterParamType::kInteger:
        procs->putIntegerProc(token, spec.key, *static_cast<const int32*>(field));
        break;
      case FilterParamType::kBoolean:
        procs->putBooleanProc(token, spec.key, *static_cast<const Boolean*>(field) != 0);
        break;
      case FilterParamType::kFloat:
        procs->putFloatProc(token, spec.key, static_cast<const double*>(field));
        break;
    }
  }
  return HostCloseWriter(dp, record->handleProcs, &token);
}
