// Tests of the desktop hand-over: what `cmake --install` puts in place makes a file manager
// recognise a first piece and open it with Tesselon, which rebuilds the split file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "split/chained_form.h"
#include "split/self_restoring_form.h"
#include "split/split_run.h"
#include "tests/sanitizer.h"
#include "tests/temp_folder.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

const QString kType = u"application/x-tesselon-first-piece"_s;

// The run of a helper program, its output trimmed.
ProgramRun run(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& env) {
  ProgramRun r = runProgramIn(env, program, arguments, 120000);
  r.out = r.out.trimmed();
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
    prefix = root.file(u"prefix"_s);
    // Only the installed data and the system's own: the user's desktop settings stay out.
    env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_DATA_HOME"_s, prefix + u"/share"_s);
    env.insert(u"XDG_DATA_DIRS"_s, u"/usr/share"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, root.file(u"config"_s));
    env.insert(u"XDG_CONFIG_DIRS"_s, root.file(u"config-dirs"_s));
    env.remove(u"XDG_CURRENT_DESKTOP"_s);
    env.remove(u"DESKTOP_SESSION"_s);
    ProgramRun install =
        run(QString::fromUtf8(TESSELON_CMAKE_COMMAND),
            {u"--install"_s, QString::fromUtf8(TESSELON_BUILD_DIR), u"--prefix"_s, prefix}, env);
    ASSERT_EQ(install.status, 0) << install.err.toStdString();
  }

  TempFolder root;
  QString prefix;
  QProcessEnvironment env;
};

TEST_F(Installed, TheDesktopEntryIsValidAndNamesTheFirstPieceType) {
  const QString entry = prefix + u"/share/applications/tesselon.desktop"_s;
  ProgramRun validate = run(u"desktop-file-validate"_s, {entry}, env);
  EXPECT_EQ(validate.status, 0) << validate.out.toStdString() << validate.err.toStdString();
  EXPECT_EQ(entryValue(entry, u"MimeType"_s).toStdString(), (kType + u";"_s).toStdString());
  EXPECT_TRUE(QFile::exists(prefix + u"/share/mime/packages/tesselon.xml"_s));
  EXPECT_TRUE(QFile::exists(prefix + u"/share/mime/mime.cache"_s))
      << "the install updates the cache";
  EXPECT_TRUE(QFile::exists(prefix + u"/bin/tesselon"_s));
  EXPECT_TRUE(QFile::exists(prefix + u"/share/icons/hicolor/scalable/apps/tesselon.svg"_s));
}

// The pieces of a real split of `name` into 2 KB pieces in `folder`/tesselon.
void splitInto(const TempFolder& folder, const QString& name, const PieceForm& form) {
  std::unique_ptr<FileServices> files = makeSystemFileServices();
  SplitSettings s;
  s.source = folder.write(name, patternBytes(5500, 17)).toStdString();
  s.baseName = name.toStdString();
  s.sizeText = (u"2"_s).toStdString();
  s.outputLocation = folder.path().toStdString();
  ASSERT_TRUE(runSplit(*files, s, form).split);
}

TEST_F(Installed, OnlyAFirstPieceIsClaimedAndByItsHeadNotItsName) {
  SKIP_IF_CHILD_THEN_THREADS_UNDER_THREAD_SANITIZER();
  TempFolder chained, raw;
  splitInto(chained, u"movie.avi"_s, ChainedForm());
  splitInto(raw, u"movie.avi"_s, SelfRestoringForm());
  const QString renamed =
      chained.write(u"first piece"_s, chain::header(chain::kFirstMagic, u"x.piece"_s) + "data");
  const QString other = chained.write(u"notes"_s, "TSX is not a magic");
  // Texts that begin with the magic but not with a header: the length field's four digits are
  // what a first piece has and they do not.
  const QString notes = chained.write(u"TSB notes.txt"_s, "TSB notes for the meeting\n");
  const QString almost = chained.write(u"almost"_s, QByteArray("TSB001:x\0\1", 10));
  const QString shortField = chained.write(u"short"_s, QByteArray("TSB12ab\0\1", 10));
  const QString longestName = chained.write(u"longest"_s, QByteArray("TSB9999x\0\1", 10));
  struct Case {
    QString path;
    bool firstPiece;
  };
  const Case cases[] = {
      {chained.file(u"tesselon/file_0001.tsl"_s), true},
      {renamed, true},
      {longestName, true},
      {chained.file(u"tesselon/file_0002.tsl"_s), false},  // a middle piece
      {chained.file(u"tesselon/file_0003.tsl"_s), false},  // the end piece
      {raw.file(u"tesselon/file_0001.tsl"_s), false},      // a raw self-restoring piece
      {other, false},
      {notes, false},
      {almost, false},
      {shortField, false},
  };
  // xdg-mime as a desktop-neutral session asks (File::MimeInfo), and GIO where it is installed.
  const bool gio = !QStandardPaths::findExecutable(u"gio"_s).isEmpty();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const QString type = run(u"xdg-mime"_s, {u"query"_s, u"filetype"_s, c.path}, env).out;
    EXPECT_EQ(type == kType, c.firstPiece) << type.toStdString();
    if (gio) {
      const QString info =
          run(u"gio"_s, {u"info"_s, u"-a"_s, u"standard::content-type"_s, c.path}, env).out;
      EXPECT_EQ(info.contains(u"content-type: "_s + kType), c.firstPiece) << info.toStdString();
    }
  }
  EXPECT_EQ(run(u"xdg-mime"_s, {u"query"_s, u"default"_s, kType}, env).out.toStdString(),
            "tesselon.desktop");
  // The notes stay a text, which the editor opens.
  EXPECT_EQ(run(u"xdg-mime"_s, {u"query"_s, u"filetype"_s, notes}, env).out.toStdString(),
            "text/plain");
}

