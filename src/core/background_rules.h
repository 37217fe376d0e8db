// The arithmetic of the background window and of dialog placement, free of
// Windows calls: packed-bitmap headers and the BMP file around them, the band
// fallback of the gradient with its colour stepper, where the bitmap goes in
// each stretch mode, the title's lines, size and position, and where a window
// goes on the screen.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/string.h"

// A rectangle in pixels; Right and Bottom are exclusive, as in Windows' RECT.
struct PixelRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    bool operator==(const PixelRect& o) const {
        return Left == o.Left && Top == o.Top && Right == o.Right && Bottom == o.Bottom;
    }
};

// --- Packed bitmaps -------------------------------------------------------------------

// What the header of a packed device-independent bitmap says. Width 0: no bitmap.
struct PackedBitmapInfo {
    int32_t Width = 0;
    int32_t Height = 0;
    uint16_t BitCount = 0;
    uint32_t HeaderSize = 0;   // 12, 40, or 52 for a 40-byte header with bit-field masks
    uint32_t EntryCount = 0;   // colour-table entries
    uint32_t EntrySize = 0;    // 3 (core header) or 4
    uint32_t PixelOffset = 0;  // of the pixel rows from the start of the packed bitmap
};

// Parses the header of `length` bytes. False (and Width 0) for a packed
// bitmap of 12 bytes or fewer, a header size other than 12 or 40, or one
// whose colour table or pixels (the rows, or for compressed pixels the
// header's image size) do not lie within the bytes.
bool ParsePackedBitmap(const char* bytes, int32_t length, PackedBitmapInfo& info);

constexpr int32_t kBmpFileHeaderSize = 14;
constexpr uint16_t kBmpSignature = 0x4D42;  // "BM"

// The 14-byte BMP file header for `packedLength` bytes of packed bitmap whose
// pixel rows start at `pixelOffset`.
String BmpFileHeader(int32_t packedLength, uint32_t pixelOffset);
// The packed length a BMP file header announces (file size - 14); -1 when the
// bytes are fewer than 14, do not start with "BM", or announce less than a header.
int64_t BmpPackedLength(const char* header, int32_t length);

// --- Band fallback of the gradient ---------------------------------------------------------

// Band height for a client rectangle from `top` to `bottom`: (bottom - top + 1) / 224,
// clamped to 1..3.
int32_t BandHeight(int32_t top, int32_t bottom);
// Number of bands: (bottom - top + 1) / band height.
int32_t BandCount(int32_t top, int32_t bottom);

// Divides `difference` into `steps` whole steps whose sum is exactly the
// difference: each step is the quotient, plus one unit towards the
// difference's sign whenever the accumulated remainders reach `steps`.
// Zero or negative steps are a broken invariant (internal error).
class ColorStepper {
public:
    ColorStepper(int32_t difference, int32_t steps);
    int32_t Next();

private:
    int32_t quotient_;
    int32_t remainder_;
    int32_t steps_;
    int32_t direction_;
    int32_t accumulated_ = 0;
};

// The colours of the bands from the top: starting at `top`, each band first
// steps every channel towards `bottom`, so the last of `count` bands is
// exactly the bottom colour. Colours are COLORREF values (red in the low byte).
class BandColors {
public:
    BandColors(uint32_t top, uint32_t bottom, int32_t count);
    uint32_t Next();

private:
    int32_t channel_[3];
    ColorStepper step_[3];
};

// --- Bitmap placement ------------------------------------------------------------------------

// `value` times `percent` / 100, rounded half away from zero.
int32_t ScaleByPercent(int32_t value, uint32_t percent);

// The rectangle the bitmap is stretched into for stretch modes other than 3:
// the client scaled by `sizePercent` and centred, then fitted (mode 1), set to
// whole multiples of the bitmap (mode 2, else fitted) or kept (0 and others).
PixelRect BitmapTarget(const PixelRect& client, int32_t bitmapWidth, int32_t bitmapHeight,
                       uint32_t sizePercent, uint32_t stretchMode);

// Stretch mode 3: how many columns and rows of the bitmap at its own size
// cover the client (rounded up).
struct TileCounts {
    int32_t Columns = 0;
    int32_t Rows = 0;
};
TileCounts TileGrid(int32_t clientWidth, int32_t clientHeight, int32_t bitmapWidth,
                    int32_t bitmapHeight);

// --- The title -----------------------------------------------------------------------------

constexpr int32_t kTitleLargestPoints = 26;
constexpr int32_t kTitleSmallestPoints = 6;

// Font height in pixels for `points` at `pixelsPerInch`, truncated.
int32_t FontPixelHeight(int32_t pixelsPerInch, int32_t points);
// A measured title fits when shadow + width + 2 is less than the client width.
bool TitleFits(int32_t shadow, int32_t titleWidth, int32_t clientWidth);
// The title's lines, split at CR, LF, CR LF or LF CR; a line's break is not
// part of it, and a break at the very end starts no further line.
Array TitleLines(const String& title);
// Width the lines are aligned in: client width - 2 x shadow - 4.
int32_t TitleAvailableWidth(int32_t clientWidth, int32_t shadow);
// A line's x offset within the available width: centred for positions 2 and
// 5, right-aligned for 3 and 6, else 0.
int32_t TitleLineOffset(uint8_t position, int32_t available, int32_t lineWidth);
// The y of the text's top: bottom positions (4, 5, 6) sit above the bottom
// edge and the shadow, all others at 1.
int32_t TitleTop(uint8_t position, int32_t clientHeight, int32_t shadow, int32_t titleHeight);

// A font name split into its face and the style words it ends in: "Times
// New Roman Bold Italic" is face "Times New Roman", bold and italic. The
// words are Bold and Italic, in either order, each once, letter case
// ignored, after a space. A name without them, or made of them alone, is
// its own face, upright and of normal weight.
struct FontStyle {
    String Face;
    bool Bold = false;
    bool Italic = false;
};
FontStyle SplitFontStyle(const String& name);

// --- Window placement ----------------------------------------------------------------------

struct WindowPlacement {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};

// Centred on a screen of the given size; the size is limited to the screen
// and the position kept at 0 or more.
WindowPlacement CentredOnScreen(int32_t screenWidth, int32_t screenHeight, int32_t width,
                                int32_t height);
// Where position code 0..8 puts a window of the given size on the whole
// screen (it keeps its size); false for any other code (the window stays).
bool PlacementForCode(uint32_t code, int32_t screenWidth, int32_t screenHeight, int32_t width,
                      int32_t height, WindowPlacement& out);

// --- Texts --------------------------------------------------------------------------------

// The user's language name as the language list names it: cut at the first
// "(" with trailing blanks removed.
String BareLanguageName(const char* localeName);
// `text` with "<product>" and "<os>" replaced, ignoring letter case.
String WithProductAndOs(const String& text, const char* productName, const char* windowsDirectory);
