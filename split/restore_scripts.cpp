// The texts of the two restore scripts.
#include "split/restore_scripts.h"

#include <array>
#include <string_view>

#include "platform/codepage.h"
#include "platform/failure.h"
#include "platform/run_files.h"
#include "words/translation.h"

namespace tesselon {

namespace restore {
namespace {

// The code points of the UTF-8 `text`; a byte that begins no well-formed character is U+FFFD.
std::u32string codePointsOf(std::string_view text) {
  std::u32string points;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xC2 ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    char32_t c = length == 1   ? lead
                 : length == 2 ? lead & 0x1F
                 : length == 3 ? lead & 0x0F
                               : lead & 0x07;
    bool whole = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; whole && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      whole = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!whole || c < least[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
      points += U'\uFFFD';
      ++i;
      continue;
    }
    points += c;
    i += length;
  }
  return points;
}

// One code point in UTF-8.
std::string utf8Of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The UTF-16 code units the UTF-8 `text` takes: what a line's length has always been counted in,
// so that the scripts group their pieces as they always have.
std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) ++units;  // a character begins
    if (b >= 0xF0) ++units;           // beyond U+FFFF: a surrogate pair
  }
  return units;
}

// A character as the user is shown it; control characters by their code.
std::string shown(char32_t c) {
  if (c < 0x20 || c == 0x7F) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string code = "U+";
    for (int shift = 12; shift >= 0; shift -= 4) code += kDigits[(c >> shift) & 0xF];
    return code;
  }
  return utf8Of(c);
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
bool windows31JHolds(const std::string& text) {
  return codepage::encodeWindows31JExactly(text).has_value();
}

// The device that `name` opens on Windows instead of a file, or empty. Windows takes the part
// before the first dot, blanks at its end ignored, whatever the letter case.
std::string deviceOf(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (stem.ends_with(' ')) stem.pop_back();
  // Upper case as Unicode has it for the letters of the devices' names: the ASCII ones, and the
  // dotless i, whose upper case is I.
  std::string upper;
  for (char32_t c : codePointsOf(stem)) {
    if (c >= U'a' && c <= U'z') c -= U'a' - U'A';
    if (c == U'\u0131') c = U'I';
    upper += utf8Of(c);
  }
  static const std::vector<std::string> kDevices = [] {
    std::vector<std::string> d = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (char i = '1'; i <= '9'; ++i) {
      d.push_back(std::string("COM") + i);
      d.push_back(std::string("LPT") + i);
    }
    return d;
  }();
  for (const std::string& device : kDevices) {
    if (upper == device) return upper;
  }
  return {};
}

std::string batQuoted(const std::string& name) {
  std::string text = "\"";
  for (char c : name) {
    if (c == '%') text += '%';
    text += c;
  }
  return text + '"';
}

// `text` with every control character replaced, for a comment line that must stay one line.
std::string commentSafe(const std::string& text) {
  std::string safe = text;
  for (char& c : safe) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return safe;
}

// A command line for each group of pieces stays far below any system's argument limit.
constexpr std::size_t kLineBudget = 1000;

constexpr char kRestoreKind[] = "restore";

// Clears the copies that killed runs of a restore script left in the folder: only regular files
// of the run files' form whose check holds and whose process is gone. `kill -0` also fails for
// a process of another user, which is alive: only "No such process" tells that it is gone, and
// the script's own id (taken over from a dead run) is not one of its copies yet.
const char kClearing[] =
    "# 強制終了された実行が残した作業用のファイルを消します（作ったプロセスがもうないものだけ）。\n"
    "gone() {\n"
    "  [ \"$1\" = \"$$\" ] && return 0\n"
    "  why=$(LC_ALL=C kill -0 \"$1\" 2>&1) && return 1\n"
    "  case $why in *[Nn]'o such process'*) return 0 ;; esac\n"
    "  return 1\n"
    "}\n"
    "clear_leftovers() {\n"
    "  for old in .*.tesselon-*.restore; do\n"
    "    [ -f \"$old\" ] && [ ! -h \"$old\" ] || continue\n"
    "    rest=${old%.restore}\n"
    "    name=${rest%.tesselon-*}\n"
    "    fields=${rest##*.tesselon-}\n"
    "    case -$fields- in\n"
    "      *[!0-9-]* | *--* | *-0[0-9]* | "
    "*[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]*)"
    " continue ;;\n"
    "      -*-*-*-) ;;\n"
    "      *) continue ;;\n"
    "    esac\n"
    "    pid=${fields%%-*}\n"
    "    check=${fields##*-}\n"
    "    tag=${fields#*-}\n"
    "    tag=${tag%-*}\n"
    "    sum=$(printf '%s.tesselon-%s-%s.restore' \"$name\" \"$pid\" \"$tag\" | cksum) || "
    "continue\n"
    "    [ \"${sum%% *}\" = \"$check\" ] && gone \"$pid\" || continue\n"
    "    rm -f -- \"./$old\" || :\n"
    "  done\n"
    "}\n";

