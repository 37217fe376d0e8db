// The background window on screen: this test program, started again with
// VELT_UI_BACKGROUND_LOOK describing a look, shows the stub's background
// window and keeps it up; the test finds the window, checks its class, text
// and rectangle, and reads the screen back: colours of the gradient, the band
// fallback and the solid fill, where the bitmap lands in each stretch mode,
// and where the title and its shadow are drawn. Fonts differ from Windows, so
// title checks look at the corner and the shadow's offset, not at glyphs.
// With VELT_UI_SHOTS naming a directory, each screen is also saved there as
// a BMP file for a person to look at.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/background_rules.h"
#include "core/string.h"
#include "e2e/robot/robot.h"
#include "e2e/scratch.h"
#include "e2e/stub_run.h"
#include "ui/background.h"

namespace {

using e2e::ScreenTurn;

constexpr char kClass[] = "VLT Window Class";
constexpr uint32_t kBlue = 0x00C00000;   // COLORREF: blue 0xC0
constexpr uint32_t kRed = 0x000000FF;
constexpr uint32_t kGreen = 0x0000FF00;
constexpr uint32_t kWhite = 0x00FFFFFF;

std::string Env(const char* name) {
    char value[2048] = {};
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

// A look as "key=value;key=value": top, bottom, mono, title, color, shadow,
// position, font, size, mode, bitmap (red, tile), full, bands.
struct LookText {
    std::string Text;
    LookText& Set(const std::string& key, const std::string& value) {
        Text += key + "=" + value + ";";
        return *this;
    }
};

std::string Field(const std::string& look, const std::string& key) {
    size_t at = 0;
    while (at < look.size()) {
        size_t end = look.find(';', at);
        if (end == std::string::npos) end = look.size();
        std::string item = look.substr(at, end - at);
        if (item.compare(0, key.size() + 1, key + "=") == 0) return item.substr(key.size() + 1);
        at = end + 1;
    }
    return std::string();
}

uint32_t Number(const std::string& look, const std::string& key, uint32_t otherwise) {
    std::string v = Field(look, key);
    return v.empty() ? otherwise : static_cast<uint32_t>(strtoul(v.c_str(), nullptr, 0));
}

// A bottom-up 24-bit packed bitmap of one colour, with `marker` in the
// top-left pixel as shown on screen (the last row in memory).
std::vector<char> SolidBitmap(int width, int height, uint32_t color, uint32_t marker) {
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    std::vector<char> b(40 + rowBytes * height, 0);
    BITMAPINFOHEADER h = {};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    memcpy(b.data(), &h, sizeof h);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t c = (y == height - 1 && x == 0) ? marker : color;
            char* p = b.data() + 40 + y * rowBytes + x * 3;
            p[0] = static_cast<char>((c >> 16) & 0xFF);  // blue first
            p[1] = static_cast<char>((c >> 8) & 0xFF);
            p[2] = static_cast<char>(c & 0xFF);
        }
    }
    return b;
}

// --- The target ------------------------------------------------------------------------

[[noreturn]] void RunTarget(const std::string& look) {
    BackgroundLook& l = Look();
    l.TaskbarText = Field(look, "taskbar").c_str();
    l.TopColor = Number(look, "top", 0);
    l.BottomColor = Number(look, "bottom", 0);
    l.MonoColor = Number(look, "mono", 0) != 0;
    l.Title = Field(look, "title").c_str();
    l.Title.ReplaceAll("|", "\r\n");
    l.TitleColor = Number(look, "color", kWhite);
    l.TitleShadow = static_cast<uint8_t>(Number(look, "shadow", 1));
    l.TitlePosition = static_cast<uint8_t>(Number(look, "position", 0));
    if (!Field(look, "font").empty()) l.TitleFont = Field(look, "font").c_str();
    l.BitmapSize = Number(look, "size", 0);
    l.StretchMode = Number(look, "mode", 2);
    l.FullScreen = Number(look, "full", 1) != 0;
    if (Number(look, "bands", 0)) SetGradientFillAvailable(false);
    std::string bitmap = Field(look, "bitmap");
    if (bitmap == "red") {
        std::vector<char> b = SolidBitmap(100, 100, kRed, kRed);
        LoadBackgroundBitmap(b.data(), b.size());
    } else if (bitmap == "tile") {
        std::vector<char> b = SolidBitmap(30, 20, kGreen, kRed);
        LoadBackgroundBitmap(b.data(), b.size());
    }
    CreateBackgroundWindow(nullptr);
    // Up until the test ends the process.
    MSG message;
    DWORD deadline = GetTickCount() + 60000;
    while (GetTickCount() < deadline) {
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        Sleep(10);
    }
    ExitProcess(0);
}

