// Reading the server's records from reply entries: field by field, with the
// field named when it cannot be read, and ids of any length kept exactly.
#include "backend/Category.h"
#include "backend/ExaminationFile.h"
#include "backend/ExaminationFolder.h"
#include "backend/NetworkFolder.h"
#include "backend/ReplyReadError.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Malformed text gives no error here: fromJson returns a null document and object() then an empty
// object, so a slip in a literal surfaces later as a field that cannot be read.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Returned by value, so a test can spoil one field of its copy without touching another test. The
// id has 25 digits, more than a 64-bit integer (at most 20) or a double can hold exactly, so it
// survives only if it is kept as text.
QJsonObject fileEntry()
{
    // The backslashes are JSON escapes inside a raw string: four of them parse to two, which gives
    // the leading pair of a share path.
    return json(R"({"id":"1234567890123456789012345","creationTimestamp":"2024-02-12T09:15:00","isVisible":true,
        "fileName":"Front","extension":"png","syslink":"\\\\s\\Pelvane3\\a.xjv","comment":"gut",
        "folder":{"id":"5001","folderName":"Kontrolle"},"category":{"id":"1","name":"Foto"}})");
}

QJsonObject folderEntry()
{
    // The "x" is accepted as lastEditTimestamp, while the number 5 is refused further down: the
    // reader asks for text, not for a valid date.
    return json(R"({"id":"5001","creationTimestamp":"2024-02-12T09:15:00","lastEditTimestamp":"x",
        "folderName":"Kontrolle","syslink":"\\\\s\\Pelvane3\\ARCHIV","filescount":3})");
}

TEST(ServerRecordsTest, FileReadsEveryField)
{
    const ExaminationFile f = ExaminationFile::fromReply(fileEntry());
    EXPECT_EQ(f.id.text(), QStringLiteral("1234567890123456789012345"));
    EXPECT_EQ(f.folderId.text(), QStringLiteral("5001"));
    EXPECT_EQ(f.fileName, QStringLiteral("Front"));
    EXPECT_EQ(f.extension, QStringLiteral("png"));
    EXPECT_EQ(f.syslink, QStringLiteral("\\\\s\\Pelvane3\\a.xjv"));
    EXPECT_EQ(f.comment, QStringLiteral("gut"));
    EXPECT_EQ(f.categoryName, QStringLiteral("Foto"));
    EXPECT_TRUE(f.isVisible);

    // browseFile lists one folder: its id is the one listed, not the entry's.
    EXPECT_EQ(ExaminationFile::fromFolderListing(fileEntry(), GraphQLNumber(qint64(77))).folderId.text(), QStringLiteral("77"));
}

// QString() compares equal to an empty string, so this fixes the content of the comment and not
// whether the string is null.
TEST(ServerRecordsTest, MissingOrNullCommentIsEmpty)
{
    QJsonObject e = fileEntry();
    e.remove(QStringLiteral("comment"));
    EXPECT_EQ(ExaminationFile::fromReply(e).comment, QString());
    e.insert(QStringLiteral("comment"), QJsonValue::Null);
    EXPECT_EQ(ExaminationFile::fromReply(e).comment, QString());
}

