// The project's [background] and [pages]: the background window behind the
// dialogs, and the license and readme pages.
#include "core/settings_flags.h"
#include "project/code_page.h"
#include "project/loader.h"
#include "project/values.h"

namespace fs = std::filesystem;

namespace veltpack {

namespace {

// Fills the installer's settings from two tables of the project, [background] and [pages]. Both
// handlers ask their Table for the keys they know, store the value or a default in P.Settings, and
// call Finish last, because it reports the keys not asked for until then. A bad value adds an
// error through R and reading goes on, so one run can show several mistakes. Files named by the
// keys are loaded here, so the settings carry converted contents and not paths.
const std::vector<std::pair<std::string, uint8_t>> kTitlePositions = {
    {"none", 0}, {"top-left", 1}, {"top", 2}, {"top-right", 3}, {"bottom-left", 4},
    {"bottom", 5}, {"bottom-right", 6}};

const std::vector<std::pair<std::string, uint32_t>> kPlacements = {
    {"stretch", 0}, {"fit", 1}, {"multiples", 2}, {"tile", 3}};

}  // namespace

// The product name stands in for a missing `taskbar_text`, so s.ProductName must be set before
// this runs.
void Loader::Background(Table& t) {
    Settings& s = P.Settings;
    // The key and the bit have opposite senses: `show` asks for the window, the bit for none.
    // Hence the extra argument that the other flags here do without.
    FlagKey(t, "show", s.Flags, kFlagNoBackgroundWindow, true, true);
    FlagKey(t, "full_screen", s.Flags2, kFlag2FullScreen, false);
    s.TaskbarText = InstallerText(t, "taskbar_text", s.ProductName);
    // Blue is in the high byte, as in a Windows COLORREF: 0x800000 is blue 0x80 with no green or
    // red.
    s.TopColor = Colour(t, "top_color").value_or(0x800000);  // navy
    s.BottomColor = Colour(t, "bottom_color").value_or(0x000000);
    s.TitleColor = Colour(t, "title_color").value_or(0xFFFFFF);
    s.TitleFont = InstallerText(t, "title_font", "Times New Roman Bold Italic");
    s.TitlePosition = Choice<uint8_t>(t, "title_position", kTitlePositions).value_or(1);
    // The range keeps the value within a byte, so the cast loses nothing; 300 is reported and 2 is
    // stored.
    s.TitleShadow = static_cast<uint8_t>(t.Integer("title_shadow", 0, 255).value_or(2));
    if (std::optional<std::string> bitmap = t.Text("bitmap")) {
        const fs::path path = R.Resolve(*bitmap);
        std::optional<std::vector<uint8_t>> file = ReadBinaryFile(path);
        std::string problem;
        if (!file) {
            R.Error(t.LineOfKey("bitmap"), "The background bitmap " + ShownPath(*bitmap) +
                                               " cannot be read; check the path (it is taken from "
                                               "the project file's folder).");
        } else if (std::optional<std::vector<uint8_t>> packed = PackedBitmap(*file, &problem)) {
            s.BackgroundBitmap = std::move(*packed);
        } else {
            R.Error(t.LineOfKey("bitmap"), "The background bitmap " + ShownPath(*bitmap) +
                                               " cannot be used: " + problem + ".");
        }
    }
    const bool hasBitmap = t.Has("bitmap");
    // The default size depends on the bitmap: 100 when the key is there, 0 when it is not. An
    // explicit `bitmap_size` wins in both cases.
    s.BitmapSize = static_cast<uint32_t>(t.Integer("bitmap_size", 0, 100).value_or(hasBitmap ? 100 : 0));
    s.StretchMode = Choice<uint32_t>(t, "bitmap_placement", kPlacements).value_or(1);
    FlagKey(t, "keep_for_uninstaller", s.Flags, kFlagKeepBackground, true);
    FlagKey(t, "keep_title_while_choosing_language", s.Flags2, kFlag2KeepTitleInLanguageDialog,
            false);
    t.Finish();
}

// Keeps the pages in the order listed. A file that cannot be read or converted is reported at its
// own line and left out, and the loop goes on to the next.
std::vector<std::string> Loader::PageTexts(Table& t, const std::string& key) {
    std::vector<std::string> texts;
    for (const auto& [file, line] : t.TextList(key)) {
        std::string problem;
        std::optional<std::string> text = ReadTextFile(R.Resolve(file), &problem);
        if (!text) {
            R.Error(line, "The page " + ShownPath(file) + " in `" + key + "` of [pages] cannot be "
                          "read: " + problem + "; check the path (it is taken from the project "
                          "file's folder).");
            continue;
        }
        std::optional<std::string> converted = ToInstallerText(*text, &problem);
        if (!converted) {
            R.Error(line, "The page " + ShownPath(file) + " cannot be used: " + problem + ".");
            continue;
        }
        texts.push_back(WithCrLf(*converted));
    }
    if (texts.size() > 20) {
        R.Error(t.LineOfKey(key), "`" + key + "` in [pages] lists " + std::to_string(texts.size()) +
                                      " pages; the installer shows at most 20, so join some of "
                                      "them.");
    }
    return texts;
}

void Loader::Pages(Table& t) {
    Settings& s = P.Settings;
    s.LicenseTexts = PageTexts(t, "license");
    s.ReadmeTexts = PageTexts(t, "readme");
    FlagKey(t, "copy_license", s.Flags2, kFlag2WriteLicenseFiles, false);
    FlagKey(t, "copy_readme", s.Flags2, kFlag2WriteReadmeFiles, false);
    t.Finish();
}

}  // namespace veltpack
