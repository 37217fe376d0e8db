// The running system as the settings reader sees it: folders, the Windows
// directory, path variables, 64-bit questions and the early background window.
#pragma once

#include "archive/settings.h"

class SystemSettingsEnvironment : public SettingsEnvironment {
public:
    void ShowBackgroundWindow(const InstallContext& context) override;
    void BackgroundBitmapRead(const String& bitmap) override;
    bool IsSixtyFourBitSystem() override;
    bool DisableRedirection(void*& saved) override;
    String ProgramFilesFolder() override;
    String CommonFilesFolder() override;
    String UserProgramsFolder() override;
    String WindowsDirectory() override;
    void ExpandPathVariables(String& text) override;
};
