/*
 * Runs single write attempts through WriteFileOnce until one counts as written, then hands the
 * file to FinishWrittenFile. The shorter overload only supplies DeferredBinding() and forwards.
 * When the attempts run out, the outcome is either a report in problemText or a temporary copy
 * passed to ScheduleReplace. The thread's last error carries the reason for a failure from step to
 * step, so the order of calls around it matters.
 */
#include "install/installed_file.h"

#include <windows.h>

#include "core/settings_flags.h"
#include "install/install_log.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "run/context.h"
#include "run/exit_path.h"
#include "run/string_table.h"

namespace {

constexpr int kWriteAttempts = 3;
constexpr uint32_t kClearedOnRetry =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
// The damaged-archive code of a negative file length.
constexpr int kNegativeLengthCode = 5;
// String 31: writing a file failed.
constexpr int kWriteFailedString = 31;

}  // namespace

bool WriteInstalledFile(const String& destination, const void* data, int32_t length,
                        const DateTime& time, String& problemText, uint32_t attributes,
                        bool existed) {
    return WriteInstalledFile(DeferredBinding(), destination, data, length, time, problemText,
                              attributes, existed);
}

bool WriteInstalledFile(const DeferredSystem& system, const String& destination, const void* data,
                        int32_t length, const DateTime& time, String& problemText,
                        uint32_t attributes, bool existed) {
    // Checked before the destination is touched.
    if (length < 0) ArchiveCorrupt(kNegativeLengthCode);
    InstallContext& context = Context();

    bool written = false;
    bool differed = false;  // the last attempt wrote, but the file read back differently
    bool cleared = false;
    bool timed = false;
    for (int attempt = 0; attempt < kWriteAttempts && !written; ++attempt) {
        if (!WriteFileOnce(system, destination, data, length, time, timed)) {
            // Only the last attempt decides: if attempt 1 reads back differently and attempts 2
            // and 3 cannot write, the failure is reported with its system error, not as a
            // difference.
            differed = false;
            if (!cleared && (context.Flags & kFlagClearAttributesOnRetry)) {
                cleared = true;
                // Clearing attributes can overwrite the last error, which the failure text needs
                // if no later attempt succeeds.
                DWORD error = GetLastError();
                ClearAttributeBits(destination.CStr(), kClearedOnRetry);
                SetLastError(error);
            }
            continue;
        }
        written = !(context.Flags & kFlagVerifyWrites) ||
                  FileHasContent(destination.CStr(), data, length);
        differed = !written;
    }
    if (written) {
        FinishWrittenFile(destination, time, timed, attributes);
        return true;
    }

    String writeFailed = GetString(kWriteFailedString);
    // A difference is reported at once and never scheduled for the next start, even when the
    // destination existed.
    if (differed) {
        // There is no system error to a difference: the error line stays empty.
        SetLastError(0);
        problemText.Append(writeFailed);
        problemText.Append(' ');
        problemText.Append(destination);
        problemText.AppendLineBreak();
        problemText.Append(LastErrorText());
        problemText.AppendLineBreak();
        return false;
    }

    String message("\r\n");
    message.Append(writeFailed);
    message.Append(' ');
    message.Append(destination);
    message.AppendLineBreak();
    String error = LastErrorText();
    if (!error.IsEmpty()) {
        message.Append(error);
        message.AppendLineBreak();
    }
    if (!existed && !(context.Flags & kFlagReplaceOnReboot)) {
        problemText.Append(message);
        return false;
    }

    // The replacement at the next start, from a temporary copy.
    String temporary;
    if (!WriteTemporaryFile(data, length, &temporary)) {
        // DeleteFileA may change the last error, so the code is kept for LastErrorText below.
        DWORD code = GetLastError();
        if (!temporary.IsEmpty()) DeleteFileA(temporary.CStr());
        SetLastError(code);
        message.AppendFormatted(
            "Failed to register '%s' for replacement because no temporary file could be "
            "created.\r\n%s\r\n",
            destination.CStr(), LastErrorText().CStr());
        problemText.Append(message);
        return false;
    }
    temporary = ShortPath(temporary.CStr());
    // Drops any older error, so that the text after a failed ScheduleReplace does not show a stale
    // one.
    SetLastError(0);
    if (ScheduleReplace(system, temporary, destination)) {
        context.Flags |= kFlagRestartNeeded;
        message.AppendFormatted(
            "\"%s\" has been successfully registered for replacement.\r\nTemporary file is "
            "\"%s\"\r\nReboot will be required.\r\n\r\n",
            destination.CStr(), temporary.CStr());
        RunLog().AppendText(message);
        // False with problemText untouched tells the caller that the file is pending rather than
        // failed.
        return false;
    }
    message.AppendFormatted(
        "Failed to register '%s' for replacement with temporary file '%s'\r\n%s\r\n",
        destination.CStr(), temporary.CStr(), LastErrorText().CStr());
    // Deleted only after the message has taken its error text, since the deletion may replace the
    // last error.
    DeleteFileA(temporary.CStr());
    problemText.Append(message);
    return false;
}
