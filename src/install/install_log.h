// InstallLog: the plain-text account of one installation. The phases append
// lines to the run's log text as they work; at the end, Finish installation
// tells the user how the installation went, appends the text as one block to
// "Install.LOG" in the uninstall directory, and opens that file when the user
// asks for it. The block's text rules are in core/install_log_text.h.
#pragma once

#include "core/run_outcome.h"
#include "core/string.h"

class InstallLog {
  public:
    // Appends formatted text; one piece is cut at 65,535 characters. Never fails.
    void Append(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Appends text as it stands (for texts that may hold "%").
    void AppendText(const char* text) { text_.Append(text); }
    void AppendText(const String& text) { text_.Append(text); }
    const String& Text() const { return text_; }

    // Called once, after the post-installation batch and with the progress
    // dialog closed. `errorReport` is a copy of the run's problems (empty:
    // success). Shows the closing notice (none in automatic mode; none for a
    // success with Flags 0x400000), writes the block when there were
    // problems or Flags 0x40 is set, and opens the file when the user
    // answered Yes to the problems' notice and the block was written. The
    // messages automatic mode did not show (UnshownMessages) follow the
    // log text, and a block that holds any is always written.
    void FinishInstallation(const String& uninstallDirectory, bool reinstall, String errorReport);

    // The end of the run, with its outcome: what automatic mode held back
    // and the log does not have yet goes into it, with the exit code, when
    // the uninstall directory is known. A run that did not reach
    // FinishInstallation gets its block now (its log text, then the
    // messages); entries noted after the block (the restart question)
    // follow it.
    void Close(const String& uninstallDirectory, RunOutcome outcome);

    // The block of a run that did not complete and was undone, appended to
    // the file `path`: the log text, what automatic mode did not show, the
    // problems, `account` (what the undo did) and the exit code. True when
    // the file was written.
    bool WriteUndone(const String& path, RunOutcome outcome, const String& problems,
                     const String& account);

  private:
    String text_;
    bool finished_ = false;
    bool blockWritten_ = false;
    int32_t unshownWritten_ = 0;  // the length of UnshownMessages() in the file
};

// The run's one log, empty at start.
InstallLog& RunLog();

// The uninstall directory joined with "Install.LOG"; the uninstaller deletes
// the same file.
String InstallLogPath(const String& uninstallDirectory);

// Opens the file with its associated program through the shell (working
// directory: the installer's), else starts "notepad.exe " with the path
// without waiting. A failure of both is silent; false then.
bool OpenLogFile(const String& path);
