// The process-wide directories and paths everything else takes for granted:
// the Windows directory, the command interpreter and the temporary directory.
// Set once by StartupSetup, read-only afterwards.
#pragma once

#include "core/string.h"

// Runs once; later calls do nothing.
void StartupSetup();
// Empty before StartupSetup.
const String& WindowsDirectory();
// The expansion of %comspec% (else the Windows directory joined with
// "command.com"), in double quotes when it holds a blank.
const String& CommandInterpreter();
// GetTempPathA without its trailing backslash, else "c:\temp" (created).
const String& TemporaryDirectory();
// Replaces `text` by its expansion through the environment (32,000-byte
// buffer); false and unchanged when the call fails.
bool ExpandEnvironmentText(String& text);
