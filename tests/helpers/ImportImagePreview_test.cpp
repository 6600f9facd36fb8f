// The preview grid of the module pages on a window: the page's own lists
// changed in place, one tile per new item, each picture decoded once, the
// stored column count, the menu, the info popup, the full view, folder tiles
// and the path header; screenshots of the empty and the filled grid, the
// info popup and the full view.
#include "helpers/ImportImagePreview.h"

#include "helpers/AnimatedButton.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/ImportPreviewFolderTile.h"
#include "helpers/ImportPreviewFullView.h"
#include "helpers/ImportPreviewInfoPopup.h"
#include "helpers/ImportPreviewPathHeader.h"
#include "helpers/ImportPreviewPicture.h"
#include "helpers/ImportPreviewPopupLayer.h"
#include "helpers/ImportPreviewRules.h"
#include "helpers/ImportPreviewTile.h"
#include "helpers/ImportPreviewTileMenu.h"
#include "helpers/PelvaneDialog.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/ScreenshotTest.h"
#include "support/TempWorkDir.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Decoded pictures arrive through the event loop, so the wait has to keep it running. The
// condition is asked again at the end, so one that comes true in the last pass still counts. It is
// called many times and should be cheap and change nothing.
template <typename Pred>
bool waitUntil(Pred pred, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

// A picture with a gradient and a label, so a shot shows how it is fitted.
QByteArray photo(int w, int h, int hue, const QString& label)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor::fromHsv(hue, 160, 230));
    // A hue ends at 359, so the second colour wraps round: 330 + 60 becomes 30. The hue passed in
    // must itself be from 0 to 359.
    g.setColorAt(1, QColor::fromHsv((hue + 60) % 360, 220, 120));
    p.fillRect(img.rect(), g);
    p.setPen(Qt::white);
    QFont f;
    f.setPixelSize(h / 5);
    p.setFont(f);
    p.drawText(img.rect(), Qt::AlignCenter, label);
    // The painter has to be finished before the image it paints on is saved.
    p.end();
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG");
    return out;
}

// The stated size is a thousand times the real byte count, so a small buffer can stand for a large
// file. The count is made 64 bit before multiplying, since 3145728 * 1000 no longer fits into 32
// bits.
ImportItemPtr item(const QString& name, const QString& ext, const QByteArray& bytes)
{
    return makeImportItem({{QStringLiteral("name"), name},
                           {QStringLiteral("extension"), ext},
                           {QStringLiteral("bytes"), bytes},
                           {QStringLiteral("size"), qint64(bytes.size()) * 1000},
                           {QStringLiteral("category"),
                            QVariant::fromValue(Category(GraphQLNumber(1), QStringLiteral("Foto")))}});
}

} // namespace

// Plays the part of the page around the grid. The lists belong to the fixture and the grid gets
// pointers to them, so a test changes a list in place and then calls sync(). The default callbacks
// record what the grid reports.
class ImportImagePreviewTest : public ScreenshotTest {
protected:
    void SetUp() override
    {
        ScreenshotTest::SetUp();
        Config::instance().resetToDefaults();
        // Set after the reset, which would put the default back.
        Config::instance().animations_activated = false;
        // Boxes left open by an earlier test are closed before the directory changes, so the one
        // opened below belongs to this test's own folder.
        BoxStore::instance().closeAll();
        BoxStore::instance().registerDefaultAdapters();
        BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
        box = BoxStore::instance().openBox(QStringLiteral("application"));
    }

    void TearDown() override
    {
        // The popup layer is found through a static lookup, so one left open by a failed test
        // would otherwise still be there for the next.
        if (ImportPreviewPopupLayer* layer = ImportPreviewPopupLayer::current())
            delete layer;
        // The grid points to the fixture's lists and has to go before they do. If the test already
        // deleted it the QPointer is null, and deleting null does nothing.
        delete grid.data();
        ScreenshotTest::TearDown();
        BoxStore::instance().closeAll();
        Config::instance().resetToDefaults();
    }

