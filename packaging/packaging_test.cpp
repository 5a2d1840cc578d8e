// Tests of the desktop hand-over: what `cmake --install` puts in place makes a file manager
// recognise a first piece and open it with Tesselon, which rebuilds the split file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "split/chained_form.h"
#include "split/split_run.h"
#include "tests/temp_folder.h"

namespace {

const QString kType = u"application/x-tesselon-first-piece"_qs;

struct Outcome {
  int status = -1;
  QString out;
  QString err;
};

Outcome run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(program, arguments);
  Outcome r;
  if (!process.waitForStarted(10000)) return r;
  if (!process.waitForFinished(120000)) {
    process.kill();
    process.waitForFinished();
    return r;
  }
  r.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
  r.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  r.err = QString::fromUtf8(process.readAllStandardError());
  return r;
}

// The value of `key` in the desktop entry file `path` (its main group comes first).
QString entryValue(const QString& path, const QString& key) {
  for (const QByteArray& line : readFile(path).split('\n')) {
    if (line.startsWith(key.toUtf8() + '=')) return QString::fromUtf8(line.mid(key.size() + 1));
  }
  return {};
}

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool :
         {"xdg-mime", "mimetype", "update-mime-database", "desktop-file-validate"}) {
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
      }
    }
    prefix = root.file(u"prefix"_qs);
    // Only the installed data and the system's own: the user's desktop settings stay out.
    env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_DATA_HOME"_qs, prefix + u"/share"_qs);
    env.insert(u"XDG_DATA_DIRS"_qs, u"/usr/share"_qs);
    env.insert(u"XDG_CONFIG_HOME"_qs, root.file(u"config"_qs));
    env.insert(u"XDG_CONFIG_DIRS"_qs, root.file(u"config-dirs"_qs));
    env.remove(u"XDG_CURRENT_DESKTOP"_qs);
    env.remove(u"DESKTOP_SESSION"_qs);
    Outcome install =
        run(QString::fromUtf8(TESSELON_CMAKE_COMMAND),
            {u"--install"_qs, QString::fromUtf8(TESSELON_BUILD_DIR), u"--prefix"_qs, prefix}, env);
    ASSERT_EQ(install.status, 0) << install.err.toStdString();
  }

  TempFolder root;
  QString prefix;
  QProcessEnvironment env;
};

TEST_F(Installed, TheDesktopEntryIsValidAndNamesTheFirstPieceType) {
  const QString entry = prefix + u"/share/applications/tesselon.desktop"_qs;
  Outcome validate = run(u"desktop-file-validate"_qs, {entry}, env);
  EXPECT_EQ(validate.status, 0) << validate.out.toStdString() << validate.err.toStdString();
  EXPECT_EQ(entryValue(entry, u"MimeType"_qs).toStdString(), (kType + u";"_qs).toStdString());
  EXPECT_TRUE(QFile::exists(prefix + u"/share/mime/packages/tesselon.xml"_qs));
  EXPECT_TRUE(QFile::exists(prefix + u"/share/mime/mime.cache"_qs))
      << "the install updates the cache";
  EXPECT_TRUE(QFile::exists(prefix + u"/bin/tesselon"_qs));
  EXPECT_TRUE(QFile::exists(prefix + u"/share/icons/hicolor/scalable/apps/tesselon.svg"_qs));
}

TEST_F(Installed, FirstPiecesAreRecognisedByNameAndByMagic) {
  TempFolder data;
  const QString first = data.write(u"file_0001.tsl"_qs,
                                   chain::header(chain::kFirstMagic, u"file_0002.tsl"_qs) + "data");
  const QString renamed =
      data.write(u"first piece"_qs, chain::header(chain::kFirstMagic, u"x.piece"_qs) + "data");
  const QString other = data.write(u"notes"_qs, "TSX is not a magic");
  EXPECT_EQ(run(u"xdg-mime"_qs, {u"query"_qs, u"filetype"_qs, first}, env).out.toStdString(),
            kType.toStdString());
  EXPECT_EQ(run(u"xdg-mime"_qs, {u"query"_qs, u"filetype"_qs, renamed}, env).out.toStdString(),
            kType.toStdString());
  EXPECT_NE(run(u"xdg-mime"_qs, {u"query"_qs, u"filetype"_qs, other}, env).out.toStdString(),
            kType.toStdString());
  EXPECT_EQ(run(u"xdg-mime"_qs, {u"query"_qs, u"default"_qs, kType}, env).out.toStdString(),
            "tesselon.desktop");
}

TEST_F(Installed, OpeningAFirstPieceThroughTheDesktopEntryJoinsIt) {
  // Start the entry's command line as a file manager does: %f becomes the piece's path.
  QStringList command =
      entryValue(prefix + u"/share/applications/tesselon.desktop"_qs, u"Exec"_qs).split(u' ');
  ASSERT_FALSE(command.isEmpty());

  TempFolder data;
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  SplitSettings s;
  const QByteArray bytes = patternBytes(5500, 21);
  s.source = data.write(u"my movie.avi"_qs, bytes);
  s.baseName = u"my movie.avi"_qs;
  s.sizeText = u"2"_qs;
  s.outputLocation = data.path();
  ASSERT_TRUE(runSplit(*files, s, ChainedForm()).split);
  const QString piece = data.file(u"tesselon/file_0001.tsl"_qs);
  for (QString& word : command) word.replace(u"%f"_qs, piece);

  QString program = QStandardPaths::findExecutable(command.takeFirst(), {prefix + u"/bin"_qs});
  ASSERT_FALSE(program.isEmpty());
  env.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
  env.insert(u"TESSELON_UNATTENDED"_qs, u"1"_qs);
  Outcome joined = run(program, command, env);
  EXPECT_EQ(joined.status, 0) << joined.err.toStdString();
  EXPECT_EQ(readFile(data.file(u"tesselon/my movie.avi"_qs)), bytes);
}

}  // namespace