TEST_F(Installed, TheManPagesRenderWithoutWarningsInBothLanguages) {
  if (QStandardPaths::findExecutable(u"man"_s).isEmpty()) {
    GTEST_SKIP() << "man is not installed (scripts/install-deps.sh installs man-db)";
  }
  for (const QString& name : {u"LC_ALL"_s, u"LC_MESSAGES"_s, u"LANGUAGE"_s}) env.remove(name);
  env.insert(u"LANG"_s, u"C.UTF-8"_s);
  env.insert(u"MANWIDTH"_s, u"80"_s);
  env.insert(u"MANPAGER"_s, u"cat"_s);
  struct Page {
    const char* name;
    const char* language;  // "" for English, the folder below share/man otherwise
    QString section;       // the title's middle
    QStringList mentions;
  };
  const Page pages[] = {
      {"tesselon-cli",
       "",
       u"User Commands"_s,
       {u"--size"_s, u"KiB"_s, u"--number"_s, u"--out"_s, u"EXIT STATUS"_s, u"--no-sync"_s,
        u"--quiet"_s, u"LANGUAGE"_s}},
      {"tesselon",
       "",
       u"User Commands"_s,
       {u"TESSELON_UNATTENDED"_s, u"FILES"_s, u"--version"_s, u"LC_MESSAGES"_s}},
      {"tesselon-cli",
       "ja",
       u"ユーザーコマンド"_s,
       {u"--size"_s, u"KiB"_s, u"--number"_s, u"--out"_s, u"終了ステータス"_s, u"--no-sync"_s,
        u"--quiet"_s, u"LANGUAGE"_s, u"残り 0:01"_s}},
      {"tesselon",
       "ja",
       u"ユーザーコマンド"_s,
       {u"TESSELON_UNATTENDED"_s, u"ファイル"_s, u"--version"_s, u"LC_MESSAGES"_s}},
  };
  // The release's date, not a year written into the pages.
  const QString date = QString::fromLatin1(TESSELON_RELEASE_DATE);
  for (const Page& page : pages) {
    const QString language = QString::fromLatin1(page.language);
    SCOPED_TRACE(std::string(page.name) + " " + page.language);
    const QString path = prefix + u"/share/man/"_s +
                         (language.isEmpty() ? QString() : language + u'/') + u"man1/"_s +
                         QString::fromLatin1(page.name) + u".1"_s;
    ProgramRun rendered = run(u"man"_s, {u"--warnings"_s, u"-l"_s, path}, env);
    EXPECT_EQ(rendered.status, 0) << rendered.err.toStdString();
    EXPECT_TRUE(rendered.err.isEmpty()) << rendered.err.toStdString();
    const QString title = QString::fromLatin1(page.name).toUpper() + u"(1)"_s;
    EXPECT_TRUE(rendered.out.startsWith(title)) << rendered.out.left(200).toStdString();
    EXPECT_TRUE(rendered.out.section(u'\n', 0, 0).contains(page.section))
        << rendered.out.left(200).toStdString();
    const QString footer = rendered.out.section(u'\n', -1);
    EXPECT_TRUE(footer.contains(u"Tesselon "_s + QString::fromLatin1(TESSELON_VERSION)))
        << footer.toStdString();
    EXPECT_TRUE(footer.contains(date)) << footer.toStdString();
    for (const QString& m : page.mentions) EXPECT_TRUE(rendered.out.contains(m)) << m.toStdString();
    // And found by name, as `man tesselon-cli` finds it once the prefix is on the MANPATH (the
    // Japanese page for a Japanese locale: -L names it, as the locale need not be generated).
    QProcessEnvironment byName = env;
    byName.insert(u"MANPATH"_s, prefix + u"/share/man"_s);
    QStringList arguments{QString::fromLatin1(page.name)};
    if (!language.isEmpty()) arguments = QStringList{u"-L"_s, language} + arguments;
    ProgramRun found = run(u"man"_s, arguments, byName);
    EXPECT_EQ(found.status, 0) << found.err.toStdString();
    EXPECT_EQ(found.out, rendered.out);
  }
}

