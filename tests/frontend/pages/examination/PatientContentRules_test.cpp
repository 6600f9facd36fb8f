// What the patient screen reads from the start argument and from the replies
// of browseFolder, checkDicomJob and importDicomJob.
#include "frontend/pages/examination/PatientContentRules.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using Module = PatientContentRules::Module;
using Kind = PatientContentRules::CheckOutcome::Kind;

// Feeds hand-made arguments and GraphQLResult replies to the functions of PatientContentRules and
// checks what they return; no server, box or widget takes part. ArgumentCase is one row of the
// table that maps a start argument to a Module. For the replies, folderItem builds a well-formed
// item, and several tests then spoil one field of it so that a refusal can be traced to that
// field. A refused reply comes back as an empty optional, or as Kind::Failed from the job check.
struct ArgumentCase {
    // Becomes part of the test's name through the lambda at the end of the table, so it must be
    // unique and free of blanks and punctuation.
    const char* name;
    QVariant argument;
    Module module;
};

class OpenArgument : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(OpenArgument, NamesItsModule)
{
    EXPECT_EQ(PatientContentRules::moduleFor(GetParam().argument), GetParam().module);
}

// Three spellings of dicom reach the same module, but the value is not trimmed: one trailing blank
// already gives Unknown. A variant holding nullptr and an invalid one both give None, which keeps
// a missing argument apart from a text that is not recognised.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenArgument,
    ::testing::Values(ArgumentCase{"Upper", QStringLiteral("DICOM"), Module::Dicom},
                      ArgumentCase{"Capital", QStringLiteral("Dicom"), Module::Dicom},
                      ArgumentCase{"Lower", QStringLiteral("dicom"), Module::Dicom},
                      ArgumentCase{"TrailingBlank", QStringLiteral("dicom "), Module::Unknown},
                      ArgumentCase{"Video", QStringLiteral("VideoGrabber"), Module::VideoGrabber},
                      ArgumentCase{"Network", QStringLiteral("network"), Module::Network},
                      ArgumentCase{"Other", QStringLiteral("röntgen"), Module::Unknown},
                      ArgumentCase{"Empty", QString(QLatin1String("")), Module::Unknown},
                      ArgumentCase{"Null", QVariant::fromValue(nullptr), Module::None},
                      ArgumentCase{"Missing", QVariant(), Module::None}),
    [](const auto& info) { return std::string(info.param.name); });

// The id is a JSON string and filescount a JSON number. The types matter, since the tests below
// expect a refusal when either arrives as the other kind. The syslink is JSON null.
QJsonObject folderItem(const QString& id, int count)
{
    return QJsonObject{{"id", id},          {"creationTimestamp", "2025-01-01T08:00:00"},
                       {"lastEditTimestamp", "2025-01-01T08:00:00"}, {"folderName", "U" + id},
                       {"syslink", QJsonValue()}, {"filescount", count}};
}

TEST(PatientContentRules, FoldersComeNewestFirstWithoutEmptyOnesUnlessShown)
{
    // All items carry the same timestamps, so those do not decide the order here: 5001, 5002, 5003
    // in the reply become 5003, 5001, with 5002 dropped for its count of 0.
    const GraphQLResult reply = GraphQLResult::success(QJsonObject{
        {"browseFolder", QJsonArray{folderItem("5001", 2), folderItem("5002", 0), folderItem("5003", 1)}}});
    QString error;
    auto folders = PatientContentRules::foldersFromReply(reply, false, &error);
    ASSERT_TRUE(folders.has_value());
    ASSERT_EQ(folders->size(), 2);
    EXPECT_EQ(folders->at(0).id, GraphQLNumber(5003));
    EXPECT_EQ(folders->at(1).id, GraphQLNumber(5001));
    // JSON null arrives as the four-letter text null, not as an empty string, so code that looks
    // for a missing syslink has to compare with that text.
    EXPECT_EQ(folders->at(1).syslink, QStringLiteral("null"));
    EXPECT_FALSE(folders->at(0).pending);
    // With the flag set the empty folder stays and takes its place in the order: 5003, 5002, 5001.
    folders = PatientContentRules::foldersFromReply(reply, true, &error);
    ASSERT_EQ(folders->size(), 3);
    EXPECT_EQ(folders->at(1).id, GraphQLNumber(5002));
}

