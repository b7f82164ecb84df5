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
#include <string>
#include <utility>
#include <vector>

#include "base/parallel.h"
#include "host/PelHost.h"
#include "host/cli_options.h"
#include "host/image_io.h"
#include "host/sample.h"
#include "platform/ipp_core.h"

#ifndef PEL_MODULE_FILE_NAME
#define PEL_MODULE_FILE_NAME "OrvaneBW.so"
#endif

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
  return cli::kExitFailure;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "orvanebw: %s\nTry 'orvanebw --help'.\n", message.c_str());
  return cli::kExitUsage;
}

// The module beside this program: found through /proc where there is one, else
// through argv[0].
std::string DefaultModulePath(const char* argv0) {
  std::string self;
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) self.assign(buf, size_t(n));
  else if (argv0 && std::strchr(argv0, '/')) self = argv0;
  return (self.empty() ? std::string(".") : hostio::DirectoryOf(self)) + "/" PEL_MODULE_FILE_NAME;
}

const char* Extension(hostio::FileFormat format) {
  return format == hostio::FileFormat::kPng ? ".png" : ".pfm";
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
std::string DefaultOutputPath(const std::string& input, hostio::FileFormat format) {
  const bool named = LowerExtension(input) == Extension(format);
  const std::string stem = named ? input.substr(0, input.rfind('.')) : input;
  return stem + "-bw" + (named ? input.substr(input.rfind('.')) : std::string(Extension(format)));
}

// Grey images become three equal planes, grey+alpha four; RGB and RGBA keep their
// samples (moved, not copied).
pelhost::Document ToDocument(hostio::Raster& image) {
  const bool grey = image.channels <= 2;
  const int planes = grey ? image.channels + 2 : image.channels;
  if (!grey)
    return pelhost::Document::Adopt(image.width, image.height, planes, image.depth,
                                    std::move(image.data));
  pelhost::Document doc(image.width, image.height, planes, image.depth);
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
void MapFilteredArea16(pelhost::Document& doc, const cli::Rect& rect,
                       std::uint16_t (*map)(std::uint16_t)) {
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
hostio::Raster FromDocument(pelhost::Document& doc, int inputChannels) {
  hostio::Raster out;
  out.width = doc.width();
  out.height = doc.height();
  out.depth = doc.depth();
  const bool alpha = inputChannels == 2 || inputChannels == 4;
  const size_t bps = size_t(pelhost::BytesPerSample(doc.depth()));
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
std::vector<hostio::PngChunk> CarriedChunks(const hostio::Raster& input, const hostio::Raster& result,
                                            int inputChannels) {
  std::vector<hostio::PngChunk> chunks;
  const bool modelChanged = (inputChannels <= 2) != (result.channels <= 2);
  for (const hostio::PngChunk& c : input.pngChunks)
    if (!(modelChanged && c.type == "iCCP")) chunks.push_back(c);
  return chunks;
}

bool RectsEmpty(pelhost::Host& host, bool use32) {
  auto empty = [](int top, int left, int bottom, int right) { return right <= left || bottom <= top; };
  const FilterRecord& r = host.record();
  if (use32 && r.bigDocumentData) {
    const BigDocumentStruct& b = *r.bigDocumentData;
    return empty(b.inRect32.top, b.inRect32.left, b.inRect32.bottom, b.inRect32.right) &&
           empty(b.outRect32.top, b.outRect32.left, b.outRect32.bottom, b.outRect32.right);
  }
  return empty(r.inRect.top, r.inRect.left, r.inRect.bottom, r.inRect.right) &&
         empty(r.outRect.top, r.outRect.left, r.outRect.bottom, r.outRect.right);
}

int Run(int argc, char** argv) {
  cli::Options opt;
  std::string error;
  if (!cli::ParseOptions(argc, argv, opt, error)) return UsageError(error);
  if (opt.help) {
    std::fputs(cli::HelpText().c_str(), stdout);
    return cli::kExitOk;
  }

  Timings timings;
  hostio::Raster input;
  hostio::FileFormat format = hostio::FileFormat::kPng;
  std::string outputPath = opt.output;
  const bool sample = opt.input.empty();
  if (sample && outputPath.empty()) outputPath = "sample-bw.png";
  // A bad destination fails before any work.
  if (!outputPath.empty() && !hostio::CheckDestination(outputPath, error)) return Fail(error);
  if (sample) {
    input = hostio::MakeSampleChart();
    // The chart is written for the user to look at, but never over a file of that name:
    // one that is there already is left as it is.
    const std::string samplePath = "sample.png";
    timings.Start();
    std::string png;
    if (!hostio::EncodePng(input, png, error)) return Fail(error);
    const bool written = hostio::WriteBytesSafely(samplePath, png, false, error);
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
    if (!hostio::ReadImage(opt.input, input, format, error, &warnings)) return Fail(error);
    for (const std::string& w : warnings) std::fprintf(stderr, "orvanebw: warning: %s\n", w.c_str());
    timings.Stop("read input (decode)", true);
    if (outputPath.empty()) {
      outputPath = DefaultOutputPath(opt.input, format);
      if (!hostio::CheckDestination(outputPath, error)) return Fail(error);
    }
  }
  // The result keeps the input's format; a name that says otherwise is refused rather
  // than holding bytes of another format.
  if (LowerExtension(outputPath) != Extension(format))
    return UsageError("-o " + outputPath + ": the result is written as " +
                      (format == hostio::FileFormat::kPng ? "PNG" : "PFM") +
                      " (the input's format); name it with the " + Extension(format) + " extension");
  if (opt.hasRect) {
    const cli::Rect& r = opt.rect;
    if (std::int64_t(r.x) + r.w > input.width || std::int64_t(r.y) + r.h > input.height)
      return UsageError("--rect " + std::to_string(r.x) + "," + std::to_string(r.y) + "," +
                        std::to_string(r.w) + "," + std::to_string(r.h) +
                        ": the selection reaches outside the " + std::to_string(input.width) +
                        " x " + std::to_string(input.height) + " image");
  }
  const int inputChannels = input.channels;

  timings.Start();
  pelhost::Document document = ToDocument(input);
  timings.Stop("image to document");
  // The area the plug-in filters: the selection, or the whole image.
  const cli::Rect filtered = opt.hasRect ? opt.rect : cli::Rect{0, 0, input.width, input.height};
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
  std::unique_ptr<pelhost::Host> hostPtr;
  try {
    hostPtr = std::make_unique<pelhost::Host>(modulePath);
  } catch (const std::exception& e) {
    return Fail("cannot load plug-in " + modulePath + ": not a plug-in module (" + e.what() + ")");
  }
  timings.Stop("load plug-in module");
  pelhost::Host& host = *hostPtr;

  // Documents beyond the 16-bit rectangles need the big-document form.
  const bool use32 = document.width() > 32767 || document.height() > 32767;
  host.SetUse32BitCoordinates(use32);
  host.SetDocument(std::move(document));
  if (opt.hasRect)
    host.SetFilterRect(VRect{opt.rect.y, opt.rect.x, opt.rect.y + opt.rect.h, opt.rect.x + opt.rect.w});
  host.SetDescriptor(opt.descriptor);

  // The plug-in reports any exception as -1, also running out of memory; the
  // allocator it shares with us counts the allocations that returned nothing.
  bool outOfMemory = false;
  auto call = [&](int16 selector, const char* name) {
    timings.Start();
    const long failuresBefore = ippAllocationFailures();
    const int16 status = host.Call(selector);
    outOfMemory = status == kPluginExceptionStatus && ippAllocationFailures() != failuresBefore;
    timings.Stop(name);
    return status;
  };
  auto failed = [&](const char* selector, int status) {
    const std::string words =
        outOfMemory ? std::to_string(status) + " (out of memory: the plug-in could not allocate its image planes)"
                    : cli::StatusText(status);
    return Fail(std::string("the plug-in reported status ") + words + " at the " + selector +
                " selector; nothing was written");
  };
  // The editor's sequence: (parameters), prepare, start, continue while the plug-in
  // asks for areas, finish.
  int16 status;
  if (opt.dialog && (status = call(filterSelectorParameters, "parameters selector")) != noErr)
    return failed("parameters", status);
  if ((status = call(filterSelectorPrepare, "prepare selector")) != noErr) return failed("prepare", status);
  if ((status = call(filterSelectorStart, "start selector (transfer + effect)")) != noErr)
    return failed("start", status);
  for (int i = 0; i < 1000 && !RectsEmpty(host, use32); ++i) {
    timings.Start();
    const OSErr delivered = host.AdvanceState();
    timings.Stop("host delivers the next area");
    if (delivered != noErr)
      return Fail("the host could not deliver the area the plug-in asked for (" +
                  cli::StatusText(delivered) + ")");
    if ((status = call(filterSelectorContinue, "continue selector")) != noErr)
      return failed("continue", status);
  }
  if ((status = call(filterSelectorFinish, "finish selector")) != noErr) return failed("finish", status);

  if (opt.printParams) {
    const std::optional<pelhost::Descriptor> recorded = host.descriptor();
    std::printf("parameters recorded by the plug-in:\n%s",
                recorded ? cli::DescribeDescriptor(*recorded).c_str() : "(none)\n");
  }

  timings.Start();
  MapFilteredArea16(host.document(), filtered, InterfaceToFile16);
  hostio::Raster result = FromDocument(host.document(), inputChannels);
  result.pngChunks = CarriedChunks(input, result, inputChannels);
  timings.Stop("document to image");
  if (format == hostio::FileFormat::kPng) {
    timings.Start();
    std::string png;
    if (!hostio::EncodePng(result, png, error)) return Fail("cannot write " + outputPath + ": " + error);
    timings.Stop("encode result (PNG)", true);
    timings.Start();
    if (!hostio::WriteBytesSafely(outputPath, png, true, error)) return Fail(error);
    timings.Stop("write result to disk", true);
  } else {
    timings.Start();
    if (!hostio::WritePfm(outputPath, result, error)) return Fail(error);
    timings.Stop("write result (PFM)", true);
  }
  std::printf("result: %s\n", outputPath.c_str());
  if (opt.timings) timings.Print();
  return cli::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // A write beyond the file-size limit then fails with EFBIG and is reported like any
  // other write error, instead of the signal ending the command without a word.
  signal(SIGXFSZ, SIG_IGN);
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
