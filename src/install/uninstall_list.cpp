#include "install/uninstall_list.h"

namespace {

// A table meant for 31 entries has the 40 chains of the list's set.
constexpr int32_t kSetEntries = 31;
// Drive roots and shorter texts name nothing the uninstaller may remove.
constexpr int32_t kShortestItem = 4;

UninstallList g_list;

}  // namespace

UninstallList::UninstallList() : seen_(kSetEntries) {}

void UninstallList::Record(const String& text, int kind) {
    if (text.Length() < kShortestItem) return;
    if (kind != kUninstallFile) {
        String key(text);
        key.ToUpper();
        if (seen_.Contains(key)) return;
        seen_.Insert(key, true);
        text_.Append(kind == kUninstallFolder ? '~' : '!');
    }
    text_.Append(text);
    text_.AppendLineBreak();
}

void UninstallList::Reset() {
    text_.Clear();
    seen_.Clear();
}

UninstallList& RunUninstallList() { return g_list; }
