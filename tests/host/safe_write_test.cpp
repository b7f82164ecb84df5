/*
 * Checks that WriteFileSafely never leaves a half-written or extra file behind. A child process is
 * killed in the middle of a write, and a writer callback reports failure; both must leave the old
 * contents and no other file in the folder. With replacement off, an existing file is refused with
 * the system's "File exists" error. A completed replacement keeps the file's 0640 permissions.
 */
#include "host/safe_write.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/file_bytes.h"

namespace {

using peltest::ReadBytes;
using peltest::WriteBytes;

// Names in a folder.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// A write killed half way, or failing, leaves the old file and nothing else; a
// complete one replaces it and keeps its permissions; without `replace` an existing
// file is never touched.
TEST(SafeWrite, NothingIsLostOrHalfWritten) {
  // mkdtemp rewrites the trailing XXXXXX in place, so dir then names the created folder.
  std::string dir = testing::TempDir() + "pel_safe_XXXXXX";
  ASSERT_NE(mkdtemp(&dir[0]), nullptr);
  const std::string path = dir + "/out.bin";
  WriteBytes(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // Returns true only when something went wrong: the write succeeded, or its error differs from
  // the expected "cannot write …: stopped".
  auto writeHalfAnd = [&](bool die) {
    std::string err;
    return pelhost::WriteFileSafely(path, true, [&](std::FILE* f, std::string& why) {
      std::fputs("half of the new", f);
      std::fflush(f);
      if (die) raise(SIGKILL);
      why = "stopped";
      return false;
    }, err) || err != "cannot write " + path + ": stopped";
  };
  // The write runs in a child so that SIGKILL ends only the child, after fflush has pushed partial
  // bytes out.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    writeHalfAnd(true);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(writeHalfAnd(false));
  EXPECT_EQ(ReadBytes(path), "old");
  // Only out.bin means neither interrupted write left anything behind.
  EXPECT_EQ(Names(dir), std::vector<std::string>{"out.bin"});

  std::string err;
  auto put = [](const char* text) {
    return [text](std::FILE* f, std::string&) { return std::fputs(text, f) >= 0; };
  };
  EXPECT_FALSE(pelhost::WriteFileSafely(path, false, put("new"), err));
  EXPECT_NE(err.find("File exists"), std::string::npos) << err;
  EXPECT_EQ(ReadBytes(path), "old");
  ASSERT_TRUE(pelhost::WriteFileSafely(path, true, put("new"), err)) << err;
  EXPECT_EQ(ReadBytes(path), "new");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_TRUE(pelhost::WriteFileSafely(dir + "/fresh.bin", false, put("x"), err)) << err;
  EXPECT_EQ(Names(dir).size(), 2u);
  const std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
