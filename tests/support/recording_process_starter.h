// Test double of the process start: records every start and starts nothing.
#pragma once

#include <QList>

#include "platform/process_start.h"

namespace tesselon {

class RecordingProcessStarter final : public ProcessStarter {
 public:
  void start(const QString& program, const QStringList& arguments) override {
    starts.push_back({program, arguments});
  }

  QList<CommandLine> starts;  // in order
};

}  // namespace tesselon
