#include "driver/settings_environment.h"

#include "core/settings_flags.h"
#include "install/path_variables.h"
#include "platform/environment.h"
#include "platform/special_folders.h"
#include "platform/system_info.h"
#include "run/context.h"
#include "ui/background.h"

namespace {

// The context being read, from the early window on; the look values that
// follow are taken from it once the bitmap, the last of them, is read.
const InstallContext* g_readContext = nullptr;

}  // namespace

// Only the taskbar text and the flag words are read at this point; the window
// paints with the look's defaults until the rest arrives.
void SystemSettingsEnvironment::ShowBackgroundWindow(const InstallContext& context) {
    g_readContext = &context;
    Look().TaskbarText = context.TaskbarText;
    Look().FullScreen = (context.Flags2 & kFlag2FullScreen) != 0;
    CreateBackgroundWindow(nullptr);
}

// The whole look is known now: colours, title settings and the bitmap. A
// bitmap that does not parse is left out.
void SystemSettingsEnvironment::BackgroundBitmapRead(const String& bitmap) {
    LookFromContext(g_readContext ? *g_readContext : Context());
    LoadBackgroundBitmap(bitmap.Data(), static_cast<size_t>(bitmap.Length()));
    RepaintBackground();
}

bool SystemSettingsEnvironment::IsSixtyFourBitSystem() { return Is32BitOn64Bit(); }

bool SystemSettingsEnvironment::DisableRedirection(void*& saved) {
    return ::DisableRedirection(&saved);
}

String SystemSettingsEnvironment::ProgramFilesFolder() {
    return SpecialFolderPath(SpecialFolder::ProgramFiles);
}

String SystemSettingsEnvironment::CommonFilesFolder() {
    return SpecialFolderPath(SpecialFolder::CommonFiles);
}

String SystemSettingsEnvironment::UserProgramsFolder() {
    return SpecialFolderPath(SpecialFolder::UserPrograms);
}

String SystemSettingsEnvironment::WindowsDirectory() { return ::WindowsDirectory(); }

void SystemSettingsEnvironment::ExpandPathVariables(String& text) { ::ExpandPathVariables(text); }
