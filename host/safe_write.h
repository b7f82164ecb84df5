// Writing files for the command-line host so that none is ever lost or half-written.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace pelhost {

// A stream closed when it goes out of scope.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Writes `path` so that it is never lost or half-written: `body` writes the content to
// the stream (returning false with `error` set on failure); the bytes go to an unnamed
// file in the destination folder, are flushed to the disk and only then take the name,
// replacing any file of that name in one step. On any failure (or a kill) the file
// that was there stays as it was and nothing else is left behind (where the file
// system has no unnamed files, a hidden .NAME.PID.N.tmp beside it stands in and is
// removed on failure and on the signals that can be caught; a SIGKILL or a crash of
// the system during the write leaves it behind). A symbolic link is followed: its
// target is replaced in its own folder and the link stays. A file with other hard
// links gets a new file under this name; the other names keep the old contents. With
// `replace` false an existing file of that name is kept and the call fails with
// EEXIST's words.
bool WriteFileSafely(const std::string& path, bool replace,
                     const std::function<bool(std::FILE*, std::string&)>& body,
                     std::string& error);

// WriteFileSafely with `bytes` as the content.
bool WriteBytesSafely(const std::string& path, const std::string& bytes, bool replace,
                      std::string& error);

// Whether `path` can be written: it is not a directory and its folder exists and is
// writable, judged for the target when `path` is a symbolic link. Checked before the
// work starts so that a bad destination fails at once.
bool CheckDestination(const std::string& path, std::string& error);

// The folder of a path ("." for a bare name).
std::string DirectoryOf(const std::string& path);

}  // namespace pelhost
