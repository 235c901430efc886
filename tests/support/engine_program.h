// The engine program as tests run it: orvane and its libraries from the build copied into a
// folder of the test's own, so the run finds them beside it and writes its log, settings and save
// there.
#pragma once

#include <filesystem>

namespace orvane_test {

// Copies <build>/bin/orvane and every library beside it (bin/*.so) into the folder, replacing
// what is there. Needs ORVANE_BINARY_DIR, the build folder.
inline void CopyEngineProgram(const std::filesystem::path& into) {
  namespace fs = std::filesystem;
  const fs::path bin = fs::path(ORVANE_BINARY_DIR) / "bin";
  const auto copy = fs::copy_options::overwrite_existing;
  fs::copy(bin / "orvane", into / "orvane", copy);
  for (const auto& entry : fs::directory_iterator(bin))
    if (entry.path().extension() == ".so") fs::copy(entry.path(), into / entry.path().filename(), copy);
}

}  // namespace orvane_test