class TargetEnvironment : public testing::Environment {
public:
    void SetUp() override {
        std::string look = Env("VELT_UI_BACKGROUND_LOOK");
        if (!look.empty()) RunTarget(look);
    }
};
testing::Environment* const g_target = testing::AddGlobalTestEnvironment(new TargetEnvironment);

// --- The screen as the test reads it ---------------------------------------------------

struct Screen {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;  // COLORREF values, top row first

    uint32_t At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }

    // The smallest rectangle holding every pixel that `ink` accepts.
    template <typename Ink>
    RECT Bounds(Ink ink) const {
        RECT r = {Width, Height, -1, -1};
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                if (!ink(At(x, y))) continue;
                if (x < r.left) r.left = x;
                if (y < r.top) r.top = y;
                if (x > r.right) r.right = x;
                if (y > r.bottom) r.bottom = y;
            }
        }
        return r;
    }
    RECT Bounds(uint32_t color) const {
        return Bounds([color](uint32_t c) { return c == color; });
    }
    bool Has(uint32_t color) const {
        for (uint32_t p : Pixels) if (p == color) return true;
        return false;
    }
};

Screen Capture() {
    Screen s;
    s.Width = GetSystemMetrics(SM_CXSCREEN);
    s.Height = GetSystemMetrics(SM_CYSCREEN);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = s.Width;
    info.bmiHeader.biHeight = -s.Height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP section = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, section);
    BitBlt(memory, 0, 0, s.Width, s.Height, screen, 0, 0, SRCCOPY);
    GdiFlush();
    s.Pixels.resize(static_cast<size_t>(s.Width) * s.Height);
    const uint32_t* p = static_cast<const uint32_t*>(bits);
    for (size_t i = 0; i < s.Pixels.size(); ++i) {
        // 0x00RRGGBB in memory order B, G, R: turn into COLORREF 0x00BBGGRR.
        uint32_t v = p[i];
        s.Pixels[i] = ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
    }
    SelectObject(memory, old);
    DeleteObject(section);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return s;
}

// Saves the screen as a BMP file into VELT_UI_SHOTS when that is set.
void KeepShot(const Screen& s, const std::string& name) {
    std::string directory = Env("VELT_UI_SHOTS");
    if (directory.empty()) return;
    std::vector<char> packed(40 + s.Pixels.size() * 4);
    BITMAPINFOHEADER h = {};
    h.biSize = 40;
    h.biWidth = s.Width;
    h.biHeight = -s.Height;
    h.biPlanes = 1;
    h.biBitCount = 32;
    memcpy(packed.data(), &h, sizeof h);
    for (size_t i = 0; i < s.Pixels.size(); ++i) {
        uint32_t c = s.Pixels[i];
        uint32_t v = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
        memcpy(packed.data() + 40 + i * 4, &v, 4);
    }
    String header = BmpFileHeader(static_cast<int32_t>(packed.size()), 40);
    std::string file(header.CStr(), header.Length());
    file.append(packed.begin(), packed.end());
    std::vector<uint8_t> bytes(file.begin(), file.end());
    e2e::WriteBytes(directory + "\\" + name + ".bmp", bytes);
}

