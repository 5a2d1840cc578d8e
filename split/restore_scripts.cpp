// The texts of the two restore scripts.
#include "split/restore_scripts.h"

#include <QList>
#include <QStringList>
#include <string_view>

#include "platform/codepage.h"
#include "platform/failure.h"
#include "platform/run_files.h"
#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace restore {
namespace {

// A character as the user is shown it; control characters by their code.
QString shown(char32_t c) {
  if (c < 0x20 || c == 0x7F)
    return u"U+%1"_s.arg(static_cast<uint>(c), 4, 16, QChar(u'0')).toUpper();
  return QString::fromUcs4(&c, 1);
}

// Characters that cannot stand between double quotes in a `copy` line: the quote ends the name,
// a line end ends the command, and the others make `copy` read or write something else than the
// file named (wildcards, a stream or drive, another folder, a pipe or redirection).
bool breaksBatName(char32_t c) {
  if (c < 0x20 || c == 0x7F) return true;
  // Compared as code points: a character beyond U+FFFF is none of these.
  return std::u32string_view(U"\"*?<>|:/\\").find(c) != std::u32string_view::npos;
}

// True when Windows-31J holds `text` and gives it back unchanged.
bool windows31JHolds(const QString& text) {
  return codepage::encodeWindows31JExactly(text).has_value();
}

// The device that `name` opens on Windows instead of a file, or empty. Windows takes the part
// before the first dot, blanks at its end ignored, whatever the letter case.
QString deviceOf(const QString& name) {
  QString stem = name.section(u'.', 0, 0);
  while (stem.endsWith(u' ')) stem.chop(1);
  stem = stem.toUpper();
  static const QStringList kDevices = [] {
    QStringList d = {u"CON"_s, u"PRN"_s, u"AUX"_s, u"NUL"_s, u"CONIN$"_s, u"CONOUT$"_s};
    for (int i = 1; i <= 9; ++i)
      d << u"COM"_s + QString::number(i) << u"LPT"_s + QString::number(i);
    return d;
  }();
  return kDevices.contains(stem) ? stem : QString();
}

QString batQuoted(const QString& name) {
  QString text = name;
  text.replace(u'%', u"%%"_s);
  return u'"' + text + u'"';
}

// `text` with every control character replaced, for a comment line that must stay one line.
QString commentSafe(const QString& text) {
  QString safe = text;
  for (QChar& c : safe) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = u'?';
  }
  return safe;
}

// A command line for each group of pieces stays far below any system's argument limit.
constexpr qsizetype kLineBudget = 1000;

constexpr char kRestoreKind[] = "restore";

// Clears the copies that killed runs of a restore script left in the folder: only regular files
// of the run files' form whose check holds and whose process is gone. `kill -0` also fails for
// a process of another user, which is alive: only "No such process" tells that it is gone, and
// the script's own id (taken over from a dead run) is not one of its copies yet.
const char16_t kClearing[] =
    u"# 強制終了された実行が残した作業用のファイルを消します（作ったプロセスがもうないものだけ）。\n"
    u"gone() {\n"
    u"  [ \"$1\" = \"$$\" ] && return 0\n"
    u"  why=$(LC_ALL=C kill -0 \"$1\" 2>&1) && return 1\n"
    u"  case $why in *[Nn]'o such process'*) return 0 ;; esac\n"
    u"  return 1\n"
    u"}\n"
    u"clear_leftovers() {\n"
    u"  for old in .*.tesselon-*.restore; do\n"
    u"    [ -f \"$old\" ] && [ ! -h \"$old\" ] || continue\n"
    u"    rest=${old%.restore}\n"
    u"    name=${rest%.tesselon-*}\n"
    u"    fields=${rest##*.tesselon-}\n"
    u"    case -$fields- in\n"
    u"      *[!0-9-]* | *--* | *-0[0-9]* | "
    u"*[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]*)"
    u" continue ;;\n"
    u"      -*-*-*-) ;;\n"
    u"      *) continue ;;\n"
    u"    esac\n"
    u"    pid=${fields%%-*}\n"
    u"    check=${fields##*-}\n"
    u"    tag=${fields#*-}\n"
    u"    tag=${tag%-*}\n"
    u"    sum=$(printf '%s.tesselon-%s-%s.restore' \"$name\" \"$pid\" \"$tag\" | cksum) || "
    u"continue\n"
    u"    [ \"${sum%% *}\" = \"$check\" ] && gone \"$pid\" || continue\n"
    u"    rm -f -- \"./$old\" || :\n"
    u"  done\n"
    u"}\n";

