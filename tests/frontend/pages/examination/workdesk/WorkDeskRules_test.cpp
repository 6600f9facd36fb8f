// The desk's arithmetic and pixel work without a display: start places and
// zoom, zoom limits, the snap grid, the list moves, the alignment, turns and
// mirrors, the reduction to 1080 pixels, the encoders by format name and the
// colour stages.
#include "frontend/pages/examination/workdesk/WorkDeskColorFilter.h"
#include "frontend/pages/examination/workdesk/WorkDeskContainerState.h"
#include "frontend/pages/examination/workdesk/WorkDeskPixels.h"
#include "frontend/pages/examination/workdesk/WorkDeskState.h"

#include "backend/util/Logger.h"

#include <QBuffer>
#include <QImageReader>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The buffer writes straight into the local byte array, which is returned once the picture is
// saved. Quality 100 keeps the loss of a JPEG small; PNG and BMP lose nothing at any quality. A
// format that Qt cannot write leaves the array empty, which is why the GIF tests below go through
// WorkDeskPixels::encode instead.
QByteArray encoded(const QImage& picture, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format, 100);
    return bytes;
}

// A picture whose every pixel differs, so turns and mirrors show.
QImage pattern(int w, int h)
{
    QImage p(w, h, QImage::Format_RGB32);
    // 7 and 13 share no factor with 256, so within a block of 256 by 256 the red value alone fixes
    // the column and the green value the row. Pixel (3, 2), for example, is (21, 26, 5). Farther
    // out the colours repeat, so the large pictures are compared by their size and not pixel by
    // pixel.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, (x + y) % 256));
    return p;
}

// The number fills both leading fields of the image data. Encoder and extension are separate
// parameters because a DICOM entry carries the bytes of a preview: a test can put JPEG bytes under
// the extension "dcm" and see what the desk makes of them.
WorkDeskImageData data(int number, const QImage& picture, const char* format = "PNG",
                       const QString& extension = QStringLiteral("png"))
{
    return WorkDeskImageData{number, number, encoded(picture, format), extension};
}

// The format is read from the bytes alone, so a wrong extension cannot hide a wrong encoder.
// setData has to come before open, since an open QBuffer ignores it. Bytes that no reader knows
// give an empty string.
QString formatOf(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return QString::fromLatin1(reader.format());
}

// Collects the log messages for as long as it lives. It must be declared before the object under
// test where the awaited line is logged during construction. There is one root subscriber, so two
// of these at once would take it from each other, and a copy would leave the subscriber pointing
// at the first object.
struct LogLines {
    LogLines()
    {
        Logger::setRootLevel(LogLevel::Fine);
        Logger::setRootSubscriber([this](const LogRecord& r) { lines.push_back(r.message); });
    }
    // The subscriber holds a pointer to this object, so it has to go before the object does;
    // otherwise the next log line would write into a dead vector. The root level is not put back
    // and stays at Fine.
    ~LogLines() { Logger::setRootSubscriber({}); }
    // Compares the whole line. A test that knows just the beginning of a message walks through
    // lines itself.
    bool has(const QString& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    std::vector<QString> lines;
};

} // namespace

// ---- places, zoom, grid ---------------------------------------------------------------

TEST(WorkDeskGeometry, StartPositionsFollowTheNumber)
{
    // The three samples lie on one diagonal: x is 75 times (number + 1), y is 50 plus 25 times the
    // number. Number 3 gives 75 * 4 = 300 and 50 + 75 = 125. Other tests here rely on the same
    // places, such as (150, 75) for number 1.
    EXPECT_EQ(WorkDeskContainerState::startPosition(0), QPointF(75, 50));
    EXPECT_EQ(WorkDeskContainerState::startPosition(3), QPointF(300, 125));
    EXPECT_EQ(WorkDeskContainerState::startPosition(2), QPointF(225, 100));
}

TEST(WorkDeskGeometry, StartZoomFollowsTheWindowWidth)
{
    // The scale falls by 1 for each 1245 pixels of window width, starting from 2.25 at 1315: 2560
    // gives 1.25 and 3805 gives 0.25. Wider windows stay at 0.25, so 5000 gives no less. Narrower
    // ones are not capped at 2.25: 800 is 515 below 1315 and gets about 2.66.
    const std::vector<std::pair<qreal, qreal>> table{{1315, 2.25}, {2560, 1.25}, {3805, 0.25}, {5000, 0.25},
                                                     {800, 2.25 + 515.0 / 1245.0}};
    for (const auto& [width, scale] : table)
        EXPECT_DOUBLE_EQ(WorkDeskContainerState::resolveInitialScale(width), scale) << width;
}

