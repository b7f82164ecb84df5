// orvanebw: runs the OrvaneBW filter plug-in on an image file, driving the module the
// way an editor plays back a recorded filter step.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/parallel.h"
#include "host/PelHost.h"
#include "host/cli_options.h"
#include "host/image_codecs.h"
#include "host/safe_write.h"
#include "host/sample.h"
#include "platform/ipp/ipp_core.h"

#ifndef PEL_MODULE_FILE_NAME
#define PEL_MODULE_FILE_NAME "OrvaneBW.so"
#endif

namespace pelhost {
namespace {

using Clock = std::chrono::steady_clock;

// Named steps and their durations, printed with --timings.
class Timings {
 public:
  void Start() { t0_ = Clock::now(); }
  void Stop(const char* name, bool codec = false) {
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0_).count();
    steps_.push_back({name, ms, codec});
  }
  void Print() const {
    double codec = 0, rest = 0;
    std::fprintf(stderr, "timings (ms):\n");
    for (const Step& s : steps_) {
      std::fprintf(stderr, "  %-34s %9.1f\n", s.name, s.ms);
      (s.codec ? codec : rest) += s.ms;
    }
    std::fprintf(stderr, "  %-34s %9.1f\n", "file decoding and encoding", codec);
    std::fprintf(stderr, "  %-34s %9.1f\n", "everything else", rest);
  }

 private:
  struct Step {
    const char* name;
    double ms;
    bool codec;
  };
  Clock::time_point t0_;
  std::vector<Step> steps_;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "orvanebw: %s\n", message.c_str());
  return kExitFailure;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "orvanebw: %s\nTry 'orvanebw --help'.\n", message.c_str());
  return kExitUsage;
}

// The module beside this program: found through /proc where there is one, else
// through argv[0].
std::string DefaultModulePath(const char* argv0) {
  std::string self;
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) self.assign(buf, size_t(n));
  else if (argv0 && std::strchr(argv0, '/')) self = argv0;
  return (self.empty() ? std::string(".") : DirectoryOf(self)) + "/" PEL_MODULE_FILE_NAME;
}

const char* Extension(FileFormat format) {
  return format == FileFormat::kPng ? ".png" : ".pfm";
}

// The extension of a path's file name in lower case ("" when it has none).
std::string LowerExtension(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash + 2) || dot == 0)
    return "";
  std::string ext = path.substr(dot);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// <stem>-bw.<ext> beside the input; the extension is the input's when it names the
// format, else the format's own is added.
std::string DefaultOutputPath(const std::string& input, FileFormat format) {
  const bool named = LowerExtension(input) == Extension(format);
  const std::string stem = named ? input.substr(0, input.rfind('.')) : input;
  return stem + "-bw" + (named ? input.substr(input.rfind('.')) : std::string(Extension(format)));
}

// Grey images become three equal planes, grey+alpha four; RGB and RGBA keep their
// samples (moved, not copied).
Document ToDocument(Raster& image) {
  const bool grey = image.channels <= 2;
  const int planes = grey ? image.channels + 2 : image.channels;
  if (!grey)
    return Document::Adopt(image.width, image.height, planes, image.depth, std::move(image.data));
  Document doc(image.width, image.height, planes, image.depth);
  const size_t bps = image.BytesPerSample();
  const size_t pixels = size_t(image.width) * size_t(image.height);
  const std::uint8_t* src = image.data.data();
  std::uint8_t* dst = doc.bytes().data();
  for (size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < 3; ++c) std::memcpy(dst + c * bps, src, bps);
    if (image.channels == 2) std::memcpy(dst + 3 * bps, src + bps, bps);
    src += image.channels * bps;
    dst += size_t(planes) * bps;
  }
  image.data = std::vector<std::uint8_t>();
  return doc;
}

// A 16-bit file's samples run 0..65535; the filter interface's run 0..32768, where
// 32768 is 1.0. Each way to the nearest value (a file's 65535 gives 32768 and back).
std::uint16_t FileToInterface16(std::uint16_t v) {
  return std::uint16_t((std::uint32_t(v) * 32768 + 32767) / 65535);  // never exactly half way
}
std::uint16_t InterfaceToFile16(std::uint16_t v) {
  return std::uint16_t(std::min<std::uint32_t>(65535, (std::uint32_t(v) * 65535 + 16384) / 32768));
}