// Data on the disk before the name, the name before the message: with coreutils' `sync`, which
// takes files (a folder among them), the file and then the folder; with a `sync` that takes
// none (POSIX), everything both times.
const char16_t kFlushing[] =
    u"# 中身をディスクに書き出してから名前を付け、名前を付けたらフォルダーを書き出します。\n"
    u"if LC_ALL=C sync --help 2>&1 | grep -q 'FILE'; then\n"
    u"  flush() {\n"
    u"    sync \"$1\" || fail \"「$target」をディスクに書き出せませんでした。\"\n"
    u"  }\n"
    u"else\n"
    u"  flush() {\n"
    u"    sync || fail \"「$target」をディスクに書き出せませんでした。\"\n"
    u"  }\n"
    u"fi\n";

}  // namespace

QString batNameProblem(const QString& name) {
  const QList<uint> characters = name.toUcs4();
  for (uint c : characters) {
    if (breaksBatName(c)) {
      return words::text("The character \"%2\" of the file name \"%1\" cannot be used in "
                         "the restore batch file. Change the name.")
          .arg(name, shown(c));
    }
  }
  if (!windows31JHolds(name)) {
    // Name the first character that fails, when one fails on its own.
    for (uint c : characters) {
      if (!windows31JHolds(shown(c))) {
        return words::text("The character \"%2\" of the file name \"%1\" has no form in "
                           "Windows-31J (Shift_JIS): it cannot be written into the restore "
                           "batch file. Change the name.")
            .arg(name, shown(c));
      }
    }
    return words::text("The file name \"%1\" has no form in Windows-31J (Shift_JIS): it "
                       "cannot be written into the restore batch file. Change the name.")
        .arg(name);
  }
  if (QString device = deviceOf(name); !device.isEmpty()) {
    return words::text("The file name \"%1\" names the device %2 on Windows: it cannot be "
                       "used in the restore batch file. Change the name.")
        .arg(name, device);
  }
  return {};
}

QByteArray batScript(const QString& target, const std::vector<ScriptPiece>& pieces) {
  auto refuseBad = [](const QString& name) {
    if (QString problem = batNameProblem(name); !problem.isEmpty()) {
      throw RuntimeFailure(u"split"_s, {}, problem);
    }
  };
  refuseBad(target);
  QString text;
  const QString quotedTarget = batQuoted(target);
  for (size_t i = 0; i < pieces.size(); ++i) {
    refuseBad(pieces[i].name);
    const QString piece = batQuoted(pieces[i].name);
    if (i == 0) {
      text += u"copy /b "_s + piece + u' ' + quotedTarget + u"\r\n"_s;
    } else {
      text += u"copy /b "_s + quotedTarget + u'+' + piece + u' ' + quotedTarget + u"\r\n"_s;
    }
  }
  // Every name passed the check above, so the whole text encodes.
  return codepage::encodeWindows31J(text).value();
}

QString shQuoted(const QString& text) {
  QString quoted = text;
  quoted.replace(u'\'', u"'\\''"_s);
  return u'\'' + quoted + u'\'';
}

