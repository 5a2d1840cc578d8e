// Form1's start-up (the load handler and the program argument) and the chain joiner ketugou.
#include "app/form1.h"
#include "join/chain_joiner.h"
#include "join/located_files.h"
#include "join/piece_places.h"
#include "join/recovering_run.h"
#include "join/renamed_pieces.h"
#include "platform/codepage.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "app/services/settings.h"
#include "words/failure_words.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

QString startupFailureWords() {
  return Form1::tr("不明な引数です。復元先を変えてみる等してみてください。");
}

// The argument text as the name of a file: a leading double quotation mark takes the last
// character with it, whatever that is.
QString unquoted(const QString& argument) {
  if (!argument.startsWith(u'"')) return argument;
  if (argument.size() < 2) {
    throw RuntimeFailure(u"argument"_s, argument, Form1::tr("引用符が閉じていません。"));
  }
  return argument.mid(1, argument.size() - 2);
}

// Takes into the record where the joiner stopped: the piece it read last, its header text and
// length, and the name the rebuilt file was (or was to be) given.
void recordJoin(const chain::ChainJoiner& joiner, WindowState& state) {
  const chain::ChainState& s = joiner.state();
  state.srcfile = QString::fromStdString(s.piecePath);
  if (!s.headerText.empty()) state.headtext = QString::fromStdString(s.headerText);
  state.filelen = s.pieceLength;
  state.infile = s.pieceNumber;
  if (!s.baseName.empty()) state.srcbase = QString::fromStdString(s.baseName);
  if (!joiner.rebuiltName().empty()) state.srcbase = QString::fromStdString(joiner.rebuiltName());
}

// Whether `path` is an ordinary file, or a folder; false where it cannot be looked at.
bool isFile(FileServices& files, const QString& path) {
  try {
    return files.isFile(path);
  } catch (const RuntimeFailure&) {
    return false;
  }
}
bool isFolder(FileServices& files, const QString& path) {
  try {
    return files.isFolder(path);
  } catch (const RuntimeFailure&) {
    return false;
  }
}

// True when `path` is an ordinary file that begins with the first-piece magic. Never throws.
bool isFirstPiece(FileServices& files, const QString& path) {
  try {
    if (!isFile(files, path)) return false;
    OpenFile file = OpenFile::open(files, path, OpenMode::kBinaryRead);
    return file.readBytes(std::min<qint64>(3, file.length())) == "TSB";
  } catch (const RuntimeFailure&) {
    return false;
  }
}

}  // namespace

bool Form1::Form_Load(const QString& argument, const QStringList& separate) {
  area->setText(Dir1->path() + paths::kSeparator);

  // Failures outside the argument's handling are reported with the system's reason and do not
  // keep the window from opening.
  auto fillPluginList = [this] {
    try {
      plugin();
    } catch (const RuntimeFailure& failure) {
      startupFailed_ = true;
      window_->showMessage(words::messageOf(failure), tr("エラー"));
    }
  };

  if (argument.isEmpty()) {
    try {
      settings::setPluginRoot(Dir1->path());
    } catch (const RuntimeFailure& failure) {
      startupFailed_ = true;
      window_->showMessage(words::messageOf(failure), tr("エラー"));
    }
    fillPluginList();
    return true;
  }

  // Several files handed over at once: the argument text, joined, names none of them. The first
  // of them that is a first piece is taken, and the folders of the others are searched too.
  QString text = argument;
  if (separate.size() > 1 && !isFile(*files_, argument)) {
    for (const QString& given : separate) {
      if (!isFirstPiece(*files_, given)) continue;
      text = given;
      for (const QString& other : separate) {
        if (other == given) continue;
        const QString place = isFolder(*files_, other) ? other : paths::folderOf(other);
        if (place != paths::folderOf(given) && !places_.contains(place)) places_.push_back(place);
      }
      break;
    }
  }

  bool joining = false;
  try {
    state_.srcfile = unquoted(text);
    pathname();
    state_.infile = files_->freeNumber();
    files_->open(state_.infile, state_.srcfile, OpenMode::kBinaryRead);
    state_.headtext = codepage::decode(files_->readBytes(state_.infile, 3));
    if (state_.headtext == u"TSB"_s) {
      files_->closeAll();
      joining = true;
      ketugou();
      return false;
    }
    basefilename();
    Dir1->setPath(state_.srcdir);
    File1->setPath(state_.srcdir);
    Drive1->setDrive(state_.srcdir);  // the list takes the drive the folder lies on
    area->setText(state_.srcdir);
    setWindowTitle(state_.srcfile);
    plugin();
  } catch (const RuntimeFailure& failure) {
    // The message also says what failed (a file that cannot be read, a full disk while
    // joining), so that a refusal of the system is not taken for a bad argument. A join that
    // failed (a damaged chain, a folder that cannot be written) gives that reason first: the
    // argument was a first piece, and the advice to try another place comes after it.
    startupFailed_ = true;
    if (joining) {
      exitStatus_ = 1;
      window_->showMessage(words::messageOf(failure) + u"\n"_s + startupFailureWords(),
                           tr("エラー"));
    } else {
      window_->showMessage(startupFailureWords() + u"\n"_s + words::messageOf(failure),
                           tr("エラー"));
    }
    fillPluginList();
  }
  return true;
}

