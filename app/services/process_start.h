// Starting another program (the window starts the chosen plugin): a detached start that never
// goes through a shell. The command line is split beforehand (plugins/command_line.h).
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace tesselon {

// Starts programs. Tests put a recording implementation in place of the real one.
class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;

  // Starts `program` with `arguments` as a process of its own and returns without waiting for
  // it; the arguments reach it exactly as given, and no shell takes part. Throws RuntimeFailure
  // when the program cannot be started (no program named, not found, not runnable).
  virtual void start(const QString& program, const QStringList& arguments) = 0;
};

// The real start, through QProcess::startDetached (fork and exec on POSIX).
std::unique_ptr<ProcessStarter> makeSystemProcessStarter();

}  // namespace tesselon
