/*
 * Creates the window behind the installation and paints it in two stages: erasing lays down the
 * colour and the bitmap, then painting draws the title on top. Both stages read the shared look
 * and bitmap afresh, so a change shows once the window has been invalidated. The look must be
 * filled before the window is created, since the taskbar text and the full-screen choice are read
 * then; title and bitmap can follow later. Failing to make the window ends the run, while a
 * missing bitmap or title only leaves that layer out.
 */
#include "ui/background.h"

#include <cstring>

#include "core/background_rules.h"
#include "core/path.h"
#include "core/settings_flags.h"
#include "platform/environment.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/message_pump.h"
#include "platform/system_library.h"
#include "run/context.h"
#include "run/exit_path.h"

namespace {

const char kWindowClass[] = "VLT Window Class";
const char kWindowFailure[] =
    "Failed to create the installer's window.  Please reboot your machine and try again.";

BackgroundLook g_look;
String g_packed;             // the packed bitmap, when one parsed
PackedBitmapInfo g_bitmap;   // its header; Width 0: none
bool g_classRegistered = false;

using GradientFillFunction = BOOL(WINAPI*)(HDC, PTRIVERTEX, ULONG, PVOID, ULONG, ULONG);
GradientFillFunction g_gradientFill = nullptr;
// Tells a lookup that failed from one not yet made: with the pointer null and this true, painting
// uses colour bands without searching for the DLL again.
bool g_gradientLookedUp = false;

// msimg32 is looked up once, from the system directory, and stays loaded
// until the program ends.
GradientFillFunction GradientFillOrNull() {
    if (!g_gradientLookedUp) {
        g_gradientLookedUp = true;
        g_gradientFill = reinterpret_cast<GradientFillFunction>(
            SystemFunction("msimg32.dll", "GradientFill"));
    }
    return g_gradientFill;
}

// One byte of a 0x00BBGGRR colour, moved to the high half of the 16 bits a TRIVERTEX takes: for
// 0x00FF8040, shift 8 picks 0x80 and gives 0x8000.
COLOR16 Channel16(uint32_t color, int shift) {
    return static_cast<COLOR16>(((color >> shift) & 0xFF) << 8);
}

void FillSolid(HDC dc, const RECT& rect, uint32_t color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void FillGradient(HDC dc, const RECT& client) {
    GradientFillFunction gradientFill = GradientFillOrNull();
    if (gradientFill) {
        TRIVERTEX vertices[2] = {};
        vertices[0].x = client.left;
        vertices[0].y = client.top;
        vertices[0].Red = Channel16(g_look.TopColor, 0);
        vertices[0].Green = Channel16(g_look.TopColor, 8);
        vertices[0].Blue = Channel16(g_look.TopColor, 16);
        vertices[1].x = client.right;
        vertices[1].y = client.bottom;
        vertices[1].Red = Channel16(g_look.BottomColor, 0);
        vertices[1].Green = Channel16(g_look.BottomColor, 8);
        vertices[1].Blue = Channel16(g_look.BottomColor, 16);
        GRADIENT_RECT joined = {0, 1};
        gradientFill(dc, vertices, 2, &joined, 1, GRADIENT_FILL_RECT_V);
        return;
    }
    const int32_t band = BandHeight(client.top, client.bottom);
    BandColors colors(g_look.TopColor, g_look.BottomColor, BandCount(client.top, client.bottom));
    // Steps down one band at a time, so the band height must be at least 1. The colours are taken
    // in order from the top. A last strip that reaches below the client area is clipped by the
    // window's DC.
    for (int32_t y = client.top; y < client.bottom; y += band) {
        RECT strip = {client.left, y, client.right + 1, y + band};
        FillSolid(dc, strip, colors.Next());
    }
}

void DrawBitmapAt(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height) {
    const char* bits = g_packed.CStr() + g_bitmap.PixelOffset;
    // A negative height marks a bitmap stored top row first. The header keeps its sign, from which
    // GDI knows the row order, but the count of source rows must be positive: -200 gives 200.
    int32_t rows = g_bitmap.Height < 0 ? -g_bitmap.Height : g_bitmap.Height;
    StretchDIBits(dc, x, y, width, height, 0, 0, g_bitmap.Width, rows, bits,
                  reinterpret_cast<const BITMAPINFO*>(g_packed.CStr()), DIB_RGB_COLORS, SRCCOPY);
}

void DrawBitmap(HDC dc, const RECT& client) {
    if (g_bitmap.Width <= 0 || g_look.BitmapSize == 0) return;
    const int32_t rows = g_bitmap.Height < 0 ? -g_bitmap.Height : g_bitmap.Height;
    if (g_look.StretchMode == 3) {
        TileCounts grid = TileGrid(client.right - client.left, client.bottom - client.top,
                                   g_bitmap.Width, rows);
        // Tiles start at the client's top left corner, which is 0,0 in client coordinates, so no
        // offset is added: with a bitmap 64 pixels wide the third column starts at x = 128.
        for (int32_t column = 0; column < grid.Columns; ++column) {
            for (int32_t row = 0; row < grid.Rows; ++row) {
                DrawBitmapAt(dc, column * g_bitmap.Width, row * rows, g_bitmap.Width, rows);
            }
        }
        return;
    }
    PixelRect area{client.left, client.top, client.right, client.bottom};
    PixelRect target = BitmapTarget(area, g_bitmap.Width, rows, g_look.BitmapSize,
                                    g_look.StretchMode);
    DrawBitmapAt(dc, target.Left, target.Top, target.Width(), target.Height());
}

void EraseBackground(HWND window, HDC dc) {
    RECT client;
    GetClientRect(window, &client);
    if (g_look.MonoColor) {
        FillSolid(dc, client, g_look.TopColor);
    } else {
        FillGradient(dc, client);
    }
    DrawBitmap(dc, client);
}

struct TitleMeasure {
    int32_t Width = 0;
    int32_t Height = 0;
};

// Gives the widest line and the sum of the line heights: lines of 300 by 40 and 220 by 40 measure
// 300 by 80. The font to measure must already be selected into the DC.
TitleMeasure MeasureLines(HDC dc, const Array& lines) {
    TitleMeasure m;
    for (const String& line : lines) {
        SIZE size = {};
        GetTextExtentPoint32A(dc, line.CStr(), line.Length(), &size);
        if (size.cx > m.Width) m.Width = size.cx;
        m.Height += size.cy;
    }
    return m;
}

int CALLBACK NoteFamily(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

// Whether a font family of exactly this name is installed.
bool FamilyInstalled(HDC dc, const String& name) {
    // A face name holds LF_FACESIZE characters including its ending zero, so 31 is the longest
    // that fits. The cleared structure supplies that zero after the copy.
    if (name.Length() >= LF_FACESIZE) return false;
    LOGFONTA wanted = {};
    wanted.lfCharSet = DEFAULT_CHARSET;
    memcpy(wanted.lfFaceName, name.CStr(), static_cast<size_t>(name.Length()));
    bool found = false;
    EnumFontFamiliesExA(dc, &wanted, NoteFamily, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

// The title's face, weight and slant. A font name that is no installed
// family but ends in style words ("Times New Roman Bold Italic") is its
// face without them, with that weight and slant; any other name is taken
// as it is.
FontStyle TitleFontStyle(HDC dc) {
    FontStyle style = SplitFontStyle(g_look.TitleFont);
    if ((style.Bold || style.Italic) && FamilyInstalled(dc, g_look.TitleFont)) {
        style = FontStyle();
        style.Face = g_look.TitleFont;
    }
    return style;
}

HFONT CreateStyledFont(int32_t pixelHeight, const FontStyle& style) {
    return CreateFontA(pixelHeight, 0, 0, 0, style.Bold ? FW_BOLD : FW_NORMAL, style.Italic, FALSE,
                       FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, style.Face.CStr());
}

void DrawLines(HDC dc, const Array& lines, int32_t x, int32_t y, int32_t lineStep,
               int32_t available) {
    for (const String& line : lines) {
        SIZE size = {};
        GetTextExtentPoint32A(dc, line.CStr(), line.Length(), &size);
        SetTextJustification(dc, 0, 0);
        TextOutA(dc, x + TitleLineOffset(g_look.TitlePosition, available, size.cx), y,
                 line.CStr(), line.Length());
        y += lineStep;
    }
}

void PaintTitle(HWND window, HDC dc) {
    if (g_look.TitlePosition == 0 || g_look.Title.IsBlank()) return;
    RECT client;
    GetClientRect(window, &client);
    const int32_t clientWidth = client.right - client.left;
    const int32_t clientHeight = client.bottom - client.top;
    const int32_t shadow = g_look.TitleShadow;
    const Array lines = TitleLines(g_look.Title);
    const int32_t pixelsPerInch = GetDeviceCaps(dc, LOGPIXELSY);

    // The largest size from 26 points down whose widest line fits; 6 points
    // is taken without measuring.
    const FontStyle style = TitleFontStyle(dc);
    HFONT font = nullptr;
    int32_t pixelHeight = 0;
    TitleMeasure measure;
    for (int32_t points = kTitleLargestPoints;; --points) {
        pixelHeight = FontPixelHeight(pixelsPerInch, points);
        font = CreateStyledFont(pixelHeight, style);
        if (!font) return;
        HGDIOBJ previous = SelectObject(dc, font);
        measure = MeasureLines(dc, lines);
        // A font must not be deleted while a DC holds it, so the old one goes back before
        // DeleteObject. The font that ends the loop stays alive for the drawing below.
        SelectObject(dc, previous);
        if (points <= kTitleSmallestPoints || TitleFits(shadow, measure.Width, clientWidth)) break;
        DeleteObject(font);
    }

    const int32_t available = TitleAvailableWidth(clientWidth, shadow);
    const int32_t top = TitleTop(g_look.TitlePosition, clientHeight, shadow, measure.Height);
    HGDIOBJ previous = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    // The shadow goes first so that the title lies over it. With a shadow of 3 its lines are based
    // at x = 5 and the title's at x = 2, and the shadow sits 3 pixels lower.
    if (shadow > 0) {
        SetTextColor(dc, RGB(0, 0, 0));
        DrawLines(dc, lines, 2 + shadow, top + shadow, pixelHeight, available);
    }
    SetTextColor(dc, g_look.TitleColor);
    DrawLines(dc, lines, 2, top, pixelHeight, available);
    SelectObject(dc, previous);
    DeleteObject(font);
}

LRESULT CALLBACK BackgroundProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND:
            EraseBackground(window, reinterpret_cast<HDC>(wParam));
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            // BeginPaint sends WM_ERASEBKGND first when an erase is pending, so the fill and the
            // bitmap are in place before the title is drawn.
            HDC dc = BeginPaint(window, &paint);
            if (dc) PaintTitle(window, dc);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_CLOSE:
            // The taskbar's Close and Alt+F4 never destroy the window (and
            // the dialogs it owns): they ask to stop, which the pump
            // answers with the cancel question or ignores.
            RequestStop();
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

void RegisterWindowClass() {
    if (g_classRegistered) return;
    WNDCLASSA windowClass = {};
    // A change of width or height repaints the whole window, because gradient, bitmap and title
    // are all placed by the client size.
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = BackgroundProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kWindowClass;
    if (!RegisterClassA(&windowClass)) FatalError(kWindowFailure);
    g_classRegistered = true;
}

}  // namespace

// Gives callers the title's face at a height of their own. The caller must delete the font; the DC
// serves only to look up installed families.
HFONT CreateTitleFont(HDC dc, int32_t pixelHeight) {
    return CreateStyledFont(pixelHeight, TitleFontStyle(dc));
}

BackgroundLook& Look() { return g_look; }

// Leaves the title alone, which SetBackgroundTitle sets, and repaints nothing. The taskbar text
// and FullScreen take effect only when a window is created after this.
void LookFromContext(const InstallContext& context) {
    g_look.TaskbarText = context.TaskbarText;
    g_look.FullScreen = (context.Flags2 & kFlag2FullScreen) != 0;
    g_look.BitmapSize = context.BitmapSize;
    g_look.StretchMode = context.StretchMode;
    g_look.TitleColor = context.TitleColor;
    g_look.TitleShadow = context.TitleShadow;
    g_look.TitlePosition = context.TitlePosition;
    g_look.TitleFont = context.TitleFont;
    g_look.TopColor = context.TopColor;
    g_look.BottomColor = context.BottomColor;
    g_look.MonoColor = context.MonoColor;
}

HWND CreateBackgroundWindow(HWND owner) {
    RegisterWindowClass();
    RECT area = {0, 0, 0, 0};
    // When the work area cannot be read, the window falls back to full screen. The look itself is
    // changed, because the ShowWindow call below reads it to choose maximizing.
    if (!g_look.FullScreen && !SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0)) {
        g_look.FullScreen = true;
    }
    if (g_look.FullScreen) area = RECT{0, 0, 0, 0};
    HWND window = CreateWindowExA(0, kWindowClass, "", WS_POPUP, area.left, area.top,
                                  area.right - area.left, area.bottom - area.top, owner, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    if (!window) FatalError(kWindowFailure);
    Windows().BackgroundWindow = window;
    SetWindowTextA(window, g_look.TaskbarText.CStr());
    ShowWindow(window, SW_HIDE);
    ShowWindow(window, g_look.FullScreen ? SW_SHOWMAXIMIZED : SW_SHOW);
    SetForegroundWindow(window);
    SetActiveWindow(window);
    InvalidateRect(window, nullptr, TRUE);
    return window;
}

void SetBackgroundTitle(const String& title) {
    g_look.Title = title;
    RepaintBackground();
}

// Erasing is asked for as well, since the title is drawn transparently and old text would show
// through the new. The painting itself waits until messages are handled.
void RepaintBackground() {
    if (Windows().BackgroundWindow) InvalidateRect(Windows().BackgroundWindow, nullptr, TRUE);
}

void DestroyBackgroundWindow() {
    if (Windows().BackgroundWindow) DestroyWindow(Windows().BackgroundWindow);
    Windows().BackgroundWindow = nullptr;
}

// The old bitmap goes first, so a failure leaves none, and `bytes` must not point into the stored
// bitmap. The header and the copied bytes are stored together, after the checks have passed, since
// PixelOffset counts from the start of those bytes. The length limit keeps the conversion to
// int32_t exact.
bool LoadBackgroundBitmap(const char* bytes, size_t length) {
    ClearBackgroundBitmap();
    if (!bytes || length == 0 || length > 0x3FFFFFFF) return false;
    PackedBitmapInfo info;
    if (!ParsePackedBitmap(bytes, static_cast<int32_t>(length), info)) return false;
    String packed;
    if (!packed.TrySetLength(static_cast<int32_t>(length))) return false;
    CopyMemory(packed.Data(), bytes, length);
    g_packed = static_cast<String&&>(packed);
    g_bitmap = info;
    return true;
}

bool LoadBackgroundBitmapFile(const String& name) {
    ClearBackgroundBitmap();
    String path = name;
    String module;
    if (GetModulePath(module)) MakeAbsolute(path, DirectoryPart(module).CStr());
    AddExtension(path, "bmp");
    FileStream file;
    if (file.Open(path, kOpenForReading) != FileOk) return false;
    char header[kBmpFileHeaderSize];
    if (!file.ReadBlock(header, kBmpFileHeaderSize)) return false;
    int64_t length = BmpPackedLength(header, kBmpFileHeaderSize);
    // What the header announces must be in the file; that also bounds the allocation.
    if (length <= 0 || length > file.Size() - kBmpFileHeaderSize) return false;
    String packed;
    if (!packed.TrySetLength(static_cast<int32_t>(length))) return false;
    if (!file.ReadBlock(packed.Data(), static_cast<int32_t>(length))) return false;
    return LoadBackgroundBitmap(packed.Data(), static_cast<size_t>(packed.Length()));
}

// The stored form lacks the BMP file header, so one is built from the packed length and the pixel
// offset and put in front. False when no bitmap is loaded or the write fails.
bool SaveBackgroundBitmap(const String& path) {
    if (g_bitmap.Width <= 0) return false;
    String content = BmpFileHeader(g_packed.Length(), g_bitmap.PixelOffset);
    content.Append(g_packed);
    return WriteStringToFile(path.CStr(), content) == FileOk;
}

bool HasBackgroundBitmap() { return g_bitmap.Width > 0; }

// Both are reset together: a header that outlived its bytes would send DrawBitmapAt to read pixels
// that are gone.
void ClearBackgroundBitmap() {
    g_packed.Clear();
    g_bitmap = PackedBitmapInfo();
}

// True means that Yes was not given: the person chose No, or the box could not be shown and
// MessageBoxA returned 0.
bool AskStartConfirmation(HWND owner, const String& caption, const String& text,
                          const String& productName) {
    String shown = WithProductAndOs(text, productName.CStr(), WindowsDirectory().CStr());
    return MessageBoxA(owner, shown.CStr(), caption.CStr(), MB_YESNO | MB_ICONINFORMATION) != IDYES;
}

// False marks the lookup as already made with nothing found, so gradients are drawn in bands; true
// forgets the result, and the next gradient looks the function up again.
void SetGradientFillAvailable(bool available) {
    g_gradientFill = nullptr;
    g_gradientLookedUp = !available;
}