// Rebuilds the file whose first piece is `srcfile` and ends the program: with status 0 after
// "完了しました。" and the rebuilt file's name and folder, with status 1 after the message for a
// missing or broken piece (a failure is never followed by the completion message). What the system
// refuses (a folder that cannot be written, both names of the rebuilt file taken) passes to
// start-up as a RuntimeFailure. Lost pieces that the recovery files beside the chain can rebuild
// are rebuilt for this join alone, beside the rebuilt file (join/recovering_run.h); the completion
// message names them. A loss beyond the recovery data, or a repair that failed, is told after the
// failure.
void Form1::ketugou() {
  chain::ChainEnd end;
  chain::RecoveryNote note;
  QString rebuilt;        // the file that holds the rebuilt bytes now
  bool existing = false;  // it held them already: nothing was written
  std::vector<chain::StandInFile> standIns;  // files read in place of names of the set
  // What the recovery files could not do, in the window's words, after a failure's message.
  auto unrepaired = [&note] {
    QString words;
    if (note.repairFailure) words += u"\n"_s + words::messageOf(*note.repairFailure);
    if (note.beyond) words += u"\n"_s + QString::fromStdString(*note.beyond);
    return words;
  };
  {
    BusyPointer hourglass(*window_);
    std::optional<chain::ChainJoiner> joiner;
    // The pieces of the further places, and pieces under other names, are read as if they
    // stood under their names beside the first piece.
    chain::LocatedFiles located(*files_);
    try {
      std::vector<std::string> places;
      for (const QString& place : places_) places.push_back(place.toStdString());
      chain::addPlaces(*files_, located, paths::folderOf(state_.srcfile).toStdString(), places);
      // Pieces under other names are looked for once the run has stopped at a lost piece.
      end = chain::runRecovering(
          located, state_.srcfile.toStdString(), paths::folderOf(state_.srcfile.toStdString()),
          [&](FileServices& through, const chain::RunAids& aids) {
            joiner.emplace(through);
            return joiner->join(state_.srcfile.toStdString(), chain::JoinOptions{}.with(aids));
          },
          note,
          [&] {
            standIns =
                chain::findRenamedPieces(*files_, located, state_.srcfile.toStdString(), places);
            return !standIns.empty();
          });
    } catch (const RuntimeFailure& failure) {
      if (joiner) recordJoin(*joiner, state_);
      const QString more = unrepaired();
      if (more.isEmpty()) throw;
      // The whole sentence is the reason now: a kind's own words would replace it.
      throw RuntimeFailure(failure.operation(), failure.path(),
                           (words::reasonOf(failure) + more).toStdString(), FailureKind::kOther);
    }
    recordJoin(*joiner, state_);
    rebuilt = QString::fromStdString(joiner->rebuiltPath());
    existing = joiner->alreadyThere();
  }
  switch (end) {
    case chain::ChainEnd::kComplete: {
      QString done = tr("完了しました。");
      // Opened a second time, the first piece finds its file there: it is said, not copied.
      // Otherwise the box says where the file was made and under which name (the name may be
      // the one with "TSL.bak" when the base name was taken).
      if (existing) {
        done += u"\n"_s + tr("%1は同じ内容ですでにあるため、作りませんでした。").arg(rebuilt);
      } else {
        done += u"\n"_s + tr("作成したファイル: %1\nフォルダー: %2")
                              .arg(paths::nameOf(rebuilt), paths::folderOf(rebuilt));
      }
      if (!standIns.empty()) {
        done += u"\n"_s + tr("名前の違うファイルを分割ファイルとして読みました:\n%1")
                              .arg(QString::fromStdString(chain::standInWords(standIns)));
      }
      if (!note.repaired.empty()) {
        done += u"\n"_s + tr("修復用のファイルから作り直した分割ファイル: %1")
                              .arg(QString::fromStdString(note.repairedNames()));
      }
      // A chain that nothing could check says so, and where the checksum file was looked for.
      if (note.unchecked) {
        done += u"\n"_s + QString::fromStdString(
                              chain::uncheckedWords(paths::folderOf(state_.srcfile.toStdString())));
      }
      window_->showMessage(done, tr("完了"));
    }
      window_->endProgram(0);
      return;
    case chain::ChainEnd::kMissing:
    case chain::ChainEnd::kBroken:
      window_->showMessage(
          tr("%1が%2").arg(state_.srcfile, QString::fromStdString(chain::stopWords(end))) +
              unrepaired(),
          tr("Error"));
      break;
  }
  window_->endProgram(1);
}

}  // namespace tesselon
