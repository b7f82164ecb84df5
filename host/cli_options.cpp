/*
 * Turns the command's arguments into Options and builds its help, status and descriptor texts. The
 * filter-parameter options are built once, into kParams, from the shared kFilterParams table;
 * table rows that share an option are folded into one colour option. ParseOptions matches each
 * argument against the fixed options or kParams and parses values through ParseParam into a map
 * keyed by descriptor key. It then emits the descriptor in table order. HelpText reads ranges and
 * defaults from the same kParams, and DescribeDescriptor names each item through FindFilterParam.
 */
#include "host/cli_options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "plugin/FilterParamTable.h"

namespace pelhost {
namespace {

// kStyle is an integer parameter without names and kGrey one with names. kOnOff is a boolean,
// kNumber a float, kRadius a float whose spec sets zeroMeansOff, and kColour several adjacent
// table rows merged into one option.
enum class Kind { kStyle, kGrey, kOnOff, kNumber, kRadius, kColour };

// The filter parameters as options: one per option of the shared table, the channels of
// a colour joined. Ranges are what the command accepts (the plug-in itself takes any
// value); defaults are those of the plug-in's parameter block.
struct Param {
  const char* option;
  const char* metavar;
  Kind kind;
  // Only kColour uses more than keys[0]; unused slots stay 0, and OptionsFromTable looks for the
  // first 0 to place the next channel.
  DescriptorKeyID keys[3];
  // Bounds of the first table row of the option; for a colour these are the bounds every channel
  // is checked against, even if later rows differ.
  double min, max;
  std::string range;
  std::string defaultText;
  std::string help;
  const char* unit;
};

// Declared ahead because OptionsFromTable builds range texts before Number is defined below.
std::string Number(double v);

// Three significant digits for defaults shown in help, e.g. 0.0125 gives "0.0125" and 1234.5 gives
// "1.23e+03".
std::string Short(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

std::vector<Param> OptionsFromTable() {
  std::vector<Param> params;
  for (const FilterParamSpec& s : kFilterParams) {
    // Merging needs the channels of a colour to be consecutive rows with the same option text; an
    // equal option further down the table becomes a separate Param.
    if (!params.empty() && std::string(params.back().option) == s.option) {
      // A further channel of a colour.
      Param& colour = params.back();
      // Counts the filled key slots: after a first channel only, channels is 1 and the new key
      // goes to keys[1].
      int channels = 1;
      while (channels < 3 && colour.keys[channels]) ++channels;
      colour.keys[channels] = s.key;
      colour.kind = Kind::kColour;
      // Rebuilt from the latest row, so the text shows that row's bounds while p.min and p.max
      // keep the first row's.
      colour.range = Number(s.min) + "-" + Number(s.max) + " each";
      colour.defaultText += "," + Short(s.defaultValue);
      continue;
    }
    Param p{s.option, s.metavar, Kind::kNumber, {s.key, 0, 0}, s.min, s.max,
            Number(s.min) + "-" + Number(s.max), Short(s.defaultValue), s.help, s.unit};
    if (s.type == FilterParamType::kBoolean) {
      p.kind = Kind::kOnOff;
      p.range = "on or off";
      p.defaultText = s.defaultValue != 0 ? "on" : "off";
    } else if (s.type == FilterParamType::kInteger) {
      p.kind = s.names ? Kind::kGrey : Kind::kStyle;
      if (s.names) {
        p.range += " or a name";
        // The default's name is looked up by its offset from min: with min 1 and default 3 this
        // appends names[2].
        p.defaultText += std::string(" (") + s.names[int(s.defaultValue - s.min)] + ")";
      }
    } else if (s.zeroMeansOff) {
      p.kind = Kind::kRadius;
      p.range = "0 (off) or " + p.range;
    }
    params.push_back(p);
  }
  return params;
}

// Built once and read by ParseOptions, HelpText and ParseParam alike, so option names, ranges and
// defaults cannot drift apart between parsing and help.
const std::vector<Param> kParams = OptionsFromTable();

const char* const* const kGreyNames = kGreyConversionNames;

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Leading space is refused explicitly because strtod would skip it. The whole text must be
// consumed, so "1.5x" fails. "nan" is refused here, while "inf" parses and is then refused by the
// caller's range check.
bool ParseNumber(const std::string& text, double& value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  // A number too large or too small for a double (1e999, 1e-320) is still a number:
  // the range check that follows calls it out of range.
  return *end == '\0' && !std::isnan(value);
}

// Unlike ParseNumber, errno is checked, so a value beyond long is "not a whole number" rather than
// out of range; "+5" and "-3" parse.
bool ParseInt(const std::string& text, long& value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  return *end == '\0' && errno == 0;
}

// Always returns at least one part: "" gives {""}, "a,,b" gives three parts with an empty middle
// one, and a trailing separator gives an empty last part.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const auto pos = text.find(sep, start);
    parts.push_back(text.substr(start, pos - start));
    if (pos == std::string::npos) return parts;
    start = pos + 1;
  }
}

std::string Number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// Reads one parameter value into `items` (keyed so that a repeated option replaces).
bool ParseParam(const Param& p, const std::string& text,
                std::map<DescriptorKeyID, DescriptorItem>& items, std::string& error) {
  // Prefix of every error message, so the user sees the option and the text it rejected.
  const std::string what = std::string(p.option) + " " + text;
  auto outOfRange = [&] {
    error = what + ": out of range (" + p.range + ")";
    return false;
  };
  switch (p.kind) {
    case Kind::kStyle:
    case Kind::kGrey: {
      long v = 0;
      if (!ParseInt(text, v)) {
        bool named = false;
        if (p.kind == Kind::kGrey) {
          const std::string name = Lower(text);
          // Matching uses the lowered text, and the name at index i stands for value i+1;
          // "decolourize" is accepted as a further spelling of the seventh.
          for (int i = 0; i < 7; ++i) {
            if (name == kGreyNames[i] || (i == 6 && name == "decolourize")) {
              v = i + 1;
              named = true;
            }
          }
        }
        if (!named) {
          error = what + ": not " + (p.kind == Kind::kGrey ? "a number or a known name" : "a whole number") +
                  " (" + p.range + (p.kind == Kind::kGrey ? ": lightness, red-green-30-70, red-green-50-50, "
                                                            "red, green, blue, decolorize" : "") + ")";
          return false;
        }
      }
      // Numbers and names both pass this check; the bounds are truncated to long, so a min of 1.5
      // accepts 1.
      if (v < long(p.min) || v > long(p.max)) return outOfRange();
      // Keyed by descriptor key, so a repeated option overwrites the earlier value instead of
      // adding a second item.
      items[p.keys[0]] = DescriptorItem::Integer(p.keys[0], int32(v));
      return true;
    }
    case Kind::kOnOff: {
      const std::string t = Lower(text);
      bool on;
      if (t == "on" || t == "yes" || t == "true" || t == "1") on = true;
      else if (t == "off" || t == "no" || t == "false" || t == "0") on = false;
      else {
        error = what + ": expected on or off";
        return false;
      }
      items[p.keys[0]] = DescriptorItem::Boolean(p.keys[0], on);
      return true;
    }
    case Kind::kNumber:
    case Kind::kRadius: {
      double v;
      if (!ParseNumber(text, v)) {
        error = what + ": not a number (" + p.range + ")";
        return false;
      }
      // A radius between 0 and 1 would become 0 inside the local contrast, which the
      // blur beneath refuses; 0 itself switches the pass off.
      const bool ok = (p.kind == Kind::kRadius && v == 0) || (v >= p.min && v <= p.max);
      // Reached for a kRadius 0 only through the first clause, so 0 is stored even when min is
      // above 0.
      if (!ok) return outOfRange();
      items[p.keys[0]] = DescriptorItem::Float(p.keys[0], v + 0.0);  // no -0
      return true;
    }
    // Exactly three comma-separated parts are required; "0.2,0.3" and "0.2,0.3,0.4,0.5" are both
    // refused.
    case Kind::kColour: {
      const std::vector<std::string> parts = Split(text, ',');
      if (parts.size() != 3) {
        error = what + ": expected three numbers r,g,b";
        return false;
      }
      double v[3];
      for (int i = 0; i < 3; ++i) {
        if (!ParseNumber(parts[size_t(i)], v[i])) {
          error = what + ": '" + parts[size_t(i)] + "' is not a number";
          return false;
        }
        // Returns before anything is stored, so a colour with one bad channel leaves an earlier
        // value of the option untouched.
        if (v[i] < p.min || v[i] > p.max) return outOfRange();
      }
      for (int i = 0; i < 3; ++i)
        items[p.keys[i]] = DescriptorItem::Float(p.keys[i], v[i] + 0.0);
      return true;
    }
  }
  return false;
}

// Fills rect from x,y,width,height only when all four values pass; on failure rect is left as it
// was.
bool ParseRect(const std::string& text, Rect& rect, std::string& error) {
  const std::vector<std::string> parts = Split(text, ',');
  long v[4];
  bool ok = parts.size() == 4;
  // The loop stops at the first bad part because ok is tested first.
  for (size_t i = 0; ok && i < 4; ++i) {
    ok = ParseInt(parts[i], v[i]) && v[i] >= 0;
    // All digits but too large: the selection would overflow the 32-bit rectangle.
    const bool digits = !parts[i].empty() && parts[i].find_first_not_of("0123456789") == std::string::npos;
    // Text of digits only that ParseInt still refused can only have overflowed long, so it gets
    // the overflow message; "-1" or "x" gets the general one below.
    if ((ok && v[i] > (1L << 30)) || (!ok && digits)) {
      error = "--rect " + text + ": " + parts[i] + " overflows the selection's coordinates (at most " +
              std::to_string(1L << 30) + ")";
      return false;
    }
  }
  if (!ok) {
    error = "--rect " + text + ": expected x,y,width,height as four whole numbers from 0";
    return false;
  }
  // Position 0 is allowed, but width or height 0 means an empty selection.
  if (v[2] < 1 || v[3] < 1) {
    error = "--rect " + text + ": the selection is empty";
    return false;
  }
  rect = Rect{int(v[0]), int(v[1]), int(v[2]), int(v[3])};
  return true;
}

// Words of `text` in lines of at most `width` columns, the later ones indented.
std::string Wrap(const std::string& text, size_t indent, size_t width) {
  std::string out, line;
  for (const std::string& word : Split(text, ' ')) {
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
      out += line + "\n" + std::string(indent, ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return out + line + "\n";
}


}  // namespace

// Options not given keep the values the caller put in options; only the descriptor is always
// rebuilt. Any argument that does not start with '-', or is "-" alone, is the image, and at most
// one is allowed.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  std::map<DescriptorKeyID, DescriptorItem> items;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') {
      if (!options.input.empty()) {
        error = "more than one image given ('" + options.input + "' and '" + arg + "')";
        return false;
      }
      options.input = arg;
      continue;
    }
    std::string value;
    bool hasInlineValue = false;
    // Only long options split at '=': "-o=x" is looked up whole and reported as an unknown option.
    if (arg.rfind("--", 0) == 0) {
      const auto eq = arg.find('=');
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        hasInlineValue = true;
      }
    }
    // Aliased after the split, so "--gray=2" works as well.
    if (arg == "--gray") arg = "--grey";
    // Takes the next argument even when it starts with '-', so "--gamma -0.5" passes a negative
    // value.
    auto takeValue = [&]() -> bool {
      if (hasInlineValue) return true;
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };
    auto noValue = [&]() -> bool {
      if (hasInlineValue) error = arg + " takes no value";
      return !hasInlineValue;
    };

    if (arg == "-h" || arg == "--help") {
      if (!noValue()) return false;
      options.help = true;
    } else if (arg == "--dialog") {
      if (!noValue()) return false;
      options.dialog = true;
    } else if (arg == "--print-params") {
      if (!noValue()) return false;
      options.printParams = true;
    } else if (arg == "--timings") {
      if (!noValue()) return false;
      options.timings = true;
    } else if (arg == "-o" || arg == "--output") {
      if (!takeValue()) return false;
      if (value.empty()) {
        error = arg + ": empty path";
        return false;
      }
      options.output = value;
    } else if (arg == "--plugin") {
      if (!takeValue()) return false;
      if (value.empty()) {
        error = arg + ": empty path";
        return false;
      }
      options.plugin = value;
    } else if (arg == "--rect") {
      if (!takeValue() || !ParseRect(value, options.rect, error)) return false;
      options.hasRect = true;
    } else {
      const Param* param = nullptr;
      // The scan does not stop at a match, so the last Param with this option wins.
      for (const Param& p : kParams)
        if (arg == p.option) param = &p;
      if (!param) {
        error = "unknown option " + arg;
        return false;
      }
      if (!takeValue() || !ParseParam(*param, value, items, error)) return false;
    }
  }
  // Each key is looked up on its own, so the three channels of a colour appear in table order,
  // interleaved with no other keys.
  options.descriptor.clear();
  // In the order of the scripting keys, as the plug-in writes them.
  for (const FilterParamSpec& spec : kFilterParams) {
    auto it = items.find(spec.key);
    if (it != items.end()) options.descriptor.push_back(it->second);
  }
  return true;
}

