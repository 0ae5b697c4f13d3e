/*
 * Draws on small in-memory canvases and compares the pixels with colours and coordinates worked
 * out by hand. The drawing tests set pen and brush, call one shape or text method, then read back
 * through Pixel, either over the whole canvas or as the set that Painted collects. Two of them
 * also listen to OnChange, which reports the rectangle a call touched. The last three tests save
 * through SaveCanvasPng inside a temporary directory and look at the resulting file, its
 * neighbours or the error thrown.
 */
#include "display/canvas.h"
#include "support/test_support.h"
#include "util/errors.h"

#include <QImage>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A TColor holds blue in its third byte, so full blue is 0xFF0000, where qRgb would read the same
// digits as red.
constexpr TColor Blue = 0xFF0000;

// Every pixel of the canvas that is not the given background colour.
std::set<std::pair<int, int>> Painted(const Canvas& c, TColor background) {
    // A set makes the result independent of scan order. A pixel drawn in the background colour is
    // not seen, so callers need a pen or brush that differs from the background.
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
            if (c.Pixel(x, y) != background)
                out.insert({x, y});
    return out;
}

} // namespace

TEST(Canvas, ColourEncodingKeepsRedInTheLowByte) {
    EXPECT_EQ(ToRgb(clr::Red), qRgb(255, 0, 0));
    EXPECT_EQ(ToRgb(clr::Grid), qRgb(0, 119, 0));
    EXPECT_EQ(ToRgb(clr::Aqua), qRgb(0, 255, 255));
    // Green is the second byte: 119 * 256 = 30464, with red and blue both 0.
    EXPECT_EQ(FromRgb(qRgb(0, 119, 0)), 30464);
    EXPECT_EQ(FromRgb(qRgb(166, 202, 240)), clr::SkyBlue);
    EXPECT_EQ(FromRgb(ToRgb(0x123456)), 0x123456);
}

// The three cases name the same rectangle from different corners, so the corners must be sorted
// before drawing. From (2,3) and (7,9) the painted columns are 2..6 and the rows 3..8.
TEST(Canvas, RectangleOutlinesInPenFillsWithBrushRightAndBottomExclusive) {
    const struct { int x1, y1, x2, y2; } cases[] = {{2, 3, 7, 9}, {7, 9, 2, 3}, {7, 3, 2, 9}};
    for (const auto& k : cases) {
        Canvas c(12, 12, clr::Black);
        c.PenColor = clr::Red;
        c.BrushColor = Blue;
        std::vector<QRect> changes;
        c.OnChange = [&](const QRect& r) { changes.push_back(r); };
        c.Rectangle(k.x1, k.y1, k.x2, k.y2);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                // These bounds are the sorted corners with the right and bottom reduced by one: 7
                // gives 6 and 9 gives 8.
                const bool inside = x >= 2 && x <= 6 && y >= 3 && y <= 8;
                const bool edge = x == 2 || x == 6 || y == 3 || y == 8;
                const TColor want = !inside ? clr::Black : edge ? clr::Red : Blue;
                ASSERT_EQ(c.Pixel(x, y), want) << x << "," << y << " corners " << k.x1 << "," << k.y1;
            }
        // One call must report one change, not one for the outline and another for the fill. The
        // reported width and height are 7 - 2 = 5 and 9 - 3 = 6.
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0], QRect(2, 3, 5, 6));
    }
}

// Equal left and right, or equal top and bottom, enclose no pixel because the far side is
// exclusive. The last rectangle spans twice the largest int, so its width cannot be computed in 32
// bits.
TEST(Canvas, EmptyAndFarOffRectanglesDrawNothingOnTheCanvas) {
    Canvas c(10, 10, clr::Black);
    c.PenColor = clr::Red;
    c.Rectangle(4, 4, 4, 4);
    c.Rectangle(2, 2, 8, 2);
    c.Rectangle(-50, -50, -10, -10);
    EXPECT_TRUE(Painted(c, clr::Black).empty());
    // A huge rectangle round the canvas only paints its interior.
    const int big = std::numeric_limits<int>::max();
    c.BrushColor = Blue;
    c.Rectangle(-big, -big, big, big);
    EXPECT_TRUE(Painted(c, Blue).empty());
}

