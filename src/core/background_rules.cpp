/*
 * Works out sizes, positions, colours and texts for a background window from plain numbers and
 * bytes. Bitmap headers are read as little-endian values through Word and Dword and written by
 * PutWord and PutDword. BandCount yields a number of steps that suits BandColors, whose Next moves
 * the colour on at each call and so has to run once per band, from the top. BitmapTarget scales
 * and centres an area first and then fits the bitmap into it.
 */
#include "core/background_rules.h"

#include "core/fatal.h"

namespace {

// The casts to uint8_t matter where char is signed: a byte of 0xF0 would otherwise extend to a
// negative number and fill the upper bits.
uint16_t Word(const char* p) {
    return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
}

uint32_t Dword(const char* p) {
    return static_cast<uint32_t>(Word(p)) | (static_cast<uint32_t>(Word(p + 2)) << 16);
}

void PutWord(String& out, uint16_t value) {
    out.Append(static_cast<char>(value & 0xFF));
    out.Append(static_cast<char>(value >> 8));
}

void PutDword(String& out, uint32_t value) {
    PutWord(out, static_cast<uint16_t>(value & 0xFFFF));
    PutWord(out, static_cast<uint16_t>(value >> 16));
}

constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kInfoHeaderWithMasksSize = 52;
constexpr uint32_t kBitFields = 3;  // compression value of bit-field masks
constexpr uint32_t kNoCompression = 0;

int32_t Channel(uint32_t color, int shift) { return static_cast<int32_t>((color >> shift) & 0xFF); }

}  // namespace

// --- Packed bitmaps -------------------------------------------------------------------

bool ParsePackedBitmap(const char* bytes, int32_t length, PackedBitmapInfo& info) {
    // Cleared first and filled only at the end, so each failing return leaves Width 0.
    info = PackedBitmapInfo();
    if (!bytes || length <= static_cast<int32_t>(kCoreHeaderSize)) return false;
    PackedBitmapInfo found;
    uint32_t headerSize = Dword(bytes);
    uint32_t compression = kNoCompression;
    if (headerSize == kCoreHeaderSize) {
        found.Width = Word(bytes + 4);
        found.Height = Word(bytes + 6);
        found.BitCount = Word(bytes + 10);
        found.HeaderSize = kCoreHeaderSize;
        found.EntrySize = 3;
        found.EntryCount = found.BitCount < 16 ? 1u << found.BitCount : 0;
    } else if (headerSize == kInfoHeaderSize) {
        if (length < static_cast<int32_t>(kInfoHeaderSize)) return false;
        found.Width = static_cast<int32_t>(Dword(bytes + 4));
        found.Height = static_cast<int32_t>(Dword(bytes + 8));
        found.BitCount = Word(bytes + 14);
        compression = Dword(bytes + 16);
        found.HeaderSize = compression == kBitFields ? kInfoHeaderWithMasksSize : kInfoHeaderSize;
        found.EntrySize = 4;
        found.EntryCount = Dword(bytes + 32);
        // A count of 0 stands for the full table: at 8 bits that is 256 entries, which puts the
        // pixels at 40 + 4 * 256 = 1064.
        if (found.EntryCount == 0 && found.BitCount < 16) found.EntryCount = 1u << found.BitCount;
    } else {
        return false;
    }
    // The header, colour table and (uncompressed) pixel rows must lie inside
    // the bytes, or drawing would read past them.
    uint64_t offset = found.HeaderSize + static_cast<uint64_t>(found.EntrySize) * found.EntryCount;
    if (found.Width <= 0 || found.Height == 0 || offset > static_cast<uint64_t>(length)) return false;
    if (compression == kNoCompression || compression == kBitFields) {
        // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
        // = 4 units, 16 bytes.
        uint64_t rowBytes = (static_cast<uint64_t>(found.Width) * found.BitCount + 31) / 32 * 4;
        // A negative height marks rows stored top-down; it is widened before the negation because
        // the smallest int32_t has no positive counterpart.
        uint64_t rows = found.Height < 0 ? 0 - static_cast<int64_t>(found.Height) : found.Height;
        if (offset + rowBytes * rows > static_cast<uint64_t>(length)) return false;
    } else {
        // Compressed pixels end where the header's image size says; without
        // one, nothing bounds what drawing would read.
        uint32_t imageSize = Dword(bytes + 20);
        // Reading the size at byte 20 needs no length check of its own: only the 40-byte header
        // sets a compression, and its length was checked above.
        if (imageSize == 0 || offset + imageSize > static_cast<uint64_t>(length)) return false;
    }
    found.PixelOffset = static_cast<uint32_t>(offset);
    info = found;
    return true;
}

