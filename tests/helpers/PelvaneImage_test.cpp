// Tiles of stored files against the practice-server stand-in: what a tile
// shows for every kind of file the seed holds, judged by its pixels; no
// request with thumbnails off; another file id; a grid torn down while its
// tiles load; the picture cache.

#include "backend/ImageLoaderTestKit.h"

#include "backend/QueryStorage.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/LoadingShimmer.h"
#include "helpers/PelvaneImage.h"
#include "helpers/ThumbnailCache.h"
#include "support/PracticeServer.h"
#include "support/ScreenshotTest.h"

#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <map>

using namespace loaderkit;

namespace {

// Edge length of a test tile in pixels. The literal coordinates in the tests below, such as (100,
// 100) for the middle or 80 to 120 for the centre square, assume 200 and must move with it.
constexpr int Side = 200;

// One stand-in for every suite of this program.
PracticeServer* g_server = nullptr;

// gtest runs SetUp once before the first test and TearDown after the last, so all suites share one
// server process state. Delays, errors and recorded requests therefore carry over from test to
// test unless somebody resets them.
class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The pointer stays set even when start() fails, so users check isRunning() as well as the
        // pointer. ADD_FAILURE reports the cause here, and the fixtures then stop in their own
        // SetUp.
        g_server = new PracticeServer();
        if (!g_server->start())
            ADD_FAILURE() << g_server->error().toStdString();
    }
    void TearDown() override
    {
        delete g_server;
        g_server = nullptr;
    }
};

// Registration happens during static initialisation, before RUN_ALL_TESTS. gtest takes ownership
// of the environment and deletes it, so nothing here may do so.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

// Waits for the reply. A failure is recorded without stopping the caller, which gets an empty
// object; the loops over its arrays then simply run zero times, and the missing files show up in
// the size checks of the tests.
QJsonObject data(const GraphQLOperation& operation)
{
    const GraphQLResult r = await(QueryStorage::instance().send(operation));
    EXPECT_TRUE(r.ok()) << (r.error ? r.error->message.toStdString() : std::string());
    return r.data.value_or(QJsonObject());
}

// One stored file as the server lists it. The examination is the name of the folder it was found
// in and tells apart files of equal name, such as the two called "Front".
struct Seeded {
    GraphQLNumber id;
    QString fileName;
    QString extension;
    QString examination;
};

// The files of the seed's patient with a file of every kind, in their order.
std::vector<Seeded> seededFiles()
{
    std::vector<Seeded> out;
    // Two levels of queries: one for the patient's folders, then one per folder for its files. The
    // order of the replies is kept, and find() relies on it when a name occurs more than once.
    const QJsonArray folders =
        data(QueryStorage::getAllExaminations(GraphQLNumber(qint64(1006)))).value("browseFolder").toArray();
    for (const QJsonValue& folder : folders) {
        const QJsonObject f = folder.toObject();
        const QJsonArray files =
            data(QueryStorage::getAllExaminationFiles(GraphQLNumber(f.value("id").toString()))).value("browseFile").toArray();
        for (const QJsonValue& v : files) {
            const QJsonObject o = v.toObject();
            out.push_back({GraphQLNumber(o.value("id").toString()), o.value("fileName").toString(),
                           o.value("extension").toString(), f.value("folderName").toString()});
        }
    }
    return out;
}

// An empty examination matches any folder, so the first file of that name wins. The result points
// into the given vector: it is null when nothing matches and dangles once the vector changes or
// goes away.
const Seeded* find(const std::vector<Seeded>& files, const QString& name, const QString& examination = {})
{
    for (const Seeded& f : files)
        if (f.fileName == name && (examination.isEmpty() || f.examination == examination))
            return &f;
    return nullptr;
}

int readFileRequests()
{
    int n = 0;
    // Each recorded request is turned into text as a whole, so the search does not depend on the
    // field that holds the query. The opening parenthesis keeps longer operation names that start
    // with readFile from counting, and a request counts once at most.
    for (const QJsonValue& r : g_server->requests())
        n += QJsonDocument(r.toObject()).toJson().contains("readFile(") ? 1 : 0;
    return n;
}