// The start pixel is painted and the end pixel is not, so a line of equal ends paints nothing. In
// (0,0) to (4,2) the exact heights at x = 1 and x = 3 are 0.5 and 1.5, which go to 1 and 2. The
// extreme ends check that differences beyond 32 bits still give the right pixels inside the
// canvas.
TEST(Canvas, LinesAreBresenhamWithoutTheEndPixel) {
    const int far = std::numeric_limits<int>::max();
    const struct {
        int x1, y1, x2, y2;
        std::set<std::pair<int, int>> pixels;
    } cases[] = {
        {1, 1, 6, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}},
        {6, 1, 1, 1, {{6, 1}, {5, 1}, {4, 1}, {3, 1}, {2, 1}}},
        {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
        {2, 0, 1, 3, {{2, 0}, {2, 1}, {1, 2}}},
        {3, 3, 3, 3, {}},
        {-far, 4, far, 4, {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4}}},
        {0, 0, far, far, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}},
        {-far - 1, -far - 1, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
    };
    for (const auto& k : cases) {
        Canvas c(8, 8, clr::Black);
        c.PenColor = clr::Red;
        c.Line(k.x1, k.y1, k.x2, k.y2);
        EXPECT_EQ(Painted(c, clr::Black), k.pixels) << k.x1 << "," << k.y1 << " -> " << k.x2 << "," << k.y2;
    }
}

// Each LineTo starts at the pixel where the previous one stopped, so joined lines have no gap:
// (3,5) is left out by the first and painted by the second. The final end, (3,8), stays unpainted.
TEST(Canvas, LineToMovesThePen) {
    Canvas c(8, 10, clr::Black);
    c.PenColor = clr::Red;
    c.MoveTo(0, 5);
    c.LineTo(3, 5);
    c.LineTo(3, 8);
    const std::set<std::pair<int, int>> want{{0, 5}, {1, 5}, {2, 5}, {3, 5}, {3, 6}, {3, 7}};
    EXPECT_EQ(Painted(c, clr::Black), want);
    // Line leaves the pen at its second point.
    c.Line(0, 0, 2, 0);
    c.LineTo(2, 2);
    EXPECT_EQ(c.Pixel(2, 0), clr::Red);
    EXPECT_EQ(c.Pixel(2, 1), clr::Red);
    EXPECT_EQ(c.Pixel(2, 2), clr::Black);
}

// The expected box comes from OnChange instead of fixed numbers, since text extents depend on the
// font in use. The canvas starts blue so that pixels outside the box can be told from both the
// brush and the glyphs.
TEST(Canvas, TextOutFillsItsBoxInBrushAndDrawsUnsmoothedGlyphs) {
    Canvas c(200, 40, Blue);
    c.BrushColor = clr::Black;
    c.FontColor = clr::White;
    c.FontSize = 10;
    QRect box;
    c.OnChange = [&](const QRect& r) { box = r; };
    c.TextOut(2, 2, "03.02.2025 07:04:09");
    ASSERT_FALSE(box.isEmpty());
    EXPECT_EQ(box.topLeft(), QPoint(2, 2));
    EXPECT_GT(box.width(), 60);
    EXPECT_GE(box.height(), 10);
    int white = 0;
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x) {
            const TColor p = c.Pixel(x, y);
            if (!box.contains(x, y)) {
                ASSERT_EQ(p, Blue) << x << "," << y;
                continue;
            }
            // No antialiasing: only the brush and the font colour.
            ASSERT_TRUE(p == clr::Black || p == clr::White) << x << "," << y << " " << p;
            white += p == clr::White;
        }
    // A box filled with the brush but holding no glyphs would pass the colour checks above; this
    // count rules it out.
    EXPECT_GT(white, 40);
}

// Four source pixels get different colours, so a swapped axis, a shifted block or a blended edge
// shows up as a wrong colour.
TEST(Canvas, CopyRectStretchesWithoutSmoothing) {
    Canvas src(3, 3, clr::Black);
    src.PenColor = clr::Red;
    src.BrushColor = clr::Red;
    // A rectangle one pixel wide and high is all outline, so it sets exactly one pixel, here
    // (0,0), in the pen colour.
    src.Rectangle(0, 0, 1, 1);
    src.PenColor = src.BrushColor = Blue;
    src.Rectangle(1, 0, 2, 1);
    src.PenColor = src.BrushColor = clr::Lime;
    src.Rectangle(0, 1, 1, 2);
    src.PenColor = src.BrushColor = clr::White;
    src.Rectangle(1, 1, 2, 2);

    // The 2 by 2 source goes into a 4 by 4 area, so each source pixel becomes a 2 by 2 block.
    // Columns 1 and 2 take source column 0, columns 3 and 4 take source column 1, and the yellow
    // border must survive.
    Canvas dest(6, 6, clr::Yellow);
    dest.CopyRect(QRect(1, 1, 4, 4), src, QRect(0, 0, 2, 2));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            TColor want = clr::Yellow;
            if (x >= 1 && x <= 4 && y >= 1 && y <= 4)
                want = y <= 2 ? (x <= 2 ? clr::Red : Blue) : (x <= 2 ? clr::Lime : clr::White);
            ASSERT_EQ(dest.Pixel(x, y), want) << x << "," << y;
        }
    // Outside the source image reads as black.
    dest.CopyRect(QRect(0, 0, 2, 2), src, QRect(2, 2, 2, 2));
    EXPECT_EQ(dest.Pixel(0, 0), clr::Black);
    // Destination (1,1) maps to source (3,3), one past the 3 by 3 image. It held red from the
    // first copy, so black shows that it was really overwritten.
    EXPECT_EQ(dest.Pixel(1, 1), clr::Black);
}

