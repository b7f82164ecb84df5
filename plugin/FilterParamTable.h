// The fourteen filter parameters, stated once: for each its scripting key, type, field
// in the parameter block, default, the range the command accepts, unit, option and
// help text. The plug-in's defaults and its scripting reader and writer, the command's
// options, --help and --print-params, the tests, the fuzz harness and the benchmarks
// all read this table. Data and small accessors only: including it calls nothing in
// the plug-in.
//
// A test enumerates the parameters as
//   for (const FilterParamSpec& s : kFilterParams) SetFilterParam(block, s, value);
// in the order of the scripting keys (the order the plug-in writes them at finish).
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/pisdk/pi_filter.h"
#include "plugin/FilterParams.h"

enum class FilterParamType {
  kInteger,  // int32 in the block, an integer in the descriptor
  kBoolean,  // one byte in the block (0 false, anything else true), a boolean
  kFloat,    // double in the block and in the descriptor
};

struct FilterParamSpec {
  const char* name;           // short and human, at most 10 characters beside the unit
  DescriptorKeyID key;        // scripting key
  FilterParamType type;
  std::size_t offset;         // of its field in FilterParams
  double defaultValue;        // what a new parameter block holds
  double min, max;            // what the command accepts; the plug-in takes any value
  bool zeroMeansOff;          // 0 is accepted besides min..max: the step is switched off
  const char* const* names;   // names of the values min..max, or nullptr
  const char* unit;           // nullptr when none
  const char* option;         // the command's option; the channels of a colour share one
  const char* metavar;
  const char* help;           // the option's help; on the first channel of a colour
};

// Names of the grey conversions 1 to 7, as the command accepts them.
inline constexpr const char* kGreyConversionNames[7] = {
    "lightness", "red-green-30-70", "red-green-50-50", "red", "green", "blue", "decolorize"};

inline constexpr int kFilterParamCount = 14;

// A local-contrast pass: its radius (0 switches the pass off) and its amount.
constexpr FilterParamSpec Radius(const char* name, DescriptorKeyID key, std::size_t field,
                                 double defaultValue, const char* option, const char* help) {
  return {name, key, FilterParamType::kFloat, field, defaultValue, 1, 500, true, nullptr,
          "pixels", option, "R", help};
}
constexpr FilterParamSpec Amount(const char* name, DescriptorKeyID key, std::size_t field,
                                 const char* option, const char* help) {
  return {name, key, FilterParamType::kFloat, field, 75.0, 0, 200, false, nullptr,
          "percent", option, "P", help};
}

// One channel of a colour of three doubles (0 red, 1 green, 2 blue), from 0 to 1.
constexpr FilterParamSpec Channel(const char* name, DescriptorKeyID key, std::size_t colour,
                                  int channel, double defaultValue, const char* option,
                                  const char* help = nullptr) {
  return {name,    key,     FilterParamType::kFloat, colour + channel * sizeof(double),
          defaultValue, 0, 1,   false, nullptr, nullptr, option, "R,G,B", help};
}