std::string HelpText() {
  std::string s =
      "Usage: orvanebw [IMAGE] [options]\n"
      "\n"
      "Runs the OrvaneBW black-and-white filter plug-in on IMAGE and writes the result in\n"
      "the same format and depth. IMAGE: PNG with 8 or 16 bits per channel (grey,\n"
      "grey+alpha, RGB, RGBA) or PFM with 32-bit floats (grey or RGB). Grey images are\n"
      "filtered as RGB; alpha is left as it is; a PNG's colour profile, resolution and\n"
      "text chunks are carried over. IMAGE may be a pipe (/dev/stdin), read once; the\n"
      "result of a pipe, FIFO or device must then be named with -o.\n"
      "Without IMAGE the built-in sample chart is used: the chart is written as sample.png\n"
      "in the current folder unless a file of that name is there (it is never replaced),\n"
      "and the result as sample-bw.png.\n"
      "\n"
      "Filter parameters (an option not given keeps the plug-in's own value, which is the\n"
      "default below on a fresh run):\n";
  for (const Param& p : kParams) {
    char head[64];
    // Pads option and metavar to 22 columns, so with the two leading spaces and the trailing one
    // the help text starts at column 25, the indent Wrap uses.
    std::snprintf(head, sizeof head, "  %-22s ", (std::string(p.option) + " " + p.metavar).c_str());
    std::string help = p.help;
    if (p.kind == Kind::kGrey) {
      help += "; by name:";
      for (int i = 0; i < 7; ++i) help += std::string(i ? ", " : " ") + kGreyNames[i];
      help += " (--gray is the same option)";
    }
    const std::string unit = p.unit ? std::string(" ") + p.unit : std::string();
    s += head + Wrap(help + "; range " + p.range + unit + "; default " + p.defaultText + ".", 25, 86);
  }
  s +=
      "\n"
      "Other options:\n"
      "  --rect X,Y,W,H         filter only this selection (pixels, from the top-left corner;\n"
      "                         inside the image); default the whole image\n"
      "  -o, --output PATH      where to write the result; default <input name>-bw.<ext>\n"
      "                         beside the input (sample-bw.png for the sample). The name\n"
      "                         must end in the input's extension (.png or .pfm). The file\n"
      "                         appears only when complete: a failed or interrupted write\n"
      "                         leaves a file of that name as it was, so PATH may be the\n"
      "                         input itself, which is then replaced by the whole result\n"
      "  --plugin PATH          the plug-in module to load (a relative PATH from the current\n"
      "                         folder); default the OrvaneBW module next\n"
      "                         to this program\n"
      "  --dialog               run the parameters selector first, as an editor does before\n"
      "                         it shows the filter's dialog\n"
      "  --print-params         print the parameters the plug-in recorded at finish\n"
      "  --timings              print where the time went (stderr)\n"
      "  -h, --help             this text\n"
      "\n"
      "Options take their value as the next argument or after '=' (--gamma=1.2).\n"
      "Exit status: 0 done, 1 failure (file, plug-in module or plug-in status), 2 bad option.\n";
  return s;
}