    // The grid where the import page has it: the right six ninths of the window.
    ImportImagePreview* makeGrid(ImportImagePreviewOptions options = {})
    {
        // The lists and the current index are set whatever the caller passed; only the two
        // callbacks below keep a value given by the test.
        options.items = &items;
        options.selectedItems = &selected;
        // Does what the page does: remembers the index and hands it back to the grid. The check
        // covers calls that come while no grid is stored, such as during its construction.
        if (!options.onSelectIndex)
            options.onSelectIndex = [this](int i) {
                selects.append(i);
                current = i;
                if (grid)
                    grid->setCurrentItemIndex(i);
            };
        if (!options.onImport)
            options.onImport = [this] { ++imports; };
        options.currentItemIndex = current;
        grid = new ImportImagePreview(std::move(options), window.get());
        // The width is a subtraction, so the remainder of the division is not lost: 1420 / 3 =
        // 473, which leaves 947 and ends exactly at the window's right edge.
        grid->setGeometry(window->width() / 3, 0, window->width() - window->width() / 3, window->height());
        grid->show();
        QCoreApplication::processEvents();
        return grid;
    }

    // Appends to whatever is already listed. Landscape and portrait pictures alternate, so both
    // ways of fitting occur, and the hue moves by 47 each time and wraps below 360.
    void fill(int n)
    {
        for (int i = 0; i < n; ++i)
            items.append(item(QStringLiteral("Bild%1").arg(i + 1), QStringLiteral("jpg"),
                              photo(i % 2 ? 1080 : 1920, i % 2 ? 1920 : 1080, (i * 47) % 360,
                                    QStringLiteral("Bild%1").arg(i + 1))));
    }

    // A picture that failed to decode no longer counts as pending, so this also comes true for
    // broken files.
    bool picturesDone() { return grid && grid->pendingPictures() == 0; }

    // A failed assertion leaves only this helper; the calling test is marked as failed but runs
    // on.
    void shoot(const QString& name)
    {
        QCoreApplication::processEvents();
        ASSERT_TRUE(window->grab().save(shotPath(name)));
    }

    TempWorkDir work;
    Box* box = nullptr;
    ImportItemList items;
    ImportItemList selected;
    // The reported indexes in order; -1 stands for no current item.
    QList<int> selects;
    // Passed on by makeGrid(), so a test that wants a current item sets it beforehand.
    int current = -1;
    int imports = 0;
    // Becomes null when the grid is deleted, which the callbacks and the tear down rely on.
    QPointer<ImportImagePreview> grid;
};

TEST_F(ImportImagePreviewTest, EmptyShowsOnlyTheEmptyImage)
{
    makeGrid();
    EXPECT_TRUE(grid->showsEmptyImage());
    EXPECT_TRUE(grid->emptyImageLabel()->isVisible());
    // Compared below in device independent pixels, so the screen's scale does not matter; 400 / 3
    // = 133.33 rounds to 133.
    ASSERT_FALSE(grid->emptyImageLabel()->pixmap().isNull());
    // "assets/images/no_elements_yet.png" (600 x 400) drawn at scale 3.
    EXPECT_EQ(grid->emptyImageLabel()->pixmap().deviceIndependentSize().toSize(), QSize(200, 133));
    EXPECT_FALSE(grid->modeButton()->isVisible());
    EXPECT_FALSE(grid->zoomBar()->isVisible());
    EXPECT_FALSE(grid->selectionCard()->isVisible());
    EXPECT_FALSE(grid->scrollArea()->isVisible());
    shoot(QStringLiteral("import_preview_empty.png"));
}