// Compares each channel on its own, the limit included, and ignores alpha. With tolerance 14,
// (214, 26, 40) still passes for (200, 40, 40), while (215, 40, 40) does not. The slack absorbs
// what lossy storage and scaling do to a flat colour.
bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string describe(const QColor& c)
{
    return QStringLiteral("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue()).toStdString();
}

// The placeholder picture covering a tile, scaled here on its own.
QImage expectedPlaceholder()
{
    QImage image;
    image.loadFromData(placeholderPicture());
    // Expanding makes the shorter side fit and lets the longer one stick out; the copy then takes
    // the middle. A picture of 600 by 400 becomes 300 by 200 and is cut from x = 50.
    image = image.scaled(Side, Side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return image.copy((image.width() - Side) / 2, (image.height() - Side) / 2, Side, Side);
}

int countLines(const LogCapture& log, const QString& text)
{
    int n = 0;
    // Whole messages are compared, so a line that merely contains the text is not counted.
    for (const LogRecord& r : log.records)
        n += r.message == text ? 1 : 0;
    return n;
}

// The loader, the tools, the stand-in and a clean picture cache for one test.
struct TileRig {
    TileRig()
    {
        loader = ImageLoaderTestAccess::make();
        // PelvaneImage gets a bare pointer while the rig keeps ownership. It has to be set before
        // a test creates its first tile.
        PelvaneImage::setImageLoader(loader.get());
        ThumbnailCache::instance().clear();
        Fonts::load();
        // Settings and the picture cache are process-wide singletons. They are put back to a known
        // state here and again in the destructor, so a test may change them freely.
        Config::instance().resetToDefaults();
        Config::instance().animations_activated = false; // the shimmer's band stands still
        if (!g_server || !g_server->isRunning())
            return;
        qputenv("PELVANE_VOLUMES_ROOT", g_server->dataDir().toUtf8());
        // Delays and errors that an earlier test set through control() are dropped before the
        // client is pointed at the server and connects again.
        g_server->reset();
        g_server->configureClient();
        QueryStorage::instance().setDefaultTimeout(GraphQLClient::DefaultTimeoutMs);
        QueryStorage::instance().reestablishConnection();
        installXjvtool();
        // Optional here, so that tests without DICOM files run without it; the test that shows a
        // DICOM preview asserts it by itself.
        if (haveTarvex())
            installTarvex();
    }
    ~TileRig()
    {
        // Work still in progress may use the loader, so it is left to run out first. After that
        // the shared pointer is cleared, and the loader is destroyed last, so PelvaneImage never
        // holds a pointer to a dead one.
        spinUntil([this] { return !loader->processor().isProcessing(); });
        PelvaneImage::setImageLoader(nullptr);
        loader.reset();
        g_server->reset();
        qunsetenv("PELVANE_VOLUMES_ROOT");
        ThumbnailCache::instance().clear();
        Config::instance().resetToDefaults();
    }

    // Members are built in this order and destroyed in reverse: the directory and the log capture
    // exist before the loader is made and outlive it.
    TempWorkDir work;
    LogCapture log;
    std::unique_ptr<ImageLoader> loader;
};

// A grid of tiles, 200 by 200 each, in rows of `columns`.
struct Grid {
    // Tiles fill the rows from the left: with five columns, index 7 lands in row 1, column 2. The
    // sizes are fixed before show(), because the picture cache is keyed by the size of the tile.
    explicit Grid(const std::vector<GraphQLNumber>& ids, int columns = 5)
    {
        widget = std::make_unique<QWidget>();
        auto* layout = new QGridLayout(widget.get());
        layout->setSpacing(4);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            auto* tile = new PelvaneImage(ids[i]);
            tile->setFixedSize(Side, Side);
            layout->addWidget(tile, int(i) / columns, int(i) % columns);
            tiles.push_back(tile);
        }
        widget->show();
    }
    bool settled() const
    {
        // Settled means no longer shimmering, not successful: a placeholder, a document or a
        // substitute counts too. A grid without tiles is settled at once.
        return std::all_of(tiles.begin(), tiles.end(),
                           [](PelvaneImage* t) { return t->shows() != PelvaneImage::Shows::Shimmer; });
    }
    // Owns the tiles through Qt's parent relation, which the layout sets up. Destroying it deletes
    // them all, and the pointers in the vector below must not be used afterwards.
    std::unique_ptr<QWidget> widget;
    std::vector<PelvaneImage*> tiles;
};

// Renders the tile into an image without alpha, so that pixels can be compared directly as RGB
// values.
QImage pixels(QWidget* tile)
{
    return tile->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class PelvaneImageTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(g_server && g_server->isRunning());
        ASSERT_TRUE(haveXjvtool()) << "the stand-in stores XJV containers only with the built container tool";
        rig = std::make_unique<TileRig>();
        // Needs the rig, whose constructor connects the client to the server.
        files = seededFiles();
        // As many as the table in the first test has rows. This also catches failed queries, which
        // leave the list short or empty.
        ASSERT_GE(files.size(), 15u);
    }
    // gtest calls this even when an assertion in SetUp failed, when the rig may still be null;
    // resetting an empty pointer does nothing. Grids local to a test body are gone by now, so
    // their tiles end before the loader.
    void TearDown() override { rig.reset(); }

    std::vector<GraphQLNumber> allIds() const
    {
        std::vector<GraphQLNumber> ids;
        for (const Seeded& f : files)
            ids.push_back(f.id);
        return ids;
    }

    std::unique_ptr<TileRig> rig;
    std::vector<Seeded> files;
};

