/*
 * Supplies the payload loader with its Windows side and ends the run when loading fails.
 * RunningInstallerOrigin finds the archive section both in memory and in the installer's file, and
 * MakePayloadLayout joins that with the archive header and the run's settings. LoadPayload passes
 * the layout and a WindowsPayloadSystem to LoadPayloadBlock, which calls back through that object
 * for file reads, volume prompts and progress. The layout and the system object borrow the
 * installer stream and the context's data, so both must outlive the load.
 */
#include "install/payload_loader.h"

#include <windows.h>

#include "archive/lzma_block.h"
#include "core/path_variable_rules.h"
#include "core/settings_flags.h"
#include "platform/digest.h"
#include "platform/file_system.h"
#include "run/exit_path.h"
#include "run/string_table.h"
#include "ui/dialogs.h"

const char kPayloadReadFailedText[] = "Error code 2: failed to read archive data";

namespace {

constexpr int kPromptCaptionString = 27;
const char kNoVolumeAnswer[] = "Cancel: automatic mode cannot wait for a volume";

class WindowsPayloadSystem : public PayloadSystem {
  public:
    WindowsPayloadSystem(FileStream& installer, uint32_t phaseTime)
        : installer_(installer), phaseTime_(phaseTime) {}

    int64_t InstallerSize() override { return installer_.Size(); }
    bool ReadInstaller(uint32_t offset, void* into, int32_t count) override {
        // ReadAt takes a signed offset, so one past 0x7FFFFFFF would turn negative in the cast; it
        // fails as a read error instead.
        if (offset > 0x7FFFFFFFu) return false;
        return installer_.ReadAt(static_cast<int32_t>(offset), into, count);
    }

    bool OpenVolume(const String& path) override {
        return volume_.Open(path, kOpenForReading) == FileOk;
    }
    int64_t VolumeSize() override { return volume_.Size(); }
    bool ReadVolume(void* into, int32_t count) override { return volume_.ReadBlock(into, count); }
    void CloseVolume() override { volume_.Close(); }
    bool Sha256(const uint8_t* head, int32_t headCount, const uint8_t* rest, int32_t restCount,
                uint8_t* digest) override {
        return Sha256Digest(head, headCount, rest, restCount, digest);
    }

    String Text(int number) override { return GetString(number); }
    // No one can put a volume in place in a run without boxes: the prompt
    // is noted, and the run ends.
    bool PromptForVolume(const String& text) override {
        if (!BoxesAllowed()) {
            NoteUnshown(GetStringText(kPromptCaptionString), text.CStr(), kNoVolumeAnswer);
            ExitInstaller(RunOutcome::Fatal);
        }
        return AskQuestion(text, GetString(kPromptCaptionString), MB_OKCANCEL | MB_ICONQUESTION) ==
               IDOK;
    }
    // Yes ends the run inside the question; it returns only on No.
    bool ConfirmCancel() override {
        ::ConfirmCancel();
        return false;
    }

    // The leading :: selects the free function; without it the method would call itself without
    // end.
    void SetProgress(int position) override { ::SetProgress(position); }
    void ShowPhaseProgress(int number, int position) override {
        ::ShowPhaseProgress(number, position);
    }
    void WaitPhase() override { ::WaitPhase(phaseTime_); }

  private:
    FileStream& installer_;
    // One stream serves the volumes in turn, so size, read and close act on the volume that
    // OpenVolume opened last.
    FileStream volume_;
    uint32_t phaseTime_;
};

}  // namespace

PayloadOrigin RunningInstallerOrigin(FileStream& installer, const SectionFacts& facts) {
    PayloadOrigin origin;
    // The module handle of the process is the address its image is mapped at, so adding the
    // section's relative address gives a readable pointer.
    origin.Section =
        reinterpret_cast<const uint8_t*>(GetModuleHandleA(nullptr)) + facts.VirtualAddress;
    // A section header may leave VirtualSize at zero; the raw size then stands in, so 0 and 0x600
    // give 0x600 bytes.
    origin.SectionBytes = facts.VirtualSize ? facts.VirtualSize : facts.SizeOfRawData;
    origin.Installer = &installer;
    origin.SectionFileOffset = facts.PointerToRawData;
    String modulePath;
    GetModulePath(modulePath);
    origin.InstallerDirectory = InstallerDirectoryOf(modulePath);
    return origin;
}

PayloadLayout MakePayloadLayout(const ArchiveHeader& header, const PayloadOrigin& origin,
                                const InstallContext& context) {
    PayloadLayout layout;
    layout.Section = origin.Section;
    layout.SectionBytes = origin.SectionBytes;
    layout.PayloadOffset = header.PayloadOffset;
    layout.SectionDataSize = header.SectionDataSize;
    layout.PayloadSize = header.PayloadSize;
    layout.PayloadChecksum = header.PayloadChecksum;
    layout.SectionFileOffset = origin.SectionFileOffset;
    layout.FromFile = context.PayloadFromFile != 0;
    layout.Packed = (context.Flags & kFlagPackedPayload) != 0;
    layout.Lzma = header.Version == kLzmaArchiveVersion;
    layout.FirstVolumeNumber = context.FirstVolumeNumber;
    layout.VolumeBaseName = context.VolumeBaseName;
    layout.InstallerDirectory = origin.InstallerDirectory;
    // Without digests in the settings, both digest fields keep the defaults of PayloadLayout.
    if (!context.VolumeDigests.IsEmpty()) {
        layout.VolumeDigests = reinterpret_cast<const uint8_t*>(context.VolumeDigests.Data());
        // A SHA-256 digest takes 32 bytes, so 96 bytes make three; the division drops an
        // incomplete digest at the end.
        layout.VolumeDigestCount = context.VolumeDigests.Length() / 32;
    }
    return layout;
}

void LoadPayload(const ArchiveHeader& header, const PayloadOrigin& origin, LoadedPayload& payload) {
    const InstallContext& context = Context();
    // Must come before the next statement, which dereferences the pointer.
    VELT_CHECK(origin.Installer != nullptr);
    WindowsPayloadSystem system(*origin.Installer, context.MinimumPhaseTime);
    PayloadResult result =
        LoadPayloadBlock(MakePayloadLayout(header, origin, context), system, payload);
    switch (result.Outcome) {
        case PayloadOutcome::Loaded:
            // A nonzero code from the record check ends the run as a corrupt archive, even though
            // the payload itself loaded.
            if (int code = CheckFileRecords(payload.Cursor(), header.FileSizes)) ArchiveCorrupt(code);
            return;
        // This case and the two after it need no break, because the calls in them end the run and
        // do not return.
        case PayloadOutcome::Corrupt:
            ArchiveCorrupt(result.Code);
        case PayloadOutcome::ReadFailed:
            EndWithMessage(RunOutcome::Damaged, kPayloadReadFailedText);
        case PayloadOutcome::Cancelled:
            ExitInstaller(RunOutcome::Cancelled);
    }
    VELT_INTERNAL_ERROR();
}