std::string Hex(uint32_t c) {
    char text[16];
    snprintf(text, sizeof text, "%06X", c);
    return text;
}

// On the blue background (red 0, blue 0xC0) a white title raises red, and
// its black shadow lowers blue; edge pixels smoothed by the font count when
// they are mostly ink.
bool TitleInk(uint32_t c) { return (c & 0xFF) >= 0x80; }
bool ShadowInk(uint32_t c) { return ((c >> 16) & 0xFF) <= 0x40 && (c & 0xFF) < 0x40; }

// Each channel within `tolerance`.
bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16}) {
        int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

class Shown {
public:
    // Starts the target with `look` and waits for its window and for the
    // pixel at (x, y) to become `color` (the sign that it has painted).
    testing::AssertionResult Start(const LookText& look, int x, int y, uint32_t color) {
        SetEnvironmentVariableA("VELT_UI_BACKGROUND_LOOK", look.Text.c_str());
        testing::AssertionResult started = child.Start(Own(), "\"" + Own() + "\"");
        SetEnvironmentVariableA("VELT_UI_BACKGROUND_LOOK", nullptr);
        if (!started) return started;
        DWORD deadline = GetTickCount() + robot::kDefaultTimeoutMs;
        while (GetTickCount() < deadline) {
            for (const robot::WindowInfo& w : robot::VisibleWindows(child.ProcessId())) {
                if (w.Class == kClass) Window = w.Handle;
            }
            if (Window) {
                HDC dc = GetDC(nullptr);
                COLORREF seen = GetPixel(dc, x, y);
                ReleaseDC(nullptr, dc);
                if (seen == color) {
                    Sleep(300);  // the title is painted after the background
                    return testing::AssertionSuccess();
                }
            }
            Sleep(20);
        }
        return testing::AssertionFailure() << "no painted background window\n" << child.Describe();
    }

    static std::string Own() {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        return path;
    }

    ScreenTurn turn;
    robot::Child child;
    HWND Window = nullptr;
};

// --- The tests -------------------------------------------------------------------------------

TEST(BackgroundWindow, ClassTextAndRectangle) {
    const int sw = GetSystemMetrics(SM_CXSCREEN);
    const int sh = GetSystemMetrics(SM_CYSCREEN);
    RECT work = {};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    for (int full : {1, 0}) {
        SCOPED_TRACE(full ? "full screen" : "work area");
        Shown s;
        ASSERT_TRUE(s.Start(LookText().Set("taskbar", "Demo Setup").Set("top", "0xC00000")
                                .Set("mono", "1").Set("full", std::to_string(full)),
                            5, 5, kBlue));
        EXPECT_EQ(robot::ClassName(s.Window), kClass);
        EXPECT_EQ(robot::WindowText(s.Window), "Demo Setup");
        LONG style = GetWindowLongA(s.Window, GWL_STYLE);
        EXPECT_TRUE(style & WS_POPUP);
        EXPECT_FALSE(style & WS_CAPTION);
        EXPECT_EQ(GetWindowLongA(s.Window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
        EXPECT_EQ(IsZoomed(s.Window) != FALSE, full == 1);
        RECT r = {};
        GetWindowRect(s.Window, &r);
        // Full screen: maximized over the screen; otherwise the work area,
        // which under a desktop without a taskbar is the screen too.
        const RECT expected = full ? RECT{0, 0, sw, sh} : work;
        EXPECT_EQ(r.left, expected.left);
        EXPECT_EQ(r.top, expected.top);
        EXPECT_EQ(r.right, expected.right);
        EXPECT_EQ(r.bottom, expected.bottom);
    }
}

TEST(BackgroundWindow, GradientBandsAndSolidFill) {
    const uint32_t top = 0x00FF4010;     // blue FF, green 40, red 10
    const uint32_t bottom = 0x00002080;  // blue 00, green 20, red 80
    const int sw = GetSystemMetrics(SM_CXSCREEN);
    const int sh = GetSystemMetrics(SM_CYSCREEN);
    {
        SCOPED_TRACE("gradient");
        Shown s;
        ASSERT_TRUE(s.Start(LookText().Set("top", Hex(top).insert(0, "0x"))
                                .Set("bottom", Hex(bottom).insert(0, "0x")),
                            sw / 2, 0, top));
        Screen screen = Capture();
        KeepShot(screen, "background-gradient");
        EXPECT_EQ(Hex(screen.At(0, 0)), Hex(top));
        EXPECT_EQ(Hex(screen.At(sw - 1, 0)), Hex(top));
        EXPECT_TRUE(Near(screen.At(sw / 2, sh - 1), bottom, 2)) << Hex(screen.At(sw / 2, sh - 1));
        EXPECT_TRUE(Near(screen.At(sw / 2, sh / 2), 0x00803048, 3)) << Hex(screen.At(sw / 2, sh / 2));
        // Vertical: one colour along each row.
        EXPECT_EQ(screen.At(0, sh / 3), screen.At(sw - 1, sh / 3));
    }
    {
        SCOPED_TRACE("bands");
        // The fallback's colours, band by band, as the stepper gives them.
        const int band = BandHeight(0, sh);
        BandColors colors(top, bottom, BandCount(0, sh));
        std::vector<uint32_t> expected;
        for (int y = 0; y < sh; y += band) expected.push_back(colors.Next());
        Shown s;
        ASSERT_TRUE(s.Start(LookText().Set("top", Hex(top).insert(0, "0x"))
                                .Set("bottom", Hex(bottom).insert(0, "0x")).Set("bands", "1"),
                            sw / 2, 0, expected.front()));
        Screen screen = Capture();
        KeepShot(screen, "background-bands");
        for (int y : {0, 1, band, sh / 2, sh - band - 1, sh - 1}) {
            EXPECT_EQ(Hex(screen.At(sw / 3, y)), Hex(expected[y / band])) << "row " << y;
            EXPECT_EQ(screen.At(0, y), screen.At(sw - 1, y)) << "row " << y;
        }
        // Every row within a band has the band's colour, and bands change.
        EXPECT_EQ(screen.At(10, band * 10), screen.At(10, band * 10 + band - 1));
        EXPECT_NE(screen.At(10, 0), screen.At(10, sh - 1));
    }
    {
        SCOPED_TRACE("solid");
        Shown s;
        ASSERT_TRUE(s.Start(LookText().Set("top", "0x00336699").Set("bottom", "0x00FFFFFF")
                                .Set("mono", "1"),
                            sw / 2, 0, 0x00336699));
        Screen screen = Capture();
        for (int y : {0, sh / 2, sh - 1}) {
            for (int x : {0, sw / 2, sw - 1}) EXPECT_EQ(Hex(screen.At(x, y)), "336699") << x << "," << y;
        }
    }
}

TEST(BackgroundWindow, BitmapRectangleInEachStretchMode) {
    const int sw = GetSystemMetrics(SM_CXSCREEN);
    const int sh = GetSystemMetrics(SM_CYSCREEN);
    const PixelRect client{0, 0, sw, sh};
    const struct { uint32_t Mode, Size; } cases[] = {{2, 100}, {2, 50}, {1, 80}, {0, 60}, {5, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.Mode) + " at " + std::to_string(c.Size) + "%");
        const PixelRect target = BitmapTarget(client, 100, 100, c.Size, c.Mode);
        Shown s;
        ASSERT_TRUE(s.Start(LookText().Set("top", "0xC00000").Set("mono", "1").Set("bitmap", "red")
                                .Set("mode", std::to_string(c.Mode)).Set("size", std::to_string(c.Size)),
                            (target.Left + target.Right) / 2, (target.Top + target.Bottom) / 2, kRed));
        Screen screen = Capture();
        if (c.Mode == 2 && c.Size == 100) KeepShot(screen, "background-bitmap-mode2");
        RECT red = screen.Bounds(kRed);
        EXPECT_EQ(red.left, target.Left);
        EXPECT_EQ(red.top, target.Top);
        EXPECT_EQ(red.right + 1, target.Right);
        EXPECT_EQ(red.bottom + 1, target.Bottom);
        // Around it the background shows.
        if (target.Left > 0) {
            EXPECT_EQ(Hex(screen.At(target.Left - 1, sh / 2)), Hex(kBlue));
        }
        if (target.Top > 0) {
            EXPECT_EQ(Hex(screen.At(sw / 2, target.Top - 1)), Hex(kBlue));
        }
    }
    // Mode 2 on this screen, as the window sees it: whole multiples of 100.
    const PixelRect mode2 = BitmapTarget(client, 100, 100, 100, 2);
    EXPECT_EQ(mode2.Width() % 100, 0);
    EXPECT_EQ(mode2.Width(), mode2.Height());
}

TEST(BackgroundWindow, TiledBitmapIgnoresTheSize) {
    const int sw = GetSystemMetrics(SM_CXSCREEN);
    const int sh = GetSystemMetrics(SM_CYSCREEN);
    Shown s;
    // A 30x20 green tile with a red top-left pixel; size 1% still tiles at full size.
    ASSERT_TRUE(s.Start(LookText().Set("top", "0xC00000").Set("mono", "1").Set("bitmap", "tile")
                            .Set("mode", "3").Set("size", "1"),
                        1, 0, kGreen));
    Screen screen = Capture();
    KeepShot(screen, "background-tiles");
    for (int column = 0; column * 30 < sw; column += 7) {
        for (int row = 0; row * 20 < sh; row += 5) {
            EXPECT_EQ(Hex(screen.At(column * 30, row * 20)), Hex(kRed)) << column << "," << row;
            EXPECT_EQ(Hex(screen.At(column * 30 + 1, row * 20 + 1)), Hex(kGreen));
        }
    }
    // The last partial tiles reach the edges.
    EXPECT_EQ(Hex(screen.At(sw - 1, sh - 1)), Hex(kGreen));
    EXPECT_FALSE(screen.Has(kBlue));
}

TEST(BackgroundWindow, TitleCornerAndShadowOffset) {
    const int sw = GetSystemMetrics(SM_CXSCREEN);
    const int sh = GetSystemMetrics(SM_CYSCREEN);
    const int shadow = 4;
    const int available = TitleAvailableWidth(sw, shadow);
    for (int position = 1; position <= 6; ++position) {
        SCOPED_TRACE("position " + std::to_string(position));
        Shown s;
        ASSERT_TRUE(s.Start(LookText().Set("top", "0xC00000").Set("mono", "1")
                                .Set("title", "Demo Product|Setup").Set("color", "0xFFFFFF")
                                .Set("shadow", std::to_string(shadow))
                                .Set("position", std::to_string(position)).Set("font", "Arial"),
                            sw / 2, sh / 2, kBlue));
        Screen screen = Capture();
        if (position == 1 || position == 6) KeepShot(screen, "background-title-" + std::to_string(position));
        RECT white = screen.Bounds(TitleInk);
        RECT black = screen.Bounds(ShadowInk);
        ASSERT_GE(white.right, 0) << "no title drawn";
        ASSERT_GE(black.right, 0) << "no shadow drawn";
        // The shadow is the title moved right and down by the shadow offset.
        EXPECT_NEAR(black.right - white.right, shadow, 1);
        EXPECT_NEAR(black.bottom - white.bottom, shadow, 1);
        // Two lines of a 26-point font: well above one line's height.
        EXPECT_GT(white.bottom - white.top, 40);

        // Horizontally: left from x = 2, centred in the available width, or
        // ending at its right end (glyphs stand a few pixels inside).
        const int column = (position - 1) % 3;
        if (column == 0) {
            EXPECT_NEAR(white.left, 2, 6);
        }
        if (column == 1) {
            EXPECT_NEAR((white.left + white.right) / 2, 2 + available / 2, 12);
        }
        if (column == 2) {
            EXPECT_NEAR(white.right, 2 + available, 8);
        }
        // Vertically: from y = 1 at the top, above the shadow at the bottom.
        if (position <= 3) {
            EXPECT_LT(white.top, 20);
        } else {
            EXPECT_GT(white.bottom, sh - 30);
            EXPECT_LT(black.bottom, sh);
        }
    }
}

TEST(BackgroundWindow, NothingDrawnWithoutPositionTitleOrShadow) {
    const int sw = GetSystemMetrics(SM_CXSCREEN);
    const int sh = GetSystemMetrics(SM_CYSCREEN);
    const struct { const char* Name; const char* Title; const char* Position; const char* Shadow;
                   bool White, Black; } cases[] = {
        {"position 0", "Demo", "0", "2", false, false},
        {"blank title", "   ", "1", "2", false, false},
        {"no shadow", "Demo", "1", "0", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Shown s;
        ASSERT_TRUE(s.Start(LookText().Set("top", "0xC00000").Set("mono", "1").Set("title", c.Title)
                                .Set("position", c.Position).Set("shadow", c.Shadow)
                                .Set("color", "0xFFFFFF").Set("font", "Arial"),
                            sw / 2, sh / 2, kBlue));
        Screen screen = Capture();
        EXPECT_EQ(screen.Bounds(TitleInk).right >= 0, c.White);
        EXPECT_EQ(screen.Bounds(ShadowInk).right >= 0, c.Black);
    }
}

TEST(BackgroundWindow, TooWideTitleShrinksToSixPoints) {
    const int sw = GetSystemMetrics(SM_CXSCREEN);
    const int sh = GetSystemMetrics(SM_CYSCREEN);
    const std::string wide(400, 'W');
    Shown s;
    ASSERT_TRUE(s.Start(LookText().Set("top", "0xC00000").Set("mono", "1").Set("title", wide)
                            .Set("position", "1").Set("shadow", "0").Set("color", "0xFFFFFF")
                            .Set("font", "Arial"),
                        sw / 2, sh / 2, kBlue));
    Screen screen = Capture();
    KeepShot(screen, "background-title-6pt");
    RECT white = screen.Bounds(TitleInk);
    ASSERT_GE(white.right, 0) << "a title that does not fit is still drawn";
    // 6 points at the screen's resolution, not more.
    HDC dc = GetDC(nullptr);
    const int sixPoints = FontPixelHeight(GetDeviceCaps(dc, LOGPIXELSY), 6);
    ReleaseDC(nullptr, dc);
    EXPECT_LE(white.bottom - white.top + 1, sixPoints);
    // Still too wide: it runs to the right edge.
    EXPECT_GE(white.right, sw - 10);
}

// --- The bitmap as a file, in this process ----------------------------------------------------

// The face, weight and slant a font gives on the screen.
struct FaceSeen {
    std::string Face;
    LONG Weight = 0;
    bool Italic = false;
};

FaceSeen Seen(HFONT font) {
    FaceSeen seen;
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    char face[LF_FACESIZE] = {};
    GetTextFaceA(dc, sizeof face, face);
    TEXTMETRICA metrics = {};
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    seen.Face = face;
    seen.Weight = metrics.tmWeight;
    seen.Italic = metrics.tmItalic != 0;
    return seen;
}

// A title font named with style words that is no family of its own is the
// family with that weight and slant (the default "Times New Roman Bold
// Italic" looks as meant); an installed family is taken as it is.
TEST(BackgroundTitleFont, StyleWordsBecomeWeightAndSlant) {
    const struct {
        const char* Name;
        const char* Family;  // the face it must give
        bool Bold, Italic;
    } cases[] = {
        {"Times New Roman Bold Italic", "Times New Roman", true, true},
        {"Arial Bold", "Arial", true, false},
        {"Times New Roman", "Times New Roman", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Look().TitleFont = c.Name;
        HDC dc = GetDC(nullptr);
        const FaceSeen title = Seen(CreateTitleFont(dc, 40));
        ReleaseDC(nullptr, dc);
        const FaceSeen family = Seen(
            CreateFontA(40, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                        CLIP_DEFAULT_PRECIS, PROOF_QUALITY, DEFAULT_PITCH | FF_DONTCARE, c.Family));
        EXPECT_EQ(title.Face, family.Face);
        EXPECT_EQ(title.Weight >= FW_BOLD, c.Bold) << title.Weight;
        EXPECT_EQ(title.Italic, c.Italic);
    }
    Look().TitleFont = BackgroundLook().TitleFont;
}

TEST(BackgroundBitmapFile, SaveAndLoadBack) {
    std::vector<char> packed = SolidBitmap(3, 2, kRed, kGreen);
    ASSERT_TRUE(LoadBackgroundBitmap(packed.data(), packed.size()));
    ASSERT_TRUE(HasBackgroundBitmap());

    // The file beside the program, loaded by its bare name: made absolute
    // against the program's directory and given the extension ".bmp".
    std::string program = Shown::Own();
    std::string directory = program.substr(0, program.rfind('\\'));
    std::string stem = "ui-background-" + std::to_string(GetCurrentProcessId());
    std::string path = directory + "\\" + stem + ".bmp";
    ASSERT_TRUE(SaveBackgroundBitmap(path.c_str()));
    std::vector<uint8_t> file = e2e::ReadBytes(path);
    ASSERT_EQ(file.size(), packed.size() + 14);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    uint32_t size = 0, offset = 0;
    memcpy(&size, &file[2], 4);
    memcpy(&offset, &file[10], 4);
    EXPECT_EQ(size, file.size());
    EXPECT_EQ(offset, 54u);
    EXPECT_EQ(std::string(file.begin() + 14, file.end()), std::string(packed.begin(), packed.end()));

    ClearBackgroundBitmap();
    EXPECT_FALSE(HasBackgroundBitmap());
    EXPECT_FALSE(SaveBackgroundBitmap(path.c_str()));  // nothing to save
    ASSERT_TRUE(LoadBackgroundBitmapFile(stem.c_str()));
    EXPECT_TRUE(HasBackgroundBitmap());
    // What was loaded saves back to the same bytes.
    std::string again = path + ".again.bmp";
    ASSERT_TRUE(SaveBackgroundBitmap(again.c_str()));
    EXPECT_EQ(e2e::ReadBytes(again), file);
    DeleteFileA(again.c_str());

    // A file without "BM", or shorter than its header says, leaves no bitmap.
    std::vector<uint8_t> damaged = file;
    damaged[0] = 'X';
    ASSERT_TRUE(e2e::WriteBytes(path, damaged));
    EXPECT_FALSE(LoadBackgroundBitmapFile(path.c_str()));
    EXPECT_FALSE(HasBackgroundBitmap());
    std::vector<uint8_t> cut(file.begin(), file.end() - 1);
    ASSERT_TRUE(e2e::WriteBytes(path, cut));
    EXPECT_FALSE(LoadBackgroundBitmapFile(path.c_str()));
    DeleteFileA(path.c_str());
    EXPECT_FALSE(LoadBackgroundBitmapFile(path.c_str()));

    EXPECT_FALSE(LoadBackgroundBitmap(packed.data(), 0));
    EXPECT_FALSE(LoadBackgroundBitmap(packed.data(), 12));
}

}  // namespace
