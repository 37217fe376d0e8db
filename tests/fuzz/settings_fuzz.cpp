// libFuzzer target over the settings reader. The first input byte chooses
// the system the reader sees and whether the rest is taken as the stored
// block (scrambled and packed, key in the next four bytes) or as the
// unpacked fields with a matching checksum, which reaches every field.
// Whatever the bytes, the reader must end with a result, never crash and
// never read outside its buffer; the table it loaded must answer lookups.
#include <cstddef>
#include <cstdint>

#include "archive/codec.h"
#include "archive/settings.h"
#include "core/stream.h"
#include "core/string_table.h"

namespace {

class FuzzEnvironment : public SettingsEnvironment {
public:
    explicit FuzzEnvironment(uint8_t choice) : choice_(choice) {}

    void ShowBackgroundWindow(const InstallContext& context) override {
        sink_ += static_cast<uint32_t>(context.TaskbarText.Length());
    }
    void BackgroundBitmapRead(const String& bitmap) override {
        sink_ += static_cast<uint32_t>(bitmap.Length());
    }
    bool IsSixtyFourBitSystem() override { return (choice_ & 0x2) != 0; }
    bool DisableRedirection(void*& saved) override {
        saved = nullptr;
        return (choice_ & 0x4) != 0;
    }
    String ProgramFilesFolder() override {
        return (choice_ & 0x8) ? String("C:\\Program Files (x86)") : String("\\\\srv\\apps");
    }
    String CommonFilesFolder() override {
        return (choice_ & 0x8) ? String("C:\\Program Files (x86)\\Common Files") : String("\\x");
    }
    String UserProgramsFolder() override {
        return (choice_ & 0x8) ? String("C:\\Users\\u\\AppData\\Local\\Programs") : String();
    }
    String WindowsDirectory() override { return "C:\\WINDOWS"; }
    void ExpandPathVariables(String& text) override {
        text.ReplaceAll("%WinDir%", "C:\\WINDOWS", true);
    }

private:
    uint8_t choice_;
    uint32_t sink_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 24)) return 0;
    uint8_t choice = data[0];
    ++data;
    --size;

    FuzzEnvironment environment(choice);
    InstallContext context;
    if (choice & 0x10) context.ProductName = "Cmd<product>";
    if (choice & 0x20) context.AutomaticMode = true;
    StringTable strings;
    const uint32_t installerSize = (choice & 0x40) ? 0xFFFFFFFFu : 4096;

    if (choice & 0x1) {
        String unpacked(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
        ReadUnpackedSettings(unpacked, BlockChecksum(unpacked), installerSize, context, strings,
                             environment);
    } else {
        if (size < 4) return 0;
        // Unpack reserves the declared size up front; blocks that claim more
        // than a few megabytes only make the run slow, not more thorough.
        // (The size word is scrambled with the key like the rest.)
        if (size >= 4 + kPackedHeaderSize && (LoadU32(data + 8) ^ LoadU32(data)) > (16u << 20)) {
            return 0;
        }
        SettingsBlock block;
        block.Key = LoadU32(data);
        block.Bytes = data + 4;
        block.Size = static_cast<uint32_t>(size - 4);
        block.InstallerFileSize = installerSize;
        ReadSettings(block, context, strings, environment);
    }

    // Lookups over and around the loaded table, with substitution.
    for (int32_t n = -1; n <= strings.StringCount() && n < 100; ++n) {
        strings.Get(n, context.ProductName.CStr(), "C:\\WINDOWS");
    }
    UninstallStringsText(strings, context.ProductName.CStr(), "C:\\WINDOWS");
    return 0;
}
