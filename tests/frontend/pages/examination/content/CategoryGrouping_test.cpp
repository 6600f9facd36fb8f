// Grouping the files of a category by examination: keyed by the
// examination's id and headed by its title.
#include "frontend/pages/examination/content/CategoryGrouping.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Feeds hand-built JSON replies to CategoryGrouping::group and checks the groups that come out.
// Each item names its examination in a nested folder object, and the folder's id decides the group
// while its name becomes the title. The second argument says whether files marked as not visible
// are kept. A reply that can't be read yields no value and, when a string is passed, an error
// text, whereas an empty reply is a valid result without groups.
QJsonObject item(const char* id, const char* folderId, const char* folderName, bool visible = true)
{
    // Ids are sent as JSON strings and the comment as null, so the tests also cover turning "10"
    // into a number and null into an empty text.
    return QJsonObject{{"id", id},
                       {"creationTimestamp", "2024-05-03T14:30:00"},
                       {"fileName", QStringLiteral("Datei%1").arg(id)},
                       {"extension", "png"},
                       {"syslink", "/Volumes/Pelvane3/x.png"},
                       {"comment", QJsonValue()},
                       {"folder", QJsonObject{{"id", folderId}, {"folderName", folderName}}},
                       {"category", QJsonObject{{"id", "1"}, {"name", "Foto"}}},
                       {"isVisible", visible}};
}

QStringList names(const QList<ExaminationFile>& files)
{
    QStringList out;
    for (const ExaminationFile& f : files)
        out << f.fileName;
    return out;
}

TEST(CategoryGrouping, FilesOfOneExaminationStayTogetherWhereverTheyAreListed)
{
    // A, A, B, A of one examination A: every A file stays, A before B.
    const auto groups = CategoryGrouping::group(
        QJsonArray{item("1", "10", "A"), item("2", "10", "A"), item("3", "20", "B"), item("4", "10", "A")}, false);
    ASSERT_TRUE(groups.has_value());
    ASSERT_EQ(groups->size(), 2);
    EXPECT_EQ((*groups)[0].title, "A");
    EXPECT_EQ((*groups)[0].folderId, GraphQLNumber(10));
    // Datei4 arrives after the B file yet joins the first group, so grouping does not depend on
    // neighbours. Groups stand in the order in which their examination first appears.
    EXPECT_EQ(names((*groups)[0].files), (QStringList{"Datei1", "Datei2", "Datei4"}));
    EXPECT_EQ(names((*groups)[1].files), (QStringList{"Datei3"}));
    EXPECT_EQ((*groups)[0].files[0].folderId, GraphQLNumber(10));
    EXPECT_EQ((*groups)[0].files[0].categoryName, "Foto");
    EXPECT_EQ((*groups)[0].files[0].comment, "");
}

TEST(CategoryGrouping, TwoExaminationsOfOneTitleAreTwoGroups)
{
    // Ids 10 and 11 share a title; grouping by title would merge all three files into one group.
    const auto groups = CategoryGrouping::group(
        QJsonArray{item("1", "10", "Kontrolle"), item("2", "11", "Kontrolle"), item("3", "10", "Kontrolle")}, false);
    ASSERT_TRUE(groups.has_value());
    ASSERT_EQ(groups->size(), 2);
    EXPECT_EQ((*groups)[0].title, "Kontrolle");
    EXPECT_EQ((*groups)[1].title, "Kontrolle");
    EXPECT_EQ(names((*groups)[0].files), (QStringList{"Datei1", "Datei3"}));
    EXPECT_EQ(names((*groups)[1].files), (QStringList{"Datei2"}));
}

TEST(CategoryGrouping, DeletedFilesLeaveTheirHeadingWhenHidden)
{
    // Both files of A are deleted and A comes first, so its group must stay at index 0 with an
    // empty file list when deleted files are hidden.
    const QJsonArray reply{item("1", "10", "A", false), item("2", "20", "B"), item("3", "10", "A", false)};
    const auto hidden = CategoryGrouping::group(reply, false);
    ASSERT_TRUE(hidden.has_value());
    ASSERT_EQ(hidden->size(), 2);
    EXPECT_TRUE((*hidden)[0].files.isEmpty());
    const auto shown = CategoryGrouping::group(reply, true);
    ASSERT_TRUE(shown.has_value());
    // The same reply with deleted files shown gives both back, still marked as not visible so that
    // a view can tell them apart.
    EXPECT_EQ((*shown)[0].files.size(), 2);
    EXPECT_FALSE((*shown)[0].files[0].isVisible);
}

TEST(CategoryGrouping, FilesKeepTheServersOrder)
{
    // Id 9 comes before id 2 in the reply, so sorting by id or name would swap them.
    const auto groups = CategoryGrouping::group(QJsonArray{item("9", "10", "A"), item("2", "10", "A")}, false);
    ASSERT_TRUE(groups.has_value());
    EXPECT_EQ(names((*groups)[0].files), (QStringList{"Datei9", "Datei2"}));
}

TEST(CategoryGrouping, AnItemOfTheWrongKindIsAnErrorNamingItsField)
{
    QJsonObject bad = item("1", "10", "A");
    // A text where a boolean is expected must not be converted silently, since visibility decides
    // whether a file is shown.
    bad.insert("isVisible", "ja");
    QString error;
    // One bad item fails the whole reply, even with a good item before it; no partial list is
    // returned.
    EXPECT_FALSE(CategoryGrouping::group(QJsonArray{item("2", "10", "A"), bad}, false, &error).has_value());
    EXPECT_TRUE(error.contains("isVisible")) << error.toStdString();

    QJsonObject noFolder = item("1", "10", "A");
    noFolder.remove("folder");
    EXPECT_FALSE(CategoryGrouping::group(QJsonArray{noFolder}, false, &error).has_value());
    EXPECT_TRUE(error.contains("folder")) << error.toStdString();
    // An array entry that is no object at all is refused as well.
    EXPECT_FALSE(CategoryGrouping::group(QJsonArray{QJsonValue(5)}, false, &error).has_value());
    EXPECT_TRUE(CategoryGrouping::group(QJsonArray{}, false)->isEmpty());
}

} // namespace
