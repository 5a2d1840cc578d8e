// Hashes one file with SHA-256 in two ways inside one process, for bench/hash_bench.sh: our
// libcrypto EVP hasher (integrity::hashFile) and Qt's QCryptographicHash over the same chunked
// reads. Prints one line per way: its name, the wall time in seconds and the digest.
//
//   tesselon_hash_bench evp|qt FILE
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

#include "integrity/file_hashing.h"
#include "integrity/sha256.h"
#include "platform/failure.h"

using namespace Qt::Literals::StringLiterals;
using namespace tesselon;

namespace {

QString qtDigest(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw RuntimeFailure(u"open"_s, path, file.errorString());
  QCryptographicHash hash(QCryptographicHash::Sha256);
  QByteArray chunk(256 * 1024, Qt::Uninitialized);
  for (;;) {
    qint64 got = file.read(chunk.data(), chunk.size());
    if (got < 0) throw RuntimeFailure(u"read"_s, path, file.errorString());
    if (got == 0) break;
    hash.addData(QByteArrayView(chunk.constData(), got));
  }
  return QString::fromLatin1(hash.result().toHex());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s evp|qt FILE\n", argv[0]);
    return 2;
  }
  const QByteArray way = argv[1];
  const QString path = QFile::decodeName(argv[2]);
  try {
    QElapsedTimer timer;
    timer.start();
    QString digest;
    if (way == "evp") {
      digest = QString::fromStdString(integrity::hashFile(path.toStdString()).hex());
    } else if (way == "qt") {
      digest = qtDigest(path);
    } else {
      std::fprintf(stderr, "unknown way: %s\n", argv[1]);
      return 2;
    }
    std::printf("%s %.3f %s\n", way.constData(), timer.nsecsElapsed() / 1e9,
                digest.toLatin1().constData());
  } catch (const RuntimeFailure& f) {
    std::fprintf(stderr, "%s\n", f.message().toLocal8Bit().constData());
    return 1;
  }
  return 0;
}
