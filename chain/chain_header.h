// Reading one chained piece's header: its magic, its length field and its name field, and the
// test whether a name field may be followed at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chain/chain_names.h"
#include "platform/file_services.h"

namespace tesselon {

namespace chain {

enum class PieceKind { kFirst, kMiddle, kEnd };

// The code page in which a name field was read.
enum class NameCodePage { kUtf8, kWindows31J };

// A name field read in one code page: the name, and where the data begins when it is read so.
struct NameReading {
  std::string name;  // UTF-8
  std::int64_t headerBytes = 0;
  NameCodePage codePage = NameCodePage::kUtf8;
};

struct PieceHeader {
  PieceKind kind = PieceKind::kFirst;
  std::string lengthText;  // the length field's four bytes as they stand (Latin-1 as UTF-8)
  std::string
      name;  // the name field (UTF-8): the next piece's file name, or the source's base name
  std::int64_t headerBytes = 0;  // bytes of magic, length field and name field: where data begins
  NameCodePage codePage = NameCodePage::kUtf8;  // the code page `name` was read in

  // The name field read in Windows-31J, when `name` was read as UTF-8 and the same bytes are
  // also that many valid Windows-31J characters spelling another name. Names of half-width
  // katakana from Japanese Windows read so: "ﾃｽﾃｽ.zip" (C3 BD C3 BD 2E 7A 69 70) is also the
  // UTF-8 "ýý.zip", which takes two characters of data into the name; and a UTF-8 "café.avi"
  // reads in Windows-31J as "cafﾃｩ.av". The bytes alone cannot tell which is meant: the
  // chain reader decides from what stands around the header.
  std::optional<NameReading> otherReading;

  // Takes the other reading as the name (and where the data begins); the one it held becomes
  // the other reading.
  void takeOtherReading();
};

// The kind of piece that `magic` (the first three bytes of a file) marks; empty for anything
// but "TSB", "TSL" and "TSE" exactly (letter case counts).
std::optional<PieceKind> kindOf(std::string_view magic);

// The value of a length field: its four characters read as a number; empty when that is not a
// whole number from 0 to 9999 (a negative, fractional or missing count).
std::optional<std::int64_t> lengthValue(std::string_view lengthText);

// Reads the header at the start of the open piece `number`, whose length is `fileLength`. The
// length field counts characters; the name is decoded with codepage::decodePrefix (UTF-8 when
// those characters' bytes are valid UTF-8, Windows-31J otherwise), so the data begins right after
// the bytes those characters took; a name that also reads as Windows-31J is given as the other
// reading. Empty when the bytes are not a header: a wrong magic, a bad length field, a name
// field that is valid in neither code page, or a file that ends inside its header. Leaves the
// position anywhere. Throws RuntimeFailure only when the file cannot be read.
std::optional<PieceHeader> readHeader(FileServices& files, FileNumber number,
                                      std::int64_t fileLength);

}  // namespace chain

}  // namespace tesselon