TEST_F(ImportImagePreviewTest, StoredColumnCountOutsideTwoToFiveIsClamped)
{
    // Stored before the grid is made, because the grid takes its column count from the box when it
    // starts.
    box->put(QStringLiteral("preview_crossAxisCount"), 0);
    fill(3);
    makeGrid();
    EXPECT_EQ(grid->crossAxisCount(), 2);
    // Tiles have a width: nothing was divided by zero.
    EXPECT_GT(grid->tile(0)->tileRect().width(), 100);
    // The names speak of the column count: resizeSmaller() takes a column away and so makes the
    // tiles larger, resizeBigger() adds one.
    grid->resizeSmaller(); // at 2 zoom-in does nothing
    EXPECT_EQ(grid->crossAxisCount(), 2);
    delete grid.data();

    box->put(QStringLiteral("preview_crossAxisCount"), 9);
    makeGrid();
    EXPECT_EQ(grid->crossAxisCount(), 5);
    grid->resizeBigger(); // at 5 zoom-out does nothing
    EXPECT_EQ(grid->crossAxisCount(), 5);
    // Clamping changes only what is shown. The stored 9 stays until a zoom really changes the
    // count, and then 5 - 1 = 4 is written.
    EXPECT_EQ(box->get(QStringLiteral("preview_crossAxisCount")).toInt(), 9); // nothing written
    grid->resizeSmaller();
    EXPECT_EQ(box->get(QStringLiteral("preview_crossAxisCount")).toInt(), 4);
    delete grid.data();

    // The value survives a restart of the grid.
    makeGrid();
    EXPECT_EQ(grid->crossAxisCount(), 4);
}

TEST_F(ImportImagePreviewTest, ANewItemAddsOneTileAndEachPictureIsDecodedOnce)
{
    fill(3);
    // The counter is shared by the whole process and keeps growing, so only the difference from
    // here on says anything about this test.
    const int decodesBefore = ImportPreviewPicture::decodesStarted();
    makeGrid();
    ASSERT_EQ(grid->tileCount(), 3);
    // The widgets are remembered to prove later that the same ones are still in use, not just
    // equal ones.
    const QList<QWidget*> before{grid->tileWidget(0), grid->tileWidget(1), grid->tileWidget(2)};
    ASSERT_TRUE(waitUntil([&] { return picturesDone(); }));
    EXPECT_EQ(ImportPreviewPicture::decodesStarted() - decodesBefore, 3);

    items.append(item(QStringLiteral("Neu"), QStringLiteral("png"), photo(300, 200, 10, "Neu")));
    // The grid does not watch the list; an appended item gets its tile with this call.
    grid->sync();
    EXPECT_EQ(grid->tileCount(), 4);
    EXPECT_EQ(grid->tilesCreated(), 4); // one more, none made again
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(grid->tileWidget(i), before.at(i));
    ASSERT_TRUE(waitUntil([&] { return picturesDone(); }));

    // Zoom and fit mode paint the same pictures: no decode.
    grid->resizeBigger();
    grid->toggleFullViewMode();
    // The fit mode is kept in the box, as the column count is.
    EXPECT_TRUE(box->get(QStringLiteral("change_viewmode")).toBool());
    window->repaint();
    EXPECT_EQ(ImportPreviewPicture::decodesStarted() - decodesBefore, 4);
    // The picture was fitted into the largest tile, not kept at 1920 x 1080.
    EXPECT_LE(grid->tile(0)->picture().width(), 1000);
}

TEST_F(ImportImagePreviewTest, TilesThatAreNoPicturesShowTheirExtension)
{
    // Three cases: an extension that is no picture, a picture extension with unreadable bytes, and
    // a good picture. The last two share the upper-case extension, so the case of the letters
    // cannot be why the second fails.
    items.append(item(QStringLiteral("Film"), QStringLiteral("mp4"), QByteArray("not a picture")));
    items.append(item(QStringLiteral("Kaputt"), QStringLiteral("JPG"), QByteArray("broken jpeg bytes")));
    items.append(item(QStringLiteral("Gross"), QStringLiteral("JPG"), photo(64, 48, 200, "ok")));
    makeGrid();
    ASSERT_TRUE(waitUntil([&] { return picturesDone(); }));
    EXPECT_TRUE(grid->tile(0)->showsPlaceholderText());
    EXPECT_EQ(grid->tile(0)->placeholderText(), QStringLiteral(".mp4"));
    // With no picture there is nothing to enlarge, so the icon has an empty area and cannot be
    // hit.
    EXPECT_TRUE(grid->tile(0)->fullViewIconRect().isEmpty());
    // A picture extension that does not decode: shown by its extension.
    EXPECT_TRUE(grid->tile(1)->decodeFailed());
    EXPECT_EQ(grid->tile(1)->placeholderText(), QStringLiteral(".JPG"));
    EXPECT_TRUE(grid->tile(2)->hasPicture());
    EXPECT_FALSE(grid->tile(2)->fullViewIconRect().isEmpty());
}