// Applies `map` to the 16-bit colour samples (planes 0 to 2) inside `rect`: the area
// that the plug-in reads and writes. The interface's range holds one bit less than a
// file's, so only that area goes through the mapping; alpha and the pixels outside
// the selection keep the file's samples exactly.
void MapFilteredArea16(Document& doc, const Rect& rect, std::uint16_t (*map)(std::uint16_t)) {
  if (doc.depth() != 16) return;
  const int colours = std::min(3, doc.planes());
  const long rowUnits = 2L * rect.w * colours;
  pel::ParallelRange(long(rect.h), rowUnits, [&](long y0, long y1) {
    for (long y = y0; y < y1; ++y) {
      std::uint8_t* p = doc.Sample(rect.x, rect.y + int(y), 0);
      for (int x = 0; x < rect.w; ++x, p += 2 * doc.planes())
        for (int c = 0; c < colours; ++c) {
          std::uint16_t v;
          std::memcpy(&v, p + 2 * c, 2);
          v = map(v);
          std::memcpy(p + 2 * c, &v, 2);
        }
    }
  });
}

// The document back as a raster of the input's layout. A grey input stays grey when
// the filter left the three planes equal; a toned result keeps its colour as RGB(A).
Raster FromDocument(Document& doc, int inputChannels) {
  Raster out;
  out.width = doc.width();
  out.height = doc.height();
  out.depth = doc.depth();
  const bool alpha = inputChannels == 2 || inputChannels == 4;
  const size_t bps = size_t(BytesPerSample(doc.depth()));
  const size_t pixels = size_t(doc.width()) * size_t(doc.height());
  bool grey = inputChannels <= 2;
  if (grey) {
    const std::uint8_t* p = doc.bytes().data();
    for (size_t i = 0; grey && i < pixels; ++i, p += size_t(doc.planes()) * bps)
      grey = std::memcmp(p, p + bps, bps) == 0 && std::memcmp(p, p + 2 * bps, bps) == 0;
  }
  if (!grey) {
    out.channels = alpha ? 4 : 3;
    out.data.swap(doc.bytes());
    return out;
  }
  out.channels = alpha ? 2 : 1;
  out.data.resize(out.RowBytes() * size_t(out.height));
  const std::uint8_t* src = doc.bytes().data();
  std::uint8_t* dst = out.data.data();
  for (size_t i = 0; i < pixels; ++i) {
    std::memcpy(dst, src, bps);
    if (alpha) std::memcpy(dst + bps, src + 3 * bps, bps);
    src += size_t(doc.planes()) * bps;
    dst += size_t(out.channels) * bps;
  }
  return out;
}

// The input's chunks that still describe the result: an ICC profile is for one colour
// model, so a grey input's profile is dropped when the result is toned colour.
std::vector<PngChunk> CarriedChunks(const Raster& input, const Raster& result, int inputChannels) {
  std::vector<PngChunk> chunks;
  const bool modelChanged = (inputChannels <= 2) != (result.channels <= 2);
  for (const PngChunk& c : input.pngChunks)
    if (!(modelChanged && c.type == "iCCP")) chunks.push_back(c);
  return chunks;
}

// The selectors by name, in the failure messages and in the timings.
struct SelectorWords {
  int16 selector;
  const char* name;    // "... at the <name> selector"
  const char* timing;  // the step in --timings
};
constexpr SelectorWords kSelectorWords[] = {
    {filterSelectorParameters, "parameters", "parameters selector"},
    {filterSelectorPrepare, "prepare", "prepare selector"},
    {filterSelectorStart, "start", "start selector (transfer + effect)"},
    {filterSelectorContinue, "continue", "continue selector"},
    {filterSelectorFinish, "finish", "finish selector"},
};
constexpr SelectorWords kUnknownSelector{0, "unknown", "unknown selector"};

const SelectorWords& WordsFor(int16 selector) {
  for (const SelectorWords& w : kSelectorWords)
    if (w.selector == selector) return w;
  return kUnknownSelector;
}

