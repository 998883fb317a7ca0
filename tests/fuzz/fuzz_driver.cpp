// Runs a libFuzzer target without libFuzzer: over the files given as arguments, or over its seeds
// and a fixed number of deterministic mutations of them. With Clang the targets link libFuzzer
// instead (QM_FUZZ_WITH_LIBFUZZER) and this file is not used.
#include "fuzz_target.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::uint64_t nextRandom(std::uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

std::string mutate(std::string input, std::uint64_t& state) {
  const int edits = 1 + static_cast<int>(nextRandom(state) % 4);
  for (int i = 0; i < edits; ++i) {
    const std::size_t at = input.empty() ? 0 : nextRandom(state) % input.size();
    switch (nextRandom(state) % 4) {
      case 0:
        if (!input.empty()) input[at] = static_cast<char>(nextRandom(state) & 0xFF);
        break;
      case 1:
        input.insert(at, 1, "{}[]\",:0-.e\\"[nextRandom(state) % 12]);
        break;
      case 2:
        if (!input.empty()) input.erase(at, 1 + nextRandom(state) % 8);
        break;
      default:
        input.insert(at, input.substr(at, nextRandom(state) % 16));
        break;
    }
  }
  return input;
}

void run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      std::FILE* file = std::fopen(argv[i], "rb");
      if (file == nullptr) return 1;
      std::string input;
      char buffer[4096];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        input.append(buffer, n);
      std::fclose(file);
      run(input);
    }
    return 0;
  }
  const std::vector<std::string> seeds = fuzzSeeds();
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  std::size_t runs = 0;
  for (const std::string& seed : seeds) {
    run(seed);
    ++runs;
  }
  for (int i = 0; i < 20000; ++i) {
    std::string input = seeds[nextRandom(state) % seeds.size()];
    for (int depth = 0; depth < 3; ++depth)
      input = mutate(std::move(input), state);
    run(input);
    ++runs;
  }
  std::printf("%zu inputs run\n", runs);
  return 0;
}