TEST_F(ImportImagePreviewTest, RemovalShrinksTheSelectionThenReportsEmptied)
{
    fill(2);
    selected = {items.at(0), items.at(1)};
    current = 1;
    QStringList calls;
    ImportImagePreviewOptions options;
    // Both callbacks write into one list, so their order is checked as well. The second also notes
    // the tile count at the moment of the call.
    options.onRemoveItem = [&](int i) { calls << QStringLiteral("remove %1").arg(i); };
    options.onEmptied = [&] { calls << QStringLiteral("emptied, %1 tiles").arg(grid->tileCount()); };
    makeGrid(options);
    ASSERT_TRUE(grid->selectionCard()->isVisible());
    EXPECT_EQ(grid->selectionCountLabel()->text(), QStringLiteral("2"));

    // "Entfernen" through the tile menu of the second tile.
    grid->openTileMenu(1, window->mapToGlobal(QPoint(700, 300)));
    auto* menu = qobject_cast<ImportPreviewTileMenu*>(ImportPreviewPopupLayer::current()->content());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->width(), 320);
    EXPECT_EQ(menu->selectionEntry()->text(), ImportPreviewTileMenu::unselectText());
    QTest::mouseClick(menu->removeEntry(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(items.size(), 1);
    EXPECT_EQ(selected, ImportItemList{items.at(0)});
    EXPECT_EQ(grid->selectionCountLabel()->text(), QStringLiteral("1"));
    // Index 1 was the current item, so its removal is reported as -1.
    EXPECT_EQ(selects, QList<int>{-1}); // the current item went
    // One item is still left, so the emptied callback must not have run yet.
    EXPECT_EQ(calls, QStringList{"remove 1"});

    grid->removeItem(0);
    EXPECT_TRUE(items.isEmpty());
    EXPECT_TRUE(selected.isEmpty());
    EXPECT_FALSE(grid->selectionCard()->isVisible());
    // The emptied call comes after the removal, when the last tile is already gone: it saw 0
    // tiles.
    EXPECT_EQ(calls, (QStringList{"remove 1", "remove 0", "emptied, 0 tiles"}));
    EXPECT_TRUE(grid->showsEmptyImage());
}

TEST_F(ImportImagePreviewTest, ClicksInDetailModeAndOutside)
{
    fill(3);
    makeGrid();
    ImportPreviewTile* tile = grid->tile(1);
    // In the tile's own coordinates. The point is used again for another tile below, which works
    // because the tiles are laid out alike.
    const QPoint inPicture = tile->pictureArea().center();
    QTest::mouseClick(tile, Qt::LeftButton, {}, inPicture);
    EXPECT_EQ(selects, QList<int>{1});
    EXPECT_TRUE(grid->tile(1)->state().current);
    QTest::mouseDClick(tile, Qt::LeftButton, {}, inPicture);
    EXPECT_EQ(selected, ImportItemList{items.at(1)});
    EXPECT_TRUE(grid->tile(1)->state().selected);

    // A right click on the picture opens the menu at the pointer:
    // "Von Auswahl entfernen" takes it out again.
    QTest::mouseClick(tile, Qt::RightButton, {}, inPicture);
    ASSERT_NE(ImportPreviewPopupLayer::current(), nullptr);
    auto* menu = qobject_cast<ImportPreviewTileMenu*>(ImportPreviewPopupLayer::current()->content());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->selectionEntry()->text(), ImportPreviewTileMenu::unselectText());
    // The click was in tile coordinates and the menu sits in the window, so the point goes through
    // global coordinates to be compared.
    EXPECT_EQ(menu->geometry().topLeft(), window->mapFromGlobal(tile->mapToGlobal(inPicture)));
    shoot(QStringLiteral("import_preview_tile_menu.png"));
    QTest::mouseClick(menu->selectionEntry(), Qt::LeftButton);
    EXPECT_TRUE(selected.isEmpty());
    // The selection has changed by now; the popup is looked for only after an event pass, which
    // gives it time to go away.
    QCoreApplication::processEvents();
    EXPECT_EQ(ImportPreviewPopupLayer::current(), nullptr);

    // The info icon opens the item's data.
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->infoIconRect().center());
    ASSERT_NE(ImportPreviewPopupLayer::current(), nullptr);
    EXPECT_NE(qobject_cast<ImportPreviewInfoPopup*>(ImportPreviewPopupLayer::current()->content()), nullptr);
    ImportPreviewPopupLayer::current()->dismiss();
    QCoreApplication::processEvents();

    // Without detail mode a click toggles, a double click adds nothing.
    grid->setDetailMode(false);
    // Cleared so that the check below shows that a click in this mode reports no current item.
    selects.clear();
    QTest::mouseClick(grid->tile(2), Qt::LeftButton, {}, inPicture);
    EXPECT_EQ(selected, ImportItemList{items.at(2)});
    EXPECT_TRUE(selects.isEmpty());
    // A copy, so the comparison shows that the double click neither adds the item again nor takes
    // it out.
    const ImportItemList afterClick = selected;
    QTest::mouseDClick(grid->tile(2), Qt::LeftButton, {}, inPicture);
    EXPECT_EQ(selected, afterClick);
    EXPECT_EQ(grid->tile(0)->state().elevation, 10);

    // The selection card starts the upload.
    ASSERT_TRUE(grid->selectionCard()->isVisible());
    grid->importSelection();
    EXPECT_EQ(imports, 1);
}