String BmpFileHeader(int32_t packedLength, uint32_t pixelOffset) {
    String header;
    PutWord(header, kBmpSignature);
    PutDword(header, static_cast<uint32_t>(packedLength) + kBmpFileHeaderSize);
    PutWord(header, 0);
    PutWord(header, 0);
    // Both numbers count from the start of the file, hence the 14 added to each: pixels at 1064 in
    // the packed bitmap are at 1078 in the file.
    PutDword(header, pixelOffset + kBmpFileHeaderSize);
    return header;
}

int64_t BmpPackedLength(const char* header, int32_t length) {
    if (!header || length < kBmpFileHeaderSize || Word(header) != kBmpSignature) return -1;
    uint32_t fileSize = Dword(header + 2);
    if (fileSize < static_cast<uint32_t>(kBmpFileHeaderSize)) return -1;
    return static_cast<int64_t>(fileSize) - kBmpFileHeaderSize;
}

// --- Band fallback of the gradient ---------------------------------------------------------

int32_t BandHeight(int32_t top, int32_t bottom) {
    // 480 rows give 480 / 224 = 2 and so 240 bands; 1000 rows give 4, cut to 3. The lower limit of
    // 1 keeps BandCount from dividing by zero.
    int32_t band = (bottom - top + 1) / 224;
    if (band < 1) return 1;
    if (band > 3) return 3;
    return band;
}

int32_t BandCount(int32_t top, int32_t bottom) { return (bottom - top + 1) / BandHeight(top, bottom); }

ColorStepper::ColorStepper(int32_t difference, int32_t steps) {
    if (steps <= 0) VELT_INTERNAL_ERROR();
    quotient_ = difference / steps;
    int32_t remainder = difference % steps;
    remainder_ = remainder < 0 ? -remainder : remainder;
    steps_ = steps;
    direction_ = difference < 0 ? -1 : 1;
}

// Spreads the remainder evenly over the steps. A difference of -7 in 3 steps has quotient -2 and
// remainder 1, so the calls return -2, -2 and -3; a fourth call would start the same sequence
// again.
int32_t ColorStepper::Next() {
    int32_t step = quotient_;
    accumulated_ += remainder_;
    if (accumulated_ >= steps_) {
        accumulated_ -= steps_;
        step += direction_;
    }
    return step;
}

// The steppers hold top minus bottom, which is why Next subtracts. For a channel going from 10 to
// 20 in 4 bands the difference is -10 and the values are 12, 15, 17 and 20.
BandColors::BandColors(uint32_t top, uint32_t bottom, int32_t count)
    : channel_{Channel(top, 0), Channel(top, 8), Channel(top, 16)},
      step_{ColorStepper(Channel(top, 0) - Channel(bottom, 0), count),
            ColorStepper(Channel(top, 8) - Channel(bottom, 8), count),
            ColorStepper(Channel(top, 16) - Channel(bottom, 16), count)} {}

uint32_t BandColors::Next() {
    uint32_t color = 0;
    for (int i = 0; i < 3; ++i) {
        channel_[i] -= step_[i].Next();
        color |= static_cast<uint32_t>(channel_[i] & 0xFF) << (8 * i);
    }
    return color;
}

// --- Bitmap placement ------------------------------------------------------------------------

int32_t ScaleByPercent(int32_t value, uint32_t percent) {
    int64_t product = static_cast<int64_t>(value) * percent;
    // Half is added to the magnitude, since division truncates: -5 at 50 percent is -250, which
    // becomes -(300 / 100) = -3.
    if (product >= 0) return static_cast<int32_t>((product + 50) / 100);
    return static_cast<int32_t>(-((-product + 50) / 100));
}

