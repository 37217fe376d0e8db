#include "driver/install_sequence.h"

#include <windows.h>

#include "core/install_rules.h"
#include "core/settings_flags.h"
#include "install/file_placement.h"
#include "install/install_log.h"
#include "install/later_phases.h"
#include "install/rollback.h"
#include "install/run_state.h"
#include "install/shared_files.h"
#include "install/uninstall_list.h"
#include "platform/environment.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/security.h"
#include "platform/special_folders.h"
#include "platform/system_info.h"
#include "run/context.h"
#include "run/exit_path.h"
#include "run/string_table.h"
#include "ui/background.h"
#include "ui/dialogs.h"

namespace {

// What the uninstall key of a product holds for the sequence.
struct InstalledProduct {
    bool Found = false;
    String Location;
    String Version;
    String SharedFiles;
};

// Looks the product up under ProductRoot()\Software\...\Uninstall; the
// key is never created. With `requireUninstallCommand` the product counts as
// installed only when its key holds "UninstallString" or
// "QuietUninstallString". A blank key name would name the list itself, so
// it finds nothing.
InstalledProduct LookUpProduct(const String& keyName, bool requireUninstallCommand) {
    InstalledProduct product;
    if (keyName.IsBlank()) return product;
    String path("Software\\");
    path.Append(UninstallKeyPath(keyName));
    RegistryKey key;
    if (key.Open(ProductRoot(), path.CStr(), OpenExistingOnly) == RegistryOpenFailed) {
        return product;
    }
    if (requireUninstallCommand && !key.ValueExists("UninstallString") &&
        !key.ValueExists("QuietUninstallString")) {
        return product;
    }
    product.Found = true;
    product.Location = key.ReadString("InstallLocation");
    product.Version = key.ReadString("DisplayVersion");
    product.SharedFiles = key.ReadString("SharedFiles");
    return product;
}

// The error box with string `number`, then the end of a run that is
// refused here.
[[noreturn]] void EndWithError(int number) {
    ShowError(GetStringText(number));
    ExitInstaller(RunOutcome::Fatal);
}

// String `number` with `argument` in its place in the error box, then the
// end of a run that is refused here.
[[noreturn]] void EndWithFormattedError(int number, const String& argument) {
    ShowError(FormatArchiveText(GetString(number), argument).CStr());
    ExitInstaller(RunOutcome::Fatal);
}

// The end of a run whose question was not answered with going on: the
// person's choice to cancel, or, when no one could be asked, the run's
// failure to go on without an answer.
[[noreturn]] void EndDeclined() {
    ExitInstaller(BoxesAllowed() ? RunOutcome::Cancelled : RunOutcome::Fatal);
}

// Written in place of the password dialog (captioned with string 75): no
// one can type the password.
constexpr int kStringPasswordCaption = 75;
const char kAutomaticPasswordText[] =
    "Automatic mode cannot answer the password: the installation ends.";

// Whether the question of string `number` under the question caption is
// answered OK.
bool ConfirmedWithOk(int number, unsigned type) {
    return AskQuestion(GetString(number), GetString(kStringQuestionCaption), type) == IDOK;
}

// One page after the other; any answer but accept ends the run.
void ShowPages(const Array& pages, int (*show)(const String&)) {
    const InstallContext& context = Context();
    for (const String& page : pages) {
        if (page.IsBlank()) continue;
        String text =
            SubstitutePlaceholders(page, context.ProductName.CStr(), WindowsDirectory().CStr());
        if (show(text) != kDialogAccept) ExitInstaller(RunOutcome::Cancelled);
    }
}

// The directory checks on the running system, their boxes owned as every
// box of the sequence.
class SystemDirectoryChoice : public DirectoryChoiceSystem {
  public:
    String Text(int number) override { return GetString(number); }
    void ShowError(const String& text) override { ::ShowError(text.CStr()); }
    // Automatic mode, where the quiet messages were silenced, never chooses
    // a directory here: both kinds are the error box.
    void ShowErrorQuiet(const String& text) override { ::ShowError(text.CStr()); }
    bool AskSpace(const String& text, const String& caption) override {
        return AskQuestion(text, caption, MB_YESNO | MB_ICONERROR) == IDYES;
    }
    bool AskConfirmation(const String& text, const String& caption) override {
        return AskQuestion(text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
    }
    bool DriveExists(char letter) override {
        char root[4] = {letter, ':', '\\', 0};
        return ::DriveExists(root);
    }
    String ProgramFilesFolder() override { return SpecialFolderPath(SpecialFolder::ProgramFiles); }
    int64_t BytesPerCluster(const String& directory) override {
        return ::BytesPerCluster(directory.CStr());
    }
    int64_t FreeBytes(const String& directory) override {
        return static_cast<int64_t>(::FreeBytes(directory.CStr()));
    }
    bool DirectoryExists(const String& directory) override {
        ShowWaitCursor();
        bool exists = ::DirectoryExists(directory.CStr());
        ClearCursor();
        return exists;
    }
    bool CreateDirectoryPath(const String& directory) override {
        return CreateDirectoryJournalled(directory);
    }
    String LastErrorText() override { return ::LastErrorText(); }
    bool CanCreateFileIn(const String& directory) override {
        String probe = TemporaryFileName(directory.CStr());
        if (probe.IsEmpty()) return false;
        DeleteFileA(probe.CStr());
        return true;
    }
};

// The directory dialog until a directory passes every check; Cancel ends.
void ChooseInstallDirectory(const ArchiveHeader& header) {
    InstallContext& context = Context();
    SystemDirectoryChoice system;
    for (;;) {
        if (!ChooseDirectory(context.InstallDirectory)) ExitInstaller(RunOutcome::Cancelled);
        if (CheckChosenDirectory(context.InstallDirectory, context.Flags, context.Flags2,
                                 header.FileSizes, system) == DirectoryVerdict::Accepted) {
            return;
        }
    }
}

void AskReinstallation(const InstallContext& context) {
    int lead =
        ReinstallQuestionNumber(context.Flags2, context.PreviousVersion, context.ProductVersion);
    String text = ReinstallQuestionText(GetString(lead), context.PreviousLocation,
                                        GetString(kStringReinstallClosing));
    if (AskQuestion(text, GetString(kStringReinstallCaption), MB_YESNO | MB_ICONQUESTION) !=
        IDYES) {
        EndDeclined();
    }
    if (NeedsUpgradeWarning(context.Flags2, context.PreviousVersion,
                            context.MinimumUpgradeVersion) &&
        !ConfirmedWithOk(kStringUpgradeWarning, MB_OKCANCEL | MB_ICONQUESTION)) {
        EndDeclined();
    }
}

const char kUndoneText[] = "The installation did not complete and was undone.";
const char kNotAllUndoneText[] = "Some of its changes could not be undone; the log names them.";
const char kBatchesStayText[] = "The batch scripts that already ran were not undone.";
const char kLogWhereText[] = "The log is in %s";
const char kNoLogText[] = "No log could be written.";

// A run that ends before it is through, having changed the machine: every
// change is undone, the log goes to the uninstall directory when it is
// still there, else to the temporary folder, and the person is told so
// (automatic mode notes it), naming the log only when it was written.
void EndUndone(RunOutcome outcome) {
    const InstallContext& context = Context();
    // A person who cancelled before anything but folders was made (and
    // before a batch ran) learns nothing new from a box; the log still has
    // the account.
    const bool tell = outcome != RunOutcome::Cancelled || JournalHasMoreThanFolders() || BatchRan();
    String account;
    const bool complete = RollBackRun(account);
    if (!complete) ErrorReport().Append("Some changes could not be undone.\r\n");
    const bool batches = account.Contains("batch scripts");

    String paths[2];
    int32_t count = 0;
    if (!context.UninstallDirectory.IsEmpty() &&
        DirectoryExists(context.UninstallDirectory.CStr())) {
        paths[count++] = InstallLogPath(context.UninstallDirectory);
    }
    paths[count++] = InstallLogPath(TemporaryDirectory());

    String text(kUndoneText);
    if (!complete) {
        text.Append(' ');
        text.Append(kNotAllUndoneText);
    }
    if (batches) {
        text.Append(' ');
        text.Append(kBatchesStayText);
    }
    String written;
    if (tell && !BoxesAllowed()) {
        // Noted before the log is written, so that the log has it.
        String noted = text;
        noted.AppendLineBreak();
        noted.AppendFormatted(kLogWhereText, paths[0].CStr());
        NoteUnshown(context.DisplayTitle.CStr(), noted.CStr());
    }
    // Another program may hold the shared temporary log a moment.
    for (int32_t i = 0; i < count && written.IsEmpty(); ++i) {
        for (int attempt = 0; attempt < 5 && written.IsEmpty(); ++attempt) {
            if (attempt > 0) Sleep(100);
            if (RunLog().WriteUndone(paths[i], outcome, ErrorReport(), account)) written = paths[i];
        }
    }
    text.Append("\r\n\r\n");
    if (written.IsEmpty()) {
        text.Append(kNoLogText);
    } else {
        text.AppendFormatted(kLogWhereText, written.CStr());
    }
    if (!tell) return;
    if (BoxesAllowed()) {
        MessageBoxA(MessageBoxOwner(), text.CStr(), context.DisplayTitle.CStr(),
                    MB_OK | (outcome == RunOutcome::Cancelled ? MB_ICONINFORMATION : MB_ICONERROR));
    } else {
        OutputDebugStringA(text.CStr());
    }
}

// The end of the installation, however it comes: a run that changed the
// machine and did not get through is undone; what automatic mode did not
// show goes into the install log, where the uninstall directory is known.
void EndOfInstallation(RunOutcome outcome) {
    if (!Succeeded(outcome) && JournalHasChanges()) {
        EndUndone(outcome);
        return;
    }
    CommitRun();
    RunLog().Close(Context().UninstallDirectory, outcome);
}

// The end of a run that could not place all of its files: nothing it did
// stays.
[[noreturn]] void EndIncomplete() { ExitInstaller(RunOutcome::Fatal); }

// One of the three batches of the settings, with its command-line addition,
// run in the installation directory; `hideFlag` hides its window.
void RunSettingsBatch(const String& batch, int addition, uint32_t hideFlag) {
    const InstallContext& context = Context();
    const String text = BatchWithAddition(batch, context.BatchAdditions[addition]);
    if (!text.IsBlank()) NoteBatchRan();
    RunBatch(context.InstallDirectory, (context.Flags & hideFlag) != 0, text);
}

}  // namespace

void RunInstallation(const ArchiveHeader& header, const PayloadOrigin& origin) {
    InstallContext& context = Context();
    const SequencePlan plan = PlanSequence(context.Flags, context.Flags2, context.AutomaticMode,
                                           Strings().LanguageCount());
    const uint32_t phaseTime = context.MinimumPhaseTime;
    String& errorReport = ErrorReport();
    // A close of a window is the cancel question until the installation is
    // through, unless the settings allow no cancel.
    SetCancellable(!(context.Flags & kFlagNoCancel));
    SetEndHandler(EndOfInstallation);
    // A run of this product that was killed is undone first; every change
    // from here on is noted, to be undone when this run does not get through.
    const String productKey =
        context.UninstallKeyName.IsBlank() ? context.ProductName : context.UninstallKeyName;
    String earlier;
    if (FinishInterruptedRun(productKey, earlier)) RunLog().AppendText(earlier);
    BeginJournal(productKey);

    // Language, then the title in that language.
    if (plan.LanguageDialog && ChooseLanguage() != kDialogAccept) {
        ExitInstaller(RunOutcome::Cancelled);
    }
    context.DisplayTitle = GetString(kStringTitle);
    SetBackgroundTitle(context.DisplayTitle);

    // Systems the product refuses.
    if (OsClassificationBit() & context.OsExclusionMask) {
        EndWithFormattedError(kStringOsRefused, OsName());
    }

    // Administrator rights; a system without the notion passes.
    if (context.AdminRequirement == 1 && !IsAdministrator(true)) {
        EndWithError(kStringAdminRequired);
    }
    if (context.AdminRequirement == 2 && !IsAdministrator(true) &&
        !ConfirmedWithOk(kStringAdminRecommended, MB_OKCANCEL | MB_ICONEXCLAMATION)) {
        EndDeclined();
    }

    // The master product this one extends must be installed.
    if (plan.MasterProductCheck) {
        InstalledProduct master = LookUpProduct(context.MasterProductKey, true);
        if (!master.Found) {
            EndWithFormattedError(kStringMasterMissing, context.MasterProductKey);
        }
        if (IsMasterDirectory(context.DefaultDirectory)) {
            context.DefaultDirectory = master.Location;
        }
    }

    // An earlier installation of this product.
    if (plan.PreviousLookup) {
        InstalledProduct previous = LookUpProduct(context.UninstallKeyName, false);
        context.PreviousLocation = previous.Location;
        context.PreviousVersion = previous.Version;
        context.PreviousSharedFiles = previous.SharedFiles;
        context.PreviousFound =
            !context.PreviousLocation.IsEmpty() && DirectoryExists(context.PreviousLocation.CStr());
    }

    // Welcome, password, license and readme pages.
    if (plan.Welcome &&
        AskStartConfirmation(Windows().BackgroundWindow, GetString(kStringWelcomeCaption),
                             GetString(kStringWelcome), context.ProductName)) {
        ExitInstaller(RunOutcome::Cancelled);
    }
    if (!context.Password.IsEmpty()) {
        if (!BoxesAllowed()) {
            NoteUnshown(GetStringText(kStringPasswordCaption), kAutomaticPasswordText);
            ExitInstaller(RunOutcome::Fatal);
        }
        if (!AskPassword(context.Password)) ExitInstaller(RunOutcome::Cancelled);
    }
    const Array licensePages =
        DocumentPageList(plan.DocumentPages, GetString(kStringLicenseLead), context.LicenseTexts);
    if (plan.DocumentPages) ShowPages(licensePages, ShowLicensePage);
    const Array readmePages =
        DocumentPageList(plan.DocumentPages, GetString(kStringReadmeLead), context.ReadmeTexts);
    if (plan.DocumentPages) ShowPages(readmePages, ShowReadmePage);

    // Reinstallation over a product found installed: its location wins,
    // also over /d, and the directory is not chosen again.
    context.Reinstall = false;
    switch (DecideReinstallStep(context.Flags, context.AutomaticMode, context.PreviousFound)) {
        case ReinstallStep::NotInstalled:
            break;
        case ReinstallStep::Refused:
            EndWithError(kStringAlreadyInstalled);
        case ReinstallStep::Ask:
            AskReinstallation(context);
            [[fallthrough]];
        case ReinstallStep::Quiet:
            context.InstallDirectory = context.PreviousLocation;
            context.Reinstall = true;
            break;
    }

    // The installation directory.
    if (!context.Reinstall) {
        if (context.InstallDirectory.IsEmpty()) context.InstallDirectory = context.DefaultDirectory;
        if (plan.DirectoryDialog) {
            ChooseInstallDirectory(header);
        } else {
            // Not reported: the file phase reports each file it cannot write.
            CreateDirectoryJournalled(context.InstallDirectory);
        }
    }
    GrantDirectoryRights(context.InstallDirectory);
    context.UninstallDirectory =
        UninstallDirectoryOf(context.InstallDirectory, context.UninstallSubdirectory);

    RunSettingsBatch(context.PreInstallBatch, 0, kFlagHidePreInstallBatch);

    // From here on under the progress dialog.
    OpenProgressDialog();
    ShowPhaseProgress(kStringStatusStart, 2);

    LoadedPayload payload;
    LoadPayload(header, origin, payload);
    MarkPhaseStart();
    // Damage found from here on is met while the system changes.
    MarkPlacementBegun();

    if (!context.UninstallSubdirectory.IsEmpty()) {
        CreateDirectoryJournalled(context.UninstallDirectory);
    }
    ProtectUninstallDirectory();
    if (!context.SharedDirectory.IsEmpty()) {
        RunSharedFolderMade() = OutermostMissingFolder(context.SharedDirectory);
        CreateDirectoryJournalled(context.SharedDirectory);
        GrantDirectoryRights(context.SharedDirectory);
    }

    ProcessDeletions();

    // The files' status line without a phase of its own.
    SetStatus("%s", GetStringText(kStringStatusFiles));
    RunUninstallList().Reset();
    if (plan.UninstallRegistration) LoadPreviousUninstallList();

    // A file that could not be placed leaves the installation incomplete.
    const int32_t problemsBefore = errorReport.Length();
    PlaceFiles(payload, header.FileSizes);
    if (errorReport.Length() != problemsBefore) EndIncomplete();
    if (RunFileLists().FontInstalled) AnnounceFontChange();
    SetProgress(87);

    if (plan.SharedCounts) UpdateSharedCounts();
    RegisterComponents();

    WaitPhase(phaseTime);
    ShowPhaseProgress(kStringStatusShortcuts, 90);
    CreateShortcuts();
    SetProgress(95);
    WaitPhase(phaseTime);

    if (plan.KeepBackground && !context.BackgroundBitmap.IsEmpty()) SaveBackgroundForUninstaller();
    if (plan.ReadmeCopies) WriteDocumentCopies(readmePages, false);
    if (plan.LicenseCopies) WriteDocumentCopies(licensePages, true);

    CreateProductKey();
    RegisterAssociations();
    if (plan.ChangePath) errorReport.Append(AddInstallDirectoryToPath());
    if (plan.UninstallRegistration) {
        CarryPreviousUninstallList();
        RegisterForUninstall();
    }

    WaitPhase(phaseTime);
    ShowPhaseProgress(kStringStatusFinish, 100);
    if (plan.UninstallRegistration) {
        // An uninstaller without its data file could remove nothing.
        const String dataProblem = WriteUninstallData();
        if (!dataProblem.IsEmpty()) {
            errorReport.Append(dataProblem);
            EndIncomplete();
        }
    }

    RunSettingsBatch(context.PostInstallBatch, 1, kFlagHidePostInstallBatch);
    if (DesktopShortcutCreated()) NotifyDesktopChanged();

    WaitPhase(phaseTime);
    CloseProgressDialog();
    // The installation is through: there is nothing left to cancel, and
    // nothing is undone any more.
    SetCancellable(false);
    CommitRun();

    // The account of the run, and the closing notice.
    if (!context.LaunchOnExit.IsEmpty()) {
        RunLog().Append("Launch on exit: %s\r\n", context.LaunchOnExit.CStr());
    }
    RunLog().FinishInstallation(context.UninstallDirectory, context.Reinstall, errorReport);

    // Files replaced at the next start need a restart; the settings may ask
    // for one in any case.
    bool restart = false;
    switch (DecideRestart(context.Flags, context.Flags2, context.AutomaticMode)) {
        case RestartDecision::None:
            break;
        case RestartDecision::Yes:
            restart = true;
            break;
        case RestartDecision::Ask:
            restart = AskQuestionOverBackground(GetString(kStringRestart),
                                                GetString(kStringQuestionCaption),
                                                MB_YESNO | MB_ICONQUESTION) == IDYES;
            break;
    }

    RunSettingsBatch(context.ExitBatch, 2, kFlagHideExitBatch);

    // Directories that stayed empty go again; only empty ones are removed,
    // and of the shared directory's parents only those this run made.
    RemoveSharedDirectory(context.SharedDirectory, RunSharedFolderMade());
    RemoveEmptyDirectory(context.UninstallDirectory.CStr());
    RemoveEmptyDirectory(context.InstallDirectory.CStr());

    if (plan.RestoreRedirection) RevertRedirection(context.SavedRedirection);

    const bool problems = !errorReport.IsEmpty();
    if (restart) {
        const bool started = RestartComputer();
        ExitInstaller(problems  ? RunOutcome::Fatal
                      : started ? RunOutcome::RestartStarted
                                : RunOutcome::RestartNeeded);
    }
    // The /r program, only after an installation without problems. A start
    // that fails is not reported.
    if (LaunchesOnExit(restart, errorReport, context.LaunchOnExit)) {
        RunCommandLine(context.LaunchOnExit.CStr(), 0);
    }
    if (problems) ExitInstaller(RunOutcome::Fatal);
    ExitInstaller((context.Flags & kFlagRestartNeeded) ? RunOutcome::RestartNeeded
                                                       : RunOutcome::Success);
}
