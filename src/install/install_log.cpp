/*
 * Gathers the account of a run in memory and turns it into blocks appended to the log file. The
 * text collects in one shared object, and FinishInstallation, WriteUndone and Close each join it
 * with facts of the run, the messages automatic mode held back and a closing report. Two flags and
 * a character count in that object tell a later writer what an earlier one has dealt with. Log
 * lines therefore have to be appended before the first of the closing calls, and Close comes last.
 */
#include "install/install_log.h"

#include <windows.h>

#include <cstdarg>

#include "core/install_log_text.h"
#include "core/path.h"
#include "core/settings_flags.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file_stream.h"
#include "platform/process.h"
#include "run/context.h"
#include "run/exit_path.h"
#include "run/string_table.h"

namespace {

const char kLogFileName[] = "Install.LOG";
// The trailing blank separates the program from the path, which OpenLogFile appends directly.
const char kViewer[] = "notepad.exe ";

// The strings of the closing notices.
constexpr int kProblemsText = 40;  // "%s": the log file's path
constexpr int kProblemsCaption = 41;
constexpr int kSuccessText = 42;
constexpr int kSuccessCaption = 43;  // also the report's line for a clean installation

InstallLog g_log;

// The end of the problems' notice when the log could not be written.
const char kNoLogWritten[] = "No log could be written.";

}  // namespace

void InstallLog::Append(const char* format, ...) {
    va_list args;
    va_start(args, format);
    text_.AppendFormattedV(format, args);
    va_end(args);
}

namespace {

// The date is taken when a block is built, not when the run began.
InstallLogFacts FactsOfRun(bool reinstall) {
    const InstallContext& context = Context();
    InstallLogFacts facts;
    facts.ProductName = context.ProductName;
    facts.InstallDate = FormatNow(kInstallDatePattern);
    facts.UninstallSupport = (context.Flags & kFlagUninstallSupport) != 0;
    facts.Reinstall = reinstall;
    facts.InstallDirectory = context.InstallDirectory;
    facts.ProductVersion = context.ProductVersion;
    return facts;
}

}  // namespace

void InstallLog::FinishInstallation(const String& uninstallDirectory, bool reinstall,
                                    String errorReport) {
    const InstallContext& context = Context();
    String path = InstallLogPath(uninstallDirectory);
    finished_ = true;

    // Decided before the success caption is added to errorReport below, which would make it look
    // like a problem.
    bool problems = !errorReport.IsEmpty();
    if (!problems) {
        String caption = GetString(kSuccessCaption);
        // Automatic mode and the flag suppress only the message box; the caption still becomes the
        // report's text.
        if (!context.AutomaticMode && !(context.Flags & kFlagNoFinalMessage)) {
            String text = GetString(kSuccessText);
            MessageBoxA(MessageBoxOwner(), text.CStr(), caption.CStr(), MB_OK | MB_ICONINFORMATION);
        }
        errorReport.Append(caption);
        errorReport.Append("\r\n\r\n");
    }

    // What automatic mode did not show is always written.
    if (problems || (context.Flags & kFlagAlwaysWriteLog) || !UnshownMessages().IsEmpty()) {
        // A copy, so that text_ keeps the log lines alone.
        String text = text_;
        text.Append(UnshownMessages());
        String block = InstallLogBlock(FactsOfRun(reinstall), text, errorReport);
        unshownWritten_ = UnshownMessages().Length();
        if (AppendTextToFile(path.CStr(), block.CStr())) {
            blockWritten_ = true;
        } else {
            // Where the uninstall directory takes no log, the temporary
            // folder has it.
            String temporary = InstallLogPath(TemporaryDirectory());
            if (AppendTextToFile(temporary.CStr(), block.CStr())) {
                blockWritten_ = true;
                // The notice and OpenLogFile below must name the file that holds the block.
                path = temporary;
            }
        }
    }
    // The problems' notice offers the log only once it is there.
    if (problems && !context.AutomaticMode) {
        String caption = GetString(kProblemsCaption);
        if (blockWritten_) {
            String text = FormatWithOneText(GetString(kProblemsText), path.CStr());
            if (MessageBoxA(Windows().BackgroundWindow, text.CStr(), caption.CStr(),
                            MB_YESNO | MB_ICONINFORMATION) == IDYES) {
                OpenLogFile(path);
            }
        } else {
            // With no file to refer to, the notice shows the problems themselves.
            String text = errorReport;
            text.Append(kNoLogWritten);
            MessageBoxA(Windows().BackgroundWindow, text.CStr(), caption.CStr(),
                        MB_OK | MB_ICONINFORMATION);
        }
    }
}

void InstallLog::Close(const String& uninstallDirectory, RunOutcome outcome) {
    const String& unshown = UnshownMessages();
    // The stored length marks where the new messages start: with 120 characters dealt with and 150
    // now, Substring(120) gives the last 30. Equal lengths mean nothing new, and then no exit code
    // is written either.
    if (uninstallDirectory.IsEmpty() || unshown.Length() == unshownWritten_) return;
    // What was noted since the block (the restart question), or since the
    // start of a run that ended before it, and the exit code.
    String text = unshown.Substring(unshownWritten_);
    text.AppendFormatted("Exit code: %u\r\n\r\n", static_cast<unsigned>(ExitCodeOf(outcome)));
    // After a written block the messages follow bare. Otherwise they become the report of a new
    // block, which carries the log text only if neither FinishInstallation nor an earlier writer
    // has finished it.
    if (!blockWritten_) {
        text = InstallLogBlock(FactsOfRun(Context().Reinstall), finished_ ? String() : text_, text);
    }
    finished_ = true;
    unshownWritten_ = unshown.Length();
    // Where the file cannot be written, the debugger output has the messages.
    if (AppendTextToFile(InstallLogPath(uninstallDirectory).CStr(), text.CStr())) {
        blockWritten_ = true;
    }
}

bool InstallLog::WriteUndone(const String& path, RunOutcome outcome, const String& problems,
                             const String& account) {
    // After FinishInstallation the log text is left out here, and only messages past the stored
    // length are added.
    String text = finished_ ? String() : text_;
    text.Append(UnshownMessages().Substring(unshownWritten_));
    String report = problems;
    report.Append("The installation did not complete and was undone.\r\n");
    report.Append(account);
    report.AppendFormatted("Exit code: %u\r\n\r\n", static_cast<unsigned>(ExitCodeOf(outcome)));
    String block = InstallLogBlock(FactsOfRun(Context().Reinstall), text, report);
    // The state changes only after a successful write, so after a failure Close, or another call
    // with a different path, still has everything to write.
    if (!AppendTextToFile(path.CStr(), block.CStr())) return false;
    finished_ = true;
    blockWritten_ = true;
    unshownWritten_ = UnshownMessages().Length();
    return true;
}

InstallLog& RunLog() {
    return g_log;
}

String InstallLogPath(const String& uninstallDirectory) {
    return JoinPath(uninstallDirectory, kLogFileName);
}

bool OpenLogFile(const String& path) {
    if (OpenBesideInstaller(path.CStr())) return true;
    String command(kViewer);
    command.Append(path);
    return RunCommandLine(command.CStr(), 0) != kRunFailed;
}
