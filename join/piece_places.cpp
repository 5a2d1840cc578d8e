// Pieces carried in several places.
#include "join/piece_places.h"

#include <QSet>

#include "platform/failure.h"
#include "platform/paths.h"
#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace chain {

void addPlaces(FileServices& files, LocatedFiles& located, const QString& folder,
               const QStringList& places) {
  QSet<QString> given;
  auto serve = [&](const QString& path) {
    const QString name = paths::nameOf(path);
    if (given.contains(name) || files.isLink(path) || !files.isFile(path)) return;
    const QString there = paths::join(folder, name);
    if (files.exists(there) || files.sameFile(path, there)) return;
    given.insert(name);
    located.standIn(there, path);
  };
  for (const QString& place : places) {
    if (files.isFolder(place)) {
      for (const QString& name : files.find(place, u"*"_s, Listing::kFiles)) {
        serve(paths::join(place, name));
      }
    } else if (files.isFile(place)) {
      serve(place);
    } else {
      throw RuntimeFailure(u"join"_s, place, words::text("Neither a folder nor a file."),
                           FailureKind::kNotFound);
    }
  }
}

}  // namespace chain

}  // namespace tesselon
