// Plain-file access for the PAR2 tests.
#include "tests/par2_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "recovery/par2_error.h"

namespace tesselon {

using namespace recovery;

namespace {

// Where a rebuilt file is written before it takes its name.
std::string rebuiltPath(const std::string& folder, const std::string& name) {
  return folder + "/" + name + ".rebuilding";
}

// Presents a folder's files to the repair: reads go to the files under their own names, while
// rebuilt bytes go to a ".rebuilding" file beside them, so a damaged file stays readable as it was
// until repairIn renames over it.
class FolderFiles final : public RepairFiles {
 public:
  explicit FolderFiles(std::string folder) : folder_(std::move(folder)) {}

  // Empty on any stat failure, not only when the file is absent.
  std::optional<std::int64_t> sizeOf(const std::string& name) override {
    struct stat info;
    if (::stat((folder_ + "/" + name).c_str(), &info) != 0) return std::nullopt;
    return info.st_size;
  }
  // Opens and closes the file on each call, and throws Par2Error when it cannot be opened or holds
  // fewer bytes than asked.
  void read(const std::string& name, std::int64_t offset, std::span<std::byte> out) override {
    FileSource(folder_ + "/" + name).readAt(offset, out);
  }
  void writeRebuilt(const std::string& name, std::int64_t offset,
                    std::span<const std::byte> bytes) override {
    FolderSink(folder_).writeAt(name + ".rebuilding", offset, bytes);
  }

 private:
  std::string folder_;
};

}  // namespace

std::vector<std::byte> readBytes(const std::string& path) {
  std::vector<std::byte> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  std::byte chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  std::fclose(file);
  return bytes;
}

void writeBytes(const std::string& path, std::span<const std::byte> bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot create " + path);
  // An empty span may carry a null pointer, so it skips fwrite; the file is still created, or cut
  // to zero length, by "wb".
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void FolderSink::writeAt(const std::string& name, std::int64_t offset,
                         std::span<const std::byte> bytes) {
  const std::string path = folder_ + "/" + name;
  // No O_TRUNC: a file is built by several calls at different offsets, and each must keep what the
  // earlier ones wrote. Bytes of an older, longer file survive too, which is why repairIn unlinks
  // leftovers first.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  const ssize_t put = ::pwrite(fd, bytes.data(), bytes.size(), offset);
  ::close(fd);
  if (put != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("cannot write " + path);
}

FileSource::FileSource(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw Par2Error("cannot open " + path);
  struct stat info;
  ::fstat(fd_, &info);
  size_ = info.st_size;
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

// All or nothing: asking for 4 bytes at offset 8 of a 10-byte file gets 2 and throws.
void FileSource::readAt(std::int64_t offset, std::span<std::byte> out) const {
  const ssize_t got = ::pread(fd_, out.data(), out.size(), offset);
  if (got != static_cast<ssize_t>(out.size())) throw Par2Error("a short read");
}

std::vector<InputFile> inputFilesIn(const std::string& folder,
                                    const std::vector<std::string>& names) {
  std::vector<InputFile> files;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    // Shared with the lambda below, so the descriptor stays open as long as a copy of that reader
    // exists.
    auto source = std::make_shared<FileSource>(path);
    files.push_back({name, source->size(), [source](std::int64_t offset, std::span<std::byte> out) {
                       source->readAt(offset, out);
                     }});
  }
  return files;
}

FolderSet readSetIn(const std::string& folder, const std::vector<std::string>& names) {
  FolderSet set;
  SetAssembler assembler;
  for (const std::string& name : names) {
    set.sources.push_back(std::make_unique<FileSource>(folder + "/" + name));
    // The number given is the source's index in `set.sources`, 0 for the first; repairIn hands
    // over its pointers in the same order, so the two must stay in step.
    assembler.add(set.sources.size() - 1, scanPackets(*set.sources.back()));
  }
  set.read = assembler.finish();
  return set;
}

std::vector<std::string> repairIn(const std::string& folder, const FolderSet& set) {
  FolderFiles files(folder);
  const SetCheck check = checkSet(set.read.set, files);
  std::vector<const ByteSource*> sources;
  for (const auto& s : set.sources) sources.push_back(s.get());
  // A leftover of 5000 bytes under a rebuild of 3000 would otherwise keep its last 2000 stale
  // bytes.
  for (const SetFile& file : set.read.set.files) ::unlink(rebuiltPath(folder, file.name).c_str());
  const std::vector<std::string> rebuilt = repairSet(set.read, check, sources, files);
  for (const std::string& name : rebuilt) {
    const std::string target = folder + "/" + name;
    // Reached only once repairSet has returned, so if that throws, the files under their real
    // names are unchanged.
    if (std::rename(rebuiltPath(folder, name).c_str(), target.c_str()) != 0) {
      throw std::runtime_error("cannot rename the rebuilt " + name);
    }
  }
  return rebuilt;
}

}  // namespace tesselon
