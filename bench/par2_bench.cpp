// Recovery files of Tesselon's writer beside `par2 create` over the same files, one slice a
// file: the time of each, side by side. Usage: tesselon_par2_bench [FILES [FILE_BYTES [SLICES]]]
// (default 200 files of 1 MiB, 10 recovery slices). The files are made in a temporary folder and
// removed afterwards.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "recovery/par2_writer.h"

using namespace tesselon::recovery;

namespace {

// Fills a temporary folder with pseudo-random files, has writeRecoveryFiles and then the par2
// command make recovery data for them with the same slice size and count, and prints both wall
// times. writeRecoveryFiles pulls its input through the callbacks in InputFile and pushes its
// output through this sink, so its time includes that file work. The sink opens the file by name
// on each call and writes at the offset without truncating, so several calls can fill one file. A
// failed or short write ends the process before times are printed.
class FolderSink final : public RecoveryFileSink {
 public:
  explicit FolderSink(std::string folder) : folder_(std::move(folder)) {}
  void writeAt(const std::string& name, std::int64_t offset,
               std::span<const std::byte> bytes) override {
    const int fd = ::open((folder_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::pwrite(fd, bytes.data(), bytes.size(), offset) !=
                      static_cast<ssize_t>(bytes.size())) {
      std::perror(name.c_str());
      std::exit(1);
    }
    ::close(fd);
  }

 private:
  std::string folder_;
};

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int fileCount = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::int64_t fileBytes = argc > 2 ? std::atoll(argv[2]) : 1 << 20;
  const auto slices = static_cast<std::uint32_t>(argc > 3 ? std::atoi(argv[3]) : 10);
  char pattern[] = "/tmp/tesselon-par2-bench-XXXXXX";
  // mkdtemp replaces the X's in place, so the pattern is a writable array and the folder name is
  // copied only afterwards.
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::string folder = pattern;

  // The fixed seed gives the same bytes on every run, so runs with equal arguments do the same
  // work.
  std::mt19937_64 random(1);
  std::vector<std::string> names;
  // The extra word covers a size that is no multiple of 8: 1001 bytes need 126 words, which hold
  // 1008.
  std::vector<std::uint64_t> words(static_cast<std::size_t>(fileBytes / 8 + 1));
  for (int f = 0; f < fileCount; ++f) {
    for (auto& w : words) w = random();
    char name[32];
    std::snprintf(name, sizeof name, "file_%04d.tsl", f + 1);
    names.push_back(name);
    FILE* out = std::fopen((folder + "/" + name).c_str(), "wb");
    std::fwrite(words.data(), 1, static_cast<std::size_t>(fileBytes), out);
    std::fclose(out);
  }
  std::vector<InputFile> inputs;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    // The callback holds its own copy of the path, because the loop's variable is gone by the time
    // writeRecoveryFiles reads.
    inputs.push_back({name, fileBytes, [path](std::int64_t offset, std::span<std::byte> out) {
                        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                        const ssize_t got = ::pread(fd, out.data(), out.size(), offset);
                        ::close(fd);
                        if (got != static_cast<ssize_t>(out.size())) std::exit(1);
                      }});
  }
  // PAR2 slice sizes are multiples of four, so 1001 bytes round up to 1004 and a file still fits
  // in one slice.
  const std::int64_t slice = (fileBytes + 3) / 4 * 4;

  std::filesystem::create_directory(folder + "/ours");
  FolderSink sink(folder + "/ours");
  WriteOptions options;
  options.recoveryCount = slices;
  // Matches -n1 in the command below.
  options.fileCount = 1;
  const auto ours = std::chrono::steady_clock::now();
  writeRecoveryFiles("set", inputs, slice, options, sink);
  const double oursSeconds = seconds(ours);

  // The names can be relative because the shell changes folder first. The shell's and par2's
  // start-up count towards the measured time.
  std::string command = "cd " + folder + " && par2 create -q -q -n1 -s" + std::to_string(slice) +
                        " -c" + std::to_string(slices) + " theirs.par2";
  for (const std::string& name : names) command += " " + name;
  const auto theirs = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double theirsSeconds = seconds(theirs);

  std::printf("%d files of %lld bytes, %u recovery slices\n", fileCount,
              static_cast<long long>(fileBytes), slices);
  std::printf("writeRecoveryFiles  %8.3f s\n", oursSeconds);
  std::printf("par2 create -n1     %8.3f s%s\n", theirsSeconds, status == 0 ? "" : " (failed)");
  std::filesystem::remove_all(folder);
  return status == 0 ? 0 : 1;
}