TEST(WorkDeskGeometry, ZoomStopsAtItsLimits)
{
    WorkDeskContainerState s(data(0, pattern(20, 10)), 1315);
    EXPECT_DOUBLE_EQ(s.scale(), 2.25);
    // The scale is a divisor: 10 pixels at 2.25 are shown about 4.44 high. A smaller scale
    // therefore means a bigger picture, and resizeImageBigger lowers the value.
    EXPECT_DOUBLE_EQ(s.displayedSize().height(), 10 / 2.25);
    // One step is 0.25. From 0.6 the step to 0.35 is still taken, the next one to 0.10 is refused:
    // the call returns false and leaves the scale as it was. At the other end 4.9 goes to 5.15,
    // and 5.40 is refused in the same way.
    s.setScale(0.6);
    EXPECT_TRUE(s.resizeImageBigger());
    EXPECT_DOUBLE_EQ(s.scale(), 0.35);
    EXPECT_FALSE(s.resizeImageBigger());
    EXPECT_DOUBLE_EQ(s.scale(), 0.35);
    s.setScale(4.9);
    EXPECT_TRUE(s.resizeImageSmaller());
    EXPECT_DOUBLE_EQ(s.scale(), 5.15);
    EXPECT_FALSE(s.resizeImageSmaller());
    EXPECT_DOUBLE_EQ(s.scale(), 5.15);
}

TEST(WorkDeskGeometry, SnapRoundsHalvesAwayFromZero)
{
    // The grid is 50 wide and halves go away from zero: 75 / 50 = 1.5 becomes 2 and so 100, -25 /
    // 50 = -0.5 becomes -1 and so -50. Plain rounding upwards would send -25 to 0 instead. The
    // pairs with .9 lie just short of a half and stay with the nearer line.
    const std::vector<std::pair<qreal, qreal>> table{{74.9, 50},  {-25, -50}, {75, 100}, {24.9, 0},
                                                     {25, 50},    {-24.9, 0}, {-75, -100}, {0, 0}};
    for (const auto& [in, out] : table)
        EXPECT_DOUBLE_EQ(WorkDeskContainerState::snapToGrid(in), out) << in;
}

