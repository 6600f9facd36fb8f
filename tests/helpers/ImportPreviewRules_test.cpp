// The preview grid's rules without a display: the stored column count, the
// selection by name, the removal of an item and the page's current index.
#include "helpers/ImportPreviewRules.h"

#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds an item from the two fields these tests need. The name may repeat, which the tests on
// twins with equal names rely on.
ImportItemPtr item(const QString& name, const QString& ext = QStringLiteral("jpg"))
{
    return makeImportItem({{QStringLiteral("name"), name}, {QStringLiteral("extension"), ext}});
}

QStringList names(const ImportItemList& list)
{
    QStringList out;
    for (const ImportItemPtr& i : list)
        out.append(i->name());
    return out;
}

} // namespace

TEST(ImportPreviewRulesTest, ResolveNewIndexTable)
{
    // The optional result has three meanings: no value leaves the current index alone, -1 means
    // that nothing is current any more, and another number is the index to move to.
    struct Case {
        int removed;
        int current;
        std::optional<int> expected;
    };
    const std::vector<Case> cases{
        {2, 2, -1},          // the current item itself: none current
        {0, 0, -1},
        {0, 3, 2},           // before the current one: one down
        {1, 2, 1},
        {4, 2, std::nullopt}, // after it: unchanged
        {0, -1, std::nullopt}, // nothing current stays so
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImportPreviewRules::resolveNewIndex(c.removed, c.current), c.expected)
            << "removed " << c.removed << " current " << c.current;
}

TEST(ImportPreviewRulesTest, StoredCrossAxisCountIsClampedOnRead)
{
    TempWorkDir work;
    // Boxes that an earlier test left open are closed first, so that the box below is opened in
    // this test's own directory.
    BoxStore::instance().closeAll();
    BoxStore::instance().setDirectory(work.filePath(QStringLiteral("data/temp")));
    Box* box = BoxStore::instance().openBox(QStringLiteral("application"));
    EXPECT_EQ(ImportPreviewRules::readCrossAxisCount(box), 4); // absent
    // Numbers are clamped to 2 to 5, so 9 gives 5 and -3 gives 2. Text that is no number falls
    // back to the default of 4, not to the lower bound.
    const std::vector<std::pair<QVariant, int>> cases{
        {0, 2}, {9, 5}, {-3, 2}, {2, 2}, {3, 3}, {5, 5}, {QStringLiteral("x"), 4}};
    for (const auto& [stored, expected] : cases) {
        box->put(QStringLiteral("preview_crossAxisCount"), stored);
        EXPECT_EQ(ImportPreviewRules::readCrossAxisCount(box), expected) << stored.toString().toStdString();
    }
    // Without a box the reader gives the same default as for an absent key.
    EXPECT_EQ(ImportPreviewRules::readCrossAxisCount(nullptr), 4);
    // Nothing has been stored under the view mode key yet, and absent reads as false.
    EXPECT_FALSE(ImportPreviewRules::readFullViewMode(box));
    box->put(QStringLiteral("change_viewmode"), true);
    EXPECT_TRUE(ImportPreviewRules::readFullViewMode(box));
    BoxStore::instance().closeAll();
}

TEST(ImportPreviewRulesTest, ZoomStopsAtTwoAndFiveColumns)
{
    EXPECT_EQ(ImportPreviewRules::smaller(3), 2);
    // At the limit the answer is no value instead of the same count, so a caller can tell that
    // there is no further step.
    EXPECT_EQ(ImportPreviewRules::smaller(2), std::nullopt);
    EXPECT_EQ(ImportPreviewRules::bigger(4), 5);
    EXPECT_EQ(ImportPreviewRules::bigger(5), std::nullopt);
}

TEST(ImportPreviewRulesTest, SelectionGoesByNameAndTakesTheFirstMapOut)
{
    ImportItemList items{item("a"), item("b"), item("a")};
    ImportItemList selected;
    // The return value is the new state: true when the item is now selected, false when it was
    // taken out.
    EXPECT_TRUE(ImportPreviewRules::toggleSelectionState(items, selected, 2));
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first(), items.at(2)); // the very map of the list
    // Both maps named "a" count as selected.
    EXPECT_TRUE(ImportPreviewRules::containsSelection(selected, "a"));
    EXPECT_FALSE(ImportPreviewRules::containsSelection(selected, "b"));
    // Toggling the other "a" takes the first selected "a" out.
    EXPECT_FALSE(ImportPreviewRules::toggleSelectionState(items, selected, 0));
    EXPECT_TRUE(selected.isEmpty());
    // Index 7 lies outside the list of three and is answered with false instead of being looked
    // up.
    EXPECT_FALSE(ImportPreviewRules::toggleSelectionState(items, selected, 7));
}

