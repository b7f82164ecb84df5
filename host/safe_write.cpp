#include "host/safe_write.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace pelhost {

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

// The file that `path` names once symbolic links are followed (a link to a missing
// file gives that file's path); false with `err` set when a link cannot be read or
// links run in a loop.
bool FollowLinks(const std::string& path, std::string& target, int& err) {
  target = path;
  for (int links = 0; links < 40; ++links) {
    struct stat st;
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char to[4096];
    const ssize_t n = readlink(target.c_str(), to, sizeof to);
    if (n < 0 || size_t(n) >= sizeof to) {
      err = n < 0 ? errno : ENAMETOOLONG;
      return false;
    }
    // A relative link is relative to the folder that holds it.
    target = to[0] == '/' ? std::string(to, size_t(n)) : DirectoryOf(target) + "/" + std::string(to, size_t(n));
  }
  err = ELOOP;
  return false;
}

}  // namespace

bool CheckDestination(const std::string& userPath, std::string& error) {
  std::string path;
  int err = 0;
  if (!FollowLinks(userPath, path, err)) {
    error = "cannot write " + userPath + ": " + std::strerror(err);
    return false;
  }
  const std::string dir = DirectoryOf(path);
  auto fail = [&](const std::string& why) {
    error = "cannot write " + userPath + ": " + why;
    return false;
  };
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail("it is a directory");
  if (stat(dir.c_str(), &st) != 0)
    return fail("the folder " + dir + " " + (errno == ENOENT ? std::string("does not exist") : std::strerror(errno)));
  if (!S_ISDIR(st.st_mode)) return fail(dir + " is not a folder");
  if (access(dir.c_str(), W_OK | X_OK) != 0)
    return fail("the folder " + dir + " is not writable (" + std::strerror(errno) + ")");
  return true;
}

namespace {

// The name of a temporary file being written when the system offers no unnamed ones;
// a signal that ends the program removes it first.
char gPendingName[4096];

void RemovePendingAndDie(int sig) {
  if (gPendingName[0]) unlink(gPendingName);
  signal(sig, SIG_DFL);
  raise(sig);
}

struct PendingNameGuard {
  explicit PendingNameGuard(const std::string& name) {
    if (name.size() >= sizeof gPendingName) return;
    std::memcpy(gPendingName, name.c_str(), name.size() + 1);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) {
      struct sigaction old;
      sigaction(s, nullptr, &old);
      if (old.sa_handler == SIG_DFL) signal(s, RemovePendingAndDie);
    }
  }
  ~PendingNameGuard() { gPendingName[0] = 0; }
};

// A name beside `path` that is unlikely to be taken: .<name>.<pid>.<n>.tmp
std::string TemporaryName(const std::string& path, int attempt) {
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + base + "." + std::to_string(getpid()) + "." + std::to_string(attempt) + ".tmp";
}

}  // namespace

bool WriteFileSafely(const std::string& userPath, bool replace,
                     const std::function<bool(std::FILE*, std::string&)>& body,
                     std::string& error) {
  auto fail = [&](const std::string& why) {
    error = "cannot write " + userPath + ": " + why;
    return false;
  };
  // Through a symbolic link its target is replaced, in the target's folder, and the
  // link stays as people editing through it expect. A name that must not be replaced
  // is never followed: a link there, even to nothing, is a file that exists.
  std::string path = userPath;
  int linkError = 0;
  if (replace && !FollowLinks(userPath, path, linkError)) return fail(std::strerror(linkError));
  const std::string dir = DirectoryOf(path);
  struct stat existing;
  const bool exists = stat(path.c_str(), &existing) == 0;
  if (exists && !replace) return fail(std::strerror(EEXIST));
  if (exists && S_ISDIR(existing.st_mode)) return fail("it is a directory");

  // An unnamed file (O_TMPFILE) vanishes by itself if the program dies; where the file
  // system has none, a hidden named one is used and removed on failure and on signals.
  std::string tempName;
  int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  const bool unnamed = fd >= 0;
  std::unique_ptr<PendingNameGuard> pending;
  if (!unnamed) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(std::strerror(errno));
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
      tempName = TemporaryName(path, attempt);
      fd = open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) return fail(std::strerror(errno));
    }
    if (fd < 0) return fail(std::strerror(EEXIST));
    pending = std::make_unique<PendingNameGuard>(tempName);
  }
  auto discard = [&] {
    if (!unnamed) unlink(tempName.c_str());
  };
  // A replaced file keeps its permissions.
  if (exists) fchmod(fd, existing.st_mode & 07777);
  File f(fdopen(fd, "wb"));
  if (!f) {
    const int e = errno;
    close(fd);
    discard();
    return fail(std::strerror(e));
  }
  std::string why;
  if (!body(f.get(), why)) {
    discard();
    return fail(why);
  }
  if (std::fflush(f.get()) != 0 || std::ferror(f.get()) || fsync(fileno(f.get())) != 0) {
    const int e = errno;
    discard();
    return fail(std::strerror(e ? e : EIO));
  }
  if (unnamed) {
    // Give the complete file a temporary name, then the real one.
    const std::string self = "/proc/self/fd/" + std::to_string(fileno(f.get()));
    int linked = -1;
    for (int attempt = 0; linked != 0 && attempt < 100; ++attempt) {
      tempName = replace ? TemporaryName(path, attempt) : path;
      linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tempName.c_str(), AT_SYMLINK_FOLLOW);
      if (linked != 0 && (errno != EEXIST || !replace)) return fail(std::strerror(errno));
    }
    if (linked != 0) return fail(std::strerror(EEXIST));
    if (!replace) return true;
  } else if (!replace) {
    const int linked = link(tempName.c_str(), path.c_str());
    const int e = errno;
    unlink(tempName.c_str());
    return linked == 0 ? true : fail(std::strerror(e));
  }
  if (std::rename(tempName.c_str(), path.c_str()) != 0) {
    const int e = errno;
    unlink(tempName.c_str());
    return fail(std::strerror(e));
  }
  // The new name lasts only once the folder is on the disk too.
  const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return true;
}

bool WriteBytesSafely(const std::string& path, const std::string& bytes, bool replace,
                      std::string& error) {
  return WriteFileSafely(path, replace, [&](std::FILE* f, std::string& why) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size()) return true;
    why = std::strerror(errno);
    return false;
  }, error);
}

}  // namespace pelhost