TEST_F(PelvaneImageTest, EverySeededKindShowsWhatItIs)
{
    ASSERT_TRUE(haveTarvex()) << "the DICOM preview needs Tarvex";
    enum class Look { Colour, TopAndBottom, Placeholder, Document };
    struct Case {
        const char* fileName;
        const char* examination;
        Look look;
        QColor colour;     // Colour: everywhere; TopAndBottom: the top half
        QColor other = {}; // TopAndBottom: the bottom half
    };
    // An empty examination takes the first file of that name. "Front" occurs twice with different
    // colours and therefore names its folder. The names with a slash or just two dots check that a
    // file is still found when its name looks like a path.
    const std::vector<Case> cases = {
        {"Front", "Alle Formate", Look::Colour, QColor(200, 40, 40)},
        // Stored with its left half green and its right half blue, EXIF
        // orientation 6: upright, green is on top.
        {"Gedreht", "", Look::TopAndBottom, QColor(40, 160, 40), QColor(40, 40, 200)},
        {"Oberkiefer", "", Look::Colour, QColor(40, 160, 160)},
        {"Scan", "", Look::Colour, QColor(160, 40, 160)},
        {"Animation", "", Look::Colour, QColor(230, 160, 30)},
        {"Modern", "", Look::Colour, QColor(30, 90, 200)},
        {"Alt", "", Look::Colour, QColor(120, 200, 60)},
        {"Aufnahme", "", Look::Colour, QColor(220, 220, 220)}, // DICOM, through its preview
        {"Befundbericht", "", Look::Document, {}},
        {"Kaputt", "", Look::Placeholder, {}},       // ".jpg" that is no picture
        {"Verschwunden", "", Look::Placeholder, {}}, // stored file gone from the share
        {"Röntgen/links", "", Look::Colour, QColor(60, 60, 200)},
        {"..", "", Look::Colour, QColor(200, 200, 60)},
        {"Gelöscht", "", Look::Colour, QColor(140, 70, 20)},
        {"Front", "Nachkontrolle", Look::Colour, QColor(250, 120, 180)},
    };
    std::vector<GraphQLNumber> ids;
    for (const Case& c : cases) {
        const Seeded* f = find(files, QString::fromUtf8(c.fileName), QString::fromUtf8(c.examination));
        ASSERT_TRUE(f) << c.fileName;
        ids.push_back(f->id);
    }
    Grid grid(ids);
    // The outcome of the wait is not asserted here. A tile that still shimmers fails its own
    // shows() check below, where the trace names the file.
    spinUntil([&] { return grid.settled(); }, 60000);

    const QImage placeholder = expectedPlaceholder();
    // Three pixels in from each corner, and the centre. A picture fitted inside the tile instead
    // of covering it would leave bars that the corner probes hit.
    const std::vector<QPoint> probes = {{3, 3}, {Side - 4, 3}, {3, Side - 4}, {Side - 4, Side - 4}, {Side / 2, Side / 2}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.fileName) + " " + c.examination);
        PelvaneImage* tile = grid.tiles[i];
        const QImage shot = pixels(tile);
        // grab() delivers device pixels. At a scale factor of 2 the shot would be 400 by 400 and
        // every coordinate below would hit the wrong place.
        ASSERT_EQ(shot.size(), QSize(Side, Side));
        switch (c.look) {
        case Look::Colour:
            EXPECT_EQ(tile->shows(), PelvaneImage::Shows::Picture);
            // The picture covers the whole tile, corners included.
            for (const QPoint& p : probes)
                EXPECT_TRUE(near(shot.pixelColor(p), c.colour, 14))
                    << p.x() << "," << p.y() << ": " << describe(shot.pixelColor(p));
            break;
        case Look::TopAndBottom:
            EXPECT_EQ(tile->shows(), PelvaneImage::Shows::Picture);
            // Rows 20 and 180 keep clear of the seam in the middle, where the colours blend. Three
            // columns are needed to prove the rotation: shown as stored, the picture would be blue
            // at (196, 20), where green is expected.
            for (int x : {3, Side / 2, Side - 4}) {
                EXPECT_TRUE(near(shot.pixelColor(x, 20), c.colour, 20)) << describe(shot.pixelColor(x, 20));
                EXPECT_TRUE(near(shot.pixelColor(x, Side - 20), c.other, 20)) << describe(shot.pixelColor(x, Side - 20));
            }
            break;
        case Look::Placeholder: {
            EXPECT_EQ(tile->shows(), PelvaneImage::Shows::Placeholder);
            // Samples every 13th pixel, 15 by 15 or 225 in all. Up to 3 may differ, since the tile
            // and the expectation scale the picture separately and sharp edges can come out
            // differently.
            int off = 0;
            for (int y = 5; y < Side; y += 13)
                for (int x = 5; x < Side; x += 13)
                    off += near(shot.pixelColor(x, y), placeholder.pixelColor(x, y), 24) ? 0 : 1;
            EXPECT_LE(off, 3) << "pixels unlike the placeholder picture";
            break;
        }
        case Look::Document: {
            EXPECT_EQ(tile->shows(), PelvaneImage::Shows::Document);
            EXPECT_EQ(tile->documentText(), QStringLiteral(".PDF")); // the extension as stored
            // "#2121AA" at 5 % over white.
            EXPECT_TRUE(near(shot.pixelColor(10, Side - 10), QColor(244, 244, 251), 2))
                << describe(shot.pixelColor(10, Side - 10));
            // The ribbon in the primary colour across the top-right corner.
            EXPECT_TRUE(near(shot.pixelColor(Side - 3, 45), Config::primaryColor(), 6))
                << describe(shot.pixelColor(Side - 3, 45));
            // The opposite corner has the plain background, so the ribbon is on the right side
            // alone.
            EXPECT_TRUE(near(shot.pixelColor(10, 10), QColor(244, 244, 251), 2));
            // The text in the middle is dark.
            int dark = 0;
            // Counts instead of comparing glyphs, as their shape depends on font rendering. More
            // than 40 of the 4000 pixels must be dark; the background has a grey value of 245 and
            // cannot add to the count.
            for (int y = 80; y < 120; ++y)
                for (int x = 50; x < 150; ++x)
                    dark += qGray(shot.pixel(x, y)) < 80 ? 1 : 0;
            EXPECT_GT(dark, 40);
            break;
        }
        }
    }
    // Every real picture is kept at the tile's size; the failed ones too, as
    // the loader keeps their placeholders. The document needs no picture.
    EXPECT_EQ(ThumbnailCache::instance().count(), int(cases.size()) - 1);
    // A tile that has its picture must have left the shimmer.
    EXPECT_FALSE(LoadingShimmer::instance().isSubscribed(grid.tiles[0]));
}

