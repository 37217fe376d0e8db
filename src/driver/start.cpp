// Start-up of the stub: the process set-up, the command line, the choice of
// mode, and the opening of the installer's own file and archive section.
#include <windows.h>
#include <ole2.h>

#include "archive/archive_header.h"
#include "archive/corrupt.h"
#include "archive/pe_section.h"
#include "archive/settings.h"
#include "core/memory.h"
#include "driver/command_line.h"
#include "driver/install_sequence.h"
#include "driver/own_path.h"
#include "driver/settings_environment.h"
#include "driver/start.h"
#include "install/payload_loader.h"
#include "install/uninstall_registration.h"
#include "platform/environment.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/message_pump.h"
#include "run/context.h"
#include "run/exit_path.h"
#include "run/string_table.h"
#include "uninstall/uninstall.h"

namespace {

HINSTANCE g_instance = nullptr;

const char kNoArchiveText[] =
    "This program performs installations and uninstallations.\r\n"
    "There is no installation archive present.\r\n"
    "No Uninstallation parameters were specified.\r\n\r\n"
    "You should not delete this program or execute it directly.";

// Only DLLs from the system directory are loaded, so that a DLL planted
// beside a downloaded installer is never picked up.
void RestrictDllSearch() {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (!kernel) return;
    using SetDefaultDirs = BOOL(WINAPI*)(DWORD);
    using SetDllDir = BOOL(WINAPI*)(LPCSTR);
    auto setDefault = reinterpret_cast<SetDefaultDirs>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (setDefault) setDefault(0x800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
    auto setDir = reinterpret_cast<SetDllDir>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")));
    if (setDir) setDir("");
}

class StreamOpener : public SelfOpener {
public:
    explicit StreamOpener(FileStream& stream) : stream_(stream) {}
    int Open(const String& path) override { return stream_.Open(path, kOpenForReading); }

private:
    FileStream& stream_;
};

}  // namespace

HINSTANCE Instance() { return g_instance; }

void RunStub(HINSTANCE instance, const char* arguments) {
    InstallAllocationFailureHandler();
    RestrictDllSearch();
    StartupSetup();
    OleInitialize(nullptr);
    // A close of one of the windows, wherever the messages are read, is
    // answered in one place.
    SetStopHandler(AnswerStopRequest);
    g_instance = instance;
    InstallContext& context = Context();
    context.UninstallerTime.Hour = -1;  // a DateTime's "no time", as elsewhere

    CommandLineResult parsed = ParseCommandLine(arguments, context);
    if (!parsed.Ok) ShowUsage(parsed.UsageMessage.CStr());

    if (context.UninstallMode) {
        if (context.UninstallName.IsEmpty()) ShowUsage("Product name required");
        RunOutcome outcome = Uninstall(context.UninstallName);
        if (Succeeded(outcome)) RemoveUninstaller();
        ExitInstaller(outcome);
    }

    String modulePath;
    GetModulePath(modulePath);
    String commandLinePath = InstallerPathFromCommandLine(GetCommandLineA(), modulePath.CStr());
    FileStream& installer = InstallerFile();
    StreamOpener opener(installer);
    OwnFileOpen opened = OpenOwnExecutable(commandLinePath, modulePath, opener);
    if (opened.Result != FileOk) {
        EndWithMessage(RunOutcome::Damaged, OwnFileOpenFailureText(opened).CStr());
    }

    SectionFacts facts;
    SectionSearchResult section =
        FindArchiveSection(installer, static_cast<uint32_t>(installer.Size()), facts);
    if (section.Outcome == SectionSearch::NoArchive) {
        EndWithMessage(RunOutcome::Damaged, kNoArchiveText);
    }
    if (section.Outcome == SectionSearch::Corrupt) ArchiveCorrupt(section.Code);

    ContinueWithArchive(installer, facts);
}

void ContinueWithArchive(FileStream& installer, const SectionFacts& facts) {
    // The archive is read where the loader mapped the section into memory;
    // the mapped size bounds every read.
    const uint8_t* section =
        reinterpret_cast<const uint8_t*>(GetModuleHandleA(nullptr)) + facts.VirtualAddress;
    uint32_t mapped = facts.VirtualSize ? facts.VirtualSize : facts.SizeOfRawData;
    ArchiveHeader header;
    HeaderResult checked = ReadArchiveHeader(section, mapped, header);
    if (checked.Outcome == HeaderCheck::VersionRefused) {
        EndWithMessage(RunOutcome::Damaged, VersionRefusedText(header.Version).CStr());
    }
    if (checked.Outcome == HeaderCheck::Corrupt) ArchiveCorrupt(checked.Code);

    InstallContext& context = Context();
    SettingsBlock block;
    block.Bytes = section + header.SettingsOffset;
    block.Size = header.SettingsSize;
    block.Key = header.SettingsKey;
    block.InstallerFileSize = facts.FileSize;
    SystemSettingsEnvironment environment;
    SettingsResult read = ReadSettings(block, context, Strings(), environment);
    if (read.Outcome == SettingsOutcome::Corrupt) ArchiveCorrupt(read.Code);
    if (read.Outcome == SettingsOutcome::Requires64Bit) {
        FatalError(Requires64BitText(context.ProductName).CStr());
    }
    if (read.Outcome == SettingsOutcome::SilentEnd) {
        // Automatic mode ends here without a box, whatever the settings ask.
        NoteUnshown("FATAL ERROR", Requires64BitText(context.ProductName).CStr());
        ExitInstaller(RunOutcome::Fatal);
    }
    // The uninstaller is cut from the installer now, so that a damaged stub
    // ends the run before the first question.
    PrepareUninstaller(installer, facts, header.StubChecksum, context, installer.Path());
    RunInstallation(header, RunningInstallerOrigin(installer, facts));
}
