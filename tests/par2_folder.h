// Test helpers for PAR2 sets in a real folder: recovery files written as plain files, recovery
// files read by offset, and the set's files repaired in place through the recovery library.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "recovery/par2_packets.h"
#include "recovery/par2_repair.h"
#include "recovery/par2_set.h"
#include "recovery/par2_writer.h"

namespace tesselon {

// The bytes of the file at `path`; empty when it cannot be read.
std::vector<std::byte> readBytes(const std::string& path);
void writeBytes(const std::string& path, std::span<const std::byte> bytes);

// The recovery writer's sink over the files of `folder`.
class FolderSink final : public recovery::RecoveryFileSink {
 public:
  explicit FolderSink(std::string folder) : folder_(std::move(folder)) {}
  void writeAt(const std::string& name, std::int64_t offset,
               std::span<const std::byte> bytes) override;

 private:
  std::string folder_;
};

// A file read by offset with pread.
class FileSource final : public recovery::ByteSource {
 public:
  explicit FileSource(const std::string& path);
  ~FileSource() override;
  std::int64_t size() const override { return size_; }
  void readAt(std::int64_t offset, std::span<std::byte> out) const override;

 private:
  int fd_ = -1;
  std::int64_t size_ = 0;
};

// The files `names` of `folder` as inputs of the recovery writer.
std::vector<recovery::InputFile> inputFilesIn(const std::string& folder,
                                              const std::vector<std::string>& names);

// The set that the recovery files `names` of `folder` describe, with their sources kept open.
struct FolderSet {
  std::vector<std::unique_ptr<FileSource>> sources;
  recovery::ReadSet read;
};
FolderSet readSetIn(const std::string& folder, const std::vector<std::string>& names);

// Checks the set's files in `folder` and rebuilds the ones that are not sound (written beside,
// then renamed over the damaged ones). Returns the names rebuilt; throws what the library throws.
std::vector<std::string> repairIn(const std::string& folder, const FolderSet& set);

}  // namespace tesselon
