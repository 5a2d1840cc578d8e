// What the commands of tesselon-cli share: messages, option parsing and its errors.
#include <QDir>
#include <QFileInfo>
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
  printError(failure.path().empty() ? file : QString::fromStdString(failure.path()),
             words::reasonOf(failure));
}

void tellStandIns(const std::vector<chain::StandInFile>& standIns) {
  for (const chain::StandInFile& s : standIns) {
    printError(QString::fromStdString(s.path),
               words::text("%1 is missing: this file of the same content is read in its "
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

// The parser's own texts are English; these are the ones a user meets.
QString slipText(const cli::OptionSlip& slip) {
  const QString option = QString::fromStdString(slip.option);
  switch (slip.kind) {
    case cli::OptionSlip::kUnknown:
      return words::text("Unknown option: %1").arg(option);
    case cli::OptionSlip::kMissingValue:
      return words::text("%1 needs a value.").arg(option);
    case cli::OptionSlip::kUnexpectedValue:
      return words::text("%1 takes no value.").arg(option);
    case cli::OptionSlip::kNone:
      break;
  }
  return {};
}

std::optional<CommandArguments> parseCommand(std::span<const cli::DeclaredOption> options,
                                             const QString& command,
                                             const std::vector<std::string>& arguments,
                                             const QString& usage, int* status, bool takesMore) {
  std::vector<cli::DeclaredOption> declarations(options.begin(), options.end());
  declarations.insert(declarations.end(), {{'q', "quiet"}, {'v', "verbose"}, {'h', "help"}});
  // A lone "-" is an operand; "--" ends the options.
  CommandArguments parsed{
      cli::parseArguments(declarations, arguments, cli::OperandOrder::kAnywhere), {}, {}};
  // --help wins over any mistake beside it.
  if (parsed.isSet("help")) {
    std::fputs(usage.toLocal8Bit().constData(), stdout);
    *status = kSuccess;
    return std::nullopt;
  }
  if (parsed.options.slip().kind != cli::OptionSlip::kNone) {
    *status = usageError(command, slipText(parsed.options.slip()));
    return std::nullopt;
  }
  if (parsed.isSet("quiet") && parsed.isSet("verbose")) {
    *status = usageError(command, words::text("--quiet and --verbose cannot be used together."));
    return std::nullopt;
  }
  auto absolute = [](const std::string& operand) {
    return QDir::toNativeSeparators(QFileInfo(QString::fromStdString(operand)).absoluteFilePath());
  };
  const std::vector<std::string>& files = parsed.options.operands();
  if (files.empty() || (files.size() > 1 && !takesMore)) {
    *status = usageError(
        command, files.empty() ? words::text("Name a file.") : words::text("Name only one file."));
    return std::nullopt;
  }
  parsed.file = absolute(files.front());
  for (std::size_t i = 1; i < files.size(); ++i) parsed.more.append(absolute(files[i]));
  return parsed;
}

void printChainStop(chain::ChainEnd end, const chain::ChainState& state) {
  if (end != chain::ChainEnd::kComplete) {
    printError(QString::fromStdString(state.piecePath),
               QString::fromStdString(chain::stopReason(end, state)));
  }
}

}  // namespace tesselon