TEST_F(Installed, TheCompletionOffersCommandsOptionsAndFirstPieces) {
  SKIP_IF_CHILD_THEN_THREADS_UNDER_THREAD_SANITIZER();
  TempFolder data;
  splitInto(data, u"movie.avi"_s, ChainedForm());
  QDir().mkpath(data.file(u"tesselon/sub folder"_s));
  data.write(u"tesselon/notes.txt"_s, "notes");
  const QString script = prefix + u"/share/bash-completion/completions/tesselon-cli"_s;
  // Asks the completion function what a TAB after the words would offer, one offer a line.
  const QString asker =
      u"source \"$1\" || exit 9; shift; complete -p tesselon-cli >/dev/null || exit 8\n"
      u"COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMPREPLY=()\n"
      u"_tesselon_cli; printf '%s\\n' \"${COMPREPLY[@]}\""_s;
  struct Case {
    QStringList words;
    QStringList offers;
  };
  const Case cases[] = {
      {{u"tesselon-cli"_s, u"j"_s}, {u"join"_s}},
      {{u"tesselon-cli"_s, u""_s}, {u"split"_s, u"join"_s, u"verify"_s}},
      {{u"tesselon-cli"_s, u"--v"_s}, {u"--version"_s}},
      // Only the first piece among the pieces, and folders to go on with.
      {{u"tesselon-cli"_s, u"join"_s, u""_s}, {u"file_0001.tsl"_s, u"sub folder"_s}},
      {{u"tesselon-cli"_s, u"verify"_s, u"-q"_s, u"f"_s}, {u"file_0001.tsl"_s}},
      {{u"tesselon-cli"_s, u"join"_s, u"--o"_s}, {u"--out"_s}},
      {{u"tesselon-cli"_s, u"join"_s, u"-o"_s, u""_s}, {u"sub folder"_s, u"-"_s}},
      {{u"tesselon-cli"_s, u"split"_s, u"--si"_s}, {u"--size"_s}},
      {{u"tesselon-cli"_s, u"split"_s, u"--size"_s, u""_s}, {}},
      {{u"tesselon-cli"_s, u"split"_s, u"n"_s}, {u"notes.txt"_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.join(u'|').toStdString());
    QProcess bash;
    bash.setWorkingDirectory(data.file(u"tesselon"_s));
    bash.start(
        u"bash"_s,
        QStringList{u"--norc"_s, u"--noprofile"_s, u"-c"_s, asker, u"bash"_s, script} + c.words);
    ASSERT_TRUE(bash.waitForFinished(10000));
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
    QStringList offers =
        QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QStringList expected = c.offers;
    offers.sort();
    expected.sort();
    EXPECT_EQ(offers.join(u'|').toStdString(), expected.join(u'|').toStdString());
  }
}

// The licence as Debian's machine-readable copyright file: the package's folder under
// share/doc, a header paragraph, then one paragraph for every file with the copyright line and
// the whole permission text of LICENSE, indented, its empty lines written as " .".
// The installed window finds its English catalogue beside itself, in share/tesselon/translations.
TEST_F(Installed, TheWindowFindsItsEnglishBesideItself) {
  EXPECT_EQ(listFolder(prefix + u"/share/tesselon/translations"_s),
            QStringList{u"tesselon_en.qm"_s});
  struct Case {
    const char* lang;
    const char* firstLine;
  };
  for (const Case& c : {Case{"en_US.UTF-8", "Usage: tesselon [FILE]..."},
                        Case{"ja_JP.UTF-8", "使い方: tesselon [FILE]..."}}) {
    SCOPED_TRACE(c.lang);
    QProcessEnvironment e = env;
    e.remove(u"LANGUAGE"_s);
    e.remove(u"LC_MESSAGES"_s);
    e.insert(u"LC_ALL"_s, QString::fromLatin1(c.lang));
    ProgramRun help = run(prefix + u"/bin/tesselon"_s, {u"--help"_s}, e);
    EXPECT_EQ(help.status, 0) << help.err.toStdString();
    EXPECT_EQ(help.out.section(u'\n', 0, 0), QString::fromUtf8(c.firstLine));
  }
}

TEST_F(Installed, TheLicenceIsWhereDebianLooksForIt) {
  const QString doc = prefix + u"/share/doc/tesselon"_s;
  EXPECT_EQ(listFolder(doc), QStringList{u"copyright"_s});
  const QStringList paragraphs =
      QString::fromUtf8(readFile(doc + u"/copyright"_s)).split(u"\n\n"_s, Qt::SkipEmptyParts);
  ASSERT_EQ(paragraphs.size(), 2) << paragraphs.join(u"|"_s).toStdString();
  EXPECT_TRUE(paragraphs[0].startsWith(
      u"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"_s));
  EXPECT_TRUE(paragraphs[0].contains(u"\nUpstream-Name: Tesselon"_s));

  const QString licence = QString::fromUtf8(readFile(QString::fromUtf8(TESSELON_LICENCE_FILE)));
  QStringList lines = paragraphs[1].trimmed().split(u'\n');
  ASSERT_GE(lines.size(), 4);
  EXPECT_EQ(lines.takeFirst(), u"Files: *"_s);
  const QString copyright = lines.takeFirst();
  EXPECT_TRUE(copyright.startsWith(u"Copyright: "_s)) << copyright.toStdString();
  EXPECT_TRUE(licence.contains(u"Copyright (c) "_s + copyright.mid(11) + u"\n"_s))
      << copyright.toStdString();
  EXPECT_EQ(lines.takeFirst(), u"License: Expat"_s);
  QString text;
  for (const QString& line : lines) {
    ASSERT_TRUE(line.startsWith(u' ')) << "not a continuation line: " << line.toStdString();
    text += (line == u" ."_s ? QString() : line.mid(1)) + u"\n"_s;
  }
  const qsizetype permission = licence.indexOf(u"Permission is hereby granted"_s);
  ASSERT_GE(permission, 0);
  EXPECT_EQ(text.toStdString(), licence.mid(permission).trimmed().toStdString() + "\n");
}

TEST_F(Installed, APackageTheDistributionsTake) {
  const QString metainfo = prefix + u"/share/metainfo/io.github.tesselon.tesselon.metainfo.xml"_s;
  // The release's version and date, both from the one place the release sets them.
  EXPECT_TRUE(readFile(metainfo).contains("<release version=\"" TESSELON_VERSION
                                          "\" date=\"" TESSELON_RELEASE_DATE "\"/>"));
  EXPECT_FALSE(QFile::exists(prefix + u"/share/doc/Tesselon"_s));
  if (!QStandardPaths::findExecutable(u"appstreamcli"_s).isEmpty()) {
    ProgramRun validate = run(u"appstreamcli"_s, {u"validate"_s, u"--no-net"_s, metainfo}, env);
    EXPECT_EQ(validate.status, 0) << validate.out.toStdString() << validate.err.toStdString();
  } else {
    ADD_FAILURE() << "appstreamcli is not installed (scripts/install-deps.sh installs appstream)";
  }
  // The programs are installed stripped of their symbols.
  if (QStandardPaths::findExecutable(u"readelf"_s).isEmpty()) GTEST_SKIP() << "no readelf";
  for (const char* program : {"tesselon", "tesselon-cli"}) {
    ProgramRun sections =
        run(u"readelf"_s, {u"-S"_s, prefix + u"/bin/"_s + QString::fromLatin1(program)}, env);
    EXPECT_EQ(sections.status, 0);
    EXPECT_TRUE(sections.out.contains(u".text"_s));
    EXPECT_FALSE(sections.out.contains(u".symtab"_s)) << program;
    EXPECT_FALSE(sections.out.contains(u".debug_"_s)) << program;
  }
}

TEST_F(Installed, OpeningAFirstPieceThroughTheDesktopEntryJoinsIt) {
  SKIP_IF_CHILD_THEN_THREADS_UNDER_THREAD_SANITIZER();
  // Start the entry's command line as a file manager does: %F becomes the pieces' paths.
  QStringList command =
      entryValue(prefix + u"/share/applications/tesselon.desktop"_s, u"Exec"_s).split(u' ');
  ASSERT_FALSE(command.isEmpty());

  TempFolder data;
  splitInto(data, u"my movie.avi"_s, ChainedForm());
  const QByteArray bytes = readFile(data.file(u"my movie.avi"_s));
  const QString piece = data.file(u"tesselon/file_0001.tsl"_s);
  for (QString& word : command) word.replace(u"%F"_s, piece);

  QString program = QStandardPaths::findExecutable(command.takeFirst(), {prefix + u"/bin"_s});
  ASSERT_FALSE(program.isEmpty());
  env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
  env.insert(u"TESSELON_UNATTENDED"_s, u"1"_s);
  ProgramRun joined = run(program, command, env);
  EXPECT_EQ(joined.status, 0) << joined.err.toStdString();
  EXPECT_EQ(readFile(data.file(u"tesselon/my movie.avi"_s)), bytes);
}

}  // namespace
