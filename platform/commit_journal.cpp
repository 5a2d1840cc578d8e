// The commit record and the undoing of commits that runs which died left half done.
#include "platform/commit_journal.h"

#include <charconv>
#include <string_view>

#include "platform/best_effort.h"
#include "platform/failure.h"
#include "platform/open_file.h"
#include "platform/paths.h"
#include "platform/run_files.h"
#include "words/translation.h"

namespace tesselon {

namespace commitjournal {
namespace {

constexpr char kFirstLine[] = "tesselon commit 1";
constexpr char kLastLine[] = "end";
constexpr char kKind[] = "commit";
// A record lists at most the files of two sets: far below this.
constexpr std::int64_t kLargestRecord = 64LL * 1024 * 1024;

// The reason as text, whether words::text() gives a QString or a value that converts to
// std::string.
template <typename Words>
std::string textOf(const Words& words) {
  if constexpr (requires { words.toStdString(); }) {
    return words.toStdString();
  } else {
    return std::string(words);
  }
}

// Percent-encoding as RFC 3986 has it: every byte but the unreserved ones (letters, digits and
// "-._~") as "%" and two upper-case hexadecimal digits.
std::string encoded(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
      text += c;
    } else {
      text += '%';
      text += kHex[byte >> 4];
      text += kHex[byte & 0xF];
    }
  }
  return text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of a percent-encoded text; a "%" not followed by two hexadecimal digits stands for
// itself.
std::string decodedBytes(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

// A name as the record holds it: the bytes it was written from, UTF-8 or not, as the names
// the file services list are.
std::string decoded(std::string_view text) { return decodedBytes(text); }

// A name the record may act on: a plain name in the folder.
bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

// An aside name the record may act on: a hidden name of kind "old" of the record's own run.
bool asideOf(const std::string& aside, std::int64_t pid) {
  if (!plainName(aside)) return false;
  std::optional<runfiles::RunFile> file = runfiles::parseRunFile(aside);
  return file && file->pid == pid && file->kind == "old";
}

// `text` cut at each `separator`.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::string_view::size_type cut = text.find(separator);
    parts.push_back(text.substr(0, cut));
    if (cut == std::string_view::npos) return parts;
    text.remove_prefix(cut + 1);
  }
}

// A length field: decimal, an optional "-" or "+" sign, nothing else (as QByteArray::toLongLong
// reads it, blanks around it aside, which this program never writes).
std::optional<std::int64_t> lengthOf(std::string_view field) {
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (field.empty() || error != std::errc() || end != field.data() + field.size()) return {};
  return value;
}

struct Record {
  bool whole = false;                           // the "end" line is there
  std::vector<std::pair<Entry, bool>> entries;  // with OLD for kNamed
};

Record parse(const std::string& text) {
  Record record;
  const std::vector<std::string_view> lines = split(text, '\n');
  if (lines.empty() || lines.front() != kFirstLine) return record;
  // The text ends with "end" and its LF: the last split part is empty.
  if (lines.size() < 3 || !lines.back().empty() || lines[lines.size() - 2] != kLastLine) {
    return record;
  }
  for (std::size_t i = 1; i + 2 < lines.size(); ++i) {
    const std::vector<std::string_view> fields = split(lines[i], '\t');
    Entry e;
    bool old = false;
    if (fields.size() == 5 && fields[0] == "N" && (fields[1] == "0" || fields[1] == "1")) {
      e.kind = Entry::Kind::kNamed;
      old = fields[1] == "1";
      e.name = decoded(fields[2]);
      e.aside = decoded(fields[3]);
      const std::optional<std::int64_t> length = lengthOf(fields[4]);
      if (!length || *length < -1) return {};
      e.length = *length;
    } else if (fields.size() == 3 && fields[0] == "R") {
      e.kind = Entry::Kind::kRetired;
      e.name = decoded(fields[1]);
      e.aside = decoded(fields[2]);
    } else {
      return {};  // not a record this program wrote: acted on in no part
    }
    record.entries.emplace_back(e, old);
  }
  record.whole = true;
  return record;
}

// Undoes the commit of the dead run `pid` that `record` describes in `folder`; false when a step
// failed (what stays aside must then stay for another try).
bool undo(FileServices& files, const std::string& folder, const Record& record, std::int64_t pid) {
  bool done = true;
  auto step = [&](auto&& act) {
    try {
      act();
    } catch (const RuntimeFailure&) {
      done = false;
    }
  };
  // Only the file the run named goes: one of the length it wrote.
  auto removeNamed = [&](const Entry& e, const std::string& path) {
    if (!files.exists(path)) return;
    if (e.length < 0 || files.isLink(path) || !files.isFile(path) ||
        files.lengthOf(path) != e.length) {
      throw RuntimeFailure("commit", path, textOf(words::text("Not the file the record names.")));
    }
    files.remove(path);
  };
  // Each entry by name, not as a structured binding: clang 14 takes no binding into a lambda.
  for (const auto& entry : record.entries) {
    const Entry& e = entry.first;
    const bool old = entry.second;
    if (!plainName(e.name)) continue;
    const std::string path = paths::join(folder, e.name);
    const bool hasAside = !e.aside.empty() && asideOf(e.aside, pid);
    const std::string asidePath = hasAside ? paths::join(folder, e.aside) : std::string();
    if (e.kind == Entry::Kind::kRetired) {
      if (hasAside && files.exists(asidePath) && !files.exists(path)) {
        step([&] { files.rename(asidePath, path); });
      }
      continue;
    }
    if (hasAside && files.exists(asidePath)) {
      // The earlier file waits aside: what stands under its name is the dead run's.
      step([&] {
        removeNamed(e, path);
        files.rename(asidePath, path);
      });
    } else if (!old) {
      // Nothing stood there before the commit: a file there now is the one the run named.
      step([&] { removeNamed(e, path); });
    }
    // An earlier file whose aside place is empty was never moved: it stands under its name.
  }
  step([&] { files.flushFolder(folder); });
  return done;
}

}  // namespace

