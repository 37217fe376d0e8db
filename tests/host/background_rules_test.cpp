// The background window's and the dialogs' arithmetic: bitmap headers and BMP
// files, the band fallback's stepper, bitmap placement, the title's lines and
// position, and where windows go on the screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/background_rules.h"

namespace {

// Writes the low byte first, as bitmap headers store numbers, whatever the host's own byte order.
// A string that is too short grows, filled with zeros; a longer one is patched in place, which the
// tests use to change a single field.
void Put16(std::string& b, size_t at, uint32_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// A 40-byte info header followed by `tail` bytes (colour table and rows).
std::string InfoBitmap(int32_t width, int32_t height, uint16_t bits, uint32_t used,
                       uint32_t compression, size_t tail) {
    std::string b(40, '\0');
    Put32(b, 0, 40);
    // The cast keeps the bit pattern of a negative number: -2 is stored as FE FF FF FF, and the
    // parser must read it back as signed.
    Put32(b, 4, static_cast<uint32_t>(width));
    Put32(b, 8, static_cast<uint32_t>(height));
    Put16(b, 12, 1);
    Put16(b, 14, bits);
    Put32(b, 16, compression);
    Put32(b, 32, used);
    // The image size at offset 20 stays 0 here; the run-length cases patch it afterwards.
    b.resize(40 + tail);
    return b;
}

// This short header has 16-bit sizes and no field for a colour count, so the count must follow
// from the bits alone: 4 bits give 16 entries of 3 bytes.
std::string CoreBitmap(uint16_t width, uint16_t height, uint16_t bits, size_t tail) {
    std::string b(12, '\0');
    Put32(b, 0, 12);
    Put16(b, 4, width);
    Put16(b, 6, height);
    Put16(b, 8, 1);
    Put16(b, 10, bits);
    b.resize(12 + tail);
    return b;
}

PackedBitmapInfo Parse(const std::string& b, bool* ok = nullptr) {
    PackedBitmapInfo info;
    bool parsed = ParsePackedBitmap(b.data(), static_cast<int32_t>(b.size()), info);
    if (ok) *ok = parsed;
    return info;
}

// The pixel offset is header plus colour table: 40 + 256 * 4 = 1064, 40 + 16 * 4 = 104, 12 + 16 *
// 3 = 60. The tails hold just the table and the rows, each row padded to four bytes, so 3 pixels
// of 24 bits take 12 bytes instead of 9.
TEST(BackgroundBitmap, HeadersGiveSizeColourTableAndPixelOffset) {
    struct Case {
        const char* Name;
        std::string Bytes;
        int32_t Width, Height;
        uint16_t Bits;
        uint32_t Header, Entries, EntrySize, PixelOffset;
    };
    const Case cases[] = {
        // 8 bits and no count: 256 entries of 4 bytes.
        {"info 8 bit", InfoBitmap(4, 2, 8, 0, 0, 1024 + 8), 4, 2, 8, 40, 256, 4, 1064},
        {"info 8 bit, 16 used", InfoBitmap(4, 2, 8, 16, 0, 64 + 8), 4, 2, 8, 40, 16, 4, 104},
        {"info 1 bit", InfoBitmap(8, 1, 1, 0, 0, 8 + 4), 8, 1, 1, 40, 2, 4, 48},
        {"info 24 bit", InfoBitmap(3, 2, 24, 0, 0, 2 * 12), 3, 2, 24, 40, 0, 4, 40},
        {"info top-down", InfoBitmap(3, -2, 24, 0, 0, 2 * 12), 3, -2, 24, 40, 0, 4, 40},
        // Bit-field masks follow a 40-byte header: it counts as 52.
        {"info bit fields", InfoBitmap(2, 2, 16, 0, 3, 12 + 2 * 4), 2, 2, 16, 52, 0, 4, 52},
        {"core 4 bit", CoreBitmap(8, 2, 4, 48 + 2 * 4), 8, 2, 4, 12, 16, 3, 60},
        {"core 24 bit", CoreBitmap(1, 1, 24, 4), 1, 1, 24, 12, 0, 3, 12},
    };
    for (const Case& c : cases) {
        bool ok = false;
        PackedBitmapInfo info = Parse(c.Bytes, &ok);
        EXPECT_TRUE(ok) << c.Name;
        EXPECT_EQ(info.Width, c.Width) << c.Name;
        EXPECT_EQ(info.Height, c.Height) << c.Name;
        EXPECT_EQ(info.BitCount, c.Bits) << c.Name;
        EXPECT_EQ(info.HeaderSize, c.Header) << c.Name;
        EXPECT_EQ(info.EntryCount, c.Entries) << c.Name;
        EXPECT_EQ(info.EntrySize, c.EntrySize) << c.Name;
        EXPECT_EQ(info.PixelOffset, c.PixelOffset) << c.Name;
    }
}

TEST(BackgroundBitmap, UnusableBytesLeaveNoBitmap) {
    std::string v4 = InfoBitmap(4, 2, 24, 0, 0, 100);
    // Only the size field changes. The 140 bytes would hold a 108-byte header and the 24 bytes of
    // rows, so the refusal comes from the header size itself.
    Put32(v4, 0, 108);
    const std::pair<const char*, std::string> cases[] = {
        {"12 bytes only", CoreBitmap(1, 1, 24, 0)},
        {"other header size", v4},
        {"info header cut short", InfoBitmap(4, 2, 24, 0, 0, 0).substr(0, 30)},
        {"width 0", InfoBitmap(0, 2, 24, 0, 0, 100)},
        {"negative width", InfoBitmap(-4, 2, 24, 0, 0, 100)},
        // The colour table or the pixel rows would lie beyond the bytes.
        {"colour table missing", InfoBitmap(4, 2, 8, 0, 0, 1000)},
        {"rows missing", InfoBitmap(4, 2, 24, 0, 0, 2 * 12 - 1)},
        {"huge colour count", InfoBitmap(4, 2, 8, 0xFFFFFFFFu, 0, 100)},
        // Compressed pixels without an image size, or with one beyond the bytes.
        {"run-length without size", InfoBitmap(4, 2, 8, 0, 1, 1024 + 64)},
        {"run-length beyond the bytes", [] {
             std::string b = InfoBitmap(4, 2, 8, 0, 1, 1024 + 64);
             // The colour table takes 1024 bytes and leaves 64, so a size of 65 is one too many;
             // the same bitmap with 64 is accepted below.
             Put32(b, 20, 65);
             return b;
         }()},
        {"empty", std::string()},
    };
    for (const auto& c : cases) {
        bool ok = true;
        PackedBitmapInfo info = Parse(c.second, &ok);
        EXPECT_FALSE(ok) << c.first;
        // A refused bitmap must read as width 0, so code that looks at the info alone sees that
        // there is none.
        EXPECT_EQ(info.Width, 0) << c.first;
    }
    PackedBitmapInfo info;
    EXPECT_FALSE(ParsePackedBitmap(nullptr, 100, info));
    // Its image size within the bytes: taken.
    std::string rle = InfoBitmap(4, 2, 8, 0, 1, 1024 + 64);
    Put32(rle, 20, 64);
    bool ok = false;
    EXPECT_EQ(Parse(rle, &ok).Width, 4);
    EXPECT_TRUE(ok);
}

TEST(BackgroundBitmap, FileHeaderAndItsReadingBack) {
    String header = BmpFileHeader(1072, 1064);
    ASSERT_EQ(header.Length(), kBmpFileHeaderSize);
    // Both numbers grow by the file header's 14 bytes: 1072 + 14 = 1086 = 0x43E for the file's
    // length and 1064 + 14 = 1078 = 0x436 for the pixels' offset, low byte first.
    const unsigned char expected[14] = {'B', 'M', 0x3E, 0x04, 0, 0, 0, 0, 0, 0, 0x36, 0x04, 0, 0};
    EXPECT_EQ(std::string(header.CStr(), 14),
              std::string(reinterpret_cast<const char*>(expected), 14));
    EXPECT_EQ(static_cast<uint8_t>(header.At(0)) | (static_cast<uint8_t>(header.At(1)) << 8), 19778);
    EXPECT_EQ(BmpPackedLength(header.CStr(), header.Length()), 1072);

    std::string other(header.CStr(), 14);
    other[0] = 'X';
    EXPECT_EQ(BmpPackedLength(other.data(), 14), -1);
    EXPECT_EQ(BmpPackedLength(header.CStr(), 13), -1);
    // This also clears the low half of the size field at offset 2. The signature is then restored,
    // so that the refusal below can only come from the size.
    Put32(other, 0, 0);
    other[0] = 'B';
    other[1] = 'M';
    Put32(other, 2, 13);  // smaller than the file header itself
    EXPECT_EQ(BmpPackedLength(other.data(), 14), -1);
}

// The counts agree with (bottom + 1) / band in whole numbers: 601 / 2 = 300, 2001 / 3 = 667. The
// band grows from 1 to 2 between 446 and 447 and is still 3 at 2000; an empty height gives one
// band.
TEST(BackgroundBands, HeightAndCountFollowTheClientHeight) {
    // Client rectangles from 0 to the given bottom.
    const struct { int32_t Bottom, Band, Count; } cases[] = {
        {600, 2, 300}, {200, 1, 201}, {768, 3, 256}, {2000, 3, 667}, {447, 2, 224}, {446, 1, 447},
        {0, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BandHeight(0, c.Bottom), c.Band) << c.Bottom;
        EXPECT_EQ(BandCount(0, c.Bottom), c.Count) << c.Bottom;
    }
}

TEST(BackgroundBands, StepperSpreadsTheDifferenceExactly) {
    const struct { int32_t Difference, Steps; } cases[] = {
        {255, 300}, {-255, 300}, {7, 3}, {-7, 3}, {0, 5}, {600, 256}, {-1, 1}, {100, 100}, {1, 7},
    };
    for (const auto& c : cases) {
        ColorStepper stepper(c.Difference, c.Steps);
        int32_t sum = 0;
        // C++ division truncates towards zero, so -7 / 3 is -2 and the steps may be -2 or -3,
        // which must add up to -7. A difference smaller than the step count has quotient 0.
        const int32_t quotient = c.Difference / c.Steps;
        for (int32_t i = 0; i < c.Steps; ++i) {
            int32_t step = stepper.Next();
            // Each step is the quotient or one unit further towards the sign.
            EXPECT_TRUE(step == quotient || step == quotient + (c.Difference < 0 ? -1 : 1))
                << c.Difference << "/" << c.Steps << " step " << i << " = " << step;
            sum += step;
        }
        EXPECT_EQ(sum, c.Difference) << c.Difference << "/" << c.Steps;
    }
    // The extra units are spread out, not bunched at one end.
    ColorStepper half(5, 10);
    std::vector<int32_t> steps;
    for (int i = 0; i < 10; ++i) steps.push_back(half.Next());
    EXPECT_EQ(steps, (std::vector<int32_t>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
}

// A count of 0 or less ends the process with code 1 instead of returning, so EXPECT_EXIT runs each
// constructor in a child process and matches its error output.
TEST(BackgroundBands, StepperWithoutStepsIsABrokenInvariant) {
    EXPECT_EXIT(ColorStepper(10, 0), ::testing::ExitedWithCode(1), "Internal Fatal Error");
    EXPECT_EXIT(ColorStepper(10, -3), ::testing::ExitedWithCode(1), "Internal Fatal Error");
}

TEST(BackgroundBands, ColoursRunFromNearTheTopToExactlyTheBottom) {
    const uint32_t top = 0x00FF8000;     // blue 255, green 128, red 0
    const uint32_t bottom = 0x00000AFF;  // blue 0, green 10, red 255
    const int32_t count = 300;
    // Blue, green and red move by -255, -118 and +255 over the 300 bands. Next steps before it
    // returns a colour, so the top colour is only the starting point and the 300th call lands on
    // the bottom one.
    BandColors colors(top, bottom, count);
    uint32_t first = colors.Next();
    // The first band has already taken one step: blue 255 - 255/300 rounded by the stepper.
    EXPECT_EQ((first >> 16) & 0xFF, 255u);  // 255/300 = 0, the first remainder step comes later
    EXPECT_EQ(first & 0xFF, 0u);
    uint32_t last = first;
    uint32_t previousBlue = (first >> 16) & 0xFF;
    for (int32_t i = 1; i < count; ++i) {
        last = colors.Next();
        uint32_t blue = (last >> 16) & 0xFF;
        EXPECT_LE(blue, previousBlue);
        previousBlue = blue;
    }
    EXPECT_EQ(last, bottom);

    // With one band the single step covers the whole difference, so the result is the bottom
    // colour and not the top one.
    BandColors single(0x00123456, 0x00654321, 1);
    EXPECT_EQ(single.Next(), 0x00654321u);
}

// 1025 at 10 percent is 102.5 and gives 103, and -5 at 50 percent is -2.5 and gives -3. Adding one
// half and truncating would turn the negative case into -2.
TEST(BackgroundBitmapPlacement, ScalingRoundsHalfAwayFromZero) {
    const struct { int32_t Value; uint32_t Percent; int32_t Scaled; } cases[] = {
        {1024, 50, 512}, {5, 50, 3}, {-5, 50, -3}, {1023, 10, 102}, {1025, 10, 103},
        {768, 100, 768}, {768, 0, 0}, {3, 33, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScaleByPercent(c.Value, c.Percent), c.Scaled) << c.Value << " at " << c.Percent;
    }
}

// The size shrinks the area before the mode places the bitmap: at 50 percent the area is 512x384,
// k = min(5, 3) = 3, and the 300x300 result is centred on the full client at (362, 234). Mode 1
// keeps the proportions and takes the tighter side: 200x100 becomes 1024x512, with 128 rows free
// above and below.
TEST(BackgroundBitmapPlacement, TargetRectangleByStretchMode) {
    const PixelRect screen{0, 0, 1024, 768};
    const struct {
        const char* Name;
        PixelRect Client;
        int32_t W, H;
        uint32_t Size, Mode;
        PixelRect Expected;
    } cases[] = {
        // Whole multiples: k = min(10, 7) = 7, 700x700 centred.
        {"mode 2, 100x100", screen, 100, 100, 100, 2, {162, 34, 862, 734}},
        {"mode 2 at 50%", screen, 100, 100, 50, 2, {362, 234, 662, 534}},
        // A bitmap larger than the area is fitted instead.
        {"mode 2, too large", screen, 2048, 512, 100, 2, {0, 256, 1024, 512}},
        {"mode 1, wide", screen, 200, 100, 100, 1, {0, 128, 1024, 640}},
        {"mode 1, tall", screen, 100, 200, 100, 1, {320, 0, 704, 768}},
        // Ratios 1.5 and 1.9 have the same whole part; the fit must still stay inside.
        {"mode 1, close ratios", {0, 0, 150, 190}, 100, 100, 100, 1, {0, 20, 150, 170}},
        {"mode 0 fills the scaled client", screen, 10, 10, 50, 0, {256, 192, 768, 576}},
        {"other modes fill too", screen, 10, 10, 100, 9, {0, 0, 1024, 768}},
        {"offset client", {100, 50, 300, 250}, 50, 50, 100, 2, {100, 50, 300, 250}},
    };
    for (const auto& c : cases) {
        PixelRect r = BitmapTarget(c.Client, c.W, c.H, c.Size, c.Mode);
        EXPECT_EQ(r, c.Expected) << c.Name << ": got " << r.Left << "," << r.Top << " - "
                                 << r.Right << "," << r.Bottom;
        EXPECT_GE(r.Left, c.Client.Left) << c.Name;
        EXPECT_LE(r.Right, c.Client.Right) << c.Name;
        EXPECT_LE(r.Bottom, c.Client.Bottom) << c.Name;
    }
}

// 1024 / 100 is 10.24 and takes 11 columns, while 1000 / 100 divides evenly and takes no extra
// one. A bitmap larger than the client still needs one tile, and a width of 0 gives no columns
// instead of a division by zero.
TEST(BackgroundBitmapPlacement, TilesCoverTheClientRoundedUp) {
    TileCounts t = TileGrid(1024, 768, 100, 100);
    EXPECT_EQ(t.Columns, 11);
    EXPECT_EQ(t.Rows, 8);
    t = TileGrid(1000, 700, 100, 100);
    EXPECT_EQ(t.Columns, 10);
    EXPECT_EQ(t.Rows, 7);
    t = TileGrid(50, 50, 100, 300);
    EXPECT_EQ(t.Columns, 1);
    EXPECT_EQ(t.Rows, 1);
    t = TileGrid(50, 50, 0, 10);
    EXPECT_EQ(t.Columns, 0);
}

TEST(BackgroundTitle, FontSizeAndFit) {
    EXPECT_EQ(FontPixelHeight(96, 26), 34);
    EXPECT_EQ(FontPixelHeight(96, 6), 8);
    EXPECT_EQ(FontPixelHeight(120, 26), 43);
    EXPECT_EQ(FontPixelHeight(72, 13), 13);
    // shadow + width + 2 must stay below the client width.
    EXPECT_TRUE(TitleFits(1, 1020, 1024));
    // 1 + 1021 + 2 is exactly 1024, which already counts as too wide; 1020 gives 1023 and fits.
    EXPECT_FALSE(TitleFits(1, 1021, 1024));
    EXPECT_FALSE(TitleFits(5, 1017, 1024));
}

// CR LF and LF CR each count as one break, while two of the same kind are two breaks with an empty
// line between them. A break at the end adds no empty last line, and an empty title has no lines
// at all.
TEST(BackgroundTitle, LinesSplitAtEveryKindOfBreak) {
    const struct { const char* Title; std::vector<std::string> Lines; } cases[] = {
        {"", {}},
        {"Product", {"Product"}},
        {"One\r\nTwo", {"One", "Two"}},
        {"One\nTwo", {"One", "Two"}},
        {"One\rTwo", {"One", "Two"}},
        {"One\n\rTwo", {"One", "Two"}},
        {"One\r\n", {"One"}},
        {"One\r\n\r\nThree", {"One", "", "Three"}},
        {"One\n\nThree", {"One", "", "Three"}},
        {"One\r\rThree", {"One", "", "Three"}},
        {"  spaced  ", {"  spaced  "}},
    };
    for (const auto& c : cases) {
        Array lines = TitleLines(c.Title);
        std::vector<std::string> got;
        for (const String& line : lines) got.emplace_back(line.CStr(), line.Length());
        EXPECT_EQ(got, c.Lines) << testing::PrintToString(std::string(c.Title));
    }
}

TEST(BackgroundTitle, PositionsAlignAndPlaceTheText) {
    EXPECT_EQ(TitleAvailableWidth(1024, 3), 1014);
    // Positions come in threes: 1 and 4 start at the left, 2 and 5 take half of the free 100 - 40
    // = 60, 3 and 6 take all of it. 0 and 7 fall outside and get offset 0.
    const struct { uint8_t Position; int32_t Offset; } offsets[] = {
        {0, 0}, {1, 0}, {2, 30}, {3, 60}, {4, 0}, {5, 30}, {6, 60}, {7, 0},
    };
    for (const auto& c : offsets) {
        EXPECT_EQ(TitleLineOffset(c.Position, 100, 40), c.Offset) << int(c.Position);
    }
    // A line wider than the space: centring goes negative by half, rounding down.
    EXPECT_EQ(TitleLineOffset(2, 100, 141), -21);
    // Right alignment takes the whole 100 - 141 = -41. The centred line above halves it to -20.5
    // and must give -21, where plain C++ division would give -20.
    EXPECT_EQ(TitleLineOffset(6, 100, 141), -41);

    for (uint8_t position : {1, 2, 3}) EXPECT_EQ(TitleTop(position, 768, 2, 40), 1);
    // 725 is 768 - 40 - 2 - 1, which leaves the same single pixel of margin as the top row.
    for (uint8_t position : {4, 5, 6}) EXPECT_EQ(TitleTop(position, 768, 2, 40), 725);
}

// Half pixels are cut off: (1024 - 401) / 2 = 311.5 gives 311. A window larger than the screen is
// cut down to the screen's size and put at 0, each direction on its own, so 2000x300 keeps its
// height.
TEST(DialogPlacement, CentredOnScreenStaysOnIt) {
    const struct { int32_t W, H; WindowPlacement Expected; } cases[] = {
        {400, 300, {312, 234, 400, 300}},
        {401, 301, {311, 233, 401, 301}},
        {2000, 300, {0, 234, 1024, 300}},
        {500, 900, {262, 0, 500, 768}},
        {1024, 768, {0, 0, 1024, 768}},
    };
    for (const auto& c : cases) {
        WindowPlacement p = CentredOnScreen(1024, 768, c.W, c.H);
        EXPECT_EQ(p.X, c.Expected.X) << c.W << "x" << c.H;
        EXPECT_EQ(p.Y, c.Expected.Y) << c.W << "x" << c.H;
        EXPECT_EQ(p.Width, c.Expected.Width) << c.W << "x" << c.H;
        EXPECT_EQ(p.Height, c.Expected.Height) << c.W << "x" << c.H;
    }
}

// Code 0 subtracts half the window from the midpoint, 511 - 100 = 411, whereas CentredOnScreen
// halves the free space, (1024 - 200) / 2 = 412, so the two are not interchangeable. Right and
// bottom edges use the full size: 1024 - 200 = 824, 768 - 100 = 668.
TEST(DialogPlacement, PositionCodesOnTheWholeScreen) {
    // A 200x100 window on 1024x768; the screen's midpoint is (511, 383).
    const struct { uint32_t Code; int32_t X, Y; } cases[] = {
        {0, 411, 333}, {1, 0, 0}, {2, 411, 0}, {3, 824, 0}, {4, 0, 668},
        {5, 411, 668}, {6, 824, 668}, {7, 0, 333}, {8, 824, 333},
    };
    for (const auto& c : cases) {
        WindowPlacement p;
        ASSERT_TRUE(PlacementForCode(c.Code, 1024, 768, 200, 100, p)) << c.Code;
        EXPECT_EQ(p.X, c.X) << "code " << c.Code;
        EXPECT_EQ(p.Y, c.Y) << "code " << c.Code;
        EXPECT_EQ(p.Width, 200);
        EXPECT_EQ(p.Height, 100);
    }
    WindowPlacement untouched{7, 8, 9, 10};
    EXPECT_FALSE(PlacementForCode(9, 1024, 768, 200, 100, untouched));
    EXPECT_FALSE(PlacementForCode(0xFFFFFFFFu, 1024, 768, 200, 100, untouched));
    EXPECT_EQ(untouched.X, 7);
}

// Style words are taken from the end, in either order and without regard to case, and the blanks
// around them go too. "Arial Bold Bold" gives up one "Bold" and keeps the other in its face name;
// "Bold Italic" stays whole with neither flag set.
TEST(TitleFont, StyleWordsAtTheEndBecomeWeightAndSlant) {
    struct Case {
        const char* Name;
        const char* Face;
        bool Bold, Italic;
    } cases[] = {
        {"Times New Roman Bold Italic", "Times New Roman", true, true},
        {"Times New Roman Italic Bold", "Times New Roman", true, true},
        {"Arial bold", "Arial", true, false},
        {"Georgia  ITALIC ", "Georgia", false, true},
        {"Arial", "Arial", false, false},
        // Words once each, after a space, and never the whole name.
        {"Arial Bold Bold", "Arial Bold", true, false},
        {"Boldface", "Boldface", false, false},
        {"ArialBold", "ArialBold", false, false},
        {"Bold Italic", "Bold Italic", false, false},
        {"Italic", "Italic", false, false},
        {"", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const FontStyle style = SplitFontStyle(c.Name);
        EXPECT_STREQ(style.Face.CStr(), c.Face);
        EXPECT_EQ(style.Bold, c.Bold);
        EXPECT_EQ(style.Italic, c.Italic);
    }
}

// The name ends before the parenthesis, and spaces and tabs in front of it go too; a null pointer
// reads as an empty name. Placeholders match in any letter case and more than once in a text, so
// both spellings of the product's become "Tool".
TEST(DialogTexts, LanguageNameAndPlaceholders) {
    const std::pair<const char*, const char*> names[] = {
        {"English (United States)", "English"},
        {"Deutsch (Deutschland)", "Deutsch"},
        {"Deutsch", "Deutsch"},
        {"Norsk \t (Bokm\xe5l)", "Norsk"},
        {"(none)", ""},
        {"", ""},
    };
    for (const auto& n : names) EXPECT_STREQ(BareLanguageName(n.first).CStr(), n.second) << n.first;
    EXPECT_STREQ(BareLanguageName(nullptr).CStr(), "");

    String text = WithProductAndOs("Install <PRODUCT> into <Os>\\<product>?", "Tool", "C:\\windows");
    EXPECT_STREQ(text.CStr(), "Install Tool into C:\\windows\\Tool?");
}

}  // namespace