TEST(ImportPreviewRulesTest, RemovalShrinksTheSelectionThenReportsEmptied)
{
    ImportItemList items{item("a"), item("b")};
    ImportItemList selected{items.at(1)};
    QStringList calls;
    int current = 1;
    // The callbacks write a log, so that the order of the calls can be compared as well as their
    // arguments. onSelectIndex also stores the index in current, as a page would, and the second
    // removal below starts from that value. onEmptied logs the list's size at the moment of the
    // call.
    const ImportPreviewRules::RemoveCallbacks callbacks{
        .onRemoveItem = [&](int i) { calls << QStringLiteral("remove %1").arg(i); },
        .onSelectIndex =
            [&](int i) {
                calls << QStringLiteral("select %1").arg(i);
                current = i;
            },
        .onEmptied = [&] { calls << QStringLiteral("emptied %1").arg(items.size()); }};

    // Index 1 is removed while 1 is current, so the new index is -1 and is reported through
    // onSelectIndex. One item is left, therefore onEmptied stays silent.
    ASSERT_TRUE(ImportPreviewRules::removeItem(items, selected, 1, current, callbacks));
    EXPECT_EQ(names(items), QStringList{"a"});
    EXPECT_TRUE(selected.isEmpty()); // the selected map went with it
    EXPECT_EQ(calls, (QStringList{"remove 1", "select -1"}));

    calls.clear();
    ASSERT_TRUE(ImportPreviewRules::removeItem(items, selected, 0, current, callbacks));
    EXPECT_TRUE(items.isEmpty());
    // Current is already -1 here, which needs no change, so no select call is made. The logged
    // size of 0 shows that the item was gone before onEmptied ran.
    EXPECT_EQ(calls, (QStringList{"remove 0", "emptied 0"})); // after the removal
    // The list is empty by now, so index 0 is out of range and the removal reports false.
    EXPECT_FALSE(ImportPreviewRules::removeItem(items, selected, 0, current, callbacks));
}

// Removal compares the item itself with the selection, unlike toggling, which goes by name. Going
// by name here would drop the selected "a" along with its twin.
TEST(ImportPreviewRulesTest, RemovingAnUnselectedTwinKeepsTheSelectedOne)
{
    ImportItemList items{item("a"), item("a")};
    ImportItemList selected{items.at(0)};
    // The empty braces leave all three callbacks unset, and the removal has to work without them.
    ASSERT_TRUE(ImportPreviewRules::removeItem(items, selected, 1, -1, {}));
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first(), items.first());
}

TEST(ImportPreviewRulesTest, TileContent)
{
    // The extension is compared without regard to case, and an empty one counts as not loadable.
    EXPECT_TRUE(ImportPreviewRules::canBeLoaded(QStringLiteral("JPG")));
    EXPECT_TRUE(ImportPreviewRules::canBeLoaded(QStringLiteral("dcm")));
    EXPECT_TRUE(ImportPreviewRules::canBeLoaded(QStringLiteral("Tiff")));
    EXPECT_FALSE(ImportPreviewRules::canBeLoaded(QStringLiteral("mp4")));
    EXPECT_FALSE(ImportPreviewRules::canBeLoaded(QString()));
    EXPECT_EQ(ImportPreviewRules::placeholderText(QStringLiteral("mp4")), QStringLiteral(".mp4"));
    EXPECT_EQ(ImportPreviewRules::sizeText(0), QStringLiteral("0.00 MB"));
    // A megabyte is 1048576 bytes here: 1572864 bytes give 1.50, and 123456789 / 1048576 =
    // 117.7376 is rounded to 117.74.
    EXPECT_EQ(ImportPreviewRules::sizeText(1048576 * 3 / 2), QStringLiteral("1.50 MB"));
    EXPECT_EQ(ImportPreviewRules::sizeText(123456789), QStringLiteral("117.74 MB"));
}

TEST(ImportPreviewRulesTest, ShadowElevationTable)
{
    struct Case {
        int index, current, hovered;
        bool detail;
        int expected;
    };
    // Without detail the elevation is 10 even for the hovered tile. With detail the current tile
    // keeps 10 although it is hovered too, another hovered tile gets 35, and a tile that is
    // neither gets 20.
    const std::vector<Case> cases{
        {0, 1, 0, false, 10}, {1, 1, 1, true, 10}, {0, 1, 0, true, 35}, {2, 1, 0, true, 20}};
    for (const Case& c : cases)
        EXPECT_EQ(ImportPreviewRules::shadowElevation(c.index, c.current, c.hovered, c.detail), c.expected);
}

TEST(ImportPreviewRulesTest, TileGeometry)
{
    // 1000 wide, 4 columns: 1000 - 100 padding - 45 spacing = 855 / 4.
    const QSizeF size = ImportPreviewRules::tileSize(1000, 4);
    // The 45 of spacing are three gaps of 15 between four columns, which leaves a width of 213.75.
    // The ratio of 1.35 then gives a height of about 158.33.
    EXPECT_DOUBLE_EQ(size.width(), 855.0 / 4);
    EXPECT_DOUBLE_EQ(size.width() / size.height(), 1.35);
    // A column count from nowhere never divides by zero.
    EXPECT_GT(ImportPreviewRules::tileSize(1000, 0).width(), 0);
    // Five items in four columns need two rows with one gap between them: 100 + 2 * 158.33 + 15,
    // about 431.67.
    EXPECT_DOUBLE_EQ(ImportPreviewRules::contentHeight(1000, 4, 5), 100 + 2 * size.height() + 15);
}

TEST(ImportPreviewRulesTest, ACallbackThatDropsTheItemItselfRemovesNothingElse)
{
    // A page whose model drops the record when told (onRemoveItem).
    ImportItemList items{item("a"), item("b"), item("c")};
    ImportItemList selected{items.at(2)};
    const ImportItemPtr c = items.at(2);
    // The callback has already taken "b" out when removeItem goes on, and "c" has moved up to
    // index 1. Removing by that index again would lose "c", so the item must be looked at before
    // anything more is erased.
    ASSERT_TRUE(ImportPreviewRules::removeItem(items, selected, 1, -1,
                                               {.onRemoveItem = [&](int i) { items.removeAt(i); },
                                                .onSelectIndex = {},
                                                .onEmptied = {}}));
    EXPECT_EQ(names(items), (QStringList{"a", "c"}));
    EXPECT_EQ(selected, ImportItemList{c});
}
