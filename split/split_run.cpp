// The shared split steps.
#include "split/split_run.h"

#include <QSet>
#include <algorithm>
#include <deque>

#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/run_files.h"
#include "split/copy_queue.h"
#include "split/piece_naming.h"
#include "split/size_text.h"
#include "split/staged_files.h"

QString SplitPlan::pieceName(qint64 n) const { return naming::pieceFileName(prefix, n, extension); }

namespace {

bool isPlainFileName(const QString& name) {
  if (name.isEmpty() || name == u"."_qs || name == u".."_qs || paths::hasSeparator(name)) return false;
  for (QChar c : name) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  }
  return true;
}

QString trimmedLocation(const QString& location) {
  // One final separator goes; a root keeps its own ("//" becomes "/", "C:\\" becomes "C:\").
  if (location.endsWith(paths::kSeparator)) return location.chopped(1);
  return location;
}

SplitPlan makePlan(FileServices& files, const SplitSettings& settings) {
  if (settings.source.isEmpty()) {
    throw RuntimeFailure(u"split"_qs, {}, u"分割するファイルが選ばれていません。"_qs);
  }
  if (settings.outputLocation.isEmpty()) {
    throw RuntimeFailure(u"split"_qs, {}, u"作成場所が決まっていません。"_qs);
  }
  SplitPlan plan;
  plan.pieceBytes = sizetext::pieceBytes(settings.sizeText);
  plan.fileLength = files.lengthOf(settings.source);
  plan.prefix = settings.prefix;
  plan.extension = settings.extension;
  plan.baseName = settings.baseName;
  return plan;
}

// Worker threads for the piece data: pieces large enough that handing them over costs little
// next to copying them, and file services that copy on several threads at once.
int copyWorkers(FileServices& files, const SplitPlan& plan) {
  constexpr qint64 kSmallestParallelPiece = 64 * 1024;
  constexpr int kMostWorkers = 4;
  if (plan.pieceBytes < kSmallestParallelPiece || files.concurrentCopies() < 2) return 0;
  return static_cast<int>(
      std::min<qint64>({kMostWorkers, files.concurrentCopies(), plan.pieces + 1}));
}

// Writes every piece and companion of `plan` from the open `source` and commits them.
void writePieces(FileServices& files, const SplitSettings& settings, const PieceForm& form,
                 const SplitPlan& plan, const std::vector<CompanionFile>& companions,
                 FileNumber source, const SplitProgress& progress) {
  StagedFiles staged(files, plan.outputFolder, settings.flush);
  // Declared after `staged`, so that no copy still runs when the staged files are discarded.
  CopyQueue copies(files, copyWorkers(files, plan));
  try {
    // The length is taken again from the open file: the split cuts what it reads.
    if (files.length(source) != plan.fileLength) {
      throw RuntimeFailure(u"split"_qs, settings.source, u"分割中にファイルの大きさが変わりました。"_qs);
    }
    // Each piece's header is written here and its data copied by the queue; a few pieces are
    // under way at once, and they are closed and reported in order.
    struct UnderWay {
      qint64 n;
      FileNumber out;
      qint64 ticket;
    };
    std::deque<UnderWay> underWay;
    const size_t mostUnderWay = std::max<size_t>(1, 2 * copyWorkers(files, plan));
    auto finishOldest = [&] {
      UnderWay piece = underWay.front();
      underWay.pop_front();
      copies.wait(piece.ticket);
      staged.close(piece.out);
      if (piece.n <= plan.pieces && progress) progress(piece.n, plan.pieces);
    };
    for (qint64 n = 1; n <= plan.pieces + 1; ++n) {
      // The first piece is where a rebuild starts: it is named last (split/staged_files.h).
      FileNumber out = staged.create(
          plan.pieceName(n), n == 1 ? StagedFiles::Role::kEntryPoint : StagedFiles::Role::kPlain);
      const QByteArray header = form.header(plan, n);
      files.writeBytes(out, header);
      // The write-back starts as each piece's data is in (its header shares the first page).
      qint64 ticket = copies.add({source, (n - 1) * plan.pieceBytes, out, header.size(),
                                  plan.bytesOf(n), settings.flush});
      underWay.push_back({n, out, ticket});
      while (underWay.size() >= mostUnderWay) finishOldest();
    }
    while (!underWay.empty()) finishOldest();
    for (const CompanionFile& c : companions) {
      FileNumber out = staged.create(c.name, StagedFiles::Role::kEntryPoint);
      files.writeBytes(out, c.content);
      if (c.executable) files.makeExecutable(out);
      staged.close(out);
    }
    files.close(source);  // only read: closing it before the commit keeps the commit the end
    staged.commit();
  } catch (const RuntimeFailure& failure) {
    copies.cancel();
    // The user knows a piece by its own name, not by the hidden name it was written under.
    QString shown = staged.finalPathOf(failure.path());
    if (shown.isEmpty()) throw;
    throw RuntimeFailure(failure.operation(), shown, failure.reason(), failure.error());
  } catch (...) {
    copies.cancel();
    throw;
  }
}

}  // namespace