TEST_F(PelvaneImageTest, AGridMadeAgainPaintsFromTheCacheWithoutDecoding)
{
    std::vector<GraphQLNumber> ids;
    // "Front" is looked up without a folder, so the red colour expected below relies on the one
    // from "Alle Formate" coming first in the seed.
    for (const char* name : {"Front", "Oberkiefer", "Modern", "Kaputt"})
        ids.push_back(find(files, QString::fromUtf8(name))->id);
    {
        // The inner block destroys these tiles before the second grid is made, so nothing but the
        // caches carries over.
        Grid first(ids);
        spinUntil([&] { return first.settled(); }, 60000);
        ASSERT_TRUE(first.settled());
    }
    // The counter belongs to the class and runs on across tests, so the values before and after
    // are compared rather than an absolute number.
    const int decodes = PelvaneImage::decodesStarted();
    Grid again(ids);
    spinUntil([&] { return again.settled(); }, 60000);
    ASSERT_TRUE(again.settled());
    EXPECT_EQ(PelvaneImage::decodesStarted(), decodes);
    EXPECT_TRUE(near(pixels(again.tiles[0]).pixelColor(100, 100), QColor(200, 40, 40), 14));
    EXPECT_EQ(again.tiles[3]->shows(), PelvaneImage::Shows::Placeholder);

    // Only pictures of the tile's own size are kept: nothing near full size.
    EXPECT_EQ(ThumbnailCache::instance().bytes(), qint64(ids.size()) * Side * Side * 4);
}