TEST(PatientContentRules, AFolderItemOfTheWrongKindIsAnErrorNamingItsField)
{
    QJsonObject bad = folderItem("5001", 2);
    bad.insert("filescount", "zwei");
    QString error;
    // A text where a number is due is neither converted nor skipped: no list comes back at all,
    // and the reason is left in error.
    EXPECT_FALSE(PatientContentRules::foldersFromReply(
                     GraphQLResult::success(QJsonObject{{"browseFolder", QJsonArray{bad}}}), false, &error)
                     .has_value());
    EXPECT_TRUE(error.contains("filescount")) << error.toStdString();
    // Starts again from a good item, so that filescount is valid and the new error can only stem
    // from the timestamp.
    bad = folderItem("5001", 2);
    bad.insert("lastEditTimestamp", 17);
    EXPECT_FALSE(PatientContentRules::foldersFromReply(
                     GraphQLResult::success(QJsonObject{{"browseFolder", QJsonArray{bad}}}), false, &error)
                     .has_value());
    EXPECT_TRUE(error.contains("lastEditTimestamp")) << error.toStdString();
    // A failed request has no items to parse; its own message is handed on unchanged.
    EXPECT_FALSE(PatientContentRules::foldersFromReply(
                     GraphQLResult::failure(GraphQLError(GraphQLError::Kind::Transport, "weg")), false, &error)
                     .has_value());
    EXPECT_EQ(error, QStringLiteral("weg"));
}

TEST(PatientContentRules, CheckDicomJobReplies)
{
    auto check = [](const GraphQLResult& r) { return PatientContentRules::readCheckDicomJob(r); };
    auto failed = check(GraphQLResult::failure(GraphQLError(GraphQLError::Kind::GraphQL, "kaputt")));
    EXPECT_EQ(failed.kind, Kind::Failed);
    EXPECT_EQ(failed.error, QStringLiteral("kaputt"));
    // A reply of -1 is a regular answer and gives NoJob, not Failed. Another whole number, such as
    // 2 below, is the device of a pending job.
    EXPECT_EQ(check(GraphQLResult::success(QJsonObject{{"checkDicomJob", -1}})).kind, Kind::NoJob);
    auto pending = check(GraphQLResult::success(QJsonObject{{"checkDicomJob", 2}}));
    EXPECT_EQ(pending.kind, Kind::Pending);
    EXPECT_EQ(pending.device, 2);
    // Only a whole JSON number is accepted: the text 2 is not converted, 1.5 is not cut down to 1,
    // and a missing field fails as well.
    EXPECT_EQ(check(GraphQLResult::success(QJsonObject{{"checkDicomJob", "2"}})).kind, Kind::Failed);
    EXPECT_EQ(check(GraphQLResult::success(QJsonObject{{"checkDicomJob", 1.5}})).kind, Kind::Failed);
    EXPECT_EQ(check(GraphQLResult::success(QJsonObject{})).kind, Kind::Failed);
}

TEST(PatientContentRules, ImportDicomJobReplies)
{
    QString error;
    // The calls share one error variable, so the later check for the field name reads the text
    // left by the latest refusal.
    auto import = [&error](const GraphQLResult& r) { return PatientContentRules::readImportDicomJob(r, &error); };
    EXPECT_FALSE(import(GraphQLResult::failure(GraphQLError(GraphQLError::Kind::GraphQL, "nein"))).has_value());
    EXPECT_FALSE(import(GraphQLResult::success(QJsonObject{{"importDicomJob", QJsonValue()}})).has_value());
    // Every field has the right type here, yet the reply is refused: id -1 with no files does not
    // count as an imported folder.
    EXPECT_FALSE(import(GraphQLResult::success(QJsonObject{{"importDicomJob", folderItem("-1", 0)}})).has_value());
    QJsonObject bad = folderItem("5013", 3);
    // insert replaces the existing value, so the same digits now arrive as a JSON number instead
    // of a string, and that is enough for a refusal.
    bad.insert("id", 5013);
    EXPECT_FALSE(import(GraphQLResult::success(QJsonObject{{"importDicomJob", bad}})).has_value());
    EXPECT_TRUE(error.contains("id")) << error.toStdString();
    auto ok = import(GraphQLResult::success(QJsonObject{{"importDicomJob", folderItem("5013", 3)}}));
    ASSERT_TRUE(ok.has_value());
    // The item itself has no such field. The reading function sets it: true for an imported
    // folder, false for those from foldersFromReply.
    EXPECT_TRUE(ok->pending);
    EXPECT_EQ(ok->filescount, 3);
}

TEST(PatientContentRules, AnonymousPatients)
{
    // An empty first name alone is not enough, as Müller shows, and it is not trimmed: a single
    // blank already makes the patient count as named.
    EXPECT_TRUE(PatientContentRules::isAnonymous(Patient(1012, "", "Anonym", "1900-01-01")));
    EXPECT_FALSE(PatientContentRules::isAnonymous(Patient(1012, " ", "Anonym", "1900-01-01")));
    EXPECT_FALSE(PatientContentRules::isAnonymous(Patient(1, "", "Müller", "1900-01-01")));
}

} // namespace
