// The exit codes of veltpack's commands.
#pragma once

namespace veltpack {

// The exit codes of every command; scripts may rely on the numbers.
enum class ExitCode : int {
    Ok = 0,              // done; verify: every check passed (warnings allowed)
    Failure = 1,         // the command could not do its work: a file it needs, no stub, a write
    Usage = 2,           // the command line is wrong
    ProjectInvalid = 3,  // build: the project file has mistakes, listed on standard error
    NotAnInstaller = 4,  // inspect, verify, extract: the file cannot be read or carries no archive
    Damaged = 5,         // inspect, verify, extract: a check failed; the installer would stop
    VolumeMissing = 6,   // inspect, verify, extract: a volume file is missing or wrong
    InternalError = 70,  // a fault of veltpack itself
};
}  // namespace veltpack