TEST_F(ImportImagePreviewTest, ZoomBarShowsWhileThePointerIsOverIt)
{
    fill(1);
    makeGrid();
    // The bar itself stays visible so that it can receive the pointer; zoomBarShown() tells
    // whether its buttons are out.
    EXPECT_TRUE(grid->zoomBar()->isVisible());
    EXPECT_FALSE(grid->zoomBarShown());
    EXPECT_FALSE(grid->zoomInButton()->isVisible());
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(grid->zoomBar(), &enter);
    EXPECT_TRUE(grid->zoomBarShown());
    EXPECT_TRUE(grid->zoomInButton()->isVisible());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(grid->zoomBar(), &leave);
    EXPECT_FALSE(grid->zoomBarShown());
}

TEST_F(ImportImagePreviewTest, FilledGridAndInfoPopupShots)
{
    fill(7);
    // The film lands at index 7, after the seven pictures. Its 3 * 1048576 bytes times the 1000 in
    // item() show up as 3000.00 MB in the popup.
    items.append(item(QStringLiteral("Aufnahme"), QStringLiteral("mp4"), QByteArray(3 * 1048576, 'x')));
    selected = {items.at(2), items.at(4)};
    current = 1;
    makeGrid();
    ASSERT_TRUE(waitUntil([&] { return picturesDone(); }));
    EXPECT_EQ(grid->crossAxisCount(), 4);
    // Tiles 1.35 : 1, 15 apart, 50 from the edges.
    const QRect t0 = grid->tile(0)->tileRect().translated(grid->tile(0)->pos());
    const QRect t1 = grid->tile(1)->tileRect().translated(grid->tile(1)->pos());
    EXPECT_NEAR(double(t0.width()) / t0.height(), 1.35, 0.02);
    EXPECT_NEAR(t0.left(), 50, 1);
    EXPECT_NEAR(t0.top(), 50, 1);
    // QRect::right() is left + width - 1, hence the extra 1: with a right of 249 and the next left
    // at 265 the gap is 265 - 249 - 1 = 15.
    EXPECT_NEAR(t1.left() - t0.right() - 1, 15, 1);
    EXPECT_TRUE(grid->tile(1)->state().current);
    EXPECT_TRUE(grid->tile(2)->state().selected);
    // The current tile's 3-wide frame in "#2D3C66"; another tile has none.
    const QImage currentLook = grid->tile(1)->grab().toImage();
    const QRect r1 = grid->tile(1)->tileRect();
    // One pixel in from the left edge and at mid height, the probe lies inside the frame and away
    // from the corners.
    EXPECT_EQ(currentLook.pixelColor(r1.left() + 1, r1.center().y()).name(), QStringLiteral("#2d3c66"));
    const QImage otherLook = grid->tile(0)->grab().toImage();
    EXPECT_NE(otherLook.pixelColor(r1.left() + 1, r1.center().y()).name(), QStringLiteral("#2d3c66"));
    EXPECT_EQ(grid->selectionCountLabel()->text(), QStringLiteral("2"));
    EXPECT_EQ(grid->importButton()->buttonWidth(), 200);
    EXPECT_EQ(grid->importButton()->buttonHeight(), 50);
    shoot(QStringLiteral("import_preview_filled.png"));

    grid->toggleFullViewMode();
    shoot(QStringLiteral("import_preview_filled_fullviewmode.png"));

    grid->openInfoPopup(7, window->mapToGlobal(QPoint(900, 250)));
    auto* info = qobject_cast<ImportPreviewInfoPopup*>(ImportPreviewPopupLayer::current()->content());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->width(), 375);
    ASSERT_EQ(info->values().size(), 4);
    EXPECT_EQ(info->values().at(0)->text(), QStringLiteral("Aufnahme"));
    EXPECT_EQ(info->values().at(1)->text(), QStringLiteral("mp4"));
    EXPECT_EQ(info->values().at(2)->text(), QStringLiteral("3000.00 MB"));
    EXPECT_EQ(info->values().at(3)->text(), QStringLiteral("Foto"));
    // Plain text keeps a file name that contains markup from being rendered as such.
    EXPECT_EQ(info->values().at(0)->textFormat(), Qt::PlainText);
    shoot(QStringLiteral("import_preview_info.png"));
    // A click beside it closes it.
    QTest::mouseClick(ImportPreviewPopupLayer::current(), Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(ImportPreviewPopupLayer::current(), nullptr);
}

