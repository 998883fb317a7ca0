// Runs a fuzz target without libFuzzer: every file of the corpus folders given, then a fixed
// number of inputs made from them by a deterministic mutator. Used by compilers without libFuzzer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Loads all files into memory, replays them unchanged, then runs the mutations. Nothing is caught
// here, so a trap or an escaping exception ends the process, and the final count is printed only
// if every input passed.
int main(int argc, char** argv) {
  std::vector<std::string> corpus;
  long rounds = 5000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // "-runs=200" gives 200 mutated inputs. Text that is not a number reads as 0, which leaves
    // only the corpus replay.
    if (arg.rfind("-runs=", 0) == 0) {
      rounds = std::strtol(arg.c_str() + 6, nullptr, 10);
      continue;
    }
    if (arg.rfind("-", 0) == 0) continue;  // libFuzzer options have no meaning here
    // The argument must name a folder that can be opened, or this throws. Subfolders are not
    // searched.
    for (const auto& entry : std::filesystem::directory_iterator(arg)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      corpus.push_back(text.str());
    }
  }
  // Keeps the corpus from being empty, since the mutator takes random numbers modulo its size.
  if (corpus.empty()) corpus.push_back("\x07{\"event\":\"STATUS\"}\n");
  for (const auto& input : corpus) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  }
  // The fixed seed repeats the same number sequence on each run.
  std::mt19937_64 random(20260115);
  for (long round = 0; round < rounds; ++round) {
    std::string input = corpus[random() % corpus.size()];
    const int edits = static_cast<int>(random() % 8) + 1;
    for (int e = 0; e < edits; ++e) {
      // An empty input uses position 0, where inserting still works; overwriting and erasing are
      // skipped for it.
      const std::size_t at = input.empty() ? 0 : random() % input.size();
      switch (random() % 5) {
        case 0:
          if (!input.empty()) input[at] = static_cast<char>(random());
          break;
        case 1:
          input.insert(at, 1, static_cast<char>(random()));
          break;
        case 2:
          if (!input.empty()) input.erase(at, random() % 8 + 1);
          break;
        case 3:
          input.insert(at, corpus[random() % corpus.size()]);
          break;
        default:
          // Inserts up to 8999 copies of one character. Index 12 is the literal's terminating NUL,
          // so zero bytes occur too.
          input.insert(at, std::string(random() % 9000, "\n {}[]\"\\x0:,"[random() % 13]));
          break;
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  }
  std::printf("%zu corpus inputs and %ld mutated inputs ran\n", corpus.size(), rounds);
  return 0;
}
