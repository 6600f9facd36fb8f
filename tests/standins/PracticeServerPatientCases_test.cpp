// The stand-in's patient-screen cases (--seed-patient-cases): the examinations
// of patient 1009, the pending silent job whose import fills its folder one
// image at a time, and delays that hit one argument value only.
#include "backend/QueryStorage.h"
#include "support/PracticeServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// One server process serves all tests of the suite, as starting it for each would be slow. What a
// test switches is undone by the reset in SetUp, so tests need not clean up after themselves.
class PracticeServerPatientCases : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        PracticeServer::Options options;
        options.extraArguments = {QStringLiteral("--seed-patient-cases")};
        server = new PracticeServer(options);
        // The outcome is only stored here; SetUp asserts it, so each test reports the server's own
        // error text.
        started = server->start();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(started) << server->error().toStdString();
        // The reset comes first, so the client is configured and connected against the seeded
        // state and not against what the previous test left.
        server->reset();
        server->configureClient();
        QueryStorage::instance().reestablishConnection();
    }
    static GraphQLResult call(const GraphQLOperation& op)
    {
        // The request's own limit of 5 seconds is shorter than the loop's 10, so a silent server
        // normally shows up as a failed result and not as an unfinished future.
        QFuture<GraphQLResult> f = QueryStorage::instance().send(op, 5000);
        QDeadlineTimer deadline(10000);
        while (!f.isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(f.isFinished());
        return f.result();
    }

    static inline PracticeServer* server = nullptr;
    static inline bool started = false;
};

TEST_F(PracticeServerPatientCases, SeedsTheExaminationsOfPatient1009)
{
    const GraphQLResult r = call(QueryStorage::getAllExaminations(GraphQLNumber(qint64(1009))));
    ASSERT_TRUE(r.ok());
    const QJsonArray folders = r.data->value("browseFolder").toArray();
    // Asserted because index 3 is read further down.
    ASSERT_EQ(folders.size(), 4);
    QStringList titles;
    QList<int> counts;
    for (const QJsonValue& v : folders) {
        titles << v.toObject().value("folderName").toString();
        counts << v.toObject().value("filescount").toInt();
    }
    // The two examinations of the same title are told apart by their counts, 1 and 2, so both
    // lists are compared in order.
    EXPECT_EQ(titles, (QStringList{"Alle gelöscht", "Kontrolle", "Kontrolle", "Serie"}));
    EXPECT_EQ(counts, (QList<int>{0, 1, 2, 3}));
    // The last folder, "Serie", is the one with three files; its id travels as a string.
    const GraphQLResult files =
        call(QueryStorage::getAllExaminationFiles(GraphQLNumber(folders.at(3).toObject().value("id").toString())));
    ASSERT_TRUE(files.ok());
    const QJsonArray list = files.data->value("browseFile").toArray();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(0).toObject().value("fileName").toString(), QStringLiteral("img10"));
    EXPECT_GT(list.at(2).toObject().value("comment").toString().size(), 150);
}

TEST_F(PracticeServerPatientCases, AnImportedJobAnswersItsCountAndThenFillsItsFolder)
{
    // A short interval lets the three images arrive well within the 5 seconds allowed below.
    server->control({{"pendingImageMs", 50}});
    const QString ref = QStringLiteral("20250501---103000");
    const GraphQLResult check = call(QueryStorage::checkDicomJob(GraphQLNumber(qint64(1009)), ref));
    ASSERT_TRUE(check.ok());
    // A job that is there answers 0; the check at the end of the test expects -1 once it has been
    // imported.
    EXPECT_EQ(check.data->value("checkDicomJob").toInt(), 0);
    const GraphQLResult import = call(QueryStorage::importDicomJob(0, ref, GraphQLNumber(qint64(1009))));
    ASSERT_TRUE(import.ok());
    const QJsonObject folder = import.data->value("importDicomJob").toObject();
    EXPECT_EQ(folder.value("filescount").toInt(), 3);
    // The time comes from the job reference: 20250501---103000 becomes 2025-05-01T10:30:00.
    EXPECT_EQ(folder.value("creationTimestamp").toString(), QStringLiteral("2025-05-01T10:30:00"));
    const QString dir = server->shareDir() + "/ARCHIV/1009/" + folder.value("id").toString();
    QDeadlineTimer deadline(5000);
    // A new QDir is made on each call because a QDir keeps the listing it has read. Hidden entries
    // count too, so a leftover temporary file would break the expected 3.
    auto entries = [&] { return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(); };
    while (entries() < 3 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(entries(), 3);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    const GraphQLResult files = call(QueryStorage::getAllExaminationFiles(GraphQLNumber(folder.value("id").toString())));
    EXPECT_EQ(files.data->value("browseFile").toArray().size(), 3);
    // The job is gone: a second check finds none.
    EXPECT_EQ(call(QueryStorage::checkDicomJob(GraphQLNumber(qint64(1009)), ref)).data->value("checkDicomJob").toInt(),
              -1);
}

TEST_F(PracticeServerPatientCases, ADelayPerArgumentValueHitsOnlyThatValue)
{
    // The nesting is field, then argument value, then milliseconds: browseFolder for 1001 waits
    // 1500, which stays below the 5 seconds that call() allows.
    server->control({{"argDelays", QJsonObject{{"browseFolder", QJsonObject{{"1001", 1500}}}}}});
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(call(QueryStorage::getAllExaminations(GraphQLNumber(qint64(1002)))).ok());
    EXPECT_LT(clock.elapsed(), 1000);
    clock.restart();
    ASSERT_TRUE(call(QueryStorage::getAllExaminations(GraphQLNumber(qint64(1001)))).ok());
    // The 50 ms below the set delay leave room for timer rounding.
    EXPECT_GE(clock.elapsed(), 1450);
    // The same patient must answer quickly again, which shows that the reset removes the delay.
    server->reset();
    clock.restart();
    ASSERT_TRUE(call(QueryStorage::getAllExaminations(GraphQLNumber(qint64(1001)))).ok());
    EXPECT_LT(clock.elapsed(), 1000);
}

} // namespace
