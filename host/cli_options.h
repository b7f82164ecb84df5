// Command line of the orvanebw host: options, help text, the scripting descriptor
// built from the filter options, and status codes in words.
#pragma once

#include <string>
#include <vector>

#include "host/Descriptor.h"

namespace pelhost {

// Exit codes of the command.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // unreadable file, missing module, plug-in status, write error
constexpr int kExitUsage = 2;    // bad option or option value

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

struct Options {
  std::string input;   // empty: the built-in sample chart
  std::string output;  // empty: the default name
  std::string plugin;  // empty: the module next to the executable
  bool dialog = false;
  bool printParams = false;
  bool timings = false;
  bool help = false;
  bool hasRect = false;
  Rect rect;
  // One entry per filter option given, in the order of the scripting keys; options
  // not given are left out so that the plug-in's parameter block keeps its value.
  Descriptor descriptor;
};

// Parses argv. On a bad option or value returns false with a sentence in `error`.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

// Every option with its range and its default.
std::string HelpText();

// A plug-in status in words, e.g. "-108 (out of memory)".
std::string StatusText(int status);

// The descriptor one parameter per line: key, name, value (grey conversions and
// on/off with their names as well).
std::string DescribeDescriptor(const Descriptor& descriptor);

}  // namespace pelhost
