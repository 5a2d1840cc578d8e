// Temporary folders and file utilities on std::filesystem (tests/portable/temp_dir.h).
#include "tests/portable/temp_dir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace tesselon::portable {

std::filesystem::path u8path(std::string_view utf8) {
  // A path built from char8_t text is read as UTF-8 on every system; plain char text would be read
  // in the system's code page on Windows.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

TempDir::TempDir() {
  // A random part against other processes, a counter against this one; create_directory
  // refuses a name that exists, so a clash only costs another try.
  static std::atomic<unsigned> counter{0};
  std::random_device entropy;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        "tesselon-e2e-" + std::to_string(entropy()) + "-" + std::to_string(counter.fetch_add(1));
    std::error_code error;
    // A name already taken gives false without an error, and a real failure gives false too. Both
    // go on to another try, so a base that cannot be written uses up all 100 before the throw.
    if (std::filesystem::create_directory(base / name, error)) {
      path_ = base / name;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made in " + utf8Of(base));
}

TempDir::~TempDir() {
  std::error_code ignored;  // a destructor reports nothing; the system's cleaner gets the rest
  std::filesystem::remove_all(path_, ignored);
}

// The name must be relative: for an absolute one, the / operator drops path_ and the result lies
// outside the folder.
std::filesystem::path TempDir::file(std::string_view utf8Name) const {
  // The system's own separators throughout, as the programs under test print paths.
  return (path_ / u8path(utf8Name)).make_preferred();
}

std::filesystem::path TempDir::write(std::string_view utf8Name, std::string_view bytes) const {
  const std::filesystem::path target = file(utf8Name);
  std::filesystem::create_directories(target.parent_path());
  writeBytes(target, bytes);
  return target;
}

std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + utf8Of(path));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + utf8Of(path));
  return bytes;
}

void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing writes out what is still buffered, so a failure that shows only then is caught by the
  // test below. A failed open ends there too, as the write then does nothing.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + utf8Of(path));
}

std::vector<std::string> listNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code forms do not throw: a missing folder gives an empty list, and an error midway
  // ends the loop with the names read so far.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    names.push_back(utf8Of(it->path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string patternBytes(std::int64_t size, std::uint32_t seed) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // The xorshift steps below would keep a state of 0 at 0 for good, so the 1 is added for seed 0:
  // its state starts at 1, becomes 270369 after one round, and gives that number's top byte, 0, as
  // the first byte.
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace tesselon::portable