TEST_F(PelvaneImageTest, SwitchedOffFetchesNothingAndShowsTheBlurredSubstitute)
{
    // Has to come before the grid, since a tile decides on loading when it is created.
    Config::instance().thumbnails_activated = false;
    // The queries of SetUp are in the record already; from here on the count covers the tiles
    // alone.
    g_server->clearRequests();
    Grid grid(allIds());
    // There is no event to wait for when nothing should happen, so the test leaves time for an
    // unwanted request to show up.
    QTest::qWait(400);
    EXPECT_EQ(readFileRequests(), 0);
    for (PelvaneImage* tile : grid.tiles) {
        EXPECT_EQ(tile->shows(), PelvaneImage::Shows::Substitute);
        EXPECT_FALSE(tile->isLoading());
    }
    EXPECT_EQ(rig->loader->cacheSize(), 0);

    // Blurred along the columns only: neighbours in a column hardly differ,
    // neighbours in a row keep the picture's edges.
    const QImage blurred = PelvaneImage::substitutePicture(QSize(Side, Side), 1.0);
    ASSERT_EQ(blurred.size(), QSize(Side, Side));
    int vertical = 0, horizontal = 0;
    // Takes the largest step between neighbours in each direction. The loops stop one short of the
    // edge because each step reads the next pixel too.
    for (int y = 0; y + 1 < Side; ++y)
        for (int x = 0; x + 1 < Side; ++x) {
            vertical = std::max(vertical, std::abs(qGray(blurred.pixel(x, y)) - qGray(blurred.pixel(x, y + 1))));
            horizontal = std::max(horizontal, std::abs(qGray(blurred.pixel(x, y)) - qGray(blurred.pixel(x + 1, y))));
        }
    EXPECT_LE(vertical, 4);
    // Relative to the vertical result: with vertical at its limit of 4 the rows need a step above
    // 20, with 0 one above 8. An evenly coloured picture thus fails instead of passing as blurred.
    EXPECT_GT(horizontal, 3 * vertical + 8);
    // QImage shares its data between copies and constBits() does not detach, so equal addresses
    // prove that both calls returned the same picture.
    EXPECT_EQ(PelvaneImage::substitutePicture(QSize(Side, Side), 1.0).constBits(), blurred.constBits())
        << "made once per size";

    // The icon lies white at half opacity over the middle of the picture.
    const QImage shot = pixels(grid.tiles[0]);
    // White at half opacity lifts a grey value g to (g + 255) / 2, so 100 becomes about 177. Where
    // the picture is already brighter than about 205, the gain stays within 25 and the pixel is
    // not counted.
    int lighter = 0;
    for (int y = 80; y < 120; ++y)
        for (int x = 80; x < 120; ++x)
            lighter += qGray(shot.pixel(x, y)) > qGray(blurred.pixel(x, y)) + 25 ? 1 : 0;
    EXPECT_GT(lighter, 60);
    // Away from the icon the tile must show the substitute unchanged, to the exact pixel.
    EXPECT_EQ(shot.pixel(5, 5), blurred.pixel(5, 5));

    // Switched on later, the same tiles only shimmer: the switch is read for
    // the load at creation.
    Config::instance().thumbnails_activated = true;
    // What a tile shows follows the switch at once, even though no load was started for it.
    EXPECT_EQ(grid.tiles[0]->shows(), PelvaneImage::Shows::Shimmer);
    const QImage loading = pixels(grid.tiles[0]);
    for (int x = 0; x < Side; x += 7)
        EXPECT_GE(qGray(loading.pixel(x, 100)), 0xFA);
    QTest::qWait(200);
    EXPECT_EQ(readFileRequests(), 0);
}

TEST_F(PelvaneImageTest, AnotherFileIdCancelsTheLoadAndShowsTheNewFile)
{
    const GraphQLNumber red = find(files, QStringLiteral("Front"), QStringLiteral("Alle Formate"))->id;
    const GraphQLNumber cyan = find(files, QStringLiteral("Oberkiefer"))->id;
    g_server->control(QJsonObject{{"delays", QJsonObject{{"readFile", 800}}}});
    Grid grid({red});
    PelvaneImage* tile = grid.tiles[0];
    // Long enough for the request to be under way, yet well within the delay of 800, so the tile
    // is caught in the middle of loading.
    QTest::qWait(100);
    ASSERT_TRUE(tile->isLoading());
    tile->setFileId(cyan);
    // Checked without running the event loop in between: the cancelling happens inside setFileId()
    // itself.
    EXPECT_EQ(countLines(rig->log, QStringLiteral("Image loading canceled")), 1);
    EXPECT_EQ(tile->fileId(), cyan);
    EXPECT_EQ(tile->shows(), PelvaneImage::Shows::Shimmer);

    spinUntil([&] { return tile->shows() != PelvaneImage::Shows::Shimmer; }, 30000);
    // The first file's late reply has come and gone meanwhile, or comes now:
    // it never reaches the tile.
    QTest::qWait(1200);
    spinUntil([&] { return !rig->loader->processor().isProcessing(); });
    EXPECT_EQ(tile->shows(), PelvaneImage::Shows::Picture);
    EXPECT_TRUE(near(pixels(tile).pixelColor(100, 100), QColor(40, 160, 160), 14))
        << describe(pixels(tile).pixelColor(100, 100));
    EXPECT_FALSE(rig->loader->isCached(red)) << "the cancelled load is not cached";
    EXPECT_FALSE(ThumbnailCache::instance().contains(red, QSize(Side, Side)));
    EXPECT_TRUE(ThumbnailCache::instance().contains(cyan, QSize(Side, Side)));

    // The same id again changes nothing.
    tile->setFileId(cyan);
    EXPECT_FALSE(tile->isLoading());
    EXPECT_EQ(countLines(rig->log, QStringLiteral("Image loading canceled")), 1);
}

