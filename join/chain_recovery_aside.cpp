// A chain's lost files rebuilt for one run, into scratch files beside the run's output.
#include <algorithm>
#include <map>
#include <string>

#include "join/chain_recovery.h"
#include "join/chain_recovery_files.h"
#include "join/chain_recovery_moves.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "recovery/par2_error.h"
#include "recovery/par2_repair.h"
#include "staging/scratch_files.h"
#include "words/translation.h"

namespace tesselon {

namespace chain {

namespace {

RuntimeFailure recoveryFailure(const std::string& path, const std::string& reason) {
  return RuntimeFailure("repair", path, reason, FailureKind::kDamagedPiece);
}

}  // namespace

std::vector<ScratchRebuilt> ChainRecovery::rebuildAside(const RecoveryCheck& checked,
                                                        ScratchFiles& scratch) {
  std::vector<ScratchRebuilt> result;
  if (checked.sound()) return result;
  if (!checked.repairable()) throw recoveryFailure(folder_, beyondRecoveryWords(checked));
  refuseUnsafeNames();
  // The set's files read from the pieces' folder; the rebuilt ones written to scratch files.
  SetFiles access(files_, folder_, {}, [&](const std::string& name) {
    RebuiltFile file;
        file.owned = scratch.create(name, &file.path);
    file.number = file.owned.number();
    return file;
  });
  // A file whose bytes stand under another name of the set is read there, in its own place, and
  // costs no recovery slice; only the rest is rebuilt.
  std::vector<std::pair<std::size_t, std::string>> found;
  const std::vector<std::string> rebuilt = rebuildLost(checked, access, found);
  std::map<std::string, std::string> holders;
  for (const auto& [i, holder] : found) holders[read_.set.files[i].name] = holder;

  // Every rebuilt file read back: its MD5 must be the set's, and its SHA-256 the split's where
  // a checksum file of the set lists it (the rebuilt one, or the one in the folder).
  verifyRebuilt(files_, folder_, read_.set, rebuilt, access, {}, [&](const std::string& name) {
    const auto holder = holders.find(name);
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
      result.push_back({f.name, paths::join(folder_, holder->second)});
    } else if (std::find(rebuilt.begin(), rebuilt.end(), f.name) != rebuilt.end()) {
      result.push_back({f.name, access.rebuiltOf(f.name).path});
    }
  }
  return result;
}

}  // namespace chain

}  // namespace tesselon