// Known statuses get words appended; any other, e.g. 7, is returned as the bare number "7".
std::string StatusText(int status) {
  const char* words = nullptr;
  switch (status) {
    case noErr: words = "no error"; break;
    case kPluginExceptionStatus: words = "an exception reached the plug-in's entry point"; break;
    case paramErr: words = "the host could not honour a request"; break;
    case memFullErr: words = "out of memory"; break;
    case errAECoercionFail: words = "a scripting value of the wrong type"; break;
    case errMissingParameter: words = "a scripting key was missing"; break;
    case filterBadParameters: words = "bad parameters"; break;
    case filterBadMode: words = "bad mode: the filter does not work on this depth or plane count"; break;
    case errHostBuffersMissing: words = "the host delivered no pixel buffers"; break;
    case errPlugInHostInsufficient: words = "a required host suite is missing"; break;
    default: break;
  }
  return std::to_string(status) + (words ? std::string(" (") + words + ")" : std::string());
}

std::string DescribeDescriptor(const Descriptor& descriptor) {
  std::string s;
  for (const DescriptorItem& item : descriptor) {
    // The key's four bytes, most significant first, as characters. Unprintable bytes become '?',
    // while a zero byte is kept and ends the text early.
    char key[5] = {char(item.key >> 24), char(item.key >> 16), char(item.key >> 8), char(item.key), 0};
    for (char& c : key)
      if (c && !std::isprint(static_cast<unsigned char>(c))) c = '?';
    const FilterParamSpec* spec = FindFilterParam(item.key);
    std::string name = spec ? spec->name : "(unknown key)";
    if (spec && spec->unit) name += std::string(" (") + spec->unit + ")";
    std::string value;
    if (item.type == DescriptorItem::kInteger) {
      value = std::to_string(item.integer);
      // The range test keeps the names lookup inside the table, so an out-of-range integer prints
      // as a bare number.
      if (spec && spec->names && item.integer >= spec->min && item.integer <= spec->max)
        value += std::string(" (") + spec->names[item.integer - int(spec->min)] + ")";
    } else if (item.type == DescriptorItem::kFloat) {
      value = Number(item.real);
    } else {
      // Any item that is neither integer nor float is printed as a boolean.
      value = item.boolean ? "on" : "off";
    }
    char line[160];
    std::snprintf(line, sizeof line, "%s  %-20s %s\n", key, name.c_str(), value.c_str());
    s += line;
  }
  return s;
}

}  // namespace pelhost
