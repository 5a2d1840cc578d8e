// Mounting an exFAT image for tests.
#include "tests/exfat_mount.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

// Builds a throwaway exFAT volume step by step: an image file in a temporary folder, a file system
// written into it, a loop device over it, and a FUSE mount of that device. Each external tool goes
// through run(), whose error text ends up in why_. The constructor stops at the first step that
// fails and leaves mounted_ false, and the destructor undoes just the steps that were reached,
// judging by mounted_ and device_.
constexpr qint64 kImageBytes = 64LL * 1024 * 1024;

// Where the system tool `name` is: on the search path, or in the folders of root's tools.
QString tool(const QString& name) {
  QString found = QStandardPaths::findExecutable(name);
  if (found.isEmpty()) found = QStandardPaths::findExecutable(name, {u"/usr/sbin"_s, u"/sbin"_s});
  return found;
}

// Runs `program` with `arguments`; its standard output, or empty with `why` set on failure.
std::optional<QString> run(const QString& program, const QStringList& arguments, QString& why) {
  // Success is an engaged optional, not a non-empty string, so a tool that prints nothing still
  // counts as having worked.
  QProcess process;
  process.start(tool(program), arguments);
  if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    // A tool still running after 30 seconds is killed, then waited for, so that it has ended
    // before its QProcess is destroyed.
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished();
    }
    why = program + u" failed: "_s + QString::fromLocal8Bit(process.readAllStandardError());
    return std::nullopt;
  }
  // losetup's answer is used as a command argument later, so its line end must go.
  return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

}  // namespace

ExfatMount::ExfatMount() {
  if (::geteuid() != 0) {
    why_ = u"mounting exFAT needs root (a loop device)"_s;
    return;
  }
  for (const char* needed : {"mkfs.exfat", "mount.exfat-fuse", "losetup"}) {
    const QString name = QString::fromLatin1(needed);
    if (tool(name).isEmpty()) {
      why_ = name + u" is not installed (exfat-fuse, exfatprogs)"_s;
      return;
    }
  }
  // The inner block closes the image before mkfs.exfat opens it.
  const QString image = dir_.filePath(u"exfat.img"_s);
  {
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(kImageBytes)) {
      why_ = u"no room for the image"_s;
      return;
    }
  }
  if (!run(u"mkfs.exfat"_s, {image}, why_)) return;
  std::optional<QString> device = run(u"losetup"_s, {u"--find"_s, u"--show"_s, image}, why_);
  if (!device) return;
  // Stored before the remaining steps, so that the destructor detaches the device even when the
  // mount fails.
  device_ = *device;
  if (!QDir().mkpath(path())) {
    why_ = u"cannot make the mount point"_s;
    return;
  }
  if (!run(u"mount.exfat-fuse"_s, {device_, path()}, why_)) return;
  mounted_ = true;
}

ExfatMount::~ExfatMount() {
  QString ignored;
  // Unmounting comes before detaching, since the mount still uses the device. Both must precede
  // the removal of dir_, which is destroyed after this body and holds the image and the mount
  // point.
  if (mounted_ && !run(u"umount"_s, {path()}, ignored))
    run(u"fusermount"_s, {u"-u"_s, path()}, ignored);
  if (!device_.isEmpty()) run(u"losetup"_s, {u"-d"_s, device_}, ignored);
}

QString ExfatMount::path() const { return dir_.filePath(u"mnt"_s); }

}  // namespace tesselon
