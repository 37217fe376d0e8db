// The wizard dialogs, built from the templates in ui/dialogs.rc: language,
// directory, password, license and readme pages, and the modeless progress
// dialog with its status line and Cancel. Every text comes from the string
// table; the modal dialogs are owned by the background window and centred.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/string.h"

// Dialog results of the language, license and readme dialogs.
constexpr int kDialogAccept = 1001;
constexpr int kDialogDecline = 1003;

// The language dialog: sets Strings().CurrentLanguage; 1001 when a language
// was chosen, 1003 when cancelled. Refreshes the background title while the
// user chooses unless Flags2 0x400 is set.
int ChooseLanguage();

// The directory dialog on `directory`: OK stores the typed text (untrimmed)
// there and returns true; Cancel returns false. A dialog that cannot be shown
// counts as OK with the directory unchanged.
bool ChooseDirectory(String& directory);

// Browses for a folder starting at `path`; true with the chosen folder's path
// in `path`, false (path unchanged) when nothing was chosen.
bool BrowseForFolder(HWND owner, String& path);

// True at once when `password` is empty. Otherwise the password dialog: OK is
// enabled only while the typed text equals `password` exactly; true for OK,
// false for Cancel or when the dialog cannot be shown.
bool AskPassword(const String& password);

// License and readme pages with `text` in the read-only edit: 1001 (accept /
// continue) or 1003; a page that cannot be shown gives 1003.
int ShowLicensePage(const String& text);
int ShowReadmePage(const String& text);

// Opens the modeless progress dialog owned by the background window and
// fills Windows().ProgressDialog and Windows().ProgressBar. Reads
// UninstallMode, Flags and ProgressPosition from Context(). The common
// controls are registered first. CloseProgressDialog (run/exit_path.h)
// destroys it.
void OpenProgressDialog();

// Formats the status line into control 1011 of the progress dialog, repaints
// it and pumps messages; the result of PumpMessages. Without a progress
// dialog the text goes nowhere.
bool SetStatus(const char* format, ...) __attribute__((format(printf, 1, 2)));
// MarkPhaseStart, then the string of `number` as the whole status line.
bool ShowPhase(int number);
// ShowPhase, then SetProgress(position). A bar not painted yet is painted
// once, after its position is set, by the time this returns.
bool ShowPhaseProgress(int number, int position);

// Centres `window` on the screen, clamped to stay on it.
void CentreOnScreen(HWND window);
// Places `window` by a position code 0..8 against the whole screen; other
// codes leave it where it is.
void PlaceByPositionCode(HWND window, uint32_t code);

// A message box with `text` and `caption` of the given MB_ type, owned by
// the progress dialog when one is open, else by the background window;
// returns the MessageBoxA result. When no boxes may be shown (automatic
// mode, BoxesAllowed) nothing is shown and the answer is the one that
// changes least: No of Yes and No, Cancel of a box with Cancel, else OK;
// the question and that answer are noted (NoteUnshown).
int AskQuestion(const String& text, const String& caption, unsigned type);
// The same, owned by the background window whatever is open (the welcome
// and restart questions).
int AskQuestionOverBackground(const String& text, const String& caption, unsigned type);
