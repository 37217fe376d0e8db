/*
 * Turns the settings' flag words, the run mode and a few texts into the decisions and messages of
 * an installation. The functions keep no state between calls; each result follows from the
 * arguments and, for the directory check, from the answers of DirectoryChoiceSystem.
 * CheckChosenDirectory ties the second half together: it estimates the payload with SpaceNeeded,
 * judges it with SpaceIsShort and words its messages through FormatArchiveText. The version
 * questions rest on the sign that CompareVersions returns.
 */
#include "core/install_rules.h"

#include "core/date_time.h"
#include "core/path.h"
#include "core/settings_flags.h"
#include "core/version_compare.h"

namespace {

const char kUninstallKeyParent[] = "Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char kMasterDirectory[] = "<master>";

bool Has(uint32_t word, uint32_t bit) {
    return (word & bit) != 0;
}

String LetterText(char letter) {
    char text[2] = {letter, 0};
    return String(text);
}

}  // namespace

// Automatic mode switches off the four steps that wait for the user: the language dialog, the
// welcome, the document pages and the directory dialog. The other steps follow their flag bits in
// both modes. PreviousLookup, SharedCounts and UninstallRegistration come from the same bit and so
// are on or off together.
SequencePlan PlanSequence(uint32_t flags, uint32_t flags2, bool automatic, int32_t languageCount) {
    SequencePlan plan;
    plan.LanguageDialog = languageCount > 1 && !automatic;
    plan.Welcome = !automatic && !Has(flags2, kFlag2NoWelcome);
    plan.DocumentPages = !automatic;
    plan.MasterProductCheck = Has(flags, kFlagMasterProduct);
    plan.PreviousLookup = Has(flags, kFlagUninstallSupport);
    plan.DirectoryDialog = !automatic && Has(flags, kFlagChooseDirectory);
    plan.SharedCounts = Has(flags, kFlagUninstallSupport);
    plan.KeepBackground = Has(flags, kFlagKeepBackground);
    plan.ReadmeCopies = Has(flags2, kFlag2WriteReadmeFiles);
    plan.LicenseCopies = Has(flags2, kFlag2WriteLicenseFiles);
    plan.ChangePath = Has(flags, kFlagAddToPath);
    plan.UninstallRegistration = Has(flags, kFlagUninstallSupport);
    plan.RestoreRedirection = Has(flags2, kFlag2SixtyFourBit);
    return plan;
}

ReinstallStep DecideReinstallStep(uint32_t flags, bool automatic, bool previousFound) {
    if (!Has(flags, kFlagUninstallSupport) || !previousFound) return ReinstallStep::NotInstalled;
    // This test has to stand before the automatic one; the other way round, an automatic run would
    // reinstall a product whose settings refuse it.
    if (Has(flags, kFlagNoReinstall)) return ReinstallStep::Refused;
    if (automatic || Has(flags, kFlagNoInstalledQuestion)) return ReinstallStep::Quiet;
    return ReinstallStep::Ask;
}

int ReinstallQuestionNumber(uint32_t flags2, const String& previousVersion,
                            const String& productVersion) {
    if (!Has(flags2, kFlag2CompareVersions) || previousVersion.IsBlank() ||
        productVersion.IsBlank()) {
        return kStringReinstallPlain;
    }
    int c = CompareVersions(previousVersion, productVersion);
    if (c == 0) return kStringReinstallSame;
    // The sign describes the installed version relative to the new one: 1.0 installed and 2.0 new
    // gives a negative result, hence the "older" question.
    return c < 0 ? kStringReinstallOlder : kStringReinstallNewer;
}

String ReinstallQuestionText(const String& lead, const String& previousLocation,
                             const String& closing) {
    String text = lead;
    text.AppendLineBreak();
    text.Append(previousLocation);
    text.Append("\r\n\r\n");
    text.Append(closing);
    return text;
}

bool NeedsUpgradeWarning(uint32_t flags2, const String& previousVersion,
                         const String& minimumUpgradeVersion) {
    if (!Has(flags2, kFlag2UpgradeWarning) || previousVersion.IsBlank()) return false;
    // The blank test comes first, so a blank minimum warns for every installed version and is
    // never compared. An installed version equal to the minimum does not warn.
    return minimumUpgradeVersion.IsBlank() ||
           CompareVersions(previousVersion, minimumUpgradeVersion) < 0;
}

