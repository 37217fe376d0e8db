// Building a loaded project (see build.h).
#include "project/build.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <utility>

#include "core/settings_flags.h"
#include "pe/icons.h"
#include "pe/pe_image.h"
#include "pe/resources.h"
#include "project/code_page.h"
#include "sources/source_files.h"

namespace fs = std::filesystem;

namespace veltpack {

namespace {

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// The uninstaller is a copy of the installer without its archive. Its
// security directory entry (entry 4 of the PE32 optional header's data
// directories) is cleared, so that an installer signed after it was built
// leaves an uninstaller that is plainly unsigned, not one whose copied entry
// points at the wrong place. Signing also sets the CheckSum, which would be
// wrong for the uninstaller; the patch reaches from it to the security entry
// (CheckSum, the fields and directories in between as the stub has them, the
// entry) so that it is 0 again, as in an unsigned installer; or, for an
// uninstaller signed at the build, so that they are the signed image's.
void AddUninstallerPatch(const std::vector<uint8_t>& stub, const std::vector<uint8_t>& headers,
                         Settings& settings) {
    if (!(settings.Flags & kFlagUninstallSupport)) return;
    if (std::optional<HeaderPatch> patch = UnsignedHeaderPatch(stub)) {
        if (!headers.empty()) {
            if (headers.size() != patch->Bytes.size()) {
                throw ArchiveBuildError("The uninstaller's signed headers do not fit its patch.");
            }
            patch->Bytes = headers;
        }
        settings.UninstallerPatch.Offset = static_cast<int32_t>(patch->Offset);
        settings.UninstallerPatch.Bytes = std::move(patch->Bytes);
    }
}

// The width of the stub's version texts (src/ui/stub.rc), in characters.
constexpr size_t kVersionTextLimit = 127;

// The stub with the project's execution level in its manifest and the
// product's texts in its version resource.
std::vector<uint8_t> StubForProject(const std::vector<uint8_t>& stub, const Project& project) {
    std::vector<uint8_t> program = stub;
    SetExecutionLevel(program, project.ExecutionLevel);
    const Settings& s = project.Settings;
    VersionTexts texts;
    texts.CompanyName = FromInstallerText(s.Publisher);
    texts.ProductName = FromInstallerText(s.ProductName);
    texts.ProductVersion = FromInstallerText(s.ProductVersion);
    texts.FileDescription = texts.ProductName + " Setup";
    // A long name still fits as the description without the suffix.
    if (texts.FileDescription.size() > kVersionTextLimit) texts.FileDescription = texts.ProductName;
    try {
        SetVersionTexts(program, texts);
    } catch (const ArchiveBuildError& e) {
        throw ArchiveBuildError(std::string(e.what()) +
                                " Shorten `name`, `version` or `publisher` in [product].");
    }
    if (!project.Icon.empty()) program = WithIcon(program, project.Icon);
    return program;
}

}  // namespace

BuiltInstaller BuildProject(const Project& project, const std::vector<uint8_t>& stub,
                            const BuildProgress& progress, bool assemble) {
    // The sizes first: a payload too large for the installer is refused
    // before its files are read into memory.
    std::vector<PayloadFile> files;
    PayloadSource source;
    files.reserve(project.Files.size());
    for (const PlannedFile& planned : project.Files) {
        files.push_back(planned.Record);
        files.back().Data.clear();
        std::error_code ec;
        const uintmax_t size = fs::file_size(planned.Source, ec);
        source.Sizes.push_back(ec ? 0 : static_cast<uint64_t>(size));
    }
    CheckPayloadSize(files, source.Sizes, project.Payload);
    CheckPayloadFiles(files);
    // Each file is read straight into its place in the records, so that the
    // payload is in memory once.
    source.Read = [&](size_t index, uint8_t* at, size_t size) {
        const fs::path& path = project.Files[index].Source;
        std::ifstream in(path, std::ios::binary);
        in.read(reinterpret_cast<char*>(at), static_cast<std::streamsize>(size));
        const bool whole = in && static_cast<size_t>(in.gcount()) == size &&
                           in.peek() == std::ifstream::traits_type::eof();
        if (!whole) {
            throw ArchiveBuildError("The payload file " + Quote(path.u8string()) +
                                    " cannot be read, or changed while it was read; check that it "
                                    "still exists and may be read.");
        }
        if (progress) progress("Reading files", index + 1, project.Files.size());
    };
    SerializedPayload records = SerializePayloadFrom(files, source, project.Payload.Encoding);
    files.clear();
    files.shrink_to_fit();
    Settings settings = project.Settings;
    const std::vector<uint8_t> program = StubForProject(stub, project);
    // From the program as the installer carries it: the uninstaller keeps
    // its headers, a resource entry that points at its icon among them.
    AddUninstallerPatch(program, project.UninstallerHeaders, settings);
    const bool packed = project.Payload.Encoding.Packed;
    if (progress) progress(packed ? "Packing" : "Assembling", 0, 1);
    InstallerOptions options;
    options.PayloadInInstaller = project.PayloadInInstaller;
    options.Assemble = assemble;
    // The packing reports the payload's bytes packed so far.
    PackProgress packing;
    if (progress && packed) {
        packing = [&progress](uint64_t done, uint64_t total) { progress("Packing", done, total); };
    }
    BuiltInstaller built;
    try {
        EncodedPayload payload =
            EncodeSerialized(std::move(records), project.Payload.Encoding, packing);
        built = BuildEncodedInstaller(program, settings, std::move(payload), project.Payload,
                                      options);
    } catch (const ArchiveBuildError& e) {
        // A size limit too small for the installer's fixed part: name the keys.
        const std::string text = e.what();
        if (project.Payload.MaxInstallerSize && text.rfind("An installer of at most", 0) == 0) {
            throw ArchiveBuildError(text + " The limit is `max_size` (or `installer_max_size`) in "
                                           "[output]; with `payload_in_volumes = true` the "
                                           "installer needs no room for the payload.");
        }
        throw;
    }
    if (progress && !packed) progress("Assembling", 1, 1);
    return built;
}

WrittenFiles WriteBuild(const fs::path& output, const BuiltInstaller& built) {
    WrittenFiles written;
    std::error_code ec;
    if (!output.parent_path().empty()) fs::create_directories(output.parent_path(), ec);
    if (ec) {
        throw ArchiveBuildError("The folder " + Quote(output.parent_path().u8string()) +
                                " cannot be created: " + ec.message() + ".");
    }
    // Every file is written beside its place first and moved there only when
    // all of them are complete, the volumes before the installer, so that a
    // failure leaves neither a half-written file nor an installer whose
    // volumes belong to another build.
    // Each file is written from its bytes, or from its parts and the stored
    // payload when it was not assembled.
    using Write = std::function<bool(std::ostream&)>;
    const uint8_t* stored = built.Payload.Stored.data();
    std::vector<std::pair<fs::path, Write>> files;
    for (const VolumeFile& v : built.Volumes) {
        files.emplace_back(output.parent_path() / fs::u8path(v.Name), [&v, stored](std::ostream& o) {
            if (v.Bytes.empty()) return WriteVolume(o, v, stored);
            o.write(reinterpret_cast<const char*>(v.Bytes.data()),
                    static_cast<std::streamsize>(v.Bytes.size()));
            return static_cast<bool>(o);
        });
    }
    files.emplace_back(output, [&built, stored](std::ostream& o) {
        const std::vector<uint8_t>& bytes = built.Installer.Bytes;
        if (bytes.empty()) return WriteInstallerParts(o, built.Installer.Parts, stored);
        o.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(o);
    });
    auto partial = [](const fs::path& p) {
        fs::path q = p;
        q += ".partial";
        return q;
    };
    auto removePartials = [&] {
        std::error_code ignored;
        for (const auto& f : files) fs::remove(partial(f.first), ignored);
    };
    for (const auto& [path, write] : files) {
        std::ofstream out(partial(path), std::ios::binary | std::ios::trunc);
        const bool written = out && write(out);
        out.close();
        if (!written || !out) {
            removePartials();
            throw ArchiveBuildError("The file " + Quote(path.u8string()) +
                                    " cannot be written; check that its folder may be written "
                                    "and has room.");
        }
    }
    for (const auto& [path, write] : files) {
        std::error_code renamed;
        fs::rename(partial(path), path, renamed);
        if (renamed) {
            removePartials();
            throw ArchiveBuildError("The file " + Quote(path.u8string()) + " cannot be replaced: " +
                                    renamed.message() + ".");
        }
    }
    for (size_t i = 0; i + 1 < files.size(); ++i) written.Volumes.push_back(files[i].first);
    written.Installer = output;
    return written;
}

}  // namespace veltpack