TEST_F(PelvaneImageTest, AFailedServerRequestShowsThePlaceholderUncached)
{
    const GraphQLNumber id = find(files, QStringLiteral("Oberkiefer"))->id;
    g_server->control(QJsonObject{{"errors", QJsonObject{{"readFile", "Datei gesperrt"}}}});
    {
        Grid grid({id});
        spinUntil([&] { return grid.settled(); }, 30000);
        EXPECT_EQ(grid.tiles[0]->shows(), PelvaneImage::Shows::Placeholder);
        EXPECT_FALSE(grid.tiles[0]->isLoading());
        const QImage shot = pixels(grid.tiles[0]);
        const QImage placeholder = expectedPlaceholder();
        EXPECT_TRUE(near(shot.pixelColor(100, 100), placeholder.pixelColor(100, 100), 24));
        // Unlike "Kaputt", whose placeholder is kept because its file will never decode, a failed
        // request may succeed later. Keeping this placeholder would hide the file from the new
        // grid below.
        EXPECT_EQ(ThumbnailCache::instance().count(), 0);
        EXPECT_FALSE(rig->loader->isCached(id));
    }
    // Once the server answers again, a new grid shows the picture.
    g_server->reset();
    Grid again({id});
    spinUntil([&] { return again.settled(); }, 30000);
    EXPECT_EQ(again.tiles[0]->shows(), PelvaneImage::Shows::Picture);
    EXPECT_TRUE(near(pixels(again.tiles[0]).pixelColor(100, 100), QColor(40, 160, 160), 14));
}

TEST_F(PelvaneImageTest, AGridTornDownWhileLoadingCancelsEveryRunningLoadAndCachesNothing)
{
    const GraphQLNumber cached = find(files, QStringLiteral("Alt"))->id;
    {
        // One tile whose file the loader already holds: its load ends at once.
        Grid warm({cached});
        spinUntil([&] { return warm.settled(); }, 30000);
    }
    // Drops the finished pictures but leaves the file in the loader. The tile for "Alt" must
    // therefore go through the loader again and gets its file without a request.
    ThumbnailCache::instance().clear();
    g_server->control(QJsonObject{{"delays", QJsonObject{{"readFile", 700}}}});
    std::vector<GraphQLNumber> ids = allIds();
    // Held by pointer so that the test can choose the moment of destruction.
    auto grid = std::make_unique<Grid>(ids);
    QTest::qWait(150);
    int running = 0;
    for (PelvaneImage* tile : grid->tiles)
        running += tile->isLoading() ? 1 : 0;
    // Every tile but the one for "Alt" is waiting, the document and the broken files included,
    // because their files are requested as well.
    EXPECT_EQ(running, int(ids.size()) - 1);
    const int before = countLines(rig->log, QStringLiteral("Image loading canceled"));
    grid.reset();
    // Destroying a tile cancels its load at once, as the count is taken before any event runs. The
    // difference leaves out cancel lines logged earlier.
    EXPECT_EQ(countLines(rig->log, QStringLiteral("Image loading canceled")) - before, running);

    // The delayed replies arrive; the loads end without a trace.
    QTest::qWait(1200);
    spinUntil([&] { return !rig->loader->processor().isProcessing(); });
    QTest::qWait(100);
    EXPECT_EQ(rig->loader->cacheSize(), 1);
    EXPECT_TRUE(rig->loader->isCached(cached));
    for (const GraphQLNumber& id : ids) {
        // The tile for "Alt" finished before the grid went, so its picture may be in the cache and
        // is left out of the check.
        if (!(id == cached)) {
            EXPECT_FALSE(ThumbnailCache::instance().contains(id, QSize(Side, Side))) << id.text().toStdString();
        }
    }
    EXPECT_EQ(LoadingShimmer::instance().subscribers(), 0);
}

