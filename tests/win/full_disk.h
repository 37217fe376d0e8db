// The nearly full drive of the full-disk tests (VELT_TEST_FULL_DISK names an
// empty directory on it; scripts/with-wine.sh provides one when it can mount
// a small tmpfs). The tests run in parallel processes and each fills the
// drive, so they take turns: a FullDiskTurn holds a named mutex.
#pragma once

#include <windows.h>

#include <string>

namespace velt_tests {

class FullDiskTurn {
public:
    FullDiskTurn() : mutex_(CreateMutexA(nullptr, FALSE, "VeltFullDiskTests")) {
        if (mutex_) WaitForSingleObject(mutex_, 120000);
    }
    ~FullDiskTurn() {
        if (mutex_) {
            ReleaseMutex(mutex_);
            CloseHandle(mutex_);
        }
    }
    FullDiskTurn(const FullDiskTurn&) = delete;
    FullDiskTurn& operator=(const FullDiskTurn&) = delete;

private:
    HANDLE mutex_;
};

}  // namespace velt_tests