namespace {

PixelRect CentredIn(const PixelRect& outer, int32_t width, int32_t height) {
    PixelRect r;
    r.Left = (outer.Left + outer.Right - width) / 2;
    r.Top = (outer.Top + outer.Bottom - height) / 2;
    r.Right = r.Left + width;
    r.Bottom = r.Top + height;
    return r;
}

// Mode 1: the largest rectangle of the bitmap's proportions inside `area`.
// The two ratios are compared exactly, so the result never overflows the area.
PixelRect Fitted(const PixelRect& area, int32_t w, int32_t h) {
    int32_t width = area.Width();
    int32_t height = area.Height();
    // The tighter direction fills the area and the other follows. A 50 x 50 bitmap in 200 x 100
    // compares 200 * 50 with 100 * 50, so the height is the limit and the result is 100 x 100.
    if (static_cast<int64_t>(width) * h < static_cast<int64_t>(height) * w) {
        int32_t fitted = static_cast<int32_t>(static_cast<int64_t>(h) * width / w);
        return CentredIn(area, width, fitted);
    }
    int32_t fitted = static_cast<int32_t>(static_cast<int64_t>(w) * height / h);
    return CentredIn(area, fitted, height);
}

}  // namespace

PixelRect BitmapTarget(const PixelRect& client, int32_t bitmapWidth, int32_t bitmapHeight,
                       uint32_t sizePercent, uint32_t stretchMode) {
    PixelRect area = CentredIn(client, ScaleByPercent(client.Width(), sizePercent),
                               ScaleByPercent(client.Height(), sizePercent));
    if (bitmapWidth <= 0 || bitmapHeight <= 0) return area;
    if (stretchMode == 2) {
        // The smaller factor keeps both directions inside: 100 x 80 in an area of 500 x 300 gives
        // 5 and 3, so 300 x 240. A bitmap larger than the area gives 0 and is shrunk by Fitted
        // instead.
        int32_t kx = area.Width() / bitmapWidth;
        int32_t ky = area.Height() / bitmapHeight;
        int32_t k = kx < ky ? kx : ky;
        if (k >= 1) return CentredIn(area, bitmapWidth * k, bitmapHeight * k);
        return Fitted(area, bitmapWidth, bitmapHeight);
    }
    if (stretchMode == 1) return Fitted(area, bitmapWidth, bitmapHeight);
    return area;
}

TileCounts TileGrid(int32_t clientWidth, int32_t clientHeight, int32_t bitmapWidth,
                    int32_t bitmapHeight) {
    TileCounts counts;
    if (bitmapWidth <= 0 || bitmapHeight <= 0) return counts;
    if (clientWidth > 0) counts.Columns = (clientWidth + bitmapWidth - 1) / bitmapWidth;
    if (clientHeight > 0) counts.Rows = (clientHeight + bitmapHeight - 1) / bitmapHeight;
    return counts;
}

// --- The title -----------------------------------------------------------------------------

int32_t FontPixelHeight(int32_t pixelsPerInch, int32_t points) { return pixelsPerInch * points / 72; }

bool TitleFits(int32_t shadow, int32_t titleWidth, int32_t clientWidth) {
    return shadow + titleWidth + 2 < clientWidth;
}

Array TitleLines(const String& title) {
    Array lines;
    String rest = title;
    while (!rest.IsEmpty()) lines.Append(rest.TakeLine());
    return lines;
}

FontStyle SplitFontStyle(const String& name) {
    FontStyle style;
    String face = name;
    face.TrimEnd();
    // Two rounds, one per style word: "Arial Bold Italic" loses " Italic" first and " Bold"
    // second. The lengths 5 and 7 include the blank. Testing the flags keeps a word from being
    // taken twice, so "Arial Bold Bold" has the face "Arial Bold".
    for (int round = 0; round < 2; ++round) {
        bool* flag = nullptr;
        int32_t word = 0;
        if (!style.Bold && face.EndsWith(" bold", true)) {
            flag = &style.Bold;
            word = 5;
        } else if (!style.Italic && face.EndsWith(" italic", true)) {
            flag = &style.Italic;
            word = 7;
        }
        if (!flag) break;
        String rest = face.Left(face.Length() - word);
        rest.TrimEnd();
        // A name of style words alone is a face name.
        const bool wordsOnly = rest.EqualsText("bold", true) || rest.EqualsText("italic", true);
        // Breaking before the flag is set leaves "Bold Italic" whole, as an upright face of that
        // name.
        if (rest.IsEmpty() || wordsOnly) break;
        *flag = true;
        face = rest;
    }
    style.Face = (style.Bold || style.Italic) ? face : name;
    return style;
}

