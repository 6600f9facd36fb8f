/*
 * Checks the path from patient data to a captioned still. The first two tests feed tables of input
 * into the pure helpers that build the caption text and map slider values to font files and pixel
 * sizes. The encoder tests then run that text through real font archives in the fixture's working
 * directory and look at the pixels of the drawn picture. The bitmap font is also parsed on its
 * own, from descriptors held in memory, so a fault in parsing can be told apart from one in
 * encoding.
 */
#include "frontend/pages/videograbber/GrabberCaption.h"

#include "GrabberFixture.h"
#include "helpers/BitmapFont.h"

#include <QImageReader>

TEST(GrabberCaption, TextOfThePatient)
{
    EXPECT_EQ(GrabberCaption::text(Patient(42, QStringLiteral("Jürgen"), QStringLiteral("Schön"), QStringLiteral("1970-03-05"))),
              QStringLiteral("#42 - Juergen, Schoen - 05.03.1970"));
    struct Case {
        const char* in;
        const char* out;
    };
    // Lower-case umlauts become two letters and accented vowels lose their accent, while capital
    // umlauts and ß stay as they are: in "Äöäü" the Ä is kept and the rest becomes "oeaeue". A
    // caption can therefore still need glyphs beyond ASCII.
    const Case cases[] = {
        {"Äöäü", "Äoeaeue"}, {"ß", "ß"},     {"êéè", "eee"}, {"âáà", "aaa"},
        {"ôóò", "ooo"},      {"ûúù", "uuu"}, {"Ö", "Ö"},     {"René", "Rene"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrabberCaption::replaceSpecialChars(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(GrabberCaption::birthdayString(QStringLiteral("2001-12-24")), QStringLiteral("24.12.2001"));
    // Text that is no date comes back unchanged instead of becoming empty.
    EXPECT_EQ(GrabberCaption::birthdayString(QStringLiteral("unbekannt")), QStringLiteral("unbekannt"));
}

TEST(GrabberCaption, SizeStepsFontIdsAndSnapping)
{
    struct Case {
        double slider;
        std::optional<int> id, size;
    };
    // The steps lie 9 apart from 5 to 50 and the font ids 20 apart: slider 23 is (23 - 5) / 9 = 2
    // steps up, so id 2 * 20 = 40. A fraction is dropped, so 23.9 still finds the font of 23, but
    // 24 belongs to no step and yields nothing.
    const Case cases[] = {{5, 0, 12},    {14, 20, 17},  {23, 40, 23},           {32, 60, 28},
                          {41, 80, 33},  {50, 100, 37}, {23.9, 40, 23},         {24, std::nullopt, std::nullopt},
                          {0, std::nullopt, std::nullopt}, {51, std::nullopt, std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(GrabberCaption::fontSizeIdentifier(c.slider), c.id) << c.slider;
        EXPECT_EQ(GrabberCaption::realFontSize(c.slider), c.size) << c.slider;
    }
    // Snapping picks the nearest step: 24 is 1 away from 23 and 8 from 32, while 28 is 5 away from
    // 23 and 4 from 32. Values outside the range end at 5 or 50.
    EXPECT_EQ(GrabberCaption::snapSize(24), 23);
    EXPECT_EQ(GrabberCaption::snapSize(28), 32);
    EXPECT_EQ(GrabberCaption::snapSize(-3), 5);
    EXPECT_EQ(GrabberCaption::snapSize(500), 50);
    EXPECT_EQ(GrabberCaption::snapSize(41), 41);
}

class StillEncoderTest : public GrabberFixture {};

TEST_F(StillEncoderTest, CaptionGlyphLandsAtThePositionPlusOffsets)
{
    writeFonts();
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(QColor(10, 20, 30));
    QImage drawn;
    // Keeps the picture as it was handed over for compression. JPEG is lossy, so the exact colours
    // compared below could not be expected from the stored bytes.
    StillEncoder encoder([&](const QImage& image) {
        drawn = image;
        return StillEncoder::encodeJpeg(image);
    });
    // The two 50s are percentages of the picture: 1920 * 50 / 100 = 960 and 1080 * 50 / 100 = 540.
    const auto result = encoder.encode(
        picture, StillEncoder::Caption{GrabberCaption::text(patient()), 23.0, 50, 50, work.path()});
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    // The glyph "#" at (960, 540) plus its offsets (1, 2); the rest of the
    // caption has no glyph in this font and is skipped.
    EXPECT_EQ(drawn.pixelColor(961, 542), QColor(255, 255, 0));
    // The last pixel of the 2 x 3 glyph, which covers columns 961 to 962 and rows 542 to 544.
    // Column 963 below is the first one past it.
    EXPECT_EQ(drawn.pixelColor(962, 544), QColor(255, 255, 0));
    EXPECT_EQ(drawn.pixelColor(960, 542), QColor(10, 20, 30)); // the one before
    EXPECT_EQ(drawn.pixelColor(961, 541), QColor(10, 20, 30));
    EXPECT_EQ(drawn.pixelColor(963, 542), QColor(10, 20, 30));
    // The stored bytes: a JPEG of the picture's size.
    QBuffer buffer;
    buffer.setData(result.jpeg);
    // The reader opens the closed buffer by itself, so no open() call is needed before it.
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.size(), QSize(1920, 1080));
}

TEST_F(StillEncoderTest, WithoutOverlayAndWhenTheCaptionCannotBeDrawn)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    StillEncoder encoder;
    // No overlay: a JPEG without caption, no font needed.
    const auto plain = encoder.encode(picture, std::nullopt);
    ASSERT_FALSE(plain.jpeg.isEmpty());
    EXPECT_EQ(QImage::fromData(plain.jpeg).size(), QSize(64, 48));
    // Missing font, size off the steps, undecodable bytes.
    const auto noFont = encoder.encode(picture, StillEncoder::Caption{QStringLiteral("#1"), 23.0, 0, 0, work.path()});
    // A caption that cannot be drawn gives no JPEG at all, not a picture that silently lacks the
    // patient's data.
    EXPECT_TRUE(noFont.jpeg.isEmpty());
    EXPECT_TRUE(noFont.error.contains(QStringLiteral("font")));
    // With the fonts in place the size is the one thing left to fail: the encoder does not snap 24
    // to 23 but reports it.
    writeFonts();
    const auto wrong = encoder.encode(picture, StillEncoder::Caption{QStringLiteral("#1"), 24.0, 0, 0, work.path()});
    EXPECT_EQ(wrong.error, QStringLiteral("Wrong fontsize detected"));
    EXPECT_TRUE(encoder.encode(QByteArray("no picture"), std::nullopt).jpeg.isEmpty());
}

TEST(BitmapFont, ReadsTextAndXmlDescriptorsAndSkipsMissingGlyphs)
{
    const QByteArray page = pngBytes(oneGlyphPage());
    // Stands in for the archive: parse() asks for a page by the file name in the descriptor, and
    // empty bytes mean that there is no such page.
    auto pages = [&](const QString& file) { return file == QLatin1String("page0.png") ? page : QByteArray(); };
    const QByteArray xml = "<?xml version=\"1.0\"?><font><info face=\"T\" size=\"10\"/>"
                           "<common lineHeight=\"10\" base=\"8\" pages=\"1\"/>"
                           "<pages><page id=\"0\" file=\"page0.png\"/></pages><chars count=\"1\">"
                           "<char id=\"196\" x=\"0\" y=\"0\" width=\"2\" height=\"3\" xoffset=\"0\" yoffset=\"0\" "
                           "xadvance=\"4\" page=\"0\"/></chars></font>";
    // Both descriptor formats go through the same parse() call and must give the same line height
    // and glyph count.
    for (const QByteArray& descriptor : {oneGlyphDescriptor(), xml}) {
        QString error;
        const auto font = BitmapFont::parse(descriptor, pages, &error);
        ASSERT_TRUE(font) << error.toStdString();
        EXPECT_EQ(font->lineHeight(), 10);
        EXPECT_EQ(font->glyphs().size(), 1);
    }
    // Latin-1 beyond ASCII: Ä (196) is drawn; the unknown "x" is skipped
    // without moving the pen.
    const auto font = BitmapFont::parse(xml, pages);
    QImage target(10, 5, QImage::Format_ARGB32);
    target.fill(Qt::black);
    // The pen starts at (1, 1) and Ä has zero offsets, so its first pixel lies exactly there. Had
    // "x" moved the pen, Ä would start further right.
    font->draw(target, QPoint(1, 1), QStringLiteral("xÄ"), QColor(255, 255, 0));
    EXPECT_EQ(target.pixelColor(1, 1), QColor(255, 255, 0));
    EXPECT_EQ(target.pixelColor(0, 1), QColor(Qt::black));
    // Two Ä with an advance of 4 each; the unknown "x" adds nothing.
    EXPECT_EQ(font->textWidth(QStringLiteral("ÄÄx")), 8);
    // Broken descriptors and pages.
    EXPECT_FALSE(BitmapFont::parse("BMF\3", pages));
    // This descriptor names a page but lists no glyph.
    EXPECT_FALSE(BitmapFont::parse("common lineHeight=1\npage id=0 file=\"page0.png\"\n", pages));
    // The descriptor is sound here, but its page has no bytes.
    EXPECT_FALSE(BitmapFont::parse(oneGlyphDescriptor(), [](const QString&) { return QByteArray(); }));
    EXPECT_FALSE(BitmapFont::fromZip(QStringLiteral("/nonexistent/font.zip")));
}

TEST_F(StillEncoderTest, TheBuiltFontsDrawLatinOne)
{
    // The six fonts the build makes for the start-up copy.
    QDir().mkpath(work.filePath(QStringLiteral("assets/fonts")));
    // Needs the font archives in the build directory, so the bundle has to be built before this
    // test runs.
    for (int id = 0; id <= 100; id += 20) {
        const QString path = QStringLiteral(PELVANE_BIN_DIR "/bundle/fonts/vg_%1.zip").arg(id);
        QString error;
        const auto font = BitmapFont::fromZip(path, &error);
        ASSERT_TRUE(font) << error.toStdString();
        for (const char* c : {"#", "A", "Ä", "ß", "é", "0", "-"})
            EXPECT_TRUE(font->glyphs().contains(int(QString::fromUtf8(c).toUcs4().first()))) << c << " in " << id;
        // QFile::copy() does not create folders, which is why the target folder is made before the
        // loop.
        QFile::copy(path, work.filePath(QStringLiteral("assets/fonts/vg_%1.zip").arg(id)));
    }
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QImage drawn;
    StillEncoder encoder([&](const QImage& image) {
        drawn = image;
        return StillEncoder::encodeJpeg(image);
    });
    Patient p = patient();
    // Both Ä and ß pass the replacement unchanged, so this name makes the caption use Latin-1
    // glyphs.
    p.lastname = QStringLiteral("Äßler");
    ASSERT_FALSE(encoder.encode(picture, StillEncoder::Caption{GrabberCaption::text(p), 50, 10, 10, work.path()})
                     .jpeg.isEmpty());
    // Yellow pixels in the caption's line, none above it.
    int yellow = 0, above = 0;
    // At 10 percent the caption starts at row 1080 * 10 / 100 = 108. Pixels blended at the edge of
    // a letter are not pure yellow and do not count.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 1920; ++x)
            if (drawn.pixelColor(x, y) == QColor(255, 255, 0))
                ++(y < 108 ? above : yellow);
    EXPECT_GT(yellow, 1000);
    EXPECT_EQ(above, 0);
    // Leaves a strip around the caption for a look by eye; the test does not depend on the saving.
    drawn.copy(0, 80, 1920, 200).save(QStringLiteral(PELVANE_BINARY_DIR "/screenshots/videograbber_caption_font.png"));
}