// The field is the key spoiled in the entry, and named is the path the error has to report. They
// differ for nested values: a folder of {"id":5001} must be reported as "folder.id", since the
// object is there but its id is a number instead of text.
TEST(ServerRecordsTest, WrongKindNamesTheField)
{
    const struct {
        const char* field;
        QJsonValue value;
        const char* named;
        bool remove;
    } fileCases[] = {
        {"id", QJsonValue(70001), "id", false},
        {"id", QJsonValue(QStringLiteral("70a01")), "id", false},
        {"isVisible", QJsonValue(QStringLiteral("true")), "isVisible", false},
        {"fileName", QJsonValue(5), "fileName", false},
        {"comment", QJsonValue(5), "comment", false},
        {"extension", QJsonValue(), "extension", true},
        {"folder", QJsonValue(QJsonObject{{QStringLiteral("id"), 5001}}), "folder.id", false},
        {"category", QJsonValue(QJsonObject{{QStringLiteral("id"), QStringLiteral("1")}}), "category.name", false},
    };
    for (const auto& c : fileCases) {
        QJsonObject e = fileEntry();
        // Removing needs its own flag because a default QJsonValue is null: inserting it would
        // test a null extension, not a missing one.
        if (c.remove)
            e.remove(QString::fromUtf8(c.field));
        else
            e.insert(QString::fromUtf8(c.field), c.value);
        try {
            ExaminationFile::fromReply(e);
            // ADD_FAILURE records the failure without leaving the test, so the remaining cases
            // still run.
            ADD_FAILURE() << "no error for " << c.field;
        } catch (const ReplyReadError& err) {
            EXPECT_EQ(err.field().toStdString(), c.named);
            EXPECT_TRUE(err.message().contains(QString::fromUtf8(c.named)));
        }
    }

    // These fields sit at the top level, so the key is also the reported name. A filescount must
    // be a JSON number and whole: both "3" and 2.5 are refused. An empty id is refused although it
    // is text.
    const struct {
        const char* field;
        QJsonValue value;
    } folderCases[] = {
        {"filescount", QJsonValue(QStringLiteral("3"))},
        {"filescount", QJsonValue(2.5)},
        {"lastEditTimestamp", QJsonValue(5)},
        {"folderName", QJsonValue(true)},
        {"id", QJsonValue(QStringLiteral(""))},
    };
    for (const auto& c : folderCases) {
        QJsonObject e = folderEntry();
        e.insert(QString::fromUtf8(c.field), c.value);
        try {
            ExaminationFolder::fromReply(e);
            ADD_FAILURE() << "no error for " << c.field;
        } catch (const ReplyReadError& err) {
            EXPECT_EQ(err.field().toStdString(), c.field);
        }
    }
}

// Unlike the other text fields, syslink is converted instead of refused: the number 12 reads as
// "12".
TEST(ServerRecordsTest, FolderSyslinkOfAnyKindBecomesText)
{
    QJsonObject e = folderEntry();
    EXPECT_EQ(ExaminationFolder::fromReply(e).syslink, QStringLiteral("\\\\s\\Pelvane3\\ARCHIV"));
    e.remove(QStringLiteral("syslink"));
    // A missing syslink becomes the four letters "null", so isEmpty() does not detect it.
    EXPECT_EQ(ExaminationFolder::fromReply(e).syslink, QStringLiteral("null"));
    e.insert(QStringLiteral("syslink"), 12);
    EXPECT_EQ(ExaminationFolder::fromReply(e).syslink, QStringLiteral("12"));

    const ExaminationFolder pending = ExaminationFolder::fromReply(folderEntry(), true);
    EXPECT_TRUE(pending.pending);
    // The changed record is a new one: it takes over id and filescount but drops the pending mark,
    // while the source stays as it was.
    const ExaminationFolder moved = pending.withCreationTimestamp(QStringLiteral("2025-01-01T00:00:00"));
    EXPECT_EQ(moved.creationTimestamp, QStringLiteral("2025-01-01T00:00:00"));
    EXPECT_FALSE(moved.pending);
    EXPECT_EQ(moved.id, pending.id);
    EXPECT_EQ(moved.filescount, 3);
}

TEST(ServerRecordsTest, CategoryAndNetworkFolder)
{
    // This id is above the largest unsigned 64-bit value, 18446744073709551615, so a reader going
    // through an integer would lose it.
    const Category c = Category::fromReply(json(R"({"id":"98765432109876543210","name":"Röntgen"})"));
    EXPECT_EQ(c.id.text(), QStringLiteral("98765432109876543210"));
    EXPECT_EQ(c.name, QStringLiteral("Röntgen"));
    EXPECT_TRUE(Category::local(QStringLiteral("Sonographie")).isLocal());
    EXPECT_FALSE(c.isLocal());
    EXPECT_THROW(Category::fromReply(json(R"({"id":"1"})")), ReplyReadError);

    const NetworkFolder n = NetworkFolder::fromReply(json(R"({"id":"300","link":"//nas/share/a","lastEditTimestamp":"t"})"));
    EXPECT_EQ(n.link, QStringLiteral("//nas/share/a"));
    EXPECT_THROW(NetworkFolder::fromReply(json(R"({"id":"300","link":null})")), ReplyReadError);
}

} // namespace
