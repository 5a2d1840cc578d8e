// A step whose failure must stop nothing else: undoing work after a failure, the steps of a
// handler that skips what goes wrong.
#pragma once

#include "platform/failure.h"

namespace tesselon {

// Runs `step`; a RuntimeFailure it throws is dropped. Anything else (a full memory) passes on.
template <typename Step>
void bestEffort(Step&& step) {
  try {
    step();
  } catch (const RuntimeFailure&) {
  }
}

}  // namespace tesselon
