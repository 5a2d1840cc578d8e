// Fuzz target: the code page of piece headers and description files, as the joiner reads a
// header's name field from bytes that came from anywhere.
#include <fuzzer/FuzzedDataProvider.h>

#include <QString>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/codepage_core.h"

using namespace tesselon;

namespace {

std::string hex(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    out += kHex[static_cast<unsigned char>(c) >> 4];
    out += kHex[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::int64_t count = input.ConsumeIntegralInRange<std::int64_t>(0, 300);
  const std::string bytes = input.ConsumeRandomLengthString(600);
  const std::string rest = input.ConsumeRemainingBytesAsString();
  const auto byteCount = static_cast<std::int64_t>(bytes.size());
  const std::string detail = "bytes " + hex(bytes) + " count " + std::to_string(count);

  // Whatever the bytes, reading a prefix never runs past them.
  if (std::optional<codepage::DecodedPrefix> prefix =
          codepage::decodePrefix(codepage::bytesOf(bytes), count)) {
    FUZZ_CHECK(prefix->byteCount >= count && prefix->byteCount <= byteCount, detail);
    FUZZ_CHECK(prefix->byteCount <= 4 * count, detail);
  } else {
    // No character takes more than two bytes in Windows-31J, the fallback.
    FUZZ_CHECK(byteCount < 2 * count, detail);
  }

  // A name written by the program reads back whole, whatever bytes follow it in the piece.
  const std::string name = codepage::decode(codepage::bytesOf(bytes));
  const std::string written = codepage::encode(name);
  const std::int64_t characters = codepage::characterCount(name);
  const std::string piece = written + rest;
  std::optional<codepage::DecodedPrefix> back =
      codepage::decodePrefix(codepage::bytesOf(piece), characters);
  FUZZ_CHECK(
      back && back->text == name && back->byteCount == static_cast<std::int64_t>(written.size()),
      "name " + shown(name) + " written as " + hex(written) +
          (back ? " read back as " + shown(back->text) : std::string(" not read back")));

  // A text that is valid UTF-8 decodes as UTF-8 and is written back byte for byte. Qt's UTF-8
  // reading is the independent judge of what is valid.
  const QByteArray asQt(bytes.data(), static_cast<qsizetype>(bytes.size()));
  if (QString::fromUtf8(asQt).toUtf8() == asQt) FUZZ_CHECK(written == bytes, detail);
  return 0;
}
