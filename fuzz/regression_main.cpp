// Runs a fuzz target over every file of the seed folders (or files) named on the command line,
// so that compilers without libFuzzer still exercise the targets under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void RunFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  // A copy of exactly the file's size, so that reads past the input are caught.
  std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
  LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (!entry.is_regular_file()) continue;
        RunFile(entry.path());
        ++count;
      }
    } else if (std::filesystem::is_regular_file(path)) {
      RunFile(path);
      ++count;
    }
  }
  if (count == 0) {
    std::fprintf(stderr, "no seed files found\n");
    return 1;
  }
  // Also the empty input, which no seed folder can hold twice.
  LLVMFuzzerTestOneInput(nullptr, 0);
  std::printf("ran %zu inputs\n", count + 1);
  return 0;
}