// Data on the disk before the name, the name before the message: with coreutils' `sync`, which
// takes files (a folder among them), the file and then the folder; with a `sync` that takes
// none (POSIX), everything both times.
const char kFlushing[] =
    "# 中身をディスクに書き出してから名前を付け、名前を付けたらフォルダーを書き出します。\n"
    "if LC_ALL=C sync --help 2>&1 | grep -q 'FILE'; then\n"
    "  flush() {\n"
    "    sync \"$1\" || fail \"「$target」をディスクに書き出せませんでした。\"\n"
    "  }\n"
    "else\n"
    "  flush() {\n"
    "    sync || fail \"「$target」をディスクに書き出せませんでした。\"\n"
    "  }\n"
    "fi\n";

}  // namespace

std::string batNameProblem(const std::string& name) {
  const std::u32string characters = codePointsOf(name);
  for (char32_t c : characters) {
    if (breaksBatName(c)) {
      return words::text(
                 "The character \"%2\" of the file name \"%1\" cannot be used in "
                 "the restore batch file. Change the name.")
          .arg(name, shown(c));
    }
  }
  if (!windows31JHolds(name)) {
    // Name the first character that fails, when one fails on its own.
    for (char32_t c : characters) {
      if (!windows31JHolds(shown(c))) {
        return words::text(
                   "The character \"%2\" of the file name \"%1\" has no form in "
                   "Windows-31J (Shift_JIS): it cannot be written into the restore "
                   "batch file. Change the name.")
            .arg(name, shown(c));
      }
    }
    return words::text(
               "The file name \"%1\" has no form in Windows-31J (Shift_JIS): it "
               "cannot be written into the restore batch file. Change the name.")
        .arg(name);
  }
  if (std::string device = deviceOf(name); !device.empty()) {
    return words::text(
               "The file name \"%1\" names the device %2 on Windows: it cannot be "
               "used in the restore batch file. Change the name.")
        .arg(name, device);
  }
  return {};
}

std::string batScript(const std::string& target, const std::vector<ScriptPiece>& pieces) {
  auto refuseBad = [](const std::string& name) {
    if (std::string problem = batNameProblem(name); !problem.empty()) {
      throw RuntimeFailure("split", {}, problem);
    }
  };
  refuseBad(target);
  std::string text;
  const std::string quotedTarget = batQuoted(target);
  for (size_t i = 0; i < pieces.size(); ++i) {
    refuseBad(pieces[i].name);
    const std::string piece = batQuoted(pieces[i].name);
    if (i == 0) {
      text += "copy /b " + piece + ' ' + quotedTarget + "\r\n";
    } else {
      text += "copy /b " + quotedTarget + '+' + piece + ' ' + quotedTarget + "\r\n";
    }
  }
  // Every name passed the check above, so the whole text encodes.
  return codepage::encodeWindows31J(text).value();
}

std::string shQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + '\'';
}