TEST_F(ImportImagePreviewTest, FullViewShot)
{
    fill(1);
    makeGrid();
    grid->showFullSizedImage(items.at(0)->bytes());
    AnimatedDialog* dialog = AnimatedDialog::topmost();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->barrierDismissible());
    EXPECT_EQ(dialog->duration(), 325);
    auto* frame = qobject_cast<PelvaneDialog*>(dialog->content());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->titleLabel()->text(), QStringLiteral("Vollbild Ansicht"));
    // 85 percent of the window: 1420 * 0.85 = 1207 and 720 * 0.85 = 612.
    EXPECT_EQ(frame->size(), QSize(qRound(1420 * 0.85), qRound(720 * 0.85)));
    auto* view = frame->findChild<ImportPreviewFullView*>();
    ASSERT_NE(view, nullptr);
    // The view has its picture only some time after it opens, so the shot waits for it.
    ASSERT_TRUE(waitUntil([&] { return view->hasPicture(); }));
    shoot(QStringLiteral("import_preview_fullview.png"));
}

TEST_F(ImportImagePreviewTest, FolderTilesAndThePathHeader)
{
    // The folder entry makes this a folder tile instead of a picture tile. It comes first, so the
    // pictures start at index 1.
    items.append(makeImportItem({{QStringLiteral("name"), QStringLiteral("Unterordner")},
                                 {QStringLiteral("folder"), QStringLiteral("/share/praxis/Unterordner")}}));
    fill(2);
    QStringList opened;
    int ups = 0;
    ImportImagePreviewOptions options;
    options.detailMode = false;
    options.showPathHeader = true;
    options.currentFolder = QStringLiteral("praxis");
    options.canGoUp = false;
    options.onGoUp = [&] { ++ups; };
    options.onOpenFolder = [&](const QString& f) { opened << f; };
    makeGrid(options);
    ImportPreviewFolderTile* folder = grid->folderTile(0);
    ASSERT_NE(folder, nullptr);
    // The label shows just a slash and the name, while the click below hands over the full path.
    EXPECT_EQ(folder->labelText(), QStringLiteral("/Unterordner"));
    EXPECT_NE(grid->tile(1), nullptr);
    QTest::mouseClick(folder, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{"/share/praxis/Unterordner"});
    EXPECT_EQ(grid->hoveredIndex(), -1);

    ImportPreviewPathHeader* header = grid->pathHeader();
    ASSERT_TRUE(header->isVisible());
    EXPECT_EQ(header->text(), QStringLiteral("/praxis"));
    header->setHovered(true);
    // On hover the header shrinks to 0.9 when there is no way up and grows to 1.1 when there is; a
    // click in the first state must not call back.
    EXPECT_DOUBLE_EQ(header->shownScale(), 0.9); // cannot go up
    QTest::mouseClick(header, Qt::LeftButton);
    EXPECT_EQ(ups, 0);
    grid->setPathHeader(true, QStringLiteral("praxis/Unterordner"), true);
    header->setHovered(true);
    EXPECT_DOUBLE_EQ(header->shownScale(), 1.1);
    EXPECT_EQ(header->iconName(), QStringLiteral("arrow_upward"));
    shoot(QStringLiteral("import_preview_folders.png"));
    QTest::mouseClick(header, Qt::LeftButton);
    EXPECT_EQ(ups, 1);
    // The click also ends the hover state, without a leave event.
    EXPECT_FALSE(header->isHovered());
}

