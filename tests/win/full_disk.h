// The nearly full drive of the full-disk tests (VELT_TEST_FULL_DISK names an
// empty directory on it; scripts/with-wine.sh provides one when it can mount
// a small tmpfs). The tests run in parallel processes and each fills the
// drive, so they take turns: a FullDiskTurn holds a named mutex.
#pragma once

#include "win/mutex_turn.h"

namespace velt_tests {

class FullDiskTurn : public MutexTurn {
  public:
    FullDiskTurn() : MutexTurn("VeltFullDiskTests", 120000) {}
};

}  // namespace velt_tests