void checkPieceNames(FileServices& files, const SplitSettings& settings, const SplitPlan& plan,
                     const QStringList& names) {
  for (const QString& text : {plan.prefix, plan.extension}) {
    if (!text.isEmpty() && !isPlainFileName(u"x"_qs + text)) {
      throw RuntimeFailure(u"split"_qs, {},
                           u"ファイル名「"_qs + text + u"」に使えない文字が含まれています。"_qs);
    }
  }
  // A piece replaces whatever stands under its name, so the source must not be one of those
  // names. Only a source whose own folder is the output folder, or a source reached through a
  // link, can be: the names are compared with the file itself only then, so that a split costs
  // no file-system look-up per piece.
  const bool sourceMayBeThere =
      files.isLink(settings.source) || files.sameFile(paths::folderOf(settings.source), plan.outputFolder);
  QSet<QString> seen;
  for (const QString& name : names) {
    if (!isPlainFileName(name)) {
      throw RuntimeFailure(u"split"_qs, {},
                           u"ファイル名「"_qs + name + u"」に使えない文字が含まれています。"_qs);
    }
    if (seen.contains(name)) {
      throw RuntimeFailure(u"split"_qs, paths::join(plan.outputFolder, name),
                           u"同じ名前のファイルを二つ作ることになります。"_qs);
    }
    seen.insert(name);
    if (!sourceMayBeThere) continue;
    QString path = paths::join(plan.outputFolder, name);
    if (path == settings.source || files.sameFile(path, settings.source)) {
      throw RuntimeFailure(u"split"_qs, settings.source,
                           u"分割するファイルが分割ファイルの名前と重なるため、上書きされてしまいます。"
                           u"作成場所かファイル名を変えてください。"_qs);
    }
  }
}

SplitResult runSplit(FileServices& files, const SplitSettings& settings, const PieceForm& form,
                     const SplitProgress& progress) {
  SplitResult result;
  result.plan = makePlan(files, settings);
  SplitPlan& plan = result.plan;
  if (plan.fileLength < plan.pieceBytes) return result;

  plan.outputLocation = trimmedLocation(settings.outputLocation);
  plan.outputFolder = plan.outputLocation + paths::kSeparator + u"tesselon"_qs;
  plan.pieces = plan.fileLength / plan.pieceBytes;

  QStringList names;
  for (qint64 n = 1; n <= plan.pieces + 1; ++n) names.append(plan.pieceName(n));
  std::vector<CompanionFile> companions = form.companions(plan);
  for (const CompanionFile& c : companions) names.append(c.name);
  checkPieceNames(files, settings, plan, names);
  form.check(plan);

  // A link under the folder's name could lead the pieces anywhere; the user is told instead.
  if (files.isLink(plan.outputFolder)) {
    throw RuntimeFailure(u"split"_qs, plan.outputFolder,
                         u"シンボリックリンクです。リンクの先には分割ファイルを作りません。"_qs);
  }
  bool madeFolder = false;
  if (!files.exists(plan.outputFolder)) {
    files.createFolder(plan.outputFolder);
    madeFolder = true;
  }
  if (!files.isFolder(plan.outputFolder)) {
    throw RuntimeFailure(u"split"_qs, plan.outputFolder,
                         u"同じ名前のファイルがあるため、フォルダーを作れません。"_qs);
  }
  // A folder the split made and could not fill goes again, as far as it is still empty.
  auto removeMadeFolder = [&] {
    if (!madeFolder) return;
    try {
      files.removeFolder(plan.outputFolder);
    } catch (const RuntimeFailure&) {
    }
  };
  runfiles::removeLeftovers(files, plan.outputFolder);

  FileNumber source = files.freeNumber();
  try {
    files.open(source, settings.source, OpenMode::kBinaryRead);
  } catch (const RuntimeFailure&) {
    removeMadeFolder();
    throw;
  }
  try {
    writePieces(files, settings, form, plan, companions, source, progress);
  } catch (...) {
    files.close(source);
    removeMadeFolder();
    throw;
  }
  files.close(source);
  result.split = true;
  result.writtenFiles = names;
  return result;
}
