// Mounting exFAT for tests, and running scripts on FAT32 inside User-Mode Linux.
#include "tests/mounted_fs.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

constexpr int kToolWaitMs = 60000;

// Runs a tool; on failure, the reason for a skip in `whyNot`.
bool runTool(const QString& program, const QStringList& arguments, std::string* whyNot,
             QString* out = nullptr) {
  ProgramRun run =
      runProgramIn(QProcessEnvironment::systemEnvironment(), program, arguments, kToolWaitMs);
  if (run.status == 0) {
    if (out) *out = run.out.trimmed();
    return true;
  }
  *whyNot = (program + u" "_s + arguments.join(u' ') + u" failed (status "_s +
             QString::number(run.status) + u"): "_s + run.err.trimmed())
                .toStdString();
  return false;
}

// The first of `tools` that cannot be found, empty when all are there.
QString missingTool(const QStringList& tools) {
  const QStringList sbin{u"/usr/sbin"_s, u"/sbin"_s, u"/usr/bin"_s, u"/bin"_s};
  for (const QString& tool : tools) {
    if (QStandardPaths::findExecutable(tool).isEmpty() &&
        QStandardPaths::findExecutable(tool, sbin).isEmpty()) {
      return tool;
    }
  }
  return {};
}

}  // namespace

std::unique_ptr<ExfatMount> ExfatMount::make(int megabytes, std::string* whyNot) {
  if (::geteuid() != 0) {
    *whyNot = "mounting exFAT needs root (a loop device and FUSE)";
    return nullptr;
  }
  const QString missing =
      missingTool({u"mkfs.exfat"_s, u"mount.exfat-fuse"_s, u"losetup"_s, u"umount"_s});
  if (!missing.isEmpty()) {
    *whyNot = (missing + u" is missing (packages exfat-fuse, exfatprogs, mount)"_s).toStdString();
    return nullptr;
  }
  if (!QFile::exists(u"/dev/fuse"_s)) {
    *whyNot = "no /dev/fuse here";
    return nullptr;
  }
  auto mount = std::unique_ptr<ExfatMount>(new ExfatMount);
  const QString image = mount->folder_.file(u"exfat.img"_s);
  mount->mountPoint_ = mount->folder_.file(u"mnt"_s);
  QDir().mkpath(mount->mountPoint_);
  if (!runTool(u"truncate"_s, {u"-s"_s, QString::number(megabytes) + u"M"_s, image}, whyNot) ||
      !runTool(u"mkfs.exfat"_s, {image}, whyNot)) {
    return nullptr;
  }
  // exfat-fuse mounts block devices only (its "blkdev" option): the image goes on a loop device.
  if (!runTool(u"losetup"_s, {u"--find"_s, u"--show"_s, image}, whyNot, &mount->loopDevice_)) {
    return nullptr;
  }
  if (!runTool(u"mount.exfat-fuse"_s, {mount->loopDevice_, mount->mountPoint_}, whyNot)) {
    return nullptr;  // the destructor lets go of the loop device
  }
  mount->mounted_ = true;
  return mount;
}

ExfatMount::~ExfatMount() {
  std::string ignored;
  if (mounted_ && !runTool(u"umount"_s, {mountPoint_}, &ignored)) {
    runTool(u"umount"_s, {u"-l"_s, mountPoint_}, &ignored);  // busy: detached, gone once free
  }
  // The FUSE daemon may still hold the device for a moment: detaching it then is deferred by
  // the kernel until it is let go of.
  if (!loopDevice_.isEmpty()) runTool(u"losetup"_s, {u"-d"_s, loopDevice_}, &ignored);
}

std::optional<VfatRun> runOnVfat(const QString& script, std::string* whyNot, int megabytes) {
  // No root needed: the machine is an ordinary process, and it reaches the host's files with
  // the rights of the user who runs it.
  const QString missing = missingTool({u"linux.uml"_s, u"mkfs.vfat"_s, u"insmod"_s});
  if (!missing.isEmpty()) {
    *whyNot =
        (missing + u" is missing (packages user-mode-linux, dosfstools, kmod)"_s).toStdString();
    return std::nullopt;
  }
  TempFolder work;
  const QString scriptPath = work.write(u"script.sh"_s, script.toUtf8());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(u"VFAT_MEGABYTES"_s, QString::number(megabytes));
  // sbin is where mkfs.vfat and insmod live; a user's PATH may not hold it.
  env.insert(u"PATH"_s, env.value(u"PATH"_s) + u":/usr/sbin:/sbin"_s);
  ProgramRun run = runProgramIn(env, QStringLiteral(TESSELON_SOURCE_DIR "/tests/uml_vfat.sh"),
                                {work.path(), scriptPath}, 6 * 60 * 1000);
  if (run.status == 125 || run.status < 0) {
    QFile console(work.file(u"console"_s));
    QString log =
        console.open(QIODevice::ReadOnly) ? QString::fromUtf8(console.readAll()) : QString();
    *whyNot = ("the User-Mode Linux machine did not run (status " + std::to_string(run.status) +
               "): " + log.right(600).toStdString());
    return std::nullopt;
  }
  return VfatRun{run.status, run.out + run.err};
}

}  // namespace tesselon
