// Our stand-in for the host application's filter-plug-in interface: the records,
// callbacks, suites and status codes that pass between a host and a filter plug-in.
// One header for both sides: the plug-in includes it to talk to its host, and our
// host (host/) includes it to implement the other side.
//
// Conventions of the interface:
// - The host calls the plug-in's exported entry `PluginMain` once per selector, on
//   one thread, one call at a time; the plug-in reports only through *result.
// - Memory that outlives a call lives in host handles: a Handle points at a master
//   pointer, which points at the block. Plug-ins reach a block through its master
//   pointer each time (locking is the host's business).
// - Rectangles come in a 16-bit form in the filter record and, when the host's
//   big-document record says so, in a 32-bit form there. Rectangles are half-open:
//   [left, right) x [top, bottom).
// - Pixel buffers are interleaved: row r of a buffer starts r x rowBytes bytes after
//   its start; pixel c holds one sample per requested plane, lowest plane first;
//   samples are 8-bit unsigned, 16-bit unsigned or 32-bit float (depth 8, 16, 32),
//   in the machine's byte order.
#pragma once

#include <cstdint>

typedef std::int16_t int16;
typedef std::int32_t int32;
typedef std::uint32_t uint32;
typedef unsigned char Boolean;
typedef char* Ptr;
typedef char** Handle;
typedef int16 OSErr;
typedef int32 SPErr;

// ---- Status codes (int16 in *result) ----
constexpr OSErr noErr = 0;
constexpr OSErr kPluginExceptionStatus = -1;  // an exception reached the plug-in's entry point
constexpr OSErr paramErr = -50;  // a request the host cannot honour (bad rectangle or planes)
constexpr OSErr memFullErr = -108;  // out of memory
constexpr OSErr errAECoercionFail = -1700;  // a descriptor value of the wrong type
constexpr OSErr errMissingParameter = -1715;  // a listed descriptor key was missing (not an error)
constexpr OSErr filterBadParameters = -30100;  // the filter's parameters make no sense
constexpr OSErr filterBadMode = -30101;  // the filter does not work on this depth or plane count
constexpr OSErr errHostBuffersMissing = -30102;  // advanceState succeeded but delivered no usable buffers
constexpr OSErr errPlugInHostInsufficient = -30900;  // a required suite is missing

// ---- Selectors ----
constexpr int16 filterSelectorAbout = 0;
constexpr int16 filterSelectorParameters = 1;
constexpr int16 filterSelectorPrepare = 2;
constexpr int16 filterSelectorStart = 3;
constexpr int16 filterSelectorContinue = 4;
constexpr int16 filterSelectorFinish = 5;

struct Rect16 {
  int16 top, left, bottom, right;
};
struct VRect {
  int32 top, left, bottom, right;
};
struct Point16 {
  int16 v, h;
};
struct VPoint {
  int32 v, h;
};

// ---- Handles ----
struct HandleProcs {
  int16 handleProcsVersion;
  int16 numHandleProcs;
  Handle (*newProc)(int32 size);  // contents unspecified; nullptr on failure
  void (*disposeProc)(Handle h);
  int32 (*getSizeProc)(Handle h);
  OSErr (*setSizeProc)(Handle h, int32 newSize);
  Ptr (*lockProc)(Handle h, Boolean moveHigh);
  void (*unlockProc)(Handle h);
};

// ---- Scripting descriptors ----
typedef uint32 DescriptorKeyID;   // four ASCII characters, the first in the top byte
typedef uint32 DescriptorTypeID;
typedef Handle PIDescriptorHandle;
typedef struct PIOpaqueReadDescriptor* PIReadDescriptor;
typedef struct PIOpaqueWriteDescriptor* PIWriteDescriptor;

constexpr uint32 PIFourCC(const char (&s)[5]) {
  return (uint32(uint8_t(s[0])) << 24) | (uint32(uint8_t(s[1])) << 16) |
         (uint32(uint8_t(s[2])) << 8) | uint32(uint8_t(s[3]));
}
constexpr DescriptorTypeID typeInteger = PIFourCC("long");
constexpr DescriptorTypeID typeFloat = PIFourCC("doub");
constexpr DescriptorTypeID typeBoolean = PIFourCC("bool");

struct ReadDescriptorProcs {
  int16 readDescriptorProcsVersion;
  int16 numReadDescriptorProcs;
  // keys: the keys the plug-in expects, ended by 0; a listed key the descriptor
  // lacks makes closing report errMissingParameter. nullptr when there is nothing to read.
  PIReadDescriptor (*openReadDescriptorProc)(PIDescriptorHandle descriptor,
                                             const DescriptorKeyID* keys);
  OSErr (*closeReadDescriptorProc)(PIReadDescriptor token);
  // Advances to the next key; false after the last one.
  Boolean (*getKeyProc)(PIReadDescriptor token, DescriptorKeyID* key, DescriptorTypeID* type,
                        int32* flags);
  // Read the value of the current key.
  OSErr (*getIntegerProc)(PIReadDescriptor token, int32* value);
  OSErr (*getFloatProc)(PIReadDescriptor token, double* value);
  OSErr (*getBooleanProc)(PIReadDescriptor token, Boolean* value);
};

