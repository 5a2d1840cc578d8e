// A real exFAT file system for tests: an image file formatted by mkfs.exfat and mounted through
// exfat-fuse on a loop device for the life of the object. exFAT ignores letter case in names and
// has no hard links; exfat-fuse also gives each spelling of a name an identity of its own.
// Mounting needs root (the loop device); a test skips with why() when it cannot be had.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <optional>

namespace tesselon {

class ExfatMount {
 public:
  ExfatMount();
  ~ExfatMount();
  ExfatMount(const ExfatMount&) = delete;
  ExfatMount& operator=(const ExfatMount&) = delete;

  bool mounted() const { return mounted_; }
  QString why() const { return why_; }  // why it is not mounted
  QString path() const;                 // the mounted folder, no final separator

 private:
  QTemporaryDir dir_;
  QString device_;  // the loop device, once set up
  bool mounted_ = false;
  QString why_;
};

}  // namespace tesselon
