// The language of the window: its own texts come from a Qt Linguist catalogue
// (translations/tesselon_LANG.qm, made from app/translations/tesselon_LANG.ts by lrelease); the
// messages it shares with tesselon-cli come from words::text().
//
// The window's texts are written in Japanese, its source language, so Japanese needs no
// catalogue; English is translations/tesselon_en.qm.
#pragma once

#include <QString>
#include <QTranslator>

#include "words/translation.h"

namespace tesselon {

// The folder of the window's catalogues: share/tesselon/translations beside the folder of the
// program (bin/ when installed, the build tree's app/ folder before that).
QString windowTranslationsFolder();

// Translates the window's texts into `language` while it lives: the catalogue of `folder` is
// installed on the application, which must exist. Create it before the window, whose texts are
// taken when its controls are made.
class WindowTranslation {
 public:
  explicit WindowTranslation(words::Language language,
                             const QString& folder = windowTranslationsFolder());
  ~WindowTranslation();
  WindowTranslation(const WindowTranslation&) = delete;
  WindowTranslation& operator=(const WindowTranslation&) = delete;

  // False when `language` needs a catalogue that could not be loaded: the texts stay Japanese.
  bool loaded() const { return loaded_; }

 private:
  QTranslator translator_;
  bool installed_ = false;
  bool loaded_ = true;
};

}  // namespace tesselon