TEST(WorkDeskGeometry, ADragEndsSnappedOnlyWithTheGrid)
{
    struct Case {
        QPointF end;
        bool grid;
        QPointF expected;
    };
    const std::vector<Case> table{{{74.9, -25}, true, {50, -50}},
                                  {{75, 24.9}, true, {100, 0}},
                                  {{74.9, -25}, false, {74.9, -25}}};
    for (const Case& c : table) {
        WorkDeskContainerState s(data(0, pattern(8, 8)), 1315);
        s.startDrag();
        EXPECT_TRUE(s.isDragging());
        // dragBy takes an offset, not a place. From the start at (75, 50) the first case moves by
        // (-0.1, -75) to end at (74.9, -25).
        s.dragBy(c.end - s.position());
        EXPECT_EQ(s.shownPosition(), c.end);
        s.endDrag(c.grid);
        EXPECT_FALSE(s.isDragging());
        // The place is the start plus an offset that was itself a difference, so without the grid
        // 74.9 may come back with a tiny rounding error. Hence the tolerance.
        EXPECT_NEAR(s.position().x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(s.position().y(), c.expected.y(), 1e-9);
    }
}

TEST(WorkDeskGeometry, TheGridSwitchSnapsAllWhenOnAndMovesNoneWhenOff)
{
    WorkDeskState desk;
    for (int i = 0; i < 3; ++i)
        desk.addLoaded(data(i, pattern(8, 8)));
    // The switch moves container states, so each image needs one first; containerFor makes it. The
    // places are x = 10, 43.3 and 76.6 with y = 101, which snap to 0, 50 and 100 with y = 100.
    for (const WorkDeskImageData& d : desk.deskImages())
        desk.containerFor(d, 1315)->setPosition(10 + 33.3 * d.id, 101);
    desk.setGridEnabled(true);
    EXPECT_EQ(desk.findContainer(0)->position(), QPointF(0, 100));
    EXPECT_EQ(desk.findContainer(1)->position(), QPointF(50, 100));
    EXPECT_EQ(desk.findContainer(2)->position(), QPointF(100, 100));
    // The grid is still on here, yet setPosition stores (61, 12) as given: snapping belongs to the
    // switch and to the end of a drag. Switching off must then not touch the place either.
    desk.findContainer(1)->setPosition(61, 12);
    desk.setGridEnabled(false);
    EXPECT_EQ(desk.findContainer(1)->position(), QPointF(61, 12));
}

// ---- lists ---------------------------------------------------------------------------------

TEST(WorkDeskLists, EightGoOntoTheDeskTheRestIntoTheDrawer)
{
    WorkDeskState desk;
    // The return value tells whether the image went onto the desk, true for numbers 0 to 7. Empty
    // bytes do here because this test never asks for a container, so nothing is decoded.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(desk.addLoaded(WorkDeskImageData{i, i, {}, QStringLiteral("png")}), i < 8);
    EXPECT_EQ(desk.deskIds(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(desk.storedIds(), (QList<int>{8, 9}));
    EXPECT_EQ(WorkDeskState::storageButtonLabel(2), "Bildspeicher (2)");
    EXPECT_EQ(WorkDeskState::storedCountText(2), "2 Bilder gespeichert");
    EXPECT_EQ(WorkDeskState::caption(8), "Bild 9");

    desk.moveToWorkdesk(9);
    EXPECT_EQ(desk.deskIds().size(), 9); // the limit holds only while loading
    EXPECT_EQ(desk.deskIds().last(), 9);
    // The order of the list is the stacking order, with the last one on top. Bringing 2 to the
    // front takes it out of its place and appends it, so the others keep their order among
    // themselves.
    desk.bringToFront(2);
    EXPECT_EQ(desk.deskIds().last(), 2);
    desk.moveToStorage(4);
    EXPECT_EQ(desk.storedIds(), (QList<int>{8, 4}));
    // Unknown ids change nothing.
    desk.bringToFront(42);
    desk.moveToStorage(42);
    // Image 0 exists but is on the desk and not in the drawer, so this must not add it a second
    // time. The final list is what the earlier moves left: 4 gone, 9 appended, then 2 behind it.
    desk.moveToWorkdesk(0);
    EXPECT_EQ(desk.deskIds(), (QList<int>{0, 1, 3, 5, 6, 7, 9, 2}));
}

TEST(WorkDeskLists, AnImageBackFromTheDrawerStartsAfresh)
{
    WorkDeskState desk;
    desk.addLoaded(data(3, pattern(40, 20)));
    auto state = desk.containerFor(desk.deskImages().first(), 1315);
    // Place, turn, colour and zoom are all changed, so that each of the checks below could fail if
    // any of them outlived the way through the drawer.
    state->setPosition(500, 500);
    state->onRotateRight();
    state->onSlideSaturation(0.5);
    state->setScale(1.0);
    desk.moveToStorage(3);
    EXPECT_FALSE(desk.hasContainer(3));
    desk.moveToWorkdesk(3);
    auto fresh = desk.containerFor(desk.deskImages().first(), 1315);
    EXPECT_NE(fresh, state);
    // These are the values of a first opening: the place of number 3 and the scale for a window
    // 1315 wide. The size 40 x 20 shows that the picture comes from the loaded bytes again, since
    // the turned one was 20 x 40.
    EXPECT_EQ(fresh->position(), QPointF(300, 125));
    EXPECT_EQ(fresh->img().size(), QSize(40, 20));
    EXPECT_EQ(fresh->adjustments(), WorkDeskAdjustments{});
    EXPECT_DOUBLE_EQ(fresh->scale(), 2.25);
}

TEST(WorkDeskLists, SupportedExtensionsInAnyCase)
{
    for (const char* ext : {"dcm", "jpg", "JPG", "jpeg", "png", "tif", "TIFF", "gif", "bmp", "DCM"})
        EXPECT_FALSE(WorkDeskState::cannotLoad(QString::fromLatin1(ext))) << ext;
    // The whole extension has to match: "jpgx" merely begins like a supported one, and an empty
    // extension is refused as well.
    for (const char* ext : {"pdf", "PDF", "webp", "mp4", "", "jpgx"})
        EXPECT_TRUE(WorkDeskState::cannotLoad(QString::fromLatin1(ext))) << ext;
    EXPECT_EQ(WorkDeskState::cannotLoadTitle(1), "1 Bild wird zur Bildbearbeitung nicht unterstützt!");
    EXPECT_EQ(WorkDeskState::cannotLoadTitle(3), "3 Bilder werden zur Bildbearbeitung nicht unterstützt!");
}

// ---- alignment -------------------------------------------------------------------------------

TEST(WorkDeskAlignment, OneImageGoesToTenTen)
{
    const auto p = WorkDeskState::alignedPositions({QSizeF(300, 200)}, QSizeF(1315, 720));
    ASSERT_EQ(p.size(), 1);
    EXPECT_EQ(*p[0], QPointF(10, 10));
}

TEST(WorkDeskAlignment, FiveImagesFillThreeColumnsAndTwoRows)
{
    // The cases in this group fit a column count of the square root of the number of images,
    // rounded up: 1, 2, 2 and 3 columns for 1, 2, 3 and 5 images. The layout uses 85 % of the
    // window, here 850 x 510, less a margin of 10 on each side.
    QList<std::optional<QSizeF>> sizes(5, QSizeF(100, 50));
    const QSizeF window(1000, 600);
    const auto p = WorkDeskState::alignedPositions(sizes, window);
    // gaps: (850 - 20 - 300) / 2 = 265, (510 - 20 - 100) / 1 = 390
    const std::vector<QPointF> expected{{10, 10}, {375, 10}, {740, 10}, {10, 450}, {375, 450}};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(*p[k], expected[size_t(k)]) << k;
}

TEST(WorkDeskAlignment, TooWideGivesGapsOfTenAndCentresInTheCell)
{
    // The two widths and the margins need 800 + 600 + 20 = 1420, but 85 % of 1315 is just 1117.75.
    // The gap would be negative, which would make the images overlap, so 10 takes its place.
    const QList<std::optional<QSizeF>> sizes{QSizeF(800, 100), QSizeF(600, 300)};
    const auto p = WorkDeskState::alignedPositions(sizes, QSizeF(1315, 720));
    EXPECT_EQ(*p[0], QPointF(10, 10 + 100)); // centred in a row 300 high
    EXPECT_EQ(*p[1], QPointF(10 + 800 + 10, 10));
}

TEST(WorkDeskAlignment, AMissingStateCountsAsTwoHundredAndARemovedOneKeepsItsCell)
{
    const QList<std::optional<QSizeF>> sizes{QSizeF(100, 100), std::nullopt, QSizeF(100, 100)};
    const auto p = WorkDeskState::alignedPositions(sizes, QSizeF(2000, 1000));
    // 2 x 2 cells: the first row 200 high (the missing one), so the first
    // image sits 50 lower in it; the third starts the second row.
    EXPECT_EQ(*p[0], QPointF(10, 10 + 50));
    // No place is returned for an image without a state, although its 200 x 200 cell has shaped
    // the layout. Callers must therefore check an entry before they read it.
    EXPECT_FALSE(p[1].has_value());
    ASSERT_TRUE(p[2].has_value());
    EXPECT_EQ(p[2]->x(), 10);
    EXPECT_EQ(p[2]->y(), 10 + 200 + (0.85 * 1000 - 20 - 300));

    WorkDeskState desk;
    for (int i = 0; i < 3; ++i)
        desk.addLoaded(data(i, pattern(90, 45)));
    for (const WorkDeskImageData& d : desk.deskImages())
        desk.containerFor(d, 3805); // scale 0.25: 360 x 180 on screen
    // Removing hides the image but keeps its state, so findContainer still returns it below.
    // Unlike the missing state above, it takes part with its own size of 360 x 180.
    desk.findContainer(1)->onRemove();
    desk.alignImages(QSizeF(2000, 1000));
    // Two columns of 360 share 1700 - 20, which leaves a gap of 960 and puts the second column at
    // x = 1330.
    const qreal gap = (0.85 * 2000 - 20 - 720) / 1;
    EXPECT_EQ(desk.findContainer(0)->position(), QPointF(10, 10));
    EXPECT_EQ(desk.findContainer(1)->position(), QPointF(10 + 360 + gap, 10)); // counted, hidden
    EXPECT_EQ(desk.findContainer(2)->position().x(), 10);
    EXPECT_GT(desk.findContainer(2)->position().y(), 10 + 180);
}

TEST(WorkDeskAlignment, DeskWideZoomReachesRemovedImagesToo)
{
    WorkDeskState desk;
    for (int i = 0; i < 2; ++i)
        desk.addLoaded(data(i, pattern(8, 8)));
    for (const WorkDeskImageData& d : desk.deskImages())
        desk.containerFor(d, 1315);
    desk.findContainer(0)->onRemove();
    desk.zoomInAll();
    // Zooming in takes 0.25 off the scale, 2.25 to 2.0, for the removed image too. After two steps
    // out, image 1 stands at 2.5.
    EXPECT_DOUBLE_EQ(desk.findContainer(0)->scale(), 2.0);
    desk.zoomOutAll();
    desk.zoomOutAll();
    EXPECT_DOUBLE_EQ(desk.findContainer(1)->scale(), 2.5);
}

// ---- pixels ----------------------------------------------------------------------------------

TEST(WorkDeskPixelWork, TurnsAndMirrorsComeBackPixelForPixel)
{
    const QImage original = pattern(12, 7);
    WorkDeskContainerState s(data(0, original), 1315);
    // Decoding may choose another pixel format than the one the pattern was made in, so the
    // pattern is converted before the comparison. From here on the decoded picture is the
    // reference and the formats agree.
    ASSERT_EQ(s.img(), original.convertToFormat(s.img().format()));
    const QImage start = s.img();
    for (int i = 0; i < 4; ++i)
        s.onRotateRight();
    EXPECT_EQ(s.img(), start);
    s.onRotateRight();
    // In a quarter turn clockwise, the old height becomes the new width, so pixel (0, 0) of the 12
    // x 7 picture lands at (7 - 1, 0). Each step below is undone before the next, so that a
    // failure points to one operation.
    EXPECT_EQ(s.img().size(), QSize(7, 12));
    EXPECT_EQ(s.img().pixel(6, 0), start.pixel(0, 0)); // clockwise: top left goes top right
    s.onRotateLeft();
    EXPECT_EQ(s.img(), start);
    s.onMirrorHorizontally();
    EXPECT_EQ(s.img().pixel(11, 0), start.pixel(0, 0));
    s.onMirrorHorizontally();
    s.onMirrorVertically();
    EXPECT_EQ(s.img().pixel(0, 6), start.pixel(0, 0));
    s.onMirrorVertically();
    EXPECT_EQ(s.img(), start);
}

TEST(WorkDeskPixelWork, ATurnedFullHdPictureIsReducedOnlyAtTheReset)
{
    WorkDeskContainerState s(data(1, pattern(1920, 1080), "BMP", QStringLiteral("bmp")), 1315);
    // A height of exactly 1080 is within the limit. The turn makes it 1920, and still nothing is
    // reduced until the reset.
    EXPECT_EQ(s.img().size(), QSize(1920, 1080)); // not changed
    s.onRotateRight();
    EXPECT_EQ(s.img().size(), QSize(1080, 1920));
    s.setPosition(5, 5);
    s.onSlideBrightness(0.3);
    s.setScale(1);
    // The reset takes the current window width, so the scale becomes the one for 2560 and not for
    // the 1315 of the opening. The width shrinks with the height: 1080 * 1080 / 1920 = 607.5,
    // rounded to 608.
    s.onReset(2560);
    EXPECT_EQ(s.img().size(), QSize(608, 1080));
    EXPECT_EQ(s.position(), QPointF(150, 75));
    EXPECT_DOUBLE_EQ(s.scale(), 1.25);
    EXPECT_EQ(s.adjustments(), WorkDeskAdjustments{});
    // Still turned: the first column of the turned picture holds the old bottom row.
    EXPECT_EQ(s.img().width() < s.img().height(), true);
}

TEST(WorkDeskPixelWork, ALargePictureIsReducedTo1080WithItsLogLine)
{
    LogLines log;
    WorkDeskContainerState s(data(0, pattern(4000, 3000), "JPEG", QStringLiteral("jpg")), 1315);
    EXPECT_EQ(s.img().size(), QSize(1440, 1080));
    EXPECT_TRUE(log.has("downscale image due to image height 3000 > 1080"));
    EXPECT_EQ(formatOf(s.image()), "jpeg");
    // The stored bytes must be reduced as well, not just the picture in memory. 4000 * 1080 / 3000
    // gives the width of 1440.
    EXPECT_EQ(WorkDeskPixels::decode(s.image()).size(), QSize(1440, 1080));
}

TEST(WorkDeskPixelWork, NearestPixelKeepsHardEdges)
{
    // The left column is black and the right one white. Halving to 1 x 1080 has to choose one of
    // the two for each pixel; a smooth reduction would give a grey.
    QImage two(2, 2160, QImage::Format_RGB32);
    two.fill(Qt::white);
    for (int y = 0; y < 2160; ++y)
        two.setPixel(0, y, qRgb(0, 0, 0));
    const QImage small = WorkDeskPixels::downScaled(two);
    EXPECT_EQ(small.size(), QSize(1, 1080));
    const QRgb p = small.pixel(0, 500);
    EXPECT_TRUE(p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255)); // no blend of the two
}

TEST(WorkDeskPixelWork, TheStoredOrientationIsAppliedAtEveryDecode)
{
    // A JPEG with EXIF orientation 6 (turn a quarter clockwise), small enough
    // never to be reduced: it still stands turned.
    QImage wide(40, 20, QImage::Format_RGB32);
    wide.fill(Qt::red);
    QByteArray jpeg = encoded(wide, "JPEG");
    // APP1 Exif segment with a single IFD0 entry: Orientation (0x0112) = 6.
    const QByteArray exif = QByteArray::fromHex("FFE10022457869660000" "4D4D002A00000008" "0001" "011200030000000100060000"
                                                "00000000");
    // A JPEG begins with a two-byte start marker, so offset 2 is the first place where a segment
    // may stand.
    jpeg.insert(2, exif);
    EXPECT_EQ(WorkDeskPixels::decode(jpeg).size(), QSize(20, 40));
}

TEST(WorkDeskPixelWork, BytesThatDoNotDecodeGiveThePlaceholderAndALogLine)
{
    LogLines log;
    WorkDeskContainerState s(WorkDeskImageData{2, 2, QByteArray("DICM and nothing else"), QStringLiteral("dcm")}, 1315);
    EXPECT_TRUE(s.showsPlaceholder());
    EXPECT_FALSE(s.img().isNull());
    EXPECT_EQ(s.img().size(), WorkDeskPixels::placeholderPicture().size());
    // A "dcm" entry whose bytes are no GIF gets ".jpg", even if they do not decode at all. The
    // placeholder thus has a format in which it can be encoded.
    EXPECT_EQ(s.imageFormat(), ".jpg");
    bool logged = false;
    for (const QString& l : log.lines)
        logged = logged || l.startsWith("Cannot decode the picture of Bild 3");
    EXPECT_TRUE(logged);
}

// ---- formats ----------------------------------------------------------------------------------

TEST(WorkDeskFormats, FormatNamesFromExtensionAndBytes)
{
    const QByteArray gif87 = QByteArray("GIF87a") + QByteArray(10, '\0');
    const QByteArray gif89 = QByteArray("GIF89a") + QByteArray(10, '\0');
    struct Case {
        const char* extension;
        QByteArray bytes;
        const char* format;
    };
    // The bytes matter for DICOM entries alone: GIF bytes under "png" still give ".png". "GIF89"
    // is one byte short of a signature and falls back to ".jpg". Other extensions keep their
    // spelling, so "JPG" gives ".JPG", and the encoder has to accept both cases.
    const std::vector<Case> table{{"dcm", gif87, ".gif"},       {"dcm", gif89, ".gif"},
                                  {"DCM", gif89, ".gif"},       {"dcm", QByteArray("\xFF\xD8\xFF\xE0", 4), ".jpg"},
                                  {"dcm", QByteArray("GIF89"), ".jpg"}, {"JPG", QByteArray("x"), ".JPG"},
                                  {"tiff", QByteArray(), ".tiff"}, {"png", gif89, ".png"}};
    for (const Case& c : table)
        EXPECT_EQ(WorkDeskPixels::resolveLoadingFormat(QString::fromLatin1(c.extension), c.bytes), c.format)
            << c.extension;
}

TEST(WorkDeskFormats, EncodersByTheEndingOfTheName)
{
    const QImage p = pattern(30, 20);
    const std::vector<std::pair<const char*, const char*>> table{
        {".jpg", "jpeg"}, {".JPG", "jpeg"}, {".jpeg", "jpeg"}, {".png", "png"},  {".PNG", "png"},
        {".gif", "gif"},  {".tif", "tiff"}, {".TIFF", "tiff"}, {".bmp", "bmp"}};
    for (const auto& [name, format] : table) {
        const auto bytes = WorkDeskPixels::encode(p, QString::fromLatin1(name));
        ASSERT_TRUE(bytes.has_value()) << name;
        EXPECT_EQ(formatOf(*bytes), format) << name;
        EXPECT_EQ(WorkDeskPixels::decode(*bytes).size(), p.size()) << name;
    }
    EXPECT_FALSE(WorkDeskPixels::encode(p, QStringLiteral(".pdf")).has_value());
    // PNG and BMP are lossless: every pixel comes back.
    EXPECT_EQ(WorkDeskPixels::decode(*WorkDeskPixels::encode(p, ".png")).convertToFormat(QImage::Format_RGB32), p);
    EXPECT_EQ(WorkDeskPixels::decode(*WorkDeskPixels::encode(p, ".bmp")).convertToFormat(QImage::Format_RGB32), p);
}

TEST(WorkDeskFormats, AGifOfFewColoursComesBackExactlyAndAManyColouredOneDecodes)
{
    // 16 x 16 pixels with a different colour each make 256 colours, exactly what one GIF palette
    // can hold. That is why every pixel can come back. The larger pattern has far more colours, so
    // for that one just the size is compared.
    QImage few(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            few.setPixel(x, y, qRgb(x * 16, y * 16, 77));
    const QByteArray gif = *WorkDeskPixels::encode(few, ".gif");
    EXPECT_TRUE(WorkDeskPixels::isGif(gif));
    EXPECT_EQ(WorkDeskPixels::decode(gif).convertToFormat(QImage::Format_RGB32), few);
    const QImage many = pattern(200, 150);
    const QImage back = WorkDeskPixels::decode(*WorkDeskPixels::encode(many, ".gif"));
    EXPECT_EQ(back.size(), many.size());
}

TEST(WorkDeskFormats, DicomPreviewsAreReencodedInTheirOwnFormat)
{
    const QImage p = pattern(24, 16);
    WorkDeskContainerState gif(WorkDeskImageData{0, 0, *WorkDeskPixels::encode(p, ".gif"), QStringLiteral("dcm")}, 1315);
    EXPECT_EQ(gif.imageFormat(), ".gif");
    EXPECT_EQ(gif.imageExtension(), "gif");
    EXPECT_EQ(formatOf(gif.image()), "gif");
    WorkDeskContainerState jpg(data(0, p, "JPEG", QStringLiteral("DCM")), 1315);
    EXPECT_EQ(jpg.imageFormat(), ".jpg");
    EXPECT_EQ(jpg.imageExtension(), "jpg");
    EXPECT_EQ(formatOf(jpg.image()), "jpeg");
    WorkDeskContainerState upper(data(0, p, "JPEG", QStringLiteral("JPG")), 1315);
    EXPECT_EQ(upper.imageFormat(), ".JPG");
    EXPECT_EQ(formatOf(upper.image()), "jpeg");
    // A turn makes new bytes of the turned picture.
    upper.onRotateLeft();
    EXPECT_EQ(WorkDeskPixels::decode(upper.image()).size(), QSize(16, 24));
}

// ---- colour stages ------------------------------------------------------------------------------

namespace {

WorkDeskAdjustments with(double brightness, double contrast, double saturation, double colorize)
{
    WorkDeskAdjustments a;
    a.brightness = brightness;
    a.contrast = contrast;
    a.saturation = saturation;
    a.colorize = colorize;
    return a;
}

void expectNear(QRgb got, QRgb want, int tolerance, const char* what)
{
    EXPECT_NEAR(qRed(got), qRed(want), tolerance) << what;
    EXPECT_NEAR(qGreen(got), qGreen(want), tolerance) << what;
    EXPECT_NEAR(qBlue(got), qBlue(want), tolerance) << what;
    EXPECT_EQ(qAlpha(got), qAlpha(want)) << what;
}

} // namespace

TEST(WorkDeskColour, PureColoursThroughTheStages)
{
    struct Case {
        const char* what;
        QRgb in;
        WorkDeskAdjustments a;
        QRgb out;
        int tolerance;
    };
    const QRgb red = qRgb(255, 0, 0), grey = qRgb(100, 100, 100), mid = qRgb(200, 100, 50);
    // The three weights add up to 1, so grey stays grey. For (200, 100, 50) the sum is 61.72 +
    // 60.94 + 4.10 = 126.76, rounded to 127.
    const int lum = int(std::lround(0.3086 * 200 + 0.6094 * 100 + 0.0820 * 50));
    // Brightness is not symmetric: +0.5 adds 0.5 * 100, so 100 becomes 150, while -0.5 takes away
    // 0.5 * 255, so 200 becomes about 73 and 127 ends at 0. Contrast spreads the values around
    // 128, which itself does not move; with a factor of about 2.96, 100 falls to 45 and 200 runs
    // over and is cut at 255.
    const std::vector<Case> table{
        {"identity", mid, with(0, 0, 0, 0), mid, 0},
        {"saturation -1 grey", mid, with(0, 0, -1, 0), qRgb(lum, lum, lum), 1},
        {"saturation -1.5 as -1", mid, with(0, 0, -1.5, 0), qRgb(lum, lum, lum), 1},
        {"brightness +0.5", grey, with(0.5, 0, 0, 0), qRgb(150, 150, 150), 0},
        {"brightness -0.5", qRgb(200, 150, 127), with(-0.5, 0, 0, 0), qRgb(73, 23, 0), 1},
        {"contrast 0.5", qRgb(200, 100, 128), with(0, 0.5, 0, 0),
         qRgb(255, int(std::lround(2.9650 * 100 + 128 * (1 - 2.9650))), 128), 1},
        {"contrast -0.5", qRgb(228, 28, 128), with(0, -0.5, 0, 0), qRgb(162, 94, 128), 1},
        {"hue 1 turns red", red, with(0, 0, 0, 1), qRgb(0, 109, 109), 1},
        {"hue 0 keeps red", red, with(0, 0, 0, 0), red, 0},
    };
    for (const Case& c : table)
        expectNear(WorkDeskColorFilter::applyColour(c.in, c.a), c.out, c.tolerance, c.what);
}

TEST(WorkDeskColour, TheClampBetweenStagesDecidesAPixel)
{
    // Brightness +0.9 lifts 200 to 290, clamped to 255; contrast -0.5 then
    // gives f 255 + 128 (1 - f) from 255, not from 290.
    const double f = 259.0 * (255 * -0.5 + 255) / (255.0 * (259 + 255 * 0.5));
    // The factor f is about 0.335. From 255 the result is 171, from 290 it would be 182.
    const int expected = int(std::lround(f * 255 + 128 * (1 - f)));
    const int unclamped = int(std::lround(f * 290 + 128 * (1 - f)));
    // Makes sure that the chosen numbers can tell the two orders apart; if they were equal, the
    // check below would prove nothing.
    ASSERT_NE(expected, unclamped);
    const QRgb out = WorkDeskColorFilter::applyColour(qRgb(200, 200, 200), with(0.9, -0.5, 0, 0));
    EXPECT_EQ(qRed(out), expected);
}

TEST(WorkDeskColour, WholePicturesAndOpacity)
{
    QImage p(3, 1, QImage::Format_ARGB32);
    p.setPixel(0, 0, qRgba(255, 0, 0, 255));
    p.setPixel(1, 0, qRgba(10, 200, 30, 255));
    p.setPixel(2, 0, qRgba(0, 0, 255, 255));
    EXPECT_EQ(WorkDeskColorFilter::apply(p, WorkDeskAdjustments{}), p); // identity: as it is
    WorkDeskAdjustments a = with(0, 0, -1, 0);
    // Opacity is set apart because the helper leaves it at its default. It touches the alpha
    // channel alone: 0.5 * 255 = 127.5, so about 128.
    a.opacity = 0.5;
    const QImage out = WorkDeskColorFilter::applyWithOpacity(p, a);
    for (int x = 0; x < 3; ++x) {
        const QRgb px = out.pixel(x, 0);
        EXPECT_NEAR(qRed(px), qGreen(px), 1);
        EXPECT_NEAR(qGreen(px), qBlue(px), 1);
        EXPECT_NEAR(qAlpha(px), 128, 1);
    }
}