int Run(int argc, char** argv) {
  Options opt;
  std::string error;
  if (!ParseOptions(argc, argv, opt, error)) return UsageError(error);
  if (opt.help) {
    std::fputs(HelpText().c_str(), stdout);
    return kExitOk;
  }

  Timings timings;
  Raster input;
  FileFormat format = FileFormat::kPng;
  std::string outputPath = opt.output;
  const bool sample = opt.input.empty();
  if (sample && outputPath.empty()) outputPath = "sample-bw.png";
  // A bad destination fails before any work.
  if (!outputPath.empty() && !CheckDestination(outputPath, error)) return Fail(error);
  if (sample) {
    input = MakeSampleChart();
    // The chart is written for the user to look at, but never over a file of that name:
    // one that is there already is left as it is.
    const std::string samplePath = "sample.png";
    timings.Start();
    std::string png;
    if (!EncodePng(input, png, error)) return Fail(error);
    const bool written = WriteBytesSafely(samplePath, png, false, error);
    timings.Stop("write sample input (encode)", true);
    if (written) std::printf("sample input: %s\n", samplePath.c_str());
    else if (access(samplePath.c_str(), F_OK) == 0)
      std::printf("sample input: %s exists and was left as it is (the chart was not written)\n",
                  samplePath.c_str());
    else return Fail(error);
  } else {
    // The default name lies beside the input, but a pipe, FIFO or device has no folder
    // to write beside (/dev/stdin-bw.png): its result needs a name. Judged before the
    // input is read, so that a pipe is not drained for nothing.
    struct stat inputStat;
    if (outputPath.empty() && stat(opt.input.c_str(), &inputStat) == 0 &&
        !S_ISREG(inputStat.st_mode) && !S_ISDIR(inputStat.st_mode))
      return UsageError(opt.input + " is not a regular file (a pipe, FIFO or device): name the result with -o PATH");
    timings.Start();
    std::vector<std::string> warnings;
    if (!ReadImage(opt.input, input, format, error, &warnings)) return Fail(error);
    for (const std::string& w : warnings) std::fprintf(stderr, "orvanebw: warning: %s\n", w.c_str());
    timings.Stop("read input (decode)", true);
    if (outputPath.empty()) {
      outputPath = DefaultOutputPath(opt.input, format);
      if (!CheckDestination(outputPath, error)) return Fail(error);
    }
  }
  // The result keeps the input's format; a name that says otherwise is refused rather
  // than holding bytes of another format.
  if (LowerExtension(outputPath) != Extension(format))
    return UsageError("-o " + outputPath + ": the result is written as " +
                      (format == FileFormat::kPng ? "PNG" : "PFM") +
                      " (the input's format); name it with the " + Extension(format) + " extension");
  if (opt.hasRect) {
    const Rect& r = opt.rect;
    if (std::int64_t(r.x) + r.w > input.width || std::int64_t(r.y) + r.h > input.height)
      return UsageError("--rect " + std::to_string(r.x) + "," + std::to_string(r.y) + "," +
                        std::to_string(r.w) + "," + std::to_string(r.h) +
                        ": the selection reaches outside the " + std::to_string(input.width) +
                        " x " + std::to_string(input.height) + " image");
  }
  const int inputChannels = input.channels;

  timings.Start();
  Document document = ToDocument(input);
  timings.Stop("image to document");
  // The area the plug-in filters: the selection, or the whole image.
  const Rect filtered = opt.hasRect ? opt.rect : Rect{0, 0, input.width, input.height};
  if (document.depth() == 16) {
    timings.Start();
    MapFilteredArea16(document, filtered, FileToInterface16);
    timings.Stop("16-bit samples to the interface's range");
  }

  // A bare file name is a file in the current folder (the system's loader would
  // search its library folders instead).
  std::string modulePath = opt.plugin.empty() ? DefaultModulePath(argv[0]) : opt.plugin;
  if (modulePath.find('/') == std::string::npos) modulePath = "./" + modulePath;
  struct stat moduleStat;
  if (stat(modulePath.c_str(), &moduleStat) != 0)
    return Fail("plug-in module not found: " + modulePath +
                (opt.plugin.empty() ? " (build it, or give --plugin PATH)"
                 : opt.plugin[0] != '/' ? " (a relative path is taken from the current folder)"
                                        : ""));
  if (!S_ISREG(moduleStat.st_mode))
    return Fail("cannot load plug-in " + modulePath + ": not a plug-in module (not a file)");
  timings.Start();
  std::unique_ptr<Host> hostPtr;
  try {
    hostPtr = std::make_unique<Host>(modulePath);
  } catch (const std::exception& e) {
    return Fail("cannot load plug-in " + modulePath + ": not a plug-in module (" + e.what() + ")");
  }
  timings.Stop("load plug-in module");
  Host& host = *hostPtr;

  // Documents beyond the 16-bit rectangles need the big-document form.
  const bool use32 = document.width() > 32767 || document.height() > 32767;
  host.SetUse32BitCoordinates(use32);
  host.SetDocument(std::move(document));
  if (opt.hasRect)
    host.SetFilterRect(VRect{opt.rect.y, opt.rect.x, opt.rect.y + opt.rect.h, opt.rect.x + opt.rect.w});
  host.SetDescriptor(opt.descriptor);

  // The editor's sequence, each step timed. The plug-in reports any exception as -1,
  // also running out of memory; the allocator it shares with us counts the
  // allocations that returned nothing.
  long failuresBefore = 0;
  bool outOfMemory = false;
  FilterStep failed;
  const int16 status = host.RunFilter(
      opt.dialog, Host::kMaxContinues, [&](const FilterStep& step, std::optional<int16> result) {
        if (!result) {
          timings.Start();
          failuresBefore = ippAllocationFailures();
          return;
        }
        if (step.kind == FilterStep::kSelector)
          outOfMemory = *result == kPluginExceptionStatus && ippAllocationFailures() != failuresBefore;
        timings.Stop(step.kind == FilterStep::kDelivery ? "host delivers the next area"
                                                        : WordsFor(step.selector).timing);
        if (*result != noErr) failed = step;
      });
  if (status != noErr && failed.kind == FilterStep::kDelivery)
    return Fail("the host could not deliver the area the plug-in asked for (" + StatusText(status) + ")");
  if (status != noErr) {
    const std::string words =
        outOfMemory ? std::to_string(status) + " (out of memory: the plug-in could not allocate its image planes)"
                    : StatusText(status);
    return Fail(std::string("the plug-in reported status ") + words + " at the " +
                WordsFor(failed.selector).name + " selector; nothing was written");
  }

  if (opt.printParams) {
    const std::optional<Descriptor> recorded = host.descriptor();
    std::printf("parameters recorded by the plug-in:\n%s",
                recorded ? DescribeDescriptor(*recorded).c_str() : "(none)\n");
  }

  timings.Start();
  MapFilteredArea16(host.document(), filtered, InterfaceToFile16);
  Raster result = FromDocument(host.document(), inputChannels);
  result.pngChunks = CarriedChunks(input, result, inputChannels);
  timings.Stop("document to image");
  if (format == FileFormat::kPng) {
    timings.Start();
    std::string png;
    if (!EncodePng(result, png, error)) return Fail("cannot write " + outputPath + ": " + error);
    timings.Stop("encode result (PNG)", true);
    timings.Start();
    if (!WriteBytesSafely(outputPath, png, true, error)) return Fail(error);
    timings.Stop("write result to disk", true);
  } else {
    timings.Start();
    if (!WritePfm(outputPath, result, error)) return Fail(error);
    timings.Stop("write result (PFM)", true);
  }
  std::printf("result: %s\n", outputPath.c_str());
  if (opt.timings) timings.Print();
  return kExitOk;
}

}  // namespace
}  // namespace pelhost

int main(int argc, char** argv) {
  // A write beyond the file-size limit then fails with EFBIG and is reported like any
  // other write error, instead of the signal ending the command without a word.
  signal(SIGXFSZ, SIG_IGN);
  try {
    return pelhost::Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return pelhost::Fail("out of memory");
  } catch (const std::exception& e) {
    return pelhost::Fail(e.what());
  }
}
