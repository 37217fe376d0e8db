// The project's [product] and [output]: what is built, and where it is
// written: the installer, its volume files and the payload's storage.
#include <cstdint>

#include "core/settings_flags.h"
#include "project/loader.h"
#include "project/values.h"

namespace fs = std::filesystem;

namespace veltpack {

namespace {

// Reads what the installer is called and where it and its payload go. Product fills the identity
// fields of the settings; Output settles the installer's path first, since the default volume name
// comes from it, and then the size limits, of which later keys override earlier ones. Output also
// leaves VolumeBase, FollowLinks and OwnOutputs in the Loader for the readers that run after it.
const std::vector<std::pair<std::string, std::string>> kCompression = {
    {"none", "none"}, {"fast", "fast"}, {"best", "best"}, {"lzma", "lzma"}};

}  // namespace

// A missing name is reported only while there is no other error, so that a name already complained
// about does not get a second message. A blank name is always reported.
void Loader::Product(Table& t) {
    std::optional<std::string> name = t.Text("name");
    if (!name || String(name->c_str()).IsBlank()) {
        if (!name && !R.HasErrors()) {
            R.Error(t.Line(), "The project has no product name; add name = \"My Program\" under "
                              "[product].");
        } else if (name) {
            R.Error(t.LineOfKey("name"), "`name` in [product] is blank; give the product's name.");
        }
    }
    Settings& s = P.Settings;
    if (name) s.ProductName = InstallerText(t, "name", *name, t.LineOfKey("name"));
    s.ProductVersion = InstallerText(t, "version");
    s.Publisher = InstallerText(t, "publisher");
    s.ProductRegistry = InstallerPath(t, "registry_key");
    FlagKey(t, "sixty_four_bit", s.Flags2, kFlag2SixtyFourBit, false);
    // The flag and the key are set together; without `extends` neither is touched.
    if (std::optional<std::string> master = t.Text("extends")) {
        s.Flags |= kFlagMasterProduct;
        s.MasterProductKey = InstallerText(t, "extends", *master, t.LineOfKey("extends"));
    }
    t.Finish();
}

void Loader::Output(Table& t) {
    if (Options.Output) {
        // Read although its value is dropped: the path given with -o wins, and it is taken from
        // the working directory.
        t.Get("file");
        P.Output = fs::absolute(*Options.Output);
    } else {
        P.Output = R.Resolve(t.Text("file", "setup.exe"));
    }
    P.Output = P.Output.lexically_normal();
    // With an error code is_directory returns false instead of throwing, so an output that does
    // not exist yet passes.
    std::error_code ec;
    if (Options.Output && (P.Output.filename().empty() || fs::is_directory(P.Output, ec))) {
        // Added without a file or line, because the fault lies in the command line and not in the
        // project file.
        R.Out->push_back({"", 0, 0,
                          "-o " + Options.Output->u8string() +
                              " names a folder; give the installer's file name, such as "
                              "dist/setup.exe.",
                          false});
    } else if (P.Output.filename().empty() || fs::is_directory(P.Output, ec)) {
        R.Error(t.LineOfKey("file"), "`file` in [output] names a folder; give the installer's file "
                                     "name, such as \"setup.exe\".");
    }

    // Volume files are named after the installer unless told otherwise.
    const std::string stem = P.Output.stem().u8string();
    // For "dist/setup.exe" the stem is "setup".
    std::string base = t.Text("volume_name", stem);
    if (String(base.c_str()).IsBlank()) {
        R.Error(t.LineOfKey("volume_name"), "`volume_name` in [output] is blank; the volume files "
                                            "are named after it, so give a name such as \"setup\".");
    } else if (std::optional<char> bad = BadFileNameChar(base)) {
        R.Error(t.LineOfKey("volume_name"),
                "`volume_name` in [output] holds " + CharName(*bad) +
                    ", which Windows does not allow in a file name; remove it.");
    }
    // Keeps the name as the project gives it, while BaseName below holds what InstallerText makes
    // of it.
    VolumeBase = base;
    PayloadBuild& b = P.Payload;
    b.Volumes.BaseName = InstallerText(t, "volume_name", base, t.LineOfKey("volume_name"));
    b.Volumes.FirstVolumeNumber =
        static_cast<uint32_t>(t.Integer("first_volume_number", 0, 0xFFFFFFFFll).value_or(1));
    // One key limits both the volumes and the installer. A limit of 4 is refused and 5 is the
    // least allowed, leaving one byte for data.
    if (std::optional<uint64_t> max = Size(t, "max_size")) {
        b.Volumes.MaxVolumeSize = *max;
        b.MaxInstallerSize = *max;
        if (*max <= 4) {
            R.Error(t.LineOfKey("max_size"), "`max_size` in [output] leaves no room for data in a "
                                             "volume file after its 4-byte number; allow more.");
        }
    }
    // Must follow `max_size`, whose limit it replaces for the installer alone; the volumes keep
    // theirs.
    if (std::optional<uint64_t> max = Size(t, "installer_max_size")) b.MaxInstallerSize = *max;
    // All of the payload in volume files: the installer then only needs to
    // hold the program and the settings, whatever the limits say.
    if (t.Bool("payload_in_volumes", false)) {
        // Comes after both size keys, so it also drops a limit that `installer_max_size` has just
        // set.
        P.PayloadInInstaller = 0;
        b.MaxInstallerSize.reset();
        if (!t.Has("max_size")) {
            R.Warning(t.LineOfKey("payload_in_volumes"),
                      "`payload_in_volumes` in [output] without `max_size` puts the whole "
                      "payload into one volume file.");
        }
    }
    // The result is dereferenced unchecked, so every name in kCompression, and the default, must
    // be one that EncodingNamed knows.
    b.Encoding =
        *EncodingNamed(Choice<std::string>(t, "compression", kCompression).value_or("fast"));
    b.Placement = t.Bool("payload_from_file", false) ? PayloadPlacement::InFile
                                                      : PayloadPlacement::InSection;

    FollowLinks = t.Bool("follow_links", false);
    // The path goes in absolute and normalized, so a path compared with it needs the same form.
    OwnOutputs.insert(P.Output);
    t.Finish();
}

}  // namespace veltpack
