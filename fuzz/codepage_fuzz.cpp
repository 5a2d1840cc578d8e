// Fuzz target: the code page of piece headers and description files, as the joiner reads a
// header's name field from bytes that came from anywhere.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "platform/codepage.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const qsizetype count = input.ConsumeIntegralInRange<qsizetype>(0, 300);
  const std::string front = input.ConsumeRandomLengthString(600);
  const std::vector<uint8_t> rest = input.ConsumeRemainingBytes<uint8_t>();
  const QByteArray bytes(front.data(), static_cast<qsizetype>(front.size()));
  const QString detail =
      u"bytes "_s + QString::fromLatin1(bytes.toHex()) + u" count "_s + QString::number(count);

  // Whatever the bytes, reading a prefix never runs past them.
  if (std::optional<codepage::Prefix> prefix = codepage::decodePrefix(bytes, count)) {
    FUZZ_CHECK(prefix->byteCount >= count && prefix->byteCount <= bytes.size(), detail);
    FUZZ_CHECK(prefix->byteCount <= 4 * count, detail);
  } else {
    // No character takes more than two bytes in Windows-31J, the fallback.
    FUZZ_CHECK(bytes.size() < 2 * count, detail);
  }

  // A name written by the program reads back whole, whatever bytes follow it in the piece.
  const QString name = codepage::decode(bytes);
  const QByteArray written = codepage::encode(name);
  const qsizetype characters = codepage::characterCount(name);
  QByteArray piece = written + QByteArray(reinterpret_cast<const char*>(rest.data()),
                                          static_cast<qsizetype>(rest.size()));
  std::optional<codepage::Prefix> back = codepage::decodePrefix(piece, characters);
  FUZZ_CHECK(back && back->text == name && back->byteCount == written.size(),
             u"name "_s + shown(name) + u" written as "_s + QString::fromLatin1(written.toHex()) +
                 (back ? u" read back as "_s + shown(back->text) : u" not read back"_s));

  // A text that is valid UTF-8 decodes as UTF-8 and is written back byte for byte.
  if (QString::fromUtf8(bytes).toUtf8() == bytes) FUZZ_CHECK(written == bytes, detail);
  return 0;
}
