// The restore scripts of the self-restoring form: the `cmd` script of `copy /b` lines and its
// POSIX shell counterpart, both rebuilding the source from its raw pieces in the folder they lie
// in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "integrity/sha256.h"

namespace tesselon {

namespace restore {

// Names are UTF-8; the scripts come back as their bytes.
//
// A piece as the scripts name it: its file name in the pieces' folder and its length in bytes.
struct ScriptPiece {
  std::string name;  // UTF-8
  std::int64_t bytes = 0;
};

// Why `name` cannot be written into the `cmd` script, as a message for the user; empty when it
// can. Refused: characters that end or break a double-quoted name or that `cmd` and `copy` take
// as something other than a plain name (double quote, control characters, wildcards, stream,
// drive and folder separators, redirections), characters that Windows-31J cannot hold exactly,
// and the names of Windows devices (CON, NUL, COM1, ...), which `copy` would write to or read from.
std::string batNameProblem(const std::string& name);

// The `cmd` script in Windows-31J with CR LF line ends and nothing but its copy lines: the
// first piece copied to `target`, then every further piece appended to it, in order. Every "%"
// in a name is written "%%" so that `cmd` takes it literally. Throws RuntimeFailure with the
// message of batNameProblem when a name cannot be written.
std::string batScript(const std::string& target, const std::vector<ScriptPiece>& pieces);

// `text` as one word for a POSIX shell: in single quotes, each single quote written as '\''.
std::string shQuoted(const std::string& text);

// The POSIX shell script (UTF-8, LF line ends) that rebuilds `target` with `cat` from `pieces`,
// in order, in the folder the script lies in (the folder of $0 when it names one, else the
// current folder). It stops with a message and a non-zero exit, leaving no rebuilt file, when a
// piece is missing, when a file named `target` exists already (it is never replaced), or when
// the rebuilt length differs from the pieces' total. The file is built under a hidden name of
// the program's run files' form (platform/run_files.h, kind "restore"; `cksum` makes its check)
// and appears under `target` only when complete: flushed first (`sync FILE` where `sync` takes
// files, else `sync`), then named, then the folder flushed, and only then the message. A flush
// that fails stops the script like any failure. Each run first deletes the copies that killed
// runs left in the folder, and only those: a copy whose process exists stays, also when `kill`
// may not signal it (another user's). Any name is safe here, whatever it holds.
//
// Given `expected`, the SHA-256 of the original file, the script also checks the rebuilt bytes
// before they get the name: with `sha256sum`, or else `shasum -a 256`, whichever is installed. A
// different digest (a damaged piece) stops it like a wrong length, and a checking program that
// fails stops it too; when neither program is found it says so on stderr and rebuilds without
// the check. Without `expected` the script checks the length only.
std::string shScript(const std::string& target, const std::vector<ScriptPiece>& pieces,
                     const std::optional<integrity::Digest>& expected = std::nullopt);

}  // namespace restore

}  // namespace tesselon
