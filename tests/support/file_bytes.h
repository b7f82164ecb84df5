// Whole-file reads and writes for the tests that drive files through the host.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace peltest {

// The file's bytes; empty when it cannot be opened.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file with `bytes`.
inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace peltest
