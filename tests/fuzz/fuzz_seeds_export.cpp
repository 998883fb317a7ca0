// With libFuzzer: when QM_FUZZ_SEEDS_TO names a folder, the target's seeds are written there as
// files before fuzzing starts, so a run over that folder begins from them.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_target.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  const char* folder = std::getenv("QM_FUZZ_SEEDS_TO");
  if (folder == nullptr || folder[0] == '\0') return 0;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  int index = 0;
  for (const std::string& seed : fuzzSeeds()) {
    const std::filesystem::path file =
        std::filesystem::path(folder) / ("seed-" + std::to_string(index++));
    std::ofstream(file, std::ios::binary)
        .write(seed.data(), static_cast<std::streamsize>(seed.size()));
  }
  return 0;
}
