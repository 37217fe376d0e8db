// libFuzzer target over the uninstaller's readers of what an installation
// left behind: the "Uninstall.DAT" file, the "SharedFiles" and
// "ProductFonts" texts of the uninstall key, the "ProductFlags" number and
// the Path value edits. The first byte picks the reader; the rest is the
// text. Each must end, never read outside its input, and keep the
// properties the uninstaller relies on.
#include <cstddef>
#include <cstdint>

#include "core/path_rules.h"
#include "core/shared_files_text.h"
#include "core/string_table.h"
#include "core/uninstall_data.h"
#include "core/uninstall_rules.h"

namespace {

void FuzzDataFile(const String& text) {
    UninstallDataContents contents = ParseUninstallData(text);
    for (int32_t i = 0; i < contents.Strings.Count(); ++i) {
        int32_t number = contents.Strings[i].Number;
        if (number < 1 || number > 1000) __builtin_trap();
    }
    for (int32_t i = 0; i < contents.Associations.Count(); ++i) {
        const AssociationLine& line = contents.Associations[i];
        if (line.Extension.IsBlank() || line.FileType.IsBlank() || line.Verb.IsBlank()) __builtin_trap();
    }
    Vector<UninstallLine> lines = SplitUninstallList(contents.ListText);
    for (int32_t i = 0; i < lines.Count(); ++i) {
        if (lines[i].Text.IsEmpty() && lines[i].Kind == UninstallLineKind::File) __builtin_trap();
    }
    StringTable table;
    LoadUninstallStrings(table, contents.Strings);
    // What the uninstaller writes back reads back the same.
    String rebuilt = BuildUninstallData(contents.ListText, String(), contents.AssociationText);
    UninstallDataContents again = ParseUninstallData(rebuilt);
    if (again.Associations.Count() != contents.Associations.Count()) __builtin_trap();
}

void FuzzSharedFiles(String text) {
    SharedFileItem item;
    for (int guard = 0; guard < 100000 && TakeSharedFilesEntry(text, item); ++guard) {
        if (item.Path.IsEmpty()) __builtin_trap();
    }
}

void FuzzFonts(String text) {
    String name;
    String file;
    for (int guard = 0; guard < 100000 && TakeFontPair(text, name, file); ++guard) {
        if (name.IsEmpty() || file.IsEmpty()) __builtin_trap();
    }
}

void FuzzPathValue(const String& text) {
    // The directory is the text's first line, the value the rest.
    int32_t end = text.FindChar('\n');
    if (end < 0) return;
    String directory(text.CStr(), end);
    String value(text.CStr() + end + 1, text.Length() - end - 1);
    String edited = value;
    if (AddPathEntry(edited, directory)) {
        // An entry added is an entry that can be taken out again, giving the
        // value back as it was.
        if (!RemovePathEntry(edited, directory)) __builtin_trap();
        if (!edited.EqualsText(value.CStr())) __builtin_trap();
    }
    ReadProductFlags(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    String text(reinterpret_cast<const char*>(data + 1), static_cast<int32_t>(size - 1));
    switch (data[0] % 4) {
        case 0: FuzzDataFile(text); break;
        case 1: FuzzSharedFiles(text); break;
        case 2: FuzzFonts(text); break;
        default: FuzzPathValue(text); break;
    }
    return 0;
}