Array DocumentPageList(bool shown, const String& languageText, const Array& texts) {
    Array pages;
    if (shown) pages.Append(languageText);
    for (const String& text : texts) pages.Append(text);
    return pages;
}

String SubstitutePlaceholders(const String& text, const char* productName,
                              const char* windowsDirectory) {
    String result = text;
    // The order shows in the result: an "<os>" inside the product name is replaced by the second
    // pass, while a "<product>" inside the Windows directory stays. A null argument removes its
    // placeholder.
    result.ReplaceAll("<product>", productName ? productName : "", true);
    result.ReplaceAll("<os>", windowsDirectory ? windowsDirectory : "", true);
    return result;
}

bool IsMasterDirectory(const String& defaultDirectory) {
    return defaultDirectory.EqualsText(kMasterDirectory, true);
}

String UninstallKeyPath(const String& keyName) {
    return JoinPath(kUninstallKeyParent, keyName);
}

String UninstallDirectoryOf(const String& installDirectory, const String& uninstallSubdirectory) {
    return JoinPath(installDirectory, uninstallSubdirectory);
}

String BatchWithAddition(const String& settingsText, const String& addition) {
    String text = settingsText;
    // "a" and "b" give "a", a line break and "b"; "a\n" and "b" give "a\nb", with no blank line
    // between them.
    if (text.Last() != '\r' && text.Last() != '\n') text.AppendLineBreak();
    text.Append(addition);
    return text;
}

RestartDecision DecideRestart(uint32_t flags, uint32_t flags2, bool automatic) {
    if (!Has(flags, kFlagRestartNeeded)) return RestartDecision::None;
    // The Flags2 bit matters in automatic mode only. An interactive run with the restart bit set
    // always reaches the question.
    if (automatic && !Has(flags2, kFlag2RestartQuestionInAutomatic)) return RestartDecision::Yes;
    return RestartDecision::Ask;
}

bool LaunchesOnExit(bool restart, const String& errorReport, const String& launchOnExit) {
    return !restart && errorReport.IsEmpty() && !launchOnExit.IsEmpty();
}

String FormatArchiveText(const String& format, const String* arguments, int32_t count) {
    String result;
    int32_t used = 0;
    const int32_t n = format.Length();
    for (int32_t i = 0; i < n; ++i) {
        char c = format.At(i);
        if (c == '%' && i + 1 < n) {
            char next = format.At(i + 1);
            if (next == '%') {
                result.Append('%');
                ++i;
                continue;
            }
            // The test against count keeps the index inside the array. Once the arguments are used
            // up, "%s" and "%c" are copied like ordinary characters.
            if ((next == 's' || next == 'c') && used < count) {
                // The argument counts as used even when "%c" finds it empty and writes nothing, so
                // later conversions still get their own: "%c:%s" with "" and "x" gives ":x".
                const String& argument = arguments[used++];
                if (next == 's') {
                    result.Append(argument);
                } else if (!argument.IsEmpty()) {
                    result.Append(argument.First());
                }
                ++i;
                continue;
            }
        }
        result.Append(c);
    }
    return result;
}

// The address of the one argument serves as an array of length 1, so a second conversion in the
// format stays as text.
String FormatArchiveText(const String& format, const String& argument) {
    return FormatArchiveText(format, &argument, 1);
}

// --- The installation directory the user chose --------------------------------------------

int64_t SpaceNeeded(const Vector<uint32_t>& fileSizes, int64_t bytesPerCluster) {
    int64_t needed = 0;
    for (uint32_t size : fileSizes) {
        int64_t bytes = size;
        // This also keeps a cluster size of 0 or the unknown size of -1 away from the division;
        // the stored size is then counted unrounded.
        if (bytesPerCluster >= 2) {
            // With clusters of 4096 bytes, a size of 5000 becomes 9095 / 4096 = 2 clusters, or
            // 8192 bytes. A size of 4096 stays 4096 and an empty file adds 0.
            bytes = (bytes + bytesPerCluster - 1) / bytesPerCluster * bytesPerCluster;
        }
        needed += bytes;
    }
    return needed;
}

bool SpaceIsShort(int64_t needed, int64_t freeBytes) {
    return needed >= freeBytes;
}

String DiskSpaceText(const String& format, int64_t needed, char drive, int64_t freeBytes) {
    // The arguments are taken by position, so this order must match the conversions in the text:
    // needed size, drive letter, free size.
    String arguments[3] = {SizeText(needed), LetterText(drive), SizeText(freeBytes)};
    return FormatArchiveText(format, arguments, 3);
}