std::string shScript(const std::string& target, const std::vector<ScriptPiece>& pieces,
                     const std::optional<integrity::Digest>& expected) {
  std::int64_t total = 0;
  for (const ScriptPiece& p : pieces) total += p.bytes;

  // Lines are measured in UTF-16 code units, as they always have been.
  std::string groups;
  std::string line;
  std::size_t lineUnits = 0;
  for (const ScriptPiece& p : pieces) {
    const std::string word = shQuoted("./" + p.name);
    const std::size_t wordUnits = utf16Length(word);
    if (!line.empty() && lineUnits + 1 + wordUnits > kLineBudget) {
      groups += "  \"$@\"" + line + '\n';
      line.clear();
      lineUnits = 0;
    }
    line += ' ' + word;
    lineUnits += 1 + wordUnits;
  }
  if (!line.empty()) groups += "  \"$@\"" + line + '\n';

  std::string s;
  s += "#!/bin/sh\n";
  s += "# 分割ファイルから「" + commentSafe(target) + "」を復元します。\n";
  s += "# 実行: sh ./このファイルの名前 （どこから実行しても、このファイルと分割ファイルのある\n";
  s += "# フォルダーに作ります。同じ名前のファイルがあれば何もせずに止まります）\n";
  s += "set -e\n";
  s += "case $0 in */*) cd -- \"${0%/*}/\" ;; esac\n";
  s += "target=" + shQuoted(target) + '\n';
  s += "size=" + std::to_string(total) + '\n';
  // The copy's name has the form of the program's own run files (platform/run_files.h), so
  // that the script and the program both know a copy that a killed run left.
  s += "keep=" + shQuoted(runfiles::keptName(target, "0", kRestoreKind)) + '\n';
  s += "part=$(printf '.%s.tesselon-%s-0.restore' \"$keep\" \"$$\" | cksum) || part=\n";
  s += "part=.$keep.tesselon-$$-0-${part%% *}.restore\n";
  if (expected) s += "sha256=" + expected->hex() + '\n';
  s += "\n";
  s += "fail() {\n"
       "  printf '%s\\n' \"$*\" >&2\n"
       "  exit 1\n"
       "}\n";
  s += "case $part in *.tesselon-*-0-.restore) fail \"cksum が見つからないため、"
       "作業用のファイルに名前を付けられません。\" ;; esac\n";
  s += kClearing;
  s += kFlushing;
  s += "taken() {\n"
       "  [ -e \"./$target\" ] || [ -h \"./$target\" ]\n"
       "}\n";
  s += "# 分割ファイルを順に、いくつかずつ引数の命令に渡します。\n";
  s += "pieces() {\n" + groups + "}\n";
  s += "present() {\n"
       "  for p; do\n"
       "    [ -f \"$p\" ] || fail \"分割ファイル「${p#./}」が見つかりません。\"\n"
       "  done\n"
       "}\n";
  s += "append() {\n"
       "  cat -- \"$@\" >>\"$part\"\n"
       "}\n";
  s += "\n";
  s += "clear_leftovers\n";
  s += "pieces present\n";
  s += "if taken; then fail \"「$target」がすでにあります。上書きしないよう、移すか名前を変えてから"
       "実行してください。\"; fi\n";
  s += "(set -C; : >\"$part\")\n";
  s += "trap 'rm -f -- \"$part\"' EXIT\n";
  s += "trap 'exit 1' HUP INT TERM\n";
  s += "pieces append\n";
  s += "set -- $(wc -c <\"$part\")\n";
  s += "[ \"${1-}\" = \"$size\" ] || fail \"復元したファイルが $size バイトになりません"
       "（${1-?} バイト）。分割ファイルが欠けているか壊れています。\"\n";
  if (expected) {
    // The digest is checked before the file gets its name; the EXIT trap removes the bytes of a
    // mismatch. A checking program that exists but fails is a failure too, never "not checked".
    s += "# 元のファイルの SHA-256 と比べます（sha256sum か shasum があるとき）。\n";
    s += "if command -v sha256sum >/dev/null 2>&1; then\n"
         "  sum=$(sha256sum <\"$part\") ||\n"
         "    fail \"sha256sum で SHA-256 を計算できませんでした。\"\n"
         "elif command -v shasum >/dev/null 2>&1; then\n"
         "  sum=$(shasum -a 256 <\"$part\") ||\n"
         "    fail \"shasum で SHA-256 を計算できませんでした。\"\n"
         "else\n"
         "  sum=\n"
         "fi\n";
    s += "checked=\n"
         "if [ -z \"$sum\" ]; then\n"
         "  printf '%s\\n' \"sha256sum も shasum も見つからないため、"
         "復元したファイルが元のファイルと同じかどうかを確かめられませんでした。\" >&2\n"
         "elif [ \"${sum%% *}\" = \"$sha256\" ]; then\n"
         "  checked=1\n"
         "else\n"
         "  fail \"復元したファイルの SHA-256 が元のファイルと一致しません。"
         "分割ファイルが壊れています。\"\n"
         "fi\n";
  }
  s += "flush \"./$part\"\n";
  s += "if taken; then fail \"「$target」がすでにあります。上書きしないよう、移すか名前を変えてから"
       "実行してください。\"; fi\n";
  s += "if ! ln -- \"$part\" \"./$target\" 2>/dev/null; then\n"
       "  if taken; then fail \"「$target」がすでにあります。\"; fi\n"
       "  mv -- \"$part\" \"./$target\"\n"
       "fi\n";
  s += "rm -f -- \"$part\"\n";
  s += "flush .\n";
  s += "trap - EXIT\n";
  if (expected) {
    s += "if [ -n \"$checked\" ]; then\n"
         "  printf '%s\\n' \"「$target」を復元しました"
         "（SHA-256 が元のファイルと一致しました）。\"\n"
         "else\n"
         "  printf '%s\\n' \"「$target」を復元しました。\"\n"
         "fi\n";
  } else {
    s += "printf '%s\\n' \"「$target」を復元しました。\"\n";
  }
  return s;
}

}  // namespace restore

}  // namespace tesselon
