// The stand-in's switches that act on the k-th call of a field: a GraphQL
// error of a given text, and no answer from the k-th call on.
#include "backend/QueryStorage.h"
#include "support/PracticeServerTest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// All switches here are tested by repeating one cheap query and looking at which repetition
// changes.
class PracticeServerSwitches : public PracticeServerTest {
protected:
    // Reads patient 1001, so every call counts towards the readPatient field. The limit can be
    // shortened for calls that are expected to get no answer; the loop's 10 seconds lie above
    // every limit used.
    static GraphQLResult call(int timeoutMs = 3000)
    {
        QFuture<GraphQLResult> f =
            QueryStorage::instance().send(QueryStorage::readPatient(GraphQLNumber(qint64(1001))), timeoutMs);
        QDeadlineTimer deadline(10000);
        while (!f.isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(f.isFinished());
        return f.result();
    }
};

TEST_F(PracticeServerSwitches, ErrorOfAGivenTextAtTheKthCall)
{
    call(); // counted before the switch: the count starts again with it
    // The call numbers are JSON keys and therefore strings. Calls 2 and 4 fail with their own
    // text, calls 1 and 3 pass.
    server->control({{"errorAt", QJsonObject{{"readPatient", QJsonObject{{"2", "Zweiter Aufruf"}, {"4", "Vierter"}}}}}});
    const GraphQLResult first = call();
    const GraphQLResult second = call();
    const GraphQLResult third = call();
    const GraphQLResult fourth = call();
    EXPECT_TRUE(first.ok());
    // Asserted, because the next lines read the error, which a successful result does not have.
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error->kind, GraphQLError::Kind::GraphQL);
    EXPECT_EQ(second.error->graphqlMessages, QStringList{"Zweiter Aufruf"});
    EXPECT_TRUE(third.ok());
    ASSERT_FALSE(fourth.ok());
    EXPECT_EQ(fourth.error->graphqlMessages, QStringList{"Vierter"});
    // An empty control request is used to read the state. The count is 4 and not 5, so the call
    // made before the switch is not in it.
    EXPECT_EQ(server->control({}).value("calls").toObject().value("readPatient").toInt(), 4);

    server->reset();
    // Two calls are needed: with the switch still in force, the first would pass and the second
    // would fail.
    EXPECT_TRUE(call().ok());
    EXPECT_TRUE(call().ok());
}

TEST_F(PracticeServerSwitches, NoAnswerFromTheKthCallOn)
{
    server->control({{"silentFrom", QJsonObject{{"readPatient", 3}}}});
    EXPECT_TRUE(call().ok());
    EXPECT_TRUE(call().ok());
    // Calls 3 and 4 both stay silent, which tells "from the third on" from "the third only".
    for (int i = 0; i < 2; ++i) {
        // 400 ms in place of the default 3000 keeps the two expected timeouts short.
        const GraphQLResult r = call(400);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error->kind, GraphQLError::Kind::Timeout);
    }
    // Other fields still answer.
    QFuture<GraphQLResult> other = QueryStorage::instance().send(QueryStorage::browseAllPatient(), 3000);
    QDeadlineTimer deadline(5000);
    while (!other.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(other.isFinished() && other.result().ok());

    server->reset();
    EXPECT_TRUE(call().ok());
}

} // namespace

// addFile refused for the named files only; the others reach the stand-in's
// own checks (here: no such file in TRANSFER), and a reset lifts it.
TEST_F(PracticeServerSwitches, AddFileFailsForGivenFileNames)
{
    // The arguments are the same each time except for the name, so a different answer can only
    // come from the name or the switch.
    auto addFile = [](const QString& name) {
        QFuture<GraphQLResult> f = QueryStorage::instance().send(
            QueryStorage::addFile(GraphQLNumber(qint64(1)), name, QStringLiteral("jpg"), GraphQLNumber(qint64(1)),
                                  QString(), QString()),
            3000);
        QDeadlineTimer deadline(10000);
        while (!f.isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(f.isFinished());
        return f.result();
    };
    server->control({{"failFileNames", QJsonObject{{"addFile", QJsonArray{"Bild2"}}}}});
    const GraphQLResult refused = addFile(QStringLiteral("Bild2"));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error->graphqlMessages.join(' ').contains("refused for Bild2"));
    const GraphQLResult other = addFile(QStringLiteral("Bild3"));
    // This call fails as well, but for another reason, so the message text and not ok() shows
    // whether the switch was at work.
    ASSERT_FALSE(other.ok());
    EXPECT_FALSE(other.error->graphqlMessages.join(' ').contains("refused"));
    server->reset();
    const GraphQLResult afterReset = addFile(QStringLiteral("Bild2"));
    ASSERT_FALSE(afterReset.ok());
    EXPECT_FALSE(afterReset.error->graphqlMessages.join(' ').contains("refused"));
}
