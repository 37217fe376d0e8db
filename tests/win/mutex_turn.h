// A turn at something tests in parallel processes must not do together: a
// named mutex of the session, held from construction to destruction (or
// until the wait for it times out, when the test goes on without it).
#pragma once

#include <windows.h>

#include <cstring>

namespace velt_tests {

class MutexTurn {
  public:
    MutexTurn(const char* name, DWORD waitMilliseconds)
        : mutex_(CreateMutexA(nullptr, FALSE, name)) {
        if (mutex_) held_ = WaitForSingleObject(mutex_, waitMilliseconds) != WAIT_TIMEOUT;
    }
    ~MutexTurn() {
        if (mutex_) {
            ReleaseMutex(mutex_);
            CloseHandle(mutex_);
        }
    }
    MutexTurn(const MutexTurn&) = delete;
    MutexTurn& operator=(const MutexTurn&) = delete;

    // The mutex was made and its wait did not time out.
    bool Held() const { return held_; }

  private:
    HANDLE mutex_;
    bool held_ = false;
};

// True in the child process of a death test, which runs the test's set-up
// again while its parent holds the turns: it must not wait for them.
inline bool InDeathTestChild() {
    return std::strstr(GetCommandLineA(), "gtest_internal_run_death_test") != nullptr;
}

}  // namespace velt_tests
