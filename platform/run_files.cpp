// Hidden run files and their clearing away.
#include "platform/run_files.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <vector>

#include "platform/best_effort.h"
#include "platform/commit_journal.h"
#include "platform/failure.h"
#include "platform/paths.h"
#include "platform/process_probe.h"

namespace tesselon {

namespace runfiles {
namespace {

constexpr std::string_view kMarker = ".tesselon-";
const char* const kKinds[] = {"part", "old", "restore", "commit"};

// Room that a name keeps for a process id and a check of any value: ten digits each.
constexpr std::int64_t kNumberRoom = 10;

std::array<std::uint32_t, 256> cksumTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t crc = i << 24;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    table[i] = crc;
  }
  return table;
}

// The name without its check field, which the check is taken over.
std::string uncheckedName(const std::string& kept, std::int64_t pid, const std::string& tag,
                          std::string_view kind) {
  return "." + kept + std::string(kMarker) + std::to_string(pid) + '-' + tag + '.' +
         std::string(kind);
}

// A number as this form writes it: ASCII digits, no leading zero, at most ten digits.
std::optional<std::int64_t> canonicalNumber(std::string_view text) {
  if (text.empty() || static_cast<std::int64_t>(text.size()) > kNumberRoom) return std::nullopt;
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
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

}  // namespace

std::uint32_t cksum(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> kTable = cksumTable();
  std::uint32_t crc = 0;
  auto step = [&](std::uint8_t byte) { crc = (crc << 8) ^ kTable[((crc >> 24) ^ byte) & 0xFF]; };
  for (char c : bytes) step(static_cast<std::uint8_t>(c));
  // The length follows the bytes, lowest byte first, in as few bytes as it takes.
  for (std::uint64_t length = bytes.size(); length != 0; length >>= 8) {
    step(static_cast<std::uint8_t>(length & 0xFF));
  }
  return ~crc;
}

std::string keptName(const std::string& name, const std::string& tag, const char* kind) {
  const std::int64_t room = 1 + static_cast<std::int64_t>(kMarker.size()) + kNumberRoom + 1 +
                            static_cast<std::int64_t>(tag.size()) + 1 + kNumberRoom + 1 +
                            static_cast<std::int64_t>(std::strlen(kind));
  std::string kept = name;
  // Whole characters go from the end: a UTF-8 sequence is never cut.
  while (!kept.empty() && static_cast<std::int64_t>(kept.size()) + room > kLongestName) {
    while (kept.size() > 1 && (static_cast<unsigned char>(kept.back()) & 0xC0) == 0x80) {
      kept.pop_back();
    }
    kept.pop_back();
  }
  return kept;
}

std::string hiddenName(const std::string& name, const std::string& tag, const char* kind,
                       std::int64_t pid) {
  if (pid == 0) pid = currentProcessId();
  const std::string kept = keptName(name, tag, kind);
  const std::uint32_t check = cksum(uncheckedName(kept, pid, tag, kind));
  return "." + kept + std::string(kMarker) + std::to_string(pid) + '-' + tag + '-' +
         std::to_string(check) + '.' + kind;
}

std::optional<RunFile> parseRunFile(const std::string& fileName) {
  if (!fileName.starts_with('.')) return std::nullopt;
  std::string kind;
  for (const char* k : kKinds) {
    if (fileName.ends_with("." + std::string(k))) kind = k;
  }
  if (kind.empty()) return std::nullopt;
  const std::string rest = fileName.substr(0, fileName.size() - kind.size() - 1);
  // The last marker is the one: the file's own name may hold the marker's text too.
  const std::string::size_type marker = rest.rfind(kMarker);
  if (marker == std::string::npos || marker < 1) return std::nullopt;
  const std::vector<std::string_view> fields =
      split(std::string_view(rest).substr(marker + kMarker.size()), '-');
  if (fields.size() < 3) return std::nullopt;
  for (std::string_view f : fields) {
    if (!canonicalNumber(f)) return std::nullopt;
  }
  RunFile file;
  file.name = rest.substr(1, marker - 1);
  file.pid = *canonicalNumber(fields.front());
  for (std::size_t i = 1; i + 1 < fields.size(); ++i) {
    if (i > 1) file.tag += '-';
    file.tag += fields[i];
  }
  file.kind = kind;
  const std::int64_t check = *canonicalNumber(fields.back());
  if (file.pid < 1) return std::nullopt;
  if (check != cksum(uncheckedName(file.name, file.pid, file.tag, kind))) return std::nullopt;
  return file;
}

bool processRuns(std::int64_t pid, ProcessProbe probe) {
  // Not a process id that a run could have had: leave its file alone.
  if (pid <= 0 || pid > INT_MAX) return true;
  const int failure = probe ? probe(pid) : probeProcess(pid);
  return failure != ESRCH;
}

void removeLeftovers(FileServices& files, const std::string& folder) {
  // A commit that a dead run left half done is undone first; where that could not be done
  // wholly, what its run moved aside stays for another try.
  const std::set<std::int64_t> unfinished = commitjournal::undoDeadCommits(files, folder);
  std::vector<std::string> hidden;
  try {
    hidden = files.find(folder, std::string("*"), Listing::kHiddenFiles);
  } catch (const RuntimeFailure&) {
    return;
  }
  for (const std::string& name : hidden) {
    std::optional<RunFile> file = parseRunFile(name);
    if (!file || processRuns(file->pid) || unfinished.contains(file->pid)) continue;
    // A run makes files, never links: a link under such a name was planted, and stays.
    // Another run may have cleared it first; what stays is tried again next time.
    const std::string path = paths::join(folder, name);
    bestEffort([&] {
      if (!files.isLink(path)) files.remove(path);
    });
  }
}

}  // namespace runfiles

}  // namespace tesselon
