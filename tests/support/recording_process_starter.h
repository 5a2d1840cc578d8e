// Test double of the process start: records every start and starts nothing.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "app/services/process_start.h"

namespace tesselon {

class RecordingProcessStarter final : public ProcessStarter {
 public:
  struct Start {
    QString program;
    QStringList arguments;

    bool operator==(const Start&) const = default;
  };

  void start(const QString& program, const QStringList& arguments) override {
    starts.push_back({program, arguments});
  }

  QList<Start> starts;  // in order
};

}  // namespace tesselon
