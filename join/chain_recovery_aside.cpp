// A chain's lost files rebuilt for one run, into scratch files beside the run's output.
#include <algorithm>
#include <map>

#include "join/chain_recovery.h"
#include "join/chain_recovery_files.h"
#include "join/chain_recovery_moves.h"
#include "join/scratch_files.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "recovery/par2_error.h"
#include "recovery/par2_repair.h"
#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace chain {

namespace {

QString nameOf(const std::string& name) { return QString::fromUtf8(name.data(), name.size()); }

RuntimeFailure recoveryFailure(const QString& path, const QString& reason) {
  return RuntimeFailure(u"repair"_s, path, reason, FailureKind::kDamagedPiece);
}

}  // namespace

std::vector<ScratchRebuilt> ChainRecovery::rebuildAside(const RecoveryCheck& checked,
                                                        ScratchFiles& scratch) {
  std::vector<ScratchRebuilt> result;
  if (checked.sound()) return result;
  if (!checked.repairable()) throw recoveryFailure(folder_, beyondRecoveryWords(checked));
  for (const recovery::SetFile& f : read_.set.files) {
    if (auto reason = recovery::unsafeNameReason(f.name)) {
      throw recoveryFailure(
          folder_, words::text("The recovery files name a file outside this folder, or an "
                               "invalid name: %1")
                       .arg(QString::fromStdString(*reason)));
    }
  }
  // The set's files read from the pieces' folder; the rebuilt ones written to scratch files.
  SetFiles access(files_, folder_, {}, [&](const QString& name) {
    RebuiltFile file;
    file.owned = scratch.create(name, &file.path);
    file.number = file.owned.number();
    return file;
  });
  // A file whose bytes stand under another name of the set is read there, in its own place, and
  // costs no recovery slice; only the rest is rebuilt.
  std::vector<bool> moved(read_.set.files.size(), false);
  std::map<std::string, QString> holders;
  for (std::size_t i = 0; i < checked.files.size(); ++i) {
    const RecoveredFile& f = checked.files[i];
    if (f.state == RecoveredFileState::kSound || f.foundUnder.isEmpty()) continue;
    moved[i] = true;
    holders[read_.set.files[i].name] = f.foundUnder;
    access.readFrom(read_.set.files[i].name, f.foundUnder.toStdString());
  }
  const recovery::SetCheck rest = withWhole(read_.set, lastCheck_, moved);
  std::vector<std::string> rebuilt;
  if (std::find(rest.fileSound.begin(), rest.fileSound.end(), false) != rest.fileSound.end()) {
    try {
      rebuilt = recovery::repairSet(read_, rest, sourceList(), access, 0);
    } catch (const recovery::Par2Error& e) {
      throw recoveryFailure(folder_,
                            words::text("Cannot repair: %1").arg(QString::fromUtf8(e.what())));
    }
  }

  // Every rebuilt file read back: its MD5 must be the set's, and its SHA-256 the split's where
  // a checksum file of the set lists it (the rebuilt one, or the one in the folder).
  verifyRebuilt(files_, folder_, read_.set, rebuilt, access, {}, [&](const QString& name) {
    const auto holder = holders.find(name.toStdString());
    return paths::join(folder_, holder != holders.end() ? holder->second : name);
  });
  // A rebuilt first piece hands its permissions on to the rebuilt file: those of a sound file of
  // the set, without the run bits (the split gives its pieces the source's).
  const std::optional<int> setPermissions =
      soundFilePermissions(files_, folder_, read_.set, lastCheck_.fileSound);
  for (const std::string& name : rebuilt) {
    RebuiltFile& written = access.rebuiltOf(name);
    if (setPermissions) files_.setPermissions(written.number, *setPermissions);
    written.owned.close();
  }
  for (const recovery::SetFile& f : read_.set.files) {
    if (const auto holder = holders.find(f.name); holder != holders.end()) {
      result.push_back({nameOf(f.name), paths::join(folder_, holder->second)});
    } else if (std::find(rebuilt.begin(), rebuilt.end(), f.name) != rebuilt.end()) {
      result.push_back({nameOf(f.name), access.rebuiltOf(f.name).path});
    }
  }
  return result;
}

}  // namespace chain

}  // namespace tesselon