QByteArray shScript(const QString& target, const std::vector<ScriptPiece>& pieces,
                    const std::optional<integrity::Digest>& expected) {
  qint64 total = 0;
  for (const ScriptPiece& p : pieces) total += p.bytes;

  QString groups;
  QString line;
  for (const ScriptPiece& p : pieces) {
    QString word = shQuoted(u"./"_s + p.name);
    if (!line.isEmpty() && line.size() + 1 + word.size() > kLineBudget) {
      groups += u"  \"$@\""_s + line + u'\n';
      line.clear();
    }
    line += u' ' + word;
  }
  if (!line.isEmpty()) groups += u"  \"$@\""_s + line + u'\n';

  QString s;
  s += u"#!/bin/sh\n"_s;
  s += u"# 分割ファイルから「"_s + commentSafe(target) + u"」を復元します。\n"_s;
  s +=
      u"# 実行: sh ./このファイルの名前 （どこから実行しても、このファイルと分割ファイルのある\n"_s;
  s += u"# フォルダーに作ります。同じ名前のファイルがあれば何もせずに止まります）\n"_s;
  s += u"set -e\n"_s;
  s += u"case $0 in */*) cd -- \"${0%/*}/\" ;; esac\n"_s;
  s += u"target="_s + shQuoted(target) + u'\n';
  s += u"size="_s + QString::number(total) + u'\n';
  // The copy's name has the form of the program's own run files (platform/run_files.h), so
  // that the script and the program both know a copy that a killed run left.
  s += u"keep="_s + shQuoted(runfiles::keptName(target, u"0"_s, kRestoreKind)) + u'\n';
  s += u"part=$(printf '.%s.tesselon-%s-0.restore' \"$keep\" \"$$\" | cksum) || part=\n"_s;
  s += u"part=.$keep.tesselon-$$-0-${part%% *}.restore\n"_s;
  if (expected) s += u"sha256="_s + QString::fromStdString(expected->hex()) + u'\n';
  s += u"\n"_s;
  s += u"fail() {\n"_s
       u"  printf '%s\\n' \"$*\" >&2\n"_s
       u"  exit 1\n"_s
       u"}\n"_s;
  s += u"case $part in *.tesselon-*-0-.restore) fail \"cksum が見つからないため、"
       u"作業用のファイルに名前を付けられません。\" ;; esac\n"_s;
  s += QStringView(kClearing);
  s += QStringView(kFlushing);
  s += u"taken() {\n"_s
       u"  [ -e \"./$target\" ] || [ -h \"./$target\" ]\n"_s
       u"}\n"_s;
  s += u"# 分割ファイルを順に、いくつかずつ引数の命令に渡します。\n"_s;
  s += u"pieces() {\n"_s + groups + u"}\n"_s;
  s += u"present() {\n"_s
       u"  for p; do\n"_s
       u"    [ -f \"$p\" ] || fail \"分割ファイル「${p#./}」が見つかりません。\"\n"_s
       u"  done\n"_s
       u"}\n"_s;
  s += u"append() {\n"_s
       u"  cat -- \"$@\" >>\"$part\"\n"_s
       u"}\n"_s;
  s += u"\n"_s;
  s += u"clear_leftovers\n"_s;
  s += u"pieces present\n"_s;
  s +=
      u"if taken; then fail \"「$target」がすでにあります。上書きしないよう、移すか名前を変えてから"
      u"実行してください。\"; fi\n"_s;
  s += u"(set -C; : >\"$part\")\n"_s;
  s += u"trap 'rm -f -- \"$part\"' EXIT\n"_s;
  s += u"trap 'exit 1' HUP INT TERM\n"_s;
  s += u"pieces append\n"_s;
  s += u"set -- $(wc -c <\"$part\")\n"_s;
  s += u"[ \"${1-}\" = \"$size\" ] || fail \"復元したファイルが $size バイトになりません"
       u"（${1-?} バイト）。分割ファイルが欠けているか壊れています。\"\n"_s;
  if (expected) {
    // The digest is checked before the file gets its name; the EXIT trap removes the bytes of a
    // mismatch. A checking program that exists but fails is a failure too, never "not checked".
    s += u"# 元のファイルの SHA-256 と比べます（sha256sum か shasum があるとき）。\n"_s;
    s += u"if command -v sha256sum >/dev/null 2>&1; then\n"_s
         u"  sum=$(sha256sum <\"$part\") ||\n"_s
         u"    fail \"sha256sum で SHA-256 を計算できませんでした。\"\n"_s
         u"elif command -v shasum >/dev/null 2>&1; then\n"_s
         u"  sum=$(shasum -a 256 <\"$part\") ||\n"_s
         u"    fail \"shasum で SHA-256 を計算できませんでした。\"\n"_s
         u"else\n"_s
         u"  sum=\n"_s
         u"fi\n"_s;
    s += u"checked=\n"_s
         u"if [ -z \"$sum\" ]; then\n"_s
         u"  printf '%s\\n' \"sha256sum も shasum も見つからないため、"
         u"復元したファイルが元のファイルと同じかどうかを確かめられませんでした。\" >&2\n"_s
         u"elif [ \"${sum%% *}\" = \"$sha256\" ]; then\n"_s
         u"  checked=1\n"_s
         u"else\n"_s
         u"  fail \"復元したファイルの SHA-256 が元のファイルと一致しません。"
         u"分割ファイルが壊れています。\"\n"_s
         u"fi\n"_s;
  }
  s += u"flush \"./$part\"\n"_s;
  s +=
      u"if taken; then fail \"「$target」がすでにあります。上書きしないよう、移すか名前を変えてから"
      u"実行してください。\"; fi\n"_s;
  s += u"if ! ln -- \"$part\" \"./$target\" 2>/dev/null; then\n"_s
       u"  if taken; then fail \"「$target」がすでにあります。\"; fi\n"_s
       u"  mv -- \"$part\" \"./$target\"\n"_s
       u"fi\n"_s;
  s += u"rm -f -- \"$part\"\n"_s;
  s += u"flush .\n"_s;
  s += u"trap - EXIT\n"_s;
  if (expected) {
    s += u"if [ -n \"$checked\" ]; then\n"_s
         u"  printf '%s\\n' \"「$target」を復元しました"
         u"（SHA-256 が元のファイルと一致しました）。\"\n"_s
         u"else\n"_s
         u"  printf '%s\\n' \"「$target」を復元しました。\"\n"_s
         u"fi\n"_s;
  } else {
    s += u"printf '%s\\n' \"「$target」を復元しました。\"\n"_s;
  }
  return s.toUtf8();
}

}  // namespace restore

}  // namespace tesselon