std::string write(FileServices& files, const std::string& folder, const std::string& firstName,
                  const std::vector<Entry>& entries) {
  std::string text = std::string(kFirstLine) + '\n';
  for (const Entry& e : entries) {
    if (e.kind == Entry::Kind::kNamed) {
      text += "N\t" + std::string(e.aside.empty() ? "0" : "1") + '\t' + encoded(e.name) + '\t' +
              encoded(e.aside) + '\t' + std::to_string(e.length) + '\n';
    } else {
      text += "R\t" + encoded(e.name) + '\t' + encoded(e.aside) + '\n';
    }
  }
  text += std::string(kLastLine) + '\n';
  for (int attempt = 0;; ++attempt) {
    const std::string path =
        paths::join(folder, runfiles::hiddenName(firstName, std::to_string(attempt), kKind));
    OpenFile record;
    try {
      record = OpenFile::open(files, path, OpenMode::kBinaryNew);
    } catch (const RuntimeFailure&) {
      if (!files.exists(path) || attempt >= 1000) throw;
      continue;
    }
    try {
      record.writeBytes(text);
      record.flush();
      record.close();
      files.flushFolder(folder);
    } catch (...) {
      record.closeQuietly();
      bestEffort([&] { files.remove(path); });
      throw;
    }
    return path;
  }
}

void finish(FileServices& files, const std::string& path) {
  bestEffort([&] {
    files.remove(path);
    files.flushFolder(paths::folderOf(path));
  });
}

std::set<std::int64_t> undoDeadCommits(FileServices& files, const std::string& folder) {
  std::set<std::int64_t> kept;
  std::vector<std::string> hidden;
  try {
    hidden = files.find(folder, "*." + std::string(kKind), Listing::kHiddenFiles);
  } catch (const RuntimeFailure&) {
    return kept;
  }
  std::unique_ptr<FolderLock> naming;
  for (const std::string& name : hidden) {
    std::optional<runfiles::RunFile> file = runfiles::parseRunFile(name);
    if (!file || file->kind != kKind || runfiles::processRuns(file->pid)) continue;
    const std::string path = paths::join(folder, name);
    try {
      if (files.isLink(path)) continue;  // planted: a run writes files, never links
      // Under the lock no other run names files here; a run that was still committing holds it.
      if (!naming) naming = files.lockFolder(folder);
      if (files.lengthOf(path) > kLargestRecord) {
        kept.insert(file->pid);
        continue;
      }
      OpenFile in = OpenFile::open(files, path, OpenMode::kBinaryRead);
      const std::string text = in.readAll();
      in.closeQuietly();
      const Record record = parse(text);
      if (record.whole && !undo(files, folder, record, file->pid)) {
        kept.insert(file->pid);
        continue;
      }
      files.remove(path);
    } catch (const RuntimeFailure&) {
      kept.insert(file->pid);
    }
  }
  if (naming) bestEffort([&] { files.flushFolder(folder); });
  return kept;
}

}  // namespace commitjournal

}  // namespace tesselon
