// The request form of the GraphQL client without a server: typename
// insertion, the JSON body, endpoint addresses and reading of replies.
#include "backend/GraphQLClient.h"
#include "backend/GraphQLNumber.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

TEST(GraphQLClientTest, TypenameStartsEverySelectionSet)
{
    // Braces open a selection set only in the query itself, not in an input object between
    // parentheses, in a string or in a comment. An existing __typename is not doubled, but
    // __typenameX is a different field and does get one in front.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"query a { x }", "query a { __typename x }"},
        {"query a { x { y z { w } } }", "query a { __typename x { __typename y z { __typename w } } }"},
        {"query a { __typename x }", "query a { __typename x }"},
        {"query a($i: S!) { f(input: {p: $i}) { id } }", "query a($i: S!) { __typename f(input: {p: $i}) { __typename id } }"},
        {"query a { f(t: \"{ not a set }\") { id } }", "query a { __typename f(t: \"{ not a set }\") { __typename id } }"},
        {"# { comment\nquery a { x }", "# { comment\nquery a { __typename x }"},
        {"{ x }", "{ __typename x }"},
        {"query a { __typenameX }", "query a { __typename __typenameX }"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GraphQLClient::withTypename(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;
}

TEST(GraphQLClientTest, BodyWritesVariablesExactly)
{
    // The id has three leading zeros and then 25 digits, too many for a 64-bit integer. The name
    // mixes a quote, a backslash, control characters and a non-ASCII letter to test the escaping.
    GraphQLOperation op(QStringLiteral("t"), QStringLiteral("query t { x }"),
                        {{QStringLiteral("id"), QVariant::fromValue(GraphQLNumber(QStringLiteral("0001234567890123456789012345")))},
                         {QStringLiteral("name"), QStringLiteral("a\"b\\c\nd\te\x01 Ä")},
                         {QStringLiteral("flag"), true},
                         {QStringLiteral("index"), 3},
                         {QStringLiteral("none"), QVariant()}});
    const auto body = GraphQLClient::encodeBody(op);
    ASSERT_TRUE(body.has_value());
    // Searched in the raw bytes, because QJsonDocument would turn so long a number into a double
    // and lose digits. The zeros are gone, and the number stands without quotes.
    EXPECT_TRUE(body->contains("\"id\":1234567890123456789012345,")) << body->constData();
    // The operation's own name, "t", is not sent; the field is written as null.
    EXPECT_TRUE(body->startsWith("{\"operationName\":null,"));
    const QJsonObject parsed = QJsonDocument::fromJson(*body).object();
    ASSERT_FALSE(parsed.isEmpty()) << body->constData();
    const QJsonObject vars = parsed.value(QStringLiteral("variables")).toObject();
    EXPECT_EQ(vars.value(QStringLiteral("name")).toString(), QStringLiteral("a\"b\\c\nd\te\x01 Ä"));
    EXPECT_EQ(vars.value(QStringLiteral("flag")), QJsonValue(true));
    EXPECT_EQ(vars.value(QStringLiteral("index")), QJsonValue(3));
    // A missing key would read as undefined, for which isNull is false. So the variable is really
    // sent, as null.
    EXPECT_TRUE(vars.value(QStringLiteral("none")).isNull());
    // encodeBody adds __typename itself; callers pass the plain query.
    EXPECT_EQ(parsed.value(QStringLiteral("query")).toString(), QStringLiteral("query t { __typename x }"));
}

TEST(GraphQLClientTest, BadNumbersAreRefused)
{
    // Numbers go into the body without quotes, so their text must be digits with at most a leading
    // minus. A text such as 1,"x":2 would otherwise add a second member to the variables.
    for (const char* text : {"", "-", "12a", "1,\"x\":2", " 12", "1e5", "+3"}) {
        const GraphQLNumber n{QString::fromUtf8(text)};
        EXPECT_FALSE(n.isValid()) << text;
        GraphQLOperation op(QStringLiteral("t"), QStringLiteral("query t { x }"), {{QStringLiteral("id"), QVariant::fromValue(n)}});
        QString problem;
        EXPECT_FALSE(GraphQLClient::encodeBody(op, &problem).has_value()) << text;
        // The message names the variable, so a caller can tell which value was refused.
        EXPECT_TRUE(problem.contains(QStringLiteral("$id"))) << text;
    }
    // Numbers are kept in one normal form, without leading zeros or a negative zero. That is why
    // "0042" equals 42 below.
    EXPECT_EQ(GraphQLNumber(QStringLiteral("-0")).text(), QStringLiteral("0"));
    EXPECT_EQ(GraphQLNumber(QStringLiteral("-007")).text(), QStringLiteral("-7"));
    EXPECT_EQ(GraphQLNumber(QStringLiteral("0042")), GraphQLNumber(qint64(42)));
}

TEST(GraphQLClientTest, EndpointAddress)
{
    const struct {
        const char* host;
        const char* port;
        const char* url; // empty: refused
    } cases[] = {
        {"127.0.0.1", "33010", "http://127.0.0.1:33010/internal/graphql"},
        {"praxis-server.local", "1", "http://praxis-server.local:1/internal/graphql"},
        {"::1", "65535", "http://[::1]:65535/internal/graphql"},
        {"127.0.0.1", "0", ""},
        {"127.0.0.1", "65536", ""},
        {"127.0.0.1", "80a", ""},
        {"", "33010", ""},
        {"user@host", "33010", ""},
        {"host/path", "33010", ""},
        {"host:99", "33010", ""},
    };
    // Ports run from 1 to 65535, with both ends accepted and 0 and 65536 refused. An IPv6 host
    // gets its brackets here, while a host that brings its own user, path or port is refused,
    // since it would change the parts of the address.
    for (const auto& c : cases) {
        const auto url = GraphQLClient::endpointUrl(QString::fromUtf8(c.host), QString::fromUtf8(c.port),
                                                    QStringLiteral("/internal/graphql"));
        // Tests the first character: an empty string marks a row that must be refused.
        if (*c.url)
            EXPECT_EQ(url ? url->toString().toStdString() : std::string("(refused)"), c.url) << c.host;
        else
            EXPECT_FALSE(url.has_value()) << c.host << " " << c.port;
    }
}

TEST(GraphQLClientTest, ReadingReplies)
{
    const GraphQLResult ok = GraphQLClient::readReply(200, "{\"data\":{\"x\":1}}");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.data->value(QStringLiteral("x")).toInt(), 1);

    // Every message is kept, in the order of the reply, and not just the first.
    const GraphQLResult two = GraphQLClient::readReply(200, "{\"data\":null,\"errors\":[{\"message\":\"a\"},{\"message\":\"b\"}]}");
    ASSERT_FALSE(two.ok());
    EXPECT_FALSE(two.hasData());
    EXPECT_EQ(two.error->graphqlMessages, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(two.error->isServerError());

    // Partial data with errors still counts as a failure without data.
    const GraphQLResult partial = GraphQLClient::readReply(200, "{\"data\":{\"x\":1},\"errors\":[{\"message\":\"c\"}]}");
    EXPECT_FALSE(partial.ok());
    EXPECT_FALSE(partial.hasData());

    // An empty error list is not a server error; what is wrong with this reply is that it has no
    // data.
    EXPECT_EQ(GraphQLClient::readReply(200, "{\"errors\":[]}").error->kind, GraphQLError::Kind::NoData);
    // The status decides before the body is read: the same empty body gives Http with 404 and
    // NotJson with 200.
    EXPECT_EQ(GraphQLClient::readReply(404, "").error->kind, GraphQLError::Kind::Http);
    EXPECT_EQ(GraphQLClient::readReply(200, "").error->kind, GraphQLError::Kind::NotJson);
}

TEST(GraphQLClientTest, NoAddressFailsAtOnce)
{
    GraphQLClient client(std::nullopt, QStringLiteral("k"));
    // With no address there is nothing to send, so the future is already finished on return and no
    // event loop is needed.
    const auto future = client.query(GraphQLOperation(QStringLiteral("t"), QStringLiteral("query t { x }")));
    ASSERT_TRUE(future.isFinished());
    // The failure comes as an ordinary result with its error set, not as an exception, so result()
    // can be read directly.
    EXPECT_EQ(future.result().error->kind, GraphQLError::Kind::InvalidRequest);
}

} // namespace