TEST(ThumbnailCacheTest, KeepsTheRecentlyUsedPicturesWithinItsBudget)
{
    QImage picture(100, 100, QImage::Format_RGB32); // 40 000 bytes
    picture.fill(Qt::red);
    // Room for two pictures of 40 000 bytes; a third would make 120 000 and pushes one out.
    ThumbnailCache cache(100000);
    cache.insert(GraphQLNumber(qint64(1)), picture.size(), picture);
    cache.insert(GraphQLNumber(qint64(2)), picture.size(), picture);
    // A hit counts as use. Without this call picture 1 would be the oldest and would go instead of
    // 2 when 3 arrives.
    EXPECT_TRUE(cache.find(GraphQLNumber(qint64(1)), picture.size()).has_value()); // 1 is now the latest
    cache.insert(GraphQLNumber(qint64(3)), picture.size(), picture);
    EXPECT_EQ(cache.count(), 2);
    EXPECT_EQ(cache.bytes(), 80000);
    EXPECT_TRUE(cache.contains(GraphQLNumber(qint64(1)), picture.size()));
    EXPECT_FALSE(cache.contains(GraphQLNumber(qint64(2)), picture.size()));
    EXPECT_TRUE(cache.contains(GraphQLNumber(qint64(3)), picture.size()));
    // Same id, other size: its own entry; same key again: replaced.
    EXPECT_FALSE(cache.contains(GraphQLNumber(qint64(3)), QSize(50, 50)));
    cache.insert(GraphQLNumber(qint64(3)), picture.size(), picture);
    EXPECT_EQ(cache.count(), 2);
    // Had the replaced entry still been counted, the total would exceed the budget and push out
    // picture 1.
    EXPECT_EQ(cache.bytes(), 80000);
    // Larger than the whole budget: not kept.
    cache.insert(GraphQLNumber(qint64(4)), QSize(200, 200), QImage(200, 200, QImage::Format_RGB32));
    EXPECT_FALSE(cache.contains(GraphQLNumber(qint64(4)), QSize(200, 200)));
    // A smaller budget takes effect at once: of 80 000 bytes one picture has to go, and 3 stays
    // because it was inserted last.
    cache.setBudget(50000);
    EXPECT_EQ(cache.count(), 1);
    EXPECT_TRUE(cache.contains(GraphQLNumber(qint64(3)), picture.size()));
}