// The canvas grows in width and shrinks in height in one call, so both the kept part and the new
// columns 4 and 5 are checked.
TEST(Canvas, SetSizeKeepsWhatFitsAndFillsTheRest) {
    Canvas c(4, 4, clr::Red);
    c.SetSize(6, 3, Blue);
    ASSERT_EQ(c.Width(), 6);
    ASSERT_EQ(c.Height(), 3);
    EXPECT_EQ(c.Pixel(3, 2), clr::Red);
    EXPECT_EQ(c.Pixel(4, 0), Blue);
    EXPECT_EQ(c.Pixel(5, 2), Blue);
    // Reading outside the canvas gives -1 instead of failing; x = 6 is the first column past the
    // width.
    EXPECT_EQ(c.Pixel(6, 0), -1);
    c.SetSize(6, 3, clr::White); // same size: nothing changes
    EXPECT_EQ(c.Pixel(5, 2), Blue);
}

TEST(Canvas, SavePngWritesTheImageAndLeavesNoTemporaryFile) {
    TempWorkDir dir;
    Canvas c(7, 5, clr::Grid);
    c.PenColor = clr::Red;
    // The end is given as 7, one past the last column, because the end pixel is left out; the line
    // then covers 0..6 and (6,0) is red.
    c.Line(0, 0, 7, 0);
    SaveCanvasPng(c, "pic.PNG");
    QImage back(QString::fromStdString((dir.Path() / "pic.PNG").string()));
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(7, 5));
    EXPECT_EQ(FromRgb(back.pixel(6, 0)), clr::Red);
    EXPECT_EQ(FromRgb(back.pixel(3, 4)), clr::Grid);
    // Exactly one directory entry may remain, so a leftover temporary file next to the picture
    // would make the count 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

// In a folder others may write, a link planted at the picture's name is replaced by the picture, never
// written through: the file it points to keeps its bytes.
TEST(Canvas, SavePngReplacesALinkAtItsNameAndLeavesItsTargetAlone) {
    TempWorkDir dir;
    fs::permissions(dir.Path(), fs::perms(01777)); // sticky, everyone's
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // link is made and the picture saved.
    std::ofstream("victim") << "precious";
    fs::create_symlink(dir.Path() / "victim", "pic.PNG");
    SaveCanvasPng(Canvas(4, 4, clr::Red), "pic.PNG");
    EXPECT_FALSE(fs::is_symlink("pic.PNG"));
    EXPECT_FALSE(QImage(QString::fromStdString((dir.Path() / "pic.PNG").string())).isNull());
    std::ifstream in("victim");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "precious");
    // The mask drops the special bits and leaves the nine access bits, which must be 0644: the
    // owner writes, everyone reads.
    EXPECT_EQ(fs::status("pic.PNG").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

// Three ways a save can fail: the folder does not exist, the parent is a regular file, or the
// folder refuses new entries.
TEST(Canvas, SavePngFailureNamesTheFile) {
    TempWorkDir dir;
    fs::create_directory("locked");
    // The execute bit stays on so that the existence check below can still look inside the folder;
    // without the write bit no file can be created there.
    fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
    std::ofstream("plainfile") << "x";
    std::vector<std::string> names{"missing/pic.PNG", "plainfile/pic.PNG"};
    if (geteuid() != 0) // root writes anywhere
        names.push_back("locked/pic.PNG");
    Canvas c(3, 3, clr::Black);
    for (const auto& name : names) {
        try {
            SaveCanvasPng(c, name);
            // ADD_FAILURE records the failure and carries on, so the remaining names are still
            // tried.
            ADD_FAILURE() << "no error for " << name;
        } catch (const ConsoleError& e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(name));
    }
}
