// The background window: a borderless window over the screen (or the work
// area) behind the wizard dialogs, painted from the run's look: a vertical
// gradient or one colour, an optional bitmap and the product title. It owns
// the dialogs and message boxes and gives the taskbar button its text.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "core/string.h"

struct InstallContext;

// The look of the background; one record per process. The installer copies
// it from the settings, the uninstaller from the uninstall registration.
struct BackgroundLook {
    String Title;                 // "DisplayTitle"; may hold line breaks
    uint32_t TitleColor = 0;      // COLORREF
    uint32_t TopColor = 0;
    uint32_t BottomColor = 0;
    bool MonoColor = false;       // the top colour alone, no gradient
    uint32_t BitmapSize = 0;      // percent of the window; 0 draws no bitmap
    uint32_t StretchMode = 2;     // 0 fill, 1 fit, 2 whole multiples, 3 tile
    uint8_t TitleShadow = 1;      // pixels; 0 draws no shadow
    uint8_t TitlePosition = 0;    // 0 none, 1..6 corners and edges
    bool FullScreen = true;       // false: the work area only
    String TitleFont = "Times New Roman Bold Italic";
    String TaskbarText;
};
BackgroundLook& Look();

// Copies the look values the settings hold (colours, title font, shadow,
// position, bitmap size, stretch mode, taskbar text, Flags2 0x100) from
// `context` into Look(). The title is left alone.
void LookFromContext(const InstallContext& context);

// Creates and shows the window with Look()'s taskbar text and rectangle and
// keeps it in Windows().BackgroundWindow. Failure is fatal.
HWND CreateBackgroundWindow(HWND owner);
// The title's font at `pixelHeight` for Look().TitleFont: a name that is no
// installed family but ends in Bold or Italic (or both) is that family with
// this weight and slant ("Times New Roman Bold Italic"); any other name is
// taken as it is.
HFONT CreateTitleFont(HDC dc, int32_t pixelHeight);
// Sets Look().Title and repaints the window when there is one.
void SetBackgroundTitle(const String& title);
// Invalidates the whole window (with erasing) when there is one.
void RepaintBackground();
// Destroys the window when there is one and clears the handle.
void DestroyBackgroundWindow();

// The bitmap drawn over the colours: a packed device-independent bitmap.
// Copies and parses; false and no bitmap when empty or unparsable.
bool LoadBackgroundBitmap(const char* bytes, size_t length);
// Loads a BMP file; the name is made absolute against the program's own
// directory and gets ".bmp" when it has no extension. False: no bitmap.
bool LoadBackgroundBitmapFile(const String& name);
// Writes the bitmap as a BMP file; false without a bitmap or when the write fails.
bool SaveBackgroundBitmap(const String& path);
// True when a bitmap with a width above 0 is loaded.
bool HasBackgroundBitmap();
// Drops the bitmap.
void ClearBackgroundBitmap();

// The file name under which the bitmap is kept for the uninstaller.
constexpr const char kBackgroundBitmapFileName[] = "Installer Background.BMP";

// Shows `text` (with "<product>" and "<os>" replaced) in a Yes/No box with the
// information icon, owned by `owner`; true when the user declined.
bool AskStartConfirmation(HWND owner, const String& caption, const String& text,
                          const String& productName);

// Test seam: false makes erasing use the band fallback, as on a system
// without msimg32's GradientFill; true looks the function up again.
void SetGradientFillAvailable(bool available);