TEST(PelvaneImageDecodeTest, DecodesStraightToTheTileAndRejectsWhatIsNoPicture)
{
    // A wide picture: left third black, the rest white. Covering a square
    // tile crops its long side, so the black shrinks to the left edge.
    QImage wide(900, 300, QImage::Format_RGB32);
    wide.fill(Qt::white);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
            wide.setPixel(x, y, qRgb(0, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    wide.save(&buffer, "JPEG", 95);
    // 900 by 300 scales to 300 by 100, and the middle 100 columns remain, which are columns 300 to
    // 600 of the source. The black third ends exactly where the tile begins.
    const QImage tile = PelvaneImage::decodeCover(bytes, QSize(100, 100));
    ASSERT_EQ(tile.size(), QSize(100, 100));
    EXPECT_GT(qGray(tile.pixel(5, 50)), 200) << "the black third is cropped away";
    EXPECT_GT(qGray(tile.pixel(95, 50)), 200);
    // Narrower than high: columns 135 to 165 of the scaled picture remain, or 405 to 495 of the
    // source, all white.
    const QImage tall = PelvaneImage::decodeCover(bytes, QSize(30, 100));
    ASSERT_EQ(tall.size(), QSize(30, 100));
    EXPECT_GT(qGray(tall.pixel(15, 50)), 200);

    // Bytes that are no picture and no bytes at all both give a null image, which callers can test
    // for.
    EXPECT_TRUE(PelvaneImage::decodeCover(QByteArray("kein Bild"), QSize(100, 100)).isNull());
    EXPECT_TRUE(PelvaneImage::decodeCover(QByteArray(), QSize(100, 100)).isNull());

    // Upper and lower case are treated alike. DCM counts as showable although it reaches the tile
    // through a preview, while an empty extension is refused.
    for (const char* ext : {"jpg", "JPEG", "tif", "TIFF", "png", "bmp", "gif", "webp", "DCM"})
        EXPECT_TRUE(PelvaneImage::canShow(QString::fromLatin1(ext))) << ext;
    for (const char* ext : {"PDF", "txt", "mp4", ""})
        EXPECT_FALSE(PelvaneImage::canShow(QString::fromLatin1(ext))) << ext;
}

// Pictures of tiles for a look by eye: every seeded kind loaded, a row still
// loading, and a row with thumbnails switched off.
class PelvaneImageScreenshotTest : public ScreenshotTest {
public:
    void SetUp() override
    {
        // The base class comes first because the test draws into its window; TearDown goes in
        // reverse.
        ScreenshotTest::SetUp();
        ASSERT_TRUE(g_server && g_server->isRunning());
        rig = std::make_unique<TileRig>();
    }
    void TearDown() override
    {
        rig.reset();
        ScreenshotTest::TearDown();
    }
    std::unique_ptr<TileRig> rig;
};

TEST_F(PelvaneImageScreenshotTest, TilesOfEveryKindLoadingAndSwitchedOff)
{
    const std::vector<Seeded> files = seededFiles();
    ASSERT_FALSE(files.empty());
    QWidget* page = window.get();
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(40, 100, 40, 20);
    auto* area = new QScrollArea(page);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    grid->setSpacing(8);
    std::vector<PelvaneImage*> tiles;
    const int columns = 8;
    auto add = [&](const GraphQLNumber& id, const QString& caption) {
        const int n = int(tiles.size());
        auto* tile = new PelvaneImage(id);
        tile->setFixedSize(150, 150);
        auto* label = new QLabel(caption);
        label->setTextFormat(Qt::PlainText);
        // Each row of tiles takes two grid rows, the second for the captions: with eight columns,
        // tile 9 sits at (2, 1) and its caption at (3, 1).
        grid->addWidget(tile, (n / columns) * 2, n % columns);
        grid->addWidget(label, (n / columns) * 2 + 1, n % columns);
        tiles.push_back(tile);
    };
    for (const Seeded& f : files)
        add(f.id, f.fileName + QLatin1Char('.') + f.extension);
    // Passed on after the layout is in place, as QScrollArea needs it; the area owns the content
    // from here on.
    area->setWidget(content);
    outer->addWidget(area);
    page->show();
    spinUntil([&] {
        return std::all_of(tiles.begin(), tiles.end(),
                           [](PelvaneImage* t) { return t->shows() != PelvaneImage::Shows::Shimmer; });
    }, 60000);
    // Grows the content to its full size, so the shot also has the rows outside the visible part
    // of the scroll area.
    area->widget()->resize(area->widget()->sizeHint());
    EXPECT_TRUE(content->grab().save(shotPath(QStringLiteral("PelvaneImage_kinds.png"))));

    // Loading (readFile held back), then a row made with thumbnails off.
    g_server->control(QJsonObject{{"delays", QJsonObject{{"readFile", 3000}}}});
    ThumbnailCache::instance().clear();
    // The rig's loader already holds these files and would deliver them at once. A new loader,
    // together with the cleared picture cache, forces requests that the delay can hold back.
    auto fresh = ImageLoaderTestAccess::make();
    PelvaneImage::setImageLoader(fresh.get());
    // The widget is local, so the tiles are destroyed when the lambda returns and their loads are
    // cancelled. The expected state follows the switch, so one lambda serves both rows.
    auto row = [&](const char* shot) {
        auto widget = std::make_unique<QWidget>();
        widget->setAutoFillBackground(true);
        auto* layout = new QGridLayout(widget.get());
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(8);
        std::vector<PelvaneImage*> made;
        for (int i = 0; i < 4; ++i) {
            auto* tile = new PelvaneImage(files[i].id);
            // The fourth tile is twice as wide as high, to show how both states fill a shape that
            // is not square.
            tile->setFixedSize(i == 3 ? 300 : 150, 150);
            layout->addWidget(tile, 0, i);
            made.push_back(tile);
        }
        widget->show();
        QTest::qWait(50);
        for (PelvaneImage* tile : made)
            EXPECT_EQ(tile->shows(), Config::instance().thumbnails_activated ? PelvaneImage::Shows::Shimmer
                                                                             : PelvaneImage::Shows::Substitute);
        EXPECT_TRUE(widget->grab().save(shotPath(QString::fromLatin1(shot))));
    };
    row("PelvaneImage_loading.png");
    Config::instance().thumbnails_activated = false;
    row("PelvaneImage_switched_off.png");
    Config::instance().thumbnails_activated = true;
    spinUntil([&] { return !fresh->processor().isProcessing(); }, 10000);
    // Must outlast the delay of 3000.
    QTest::qWait(3200); // the held-back replies end before the loader goes
    // The new loader is destroyed at the end of this function, before the rig, so the shared
    // pointer has to go back to the rig's loader first.
    PelvaneImage::setImageLoader(rig->loader.get());
}
