// The detached start of a program, through QProcess.
#include "app/services/process_start.h"

#include <QProcess>

#include "platform/failure.h"

using namespace Qt::Literals::StringLiterals;

namespace tesselon {

namespace {

class SystemProcessStarter final : public ProcessStarter {
 public:
  void start(const QString& program, const QStringList& arguments) override {
    if (program.isEmpty()) {
      throw RuntimeFailure(u"start"_s, program, FailureKind::kNoProgram);
    }
    // startDetached execs the program itself (searching PATH for a bare name), so no shell
    // reads the arguments; it reports a failed exec with the system's reason.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!process.startDetached()) {
      throw RuntimeFailure(u"start"_s, program, process.errorString());
    }
  }
};

}  // namespace

std::unique_ptr<ProcessStarter> makeSystemProcessStarter() {
  return std::make_unique<SystemProcessStarter>();
}

}  // namespace tesselon