inline constexpr FilterParamSpec kFilterParams[kFilterParamCount] = {
    {"style", PIFourCC("OPER"), FilterParamType::kInteger, offsetof(FilterParams, operation),
     1, 1, 4, false, nullptr, nullptr, "--style", "N",
     "1 toned local contrast with curve compensation, 2 plain grey, 3 grey with local "
     "contrast and curve compensation, 4 toned local contrast"},
    {"grey conversion", PIFourCC("BWFI"), FilterParamType::kInteger,
     offsetof(FilterParams, bwFilter), 1, 1, 7, false, kGreyConversionNames, nullptr, "--grey",
     "METHOD",
     "grey conversion: 1 CIE lightness L*, 2 0.3 R + 0.7 G, 3 0.5 R + 0.5 G, 4 red, 5 green, "
     "6 blue, 7 contrast-preserving decolourisation"},
    {"curve compensation", PIFourCC("GAMC"), FilterParamType::kBoolean,
     offsetof(FilterParams, gammaComp), 1, 0, 1, false, nullptr, nullptr, "--curve-comp",
     "on|off", "curve compensation after the gamma (style 2)"},
    {"gamma", PIFourCC("GAMF"), FilterParamType::kFloat, offsetof(FilterParams, gamma), 1.0, 0.1,
     10, false, nullptr, nullptr, "--gamma", "G", "gamma of the grey image (1: none)"},
    Radius("radius 1", PIFourCC("ALRA"), offsetof(FilterParams, alRadius), 10.0, "--radius1",
           "radius of the first local-contrast pass (fractions are dropped)"),
    Amount("amount 1", PIFourCC("ALIN"), offsetof(FilterParams, alIntensity), "--amount1",
           "amount of the first local-contrast pass"),
    Radius("radius 2", PIFourCC("BORA"), offsetof(FilterParams, boRadius), 0.0, "--radius2",
           "radius of the second local-contrast pass"),
    Amount("amount 2", PIFourCC("BOIN"), offsetof(FilterParams, boIntensity), "--amount2",
           "amount of the second local-contrast pass"),
    Channel("tint 1 red", PIFourCC("T01R"), offsetof(FilterParams, tint1), 0, 2.0 / 3.0,
            "--tint1", "toning coefficients per channel (1 keeps the grey, 0 squares it)"),
    Channel("tint 1 green", PIFourCC("T01G"), offsetof(FilterParams, tint1), 1, 2.0 / 3.0,
            "--tint1"),
    Channel("tint 1 blue", PIFourCC("T01B"), offsetof(FilterParams, tint1), 2, 2.0 / 3.0,
            "--tint1"),
    Channel("tint 2 red", PIFourCC("T02R"), offsetof(FilterParams, tint2), 0, 1.0, "--tint2",
            "toning colour (only its chroma is used)"),
    Channel("tint 2 green", PIFourCC("T02G"), offsetof(FilterParams, tint2), 1, 1.0, "--tint2"),
    Channel("tint 2 blue", PIFourCC("T02B"), offsetof(FilterParams, tint2), 2, 1.0, "--tint2"),
};

// The table's own consistency, checked by the compiler: one row per key and per field,
// and a help text on the first row of every option.
constexpr bool SameText(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}
constexpr bool FilterParamTableSound() {
  for (int i = 0; i < kFilterParamCount; ++i) {
    const FilterParamSpec& s = kFilterParams[i];
    if (!s.help && (i == 0 || !SameText(s.option, kFilterParams[i - 1].option))) return false;
    for (int j = 0; j < i; ++j)
      if (kFilterParams[j].key == s.key || kFilterParams[j].offset == s.offset) return false;
  }
  return true;
}
static_assert(FilterParamTableSound(), "a key or field twice, or an option without help");

// The row of a scripting key; nullptr for a key that is not one of the fourteen.
inline const FilterParamSpec* FindFilterParam(DescriptorKeyID key) {
  for (const FilterParamSpec& s : kFilterParams)
    if (s.key == key) return &s;
  return nullptr;
}

// The field of a parameter in a block: an int32, a one-byte flag or a double, by type.
inline void* FilterParamField(FilterParams& p, const FilterParamSpec& s) {
  return reinterpret_cast<unsigned char*>(&p) + s.offset;
}

// The value of a parameter as a double (the flag's byte as it is).
inline double GetFilterParam(const FilterParams& p, const FilterParamSpec& s) {
  const unsigned char* field = reinterpret_cast<const unsigned char*>(&p) + s.offset;
  if (s.type == FilterParamType::kInteger) {
    int32 v;
    std::memcpy(&v, field, sizeof v);
    return v;
  }
  if (s.type == FilterParamType::kBoolean) return *field;
  double v;
  std::memcpy(&v, field, sizeof v);
  return v;
}

// Stores `value` into a parameter's field, converted to the field's type (an integer or
// flag value must fit it).
inline void SetFilterParam(FilterParams& p, const FilterParamSpec& s, double value) {
  void* field = FilterParamField(p, s);
  if (s.type == FilterParamType::kInteger) {
    const int32 v = int32(value);
    std::memcpy(field, &v, sizeof v);
  } else if (s.type == FilterParamType::kBoolean) {
    *static_cast<std::uint8_t*>(field) = std::uint8_t(value);
  } else {
    std::memcpy(field, &value, sizeof value);
  }
}

// Writes the fourteen defaults; showDialog and the padding keep what they hold.
inline void SetFilterParamDefaults(FilterParams& p) {
  for (const FilterParamSpec& s : kFilterParams) SetFilterParam(p, s, s.defaultValue);
}
