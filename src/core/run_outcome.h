// How a run of the installer or the uninstaller ends. Every ending is one
// of these outcomes; the one exit path (ExitInstaller, run/exit_path.h)
// turns it into the process's exit code, the codes that deployment tools
// already read from installers.
#pragma once

#include <cstdint>

//  #  outcome          exit code  meaning
//  0  Success                  0  everything was done
//  1  RestartNeeded         3010  everything was done; a restart is needed and was not made
//  2  RestartStarted        1641  everything was done; the restart of the system was started
//  3  Cancelled             1602  the user cancelled (a question, a dialog, Cancel or a close
//                                 of the window answered with Yes)
//  4  Fatal                 1603  the run did not do all it was for: a problem in its report (a
//                                 file not written, a full disk, a file the uninstaller could
//                                 not remove), a damaged file met while the files are placed,
//                                 a refusal (the system, rights, a product that must or must
//                                 not be installed), a question automatic mode cannot answer
//  5  Damaged               1620  the installer's archive is damaged or missing, found while it
//                                 is read and checked, before any file is placed
//  6  BadCommandLine        1639  an illegal command line
//  7  UnknownProduct        1605  /u: names no installed product
enum class RunOutcome : uint8_t {
    Success = 0,
    RestartNeeded = 1,
    RestartStarted = 2,
    Cancelled = 3,
    Fatal = 4,
    Damaged = 5,
    BadCommandLine = 6,
    UnknownProduct = 7,
};

constexpr uint32_t kExitCodes[] = {0, 3010, 1641, 1602, 1603, 1620, 1639, 1605};

constexpr uint32_t ExitCodeOf(RunOutcome outcome) {
    return kExitCodes[static_cast<uint8_t>(outcome)];
}

// Whether the run did what it was started for (the three successful endings).
constexpr bool Succeeded(RunOutcome outcome) {
    return outcome == RunOutcome::Success || outcome == RunOutcome::RestartNeeded ||
           outcome == RunOutcome::RestartStarted;
}
