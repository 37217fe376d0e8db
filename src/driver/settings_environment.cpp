#include "driver/settings_environment.h"

#include "install/path_variables.h"
#include "platform/environment.h"
#include "platform/special_folders.h"
#include "platform/system_info.h"

// The background window is drawn by the user interface once it exists; until
// then the settings' look is only kept in the context.
void SystemSettingsEnvironment::ShowBackgroundWindow(const InstallContext& /*context*/) {}
void SystemSettingsEnvironment::BackgroundBitmapRead(const String& /*bitmap*/) {}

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

String SystemSettingsEnvironment::WindowsDirectory() { return ::WindowsDirectory(); }

void SystemSettingsEnvironment::ExpandPathVariables(String& text) { ::ExpandPathVariables(text); }
