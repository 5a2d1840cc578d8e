// Real file systems for tests that need them: exFAT (through FUSE, on a loop device) mounted for
// the life of a fixture object, and FAT32 (vfat), which this kernel lacks, inside a User-Mode
// Linux kernel that runs a script of the test's. exFAT needs root; both need their tools. Where
// they cannot be had, they say why, for the test to skip with that reason.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "tests/temp_folder.h"

namespace tesselon {

class ExfatMount {
 public:
  // Makes an exFAT image of `megabytes` and mounts it; null, with the reason in `whyNot`, when it
  // cannot (not root, exfat-fuse or exfatprogs missing, no loop device or FUSE).
  static std::unique_ptr<ExfatMount> make(int megabytes, std::string* whyNot);
  ~ExfatMount();  // unmounts and lets go of the loop device; the image goes with its folder
  ExfatMount(const ExfatMount&) = delete;
  ExfatMount& operator=(const ExfatMount&) = delete;

  QString path() const { return mountPoint_; }  // the mounted file system's root

 private:
  ExfatMount() = default;

  TempFolder folder_;  // holds the image and the mount point
  QString loopDevice_;
  QString mountPoint_;
  bool mounted_ = false;
};

// How a script on a FAT32 file system ended (runOnVfat).
struct VfatRun {
  int status = -1;  // the script's exit status
  QString output;   // what it wrote to its standard output and error
};

// Runs the shell script `script` with sh, on a fresh FAT32 file system of `megabytes` inside a
// User-Mode Linux kernel (tests/uml_vfat.sh), with VFAT set to its mount point. The machine sees
// the host's files, so the script reaches the build's programs by their paths. Empty, with the
// reason in `whyNot`, when the machine cannot run here. One boot takes a few seconds: a test does
// all its checks in one script.
std::optional<VfatRun> runOnVfat(const QString& script, std::string* whyNot, int megabytes = 128);

}  // namespace tesselon