struct WriteDescriptorProcs {
  int16 writeDescriptorProcsVersion;
  int16 numWriteDescriptorProcs;
  PIWriteDescriptor (*openWriteDescriptorProc)(void);  // nullptr on failure
  // Ends writing and hands back the new descriptor (a host handle).
  OSErr (*closeWriteDescriptorProc)(PIWriteDescriptor token, PIDescriptorHandle* descriptor);
  OSErr (*putIntegerProc)(PIWriteDescriptor token, DescriptorKeyID key, int32 value);
  OSErr (*putFloatProc)(PIWriteDescriptor token, DescriptorKeyID key, const double* value);
  OSErr (*putBooleanProc)(PIWriteDescriptor token, DescriptorKeyID key, Boolean value);
};

// playInfo: whether the host wants the plug-in's dialog when it plays a script.
enum : int16 { plugInDialogDontDisplay = 0, plugInDialogDisplay = 1, plugInDialogSilent = 2 };
// recordInfo: what the host records; the writer resets it to plugInDialogOptional.
enum : int16 { plugInDialogOptional = 0, plugInDialogRequired = 1, plugInDialogNone = 2 };

struct PIDescriptorParameters {
  int16 descriptorParametersVersion;
  int16 playInfo;
  int16 recordInfo;
  PIDescriptorHandle descriptor;  // nullptr when the host has nothing to play back
  WriteDescriptorProcs* writeDescriptorProcs;
  ReadDescriptorProcs* readDescriptorProcs;
};

// ---- Suites ----
struct SPBasicSuite {
  // 0 and *suite set on success; non-zero and *suite = nullptr when the host lacks it.
  SPErr (*AcquireSuite)(const char* name, int32 version, const void** suite);
  SPErr (*ReleaseSuite)(const char* name, int32 version);
};

#define kPSChannelPortsSuite "Photoshop ChannelPorts Suite for Plug-ins"
constexpr int32 kPSChannelPortsSuiteVersion3 = 3;
#define kPSBufferSuite "Photoshop Buffer Suite for Plug-ins"
constexpr int32 kPSBufferSuiteVersion2 = 2;

// The plug-in only checks that the host offers this suite.
struct PSChannelPortsSuite3 {
  int32 (*CountLevels)(void* port, int32* count);
};

struct PSBufferSuite2 {
  // A buffer of at least minimumSize and at most *requestedSize bytes; *requestedSize
  // receives the size given. nullptr on failure.
  Ptr (*New)(uint32* requestedSize, uint32 minimumSize);
  // Releases *buffer and sets it to nullptr; nullptr does nothing.
  void (*Dispose)(Ptr* buffer);
};

// ---- Records ----
typedef OSErr (*AdvanceStateProc)(void);

// When PluginUsing32BitCoordinates is non-zero, the rectangles of this record are the
// ones in force and the 16-bit ones of the filter record are not used.
struct BigDocumentStruct {
  int32 PluginUsing32BitCoordinates;
  VPoint imageSize32;
  VRect filterRect32;
  VRect inRect32;
  VRect outRect32;
};

// What the host tells of the document as a whole.
struct ReadImageDocumentDesc {
  int32 width;
  int32 height;
  int32 planes;
  int32 depth;
};

struct FilterRecord {
  Handle parameters;      // the plug-in's parameter block; nullptr until it makes one
  Point16 imageSize;
  int16 planes;           // planes of the document
  int16 depth;            // bits per sample: 8, 16 or 32
  Rect16 filterRect;      // the area to filter
  Rect16 inRect;          // requested input area
  int16 inLoPlane, inHiPlane;
  Rect16 outRect;         // requested output area
  int16 outLoPlane, outHiPlane;
  void* inData;           // delivered by advanceState
  int32 inRowBytes;
  void* outData;
  int32 outRowBytes;
  AdvanceStateProc advanceState;  // delivers the requested areas; returns a status
  HandleProcs* handleProcs;
  PIDescriptorParameters* descriptorParameters;
  ReadImageDocumentDesc* documentInfo;
  SPBasicSuite* sSPBasic;
  BigDocumentStruct* bigDocumentData;
};

// The record of the about selector.
struct AboutRecord {
  void* platformData;
  SPBasicSuite* sSPBasic;
  void* plugInRef;
};

// The entry point every filter plug-in exports. For the about selector the record
// is an AboutRecord.
typedef void (*PluginMainProc)(int16 selector, FilterRecord* record, intptr_t* data,
                               int16* result);
#define kPluginEntryName "PluginMain"
