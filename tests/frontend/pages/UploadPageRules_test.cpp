// The checks before a module page's upload: the title and the item names.
#include "frontend/pages/UploadPageRules.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds import items from bare names and feeds them to the upload rules: the title and name
// checks, the texts the user sees, the choice of data, the preset values and the removal of items.
// Each call makes fresh items, so two items may share a name and still be different objects.
ImportItemList named(const QStringList& names)
{
    ImportItemList out;
    for (const QString& n : names)
        out.append(makeImportItem({{QStringLiteral("name"), n}}));
    return out;
}

} // namespace

TEST(UploadPageRulesTest, CanUploadTable)
{
    const Logger log(QStringLiteral("test"));
    struct Case {
        const char* what;
        QString title;
        QStringList names;
        QString expected;
    };
    // For "a", "a b", "a" the blank turns up at the second item and the duplicate at the third,
    // and the later finding is the one returned. An empty QString means that the upload may go
    // ahead.
    const std::vector<Case> cases{
        {"empty title wins over bad names", QString(), {"a", "a b", "a"}, UploadPageRules::emptyTitleMessage()},
        {"a title of blanks passes", QStringLiteral("   "), {"a", "b"}, QString()},
        {"the last finding: duplicate a", "u_1", {"a", "a b", "a"}, UploadPageRules::duplicateMessage("a")},
        {"a blank in a name", "u_1", {"a b", "c"}, UploadPageRules::blankMessage("a b")},
        {"case matters", "u_1", {"Bild1", "bild1"}, QString()},
        {"a name with a blank is reported at each occurrence", "u_1", {"x y", "z", "x y"},
         UploadPageRules::blankMessage("x y")},
        {"names are not trimmed", "u_1", {"a", "a "}, UploadPageRules::blankMessage("a ")},
        {"nothing to check", "u_1", {}, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UploadPageRules::canUpload(c.title, named(c.names), log), c.expected) << c.what;
}

TEST(UploadPageRulesTest, MessagesAsTheUserReadsThem)
{
    EXPECT_EQ(UploadPageRules::duplicateMessage("a"),
              QStringLiteral("Die Bezeichnung \"a\" wurde mehrfach vergeben.\n"
                             "Jedes Element benötigt einen einzigartigen Namen."));
    EXPECT_EQ(UploadPageRules::blankMessage("a b"),
              QStringLiteral("Die Bezeichnung \"a b\" beinhaltet ein \n"
                             "Leerzeichen. Bitte verwenden Sie lediglich ein Wort als Bezeichnung."));
}

TEST(UploadPageRulesTest, ResolveDataIsTheSelectionOrAll)
{
    const ImportItemList all = named({"a", "b", "c"});
    EXPECT_EQ(UploadPageRules::resolveData({}, all), all);
    EXPECT_EQ(UploadPageRules::resolveData({all.at(1)}, all), ImportItemList{all.at(1)});
}

TEST(UploadPageRulesTest, PresetValues)
{
    const QDateTime t(QDate(2025, 3, 5), QTime(9, 7, 42), Qt::LocalTime);
    EXPECT_EQ(UploadPageRules::timeStampString(t), QStringLiteral("05.03.2025 09:07"));
    // The time is local, so its milliseconds depend on the machine's time zone; the expected
    // number is therefore computed from t.
    EXPECT_EQ(UploadPageRules::presetTitle(t), QStringLiteral("u_") + QString::number(t.toMSecsSinceEpoch()));
}

TEST(UploadPageRulesTest, RemoveAllGoesByIdentity)
{
    ImportItemList list = named({"a", "a", "b"});
    // Held as a pointer of its own, so it can still be compared after the list has dropped the
    // item.
    const ImportItemPtr second = list.at(1);
    UploadPageRules::removeAll(list, {second});
    // Removing by name would take both items called "a" and leave one.
    ASSERT_EQ(list.size(), 2);
    EXPECT_NE(list.at(0), second);
    EXPECT_EQ(list.at(0)->name(), QStringLiteral("a"));
}