int32_t TitleAvailableWidth(int32_t clientWidth, int32_t shadow) { return clientWidth - 2 * shadow - 4; }

int32_t TitleLineOffset(uint8_t position, int32_t available, int32_t lineWidth) {
    switch (position) {
        case 2:
        case 5:
            return (available - lineWidth) >> 1;
        case 3:
        case 6:
            return available - lineWidth;
        default:
            return 0;
    }
}

int32_t TitleTop(uint8_t position, int32_t clientHeight, int32_t shadow, int32_t titleHeight) {
    // 600 rows, a shadow of 2 and a title of 50 give 547: the text ends at 597, its shadow at 599,
    // and one row stays free.
    if (position >= 4 && position <= 6) return clientHeight - shadow - titleHeight - 1;
    return 1;
}

// --- Window placement ----------------------------------------------------------------------

WindowPlacement CentredOnScreen(int32_t screenWidth, int32_t screenHeight, int32_t width,
                                int32_t height) {
    WindowPlacement p;
    p.Width = width < screenWidth ? width : screenWidth;
    p.Height = height < screenHeight ? height : screenHeight;
    p.X = (screenWidth - p.Width) >> 1;
    p.Y = (screenHeight - p.Height) >> 1;
    if (p.X < 0) p.X = 0;
    if (p.Y < 0) p.Y = 0;
    return p;
}

bool PlacementForCode(uint32_t code, int32_t screenWidth, int32_t screenHeight, int32_t width,
                      int32_t height, WindowPlacement& out) {
    if (code > 8) return false;
    // The reference runs from pixel 0 to the screen's last pixel; the edges
    // put the window's outermost pixels on the screen's.
    const int32_t right = screenWidth - 1;
    const int32_t bottom = screenHeight - 1;
    // The halves are taken separately, which can differ by a pixel from CentredOnScreen: 1024 and
    // 300 give 511 - 150 = 361 here, 362 there.
    const int32_t centreX = right / 2 - width / 2;
    const int32_t centreY = bottom / 2 - height / 2;
    const int32_t atRight = right - width + 1;
    const int32_t atBottom = bottom - height + 1;
    // Each pair indexes xs and ys below, so code 0 is the centre and code 4, {0, 2}, the bottom
    // left corner.
    static const struct { int8_t Horizontal, Vertical; } kPlaces[9] = {
        {1, 1}, {0, 0}, {1, 0}, {2, 0}, {0, 2}, {1, 2}, {2, 2}, {0, 1}, {2, 1}};
    const int32_t xs[3] = {0, centreX, atRight};
    const int32_t ys[3] = {0, centreY, atBottom};
    out.X = xs[kPlaces[code].Horizontal];
    out.Y = ys[kPlaces[code].Vertical];
    out.Width = width;
    out.Height = height;
    return true;
}

// --- Texts --------------------------------------------------------------------------------

String BareLanguageName(const char* localeName) {
    String name(localeName ? localeName : "");
    int32_t parenthesis = name.FindChar('(');
    // Left leaves the "(" out, and the trim removes the blank before it: "English (Canada)" gives
    // "English".
    if (parenthesis >= 0) name = name.Left(parenthesis);
    name.TrimEnd();
    return name;
}

String WithProductAndOs(const String& text, const char* productName, const char* windowsDirectory) {
    String result = text;
    result.ReplaceAll("<product>", productName ? productName : "", true);
    result.ReplaceAll("<os>", windowsDirectory ? windowsDirectory : "", true);
    return result;
}
