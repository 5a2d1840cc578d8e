// What the commands of tesselon-cli share: messages, option parsing and its errors.
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

#include "cli/commands.h"
#include "join/first_piece.h"
#include "words/failure_words.h"
#include "words/translation.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

void printError(const QString& subject, const QString& reason) {
  const QString text = subject.isEmpty() ? reason : subject + u": "_s + reason;
  std::fprintf(stderr, "tesselon-cli: %s\n", text.toLocal8Bit().constData());
}

void printFailure(const RuntimeFailure& failure, const QString& file) {
  printError(failure.path().isEmpty() ? file : failure.path(), words::reasonOf(failure));
}

void tellStandIns(const std::vector<chain::StandInFile>& standIns) {
  for (const chain::StandInFile& s : standIns) {
    printError(s.path, words::text("%1 is missing: this file of the same content is read in its "
                                   "place.")
                           .arg(s.name));
  }
}

void printOut(const QString& text) { std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData()); }

int usageError(const QString& command, const QString& reason) {
  printError(command, reason);
  const QString more = words::text("More: tesselon-cli %1--help")
                           .arg(command.isEmpty() ? QString() : command + u' ');
  std::fprintf(stderr, "%s\n", more.toLocal8Bit().constData());
  return kUsageError;
}

void CommonOptions::addTo(QCommandLineParser& parser) const {
  parser.addOptions({quiet, verbose, help});
}

// The parser's own texts are English; these are the ones a user meets.
QString parseErrorText(const QCommandLineParser& parser) {
  if (!parser.unknownOptionNames().isEmpty()) {
    const QString name = parser.unknownOptionNames().first();
    return words::text("Unknown option: %1").arg((name.size() == 1 ? u"-"_s : u"--"_s) + name);
  }
  static const QRegularExpression missing(u"^Missing value after '(.*)'\\.$"_s);
  static const QRegularExpression unexpected(u"^Unexpected value after '(.*)'\\.$"_s);
  const QString text = parser.errorText();
  if (auto m = missing.match(text); m.hasMatch()) {
    return words::text("%1 needs a value.").arg(m.captured(1));
  }
  if (auto m = unexpected.match(text); m.hasMatch()) {
    return words::text("%1 takes no value.").arg(m.captured(1));
  }
  return text;
}

std::optional<QString> parseCommand(QCommandLineParser& parser, const CommonOptions& common,
                                    const QString& command, const QStringList& arguments,
                                    const QString& usage, int* status, QStringList* more) {
  common.addTo(parser);
  // A lone "-" is a positional argument; "--" ends the options.
  // --help wins over any mistake beside it.
  const bool parsed = parser.parse(QStringList{u"tesselon-cli "_s + command} + arguments);
  if (!parsed && !parser.isSet(common.help)) {
    *status = usageError(command, parseErrorText(parser));
    return std::nullopt;
  }
  if (parser.isSet(common.help)) {
    std::fputs(usage.toLocal8Bit().constData(), stdout);
    *status = kSuccess;
    return std::nullopt;
  }
  if (parser.isSet(common.quiet) && parser.isSet(common.verbose)) {
    *status = usageError(command, words::text("--quiet and --verbose cannot be used together."));
    return std::nullopt;
  }
  const QStringList files = parser.positionalArguments();
  if (more && files.size() > 1) {
    for (const QString& file : files.mid(1)) {
      more->append(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()));
    }
  } else if (files.size() != 1) {
    *status = usageError(command, files.isEmpty() ? words::text("Name a file.")
                                                  : words::text("Name only one file."));
    return std::nullopt;
  }
  return QDir::toNativeSeparators(QFileInfo(files.first()).absoluteFilePath());
}

void printChainStop(chain::ChainEnd end, const chain::ChainState& state) {
  if (end != chain::ChainEnd::kComplete) printError(state.piecePath, chain::stopReason(end, state));
}

}  // namespace tesselon