namespace {

// The checks' boxes: string `number` as it is, with `argument` in its place,
// or followed by `line` on a line of its own.
void ShowTextError(DirectoryChoiceSystem& system, int number) {
    system.ShowError(system.Text(number));
}
void ShowFormattedErrorQuiet(DirectoryChoiceSystem& system, int number, const String& argument) {
    system.ShowErrorQuiet(FormatArchiveText(system.Text(number), argument));
}
String TextAndLine(DirectoryChoiceSystem& system, int number, const String& line) {
    String message = system.Text(number);
    message.AppendLineBreak();
    message.Append(line);
    return message;
}

}  // namespace

// The first check that fails returns its verdict, so later checks can rely on earlier ones: from
// the drive test on, the path is trimmed, valid and absolute. Trimming is the only change made to
// the caller's string, and it remains after a refusal too. Creating the directory comes after all
// the questions, so answering No to one leaves nothing new on the disk.
DirectoryVerdict CheckChosenDirectory(String& directory, uint32_t flags, uint32_t flags2,
                                      const Vector<uint32_t>& fileSizes,
                                      DirectoryChoiceSystem& system) {
    directory.Trim();
    if (directory.IsEmpty()) return DirectoryVerdict::Empty;

    if (!IsValidPath(directory) || !IsAbsolutePath(directory)) {
        system.ShowErrorQuiet(TextAndLine(system, kStringInvalidDirectory, directory));
        return DirectoryVerdict::Invalid;
    }
    if (Has(flags2, kFlag2NoNetworkDirectory) && directory.StartsWith("\\\\")) {
        ShowTextError(system, kStringNetworkRefused);
        return DirectoryVerdict::Network;
    }
    const char drive = DriveLetter(directory);
    // A path without a drive letter, such as a network path that was let through above, skips this
    // test and the disk-space check below.
    if (drive && !system.DriveExists(drive)) {
        ShowFormattedErrorQuiet(system, kStringNoDrive, LetterText(drive));
        return DirectoryVerdict::NoDrive;
    }
    // "C:\" has 3 characters and is refused; "C:\a" has 4 and goes on.
    if (directory.Length() <= 3) {
        ShowTextError(system, kStringDriveRoot);
        return DirectoryVerdict::DriveRoot;
    }
    const String programFiles = system.ProgramFilesFolder();
    // Only the folder itself is refused; a directory below it passes.
    if (SamePathUntrimmed(directory, programFiles)) {
        ShowFormattedErrorQuiet(system, kStringProgramFiles, programFiles);
        return DirectoryVerdict::ProgramFiles;
    }
    if (drive) {
        int64_t needed = SpaceNeeded(fileSizes, system.BytesPerCluster(directory));
        int64_t freeBytes = system.FreeBytes(directory);
        // The question is put only when space is short, and Yes continues in spite of the
        // shortage. An unknown free size of -1 therefore leads to the question, not to a refusal.
        if (SpaceIsShort(needed, freeBytes) &&
            !system.AskSpace(DiskSpaceText(system.Text(kStringNoSpace), needed, drive, freeBytes),
                             system.Text(kStringQuestionCaption))) {
            return DirectoryVerdict::NotEnoughSpace;
        }
    }

    // Read once, before anything is created: the same answer picks the wording of the question and
    // later decides whether the directory must be made.
    const bool exists = system.DirectoryExists(directory);
    const String question = FormatArchiveText(
        system.Text(exists ? kStringConfirmExisting : kStringConfirmNew), directory);
    if (Has(flags, kFlagConfirmDirectory) &&
        !system.AskConfirmation(question, system.Text(kStringDirectoryCaption))) {
        return DirectoryVerdict::NotConfirmed;
    }
    if (!exists && !system.CreateDirectoryPath(directory)) {
        String message = TextAndLine(system, kStringCreateFailed, directory);
        message.Append("\r\n\r\n");
        message.Append(system.LastErrorText());
        // Removes a line break at the end of the system's error text, and the blank line added
        // above when that text is empty.
        message.TrimEnd();
        system.ShowError(message);
        return DirectoryVerdict::NotCreated;
    }
    // Runs for a directory that already existed as well as for one just created, since existing
    // does not mean that files can be written there.
    if (!system.CanCreateFileIn(directory)) {
        ShowFormattedErrorQuiet(system, kStringNotWritable, directory);
        return DirectoryVerdict::NotWritable;
    }
    return DirectoryVerdict::Accepted;
}