TEST_F(ImportImagePreviewTest, SyncFollowsEveryKindOfListChange)
{
    // Films are no pictures, so this test deals only with tiles and their states.
    auto named = [](const QString& name) { return item(name, QStringLiteral("mp4"), QByteArray("film")); };
    for (const QString& name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")})
        items.append(named(name));
    makeGrid();
    grid->setDetailMode(true);
    // The current index is set once and stays 1 while the list changes, so the mark belongs to the
    // place and not to the item.
    grid->setCurrentItemIndex(1);
    // Each step changes the list (and maybe the selection); the grid then
    // has one tile per entry, in order, a kept item keeps its tile, and
    // every tile has the state of its place.
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // The steps build on each other: A B C grows to A B C D E, then A comes again at the end, F
    // goes to the front and C is removed. B and the new G are selected in F A B D E A G, and only
    // A is left.
    const std::vector<Step> steps{
        {"two appended", [&] { items << named(QStringLiteral("D")) << named(QStringLiteral("E")); }},
        {"one map appended twice", [&] { items << items.first(); }},
        {"one inserted before the current", [&] { items.insert(0, named(QStringLiteral("F"))); }},
        {"one removed", [&] { items.removeAt(3); }},
        {"selected, then one appended", [&] {
             selected << items.at(2);
             grid->sync();
             items << named(QStringLiteral("G"));
             selected << items.last();
         }},
        {"all but one gone", [&] { items = ImportItemList{items.at(1)}; }},
    };
    for (const Step& step : steps) {
        // Items listed once before and after keep their tiles.
        QHash<const ImportItem*, QWidget*> before;
        // An item listed twice is left out, since its pointer cannot tell which of its two tiles
        // should be kept.
        for (int i = 0; i < grid->tileCount(); ++i)
            if (items.count(grid->tile(i)->item()) == 1)
                before.insert(grid->tile(i)->item().get(), grid->tileWidget(i));
        step.change();
        grid->sync();
        ASSERT_EQ(grid->tileCount(), items.size()) << step.what;
        for (int i = 0; i < items.size(); ++i) {
            ImportPreviewTile* tile = grid->tile(i);
            ASSERT_TRUE(tile) << step.what << " " << i;
            EXPECT_EQ(tile->item(), items.at(i)) << step.what << " " << i;
            if (items.count(items.at(i)) == 1 && before.contains(items.at(i).get())) {
                EXPECT_EQ(grid->tileWidget(i), before.value(items.at(i).get())) << step.what << " " << i;
            }
            EXPECT_EQ(tile->state().current, i == 1) << step.what << " " << i;
            EXPECT_EQ(tile->state().selected, selected.contains(items.at(i))) << step.what << " " << i;
            // The 1 and the true repeat the current index and the detail mode set above; -1 means
            // that no tile is hovered.
            EXPECT_EQ(tile->state().elevation, ImportPreviewRules::shadowElevation(i, 1, -1, true))
                << step.what << " " << i;
        }
    }
    // The same map twice has two tiles of its own.
    items << items.first();
    // The list is now A twice, the same pointer at both places, and each place must still get its
    // own widget.
    grid->sync();
    ASSERT_EQ(grid->tileCount(), 2);
    EXPECT_NE(grid->tileWidget(0), grid->tileWidget(1));
}

TEST_F(ImportImagePreviewTest, PicturesNearTheViewAreAskedForFirstTheOthersWhenTheGridIsQuiet)
{
    const int n = 120;
    for (int i = 0; i < n; ++i)
        items.append(item(QStringLiteral("Klein%1").arg(i), QStringLiteral("jpg"), photo(160, 120, i * 3, "K")));
    // Taken after the pictures are made and before the grid exists, so the difference at the end
    // counts this grid's decodes alone.
    const int decodesBefore = ImportPreviewPicture::decodesStarted();
    ImportImagePreviewOptions options;
    options.items = &items;
    options.selectedItems = &selected;
    // Made here and not with makeGrid(), whose event pass could let the grid ask for the remaining
    // pictures before the checks below.
    grid = new ImportImagePreview(options, window.get());
    grid->setGeometry(window->width() / 3, 0, window->width() - window->width() / 3, window->height());
    grid->show();
    ASSERT_EQ(grid->tileCount(), n);
    // Pictures that have not been asked for yet count as pending too.
    EXPECT_EQ(grid->pendingPictures(), n);
    // In view and a view's height around it: asked for at once; the end of
    // the list, far below, not yet.
    EXPECT_TRUE(grid->tile(0)->pictureAsked());
    // Four rows down: with 4 columns this is index 16, the first tile of the fifth row.
    EXPECT_TRUE(grid->tile(grid->crossAxisCount() * 4)->pictureAsked());
    EXPECT_FALSE(grid->tile(n / 2)->pictureAsked());
    EXPECT_FALSE(grid->tile(n - 1)->pictureAsked());
    // Scrolled to the end: the tiles there ask at once.
    QScrollBar* bar = grid->scrollArea()->verticalScrollBar();
    // Makes sure that there is something to scroll, otherwise the jump to the end would prove
    // nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    EXPECT_TRUE(grid->tile(n - 1)->pictureAsked());
    // The jump passes over the middle of the list, and tile 60 must not be asked for just because
    // of that.
    EXPECT_FALSE(grid->tile(n / 2)->pictureAsked());
    // Quiet, the grid asks for the rest: every picture comes, each decoded once.
    ASSERT_TRUE(waitUntil([&] { return picturesDone(); }));
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(grid->tile(i)->hasPicture()) << i;
    // Exactly one decode for each picture, so the first view, the scrolling and the quiet phase
    // did not ask twice.
    EXPECT_EQ(ImportPreviewPicture::decodesStarted() - decodesBefore, n);
}

TEST_F(ImportImagePreviewTest, AGridGoneWhileItsPicturesDecodeTakesNothingIn)
{
    // The page (and its grid) goes while the pictures are still decoding,
    // as when another patient is opened: the late pictures reach nothing.
    for (int i = 0; i < 12; ++i)
        items.append(item(QStringLiteral("Gross%1").arg(i), QStringLiteral("jpg"), photo(3000, 2000, i * 20, "G")));
    ImportImagePreviewOptions options;
    options.items = &items;
    options.selectedItems = &selected;
    const int decodesBefore = ImportPreviewPicture::decodesStarted();
    grid = new ImportImagePreview(options, window.get());
    grid->resize(900, 700);
    ASSERT_EQ(grid->pendingPictures(), 12);
    // The tiles out of view ask for theirs once the grid is quiet.
    ASSERT_TRUE(waitUntil([&] { return ImportPreviewPicture::decodesStarted() - decodesBefore == 12; }));
    // Needed for the test to mean anything: if all pictures had arrived, none could come late for
    // the deleted grid.
    ASSERT_GT(grid->pendingPictures(), 0); // under way
    delete grid.data();
    // The items go as well, so a late result finds neither the grid nor the list.
    items.clear();
    // Gives the late results 1.5 seconds of event handling to arrive. Nothing is compared here; a
    // result that still reached the deleted grid would show up as a crash.
    QDeadlineTimer settle(1500);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // A new grid for other items starts from nothing.
    items.append(item(QStringLiteral("Neu"), QStringLiteral("jpg"), photo(200, 100, 30, "Neu")));
    makeGrid();
    // One tile for the one new item, with nothing carried over from the twelve before.
    EXPECT_EQ(grid->tileCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return picturesDone(); }));
    EXPECT_TRUE(grid->tile(0)->hasPicture());
}
