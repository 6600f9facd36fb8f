// The stand-in answers a discovery datagram on loopback with its address,
// "##" and the port of its internal endpoint.
#include "support/PracticeServer.h"

#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

// Binds to port 0 so the system picks a free one for the reply. Three seconds of silence give an
// empty array; a failed bind gives text, so it can't pass for silence.
QByteArray discover(int port, const QByteArray& message)
{
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::LocalHost, 0))
        return "bind failed";
    socket.writeDatagram(message, QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!socket.waitForReadyRead(3000))
        return {};
    return socket.receiveDatagram().data();
}

TEST(PracticeServerDiscoveryTest, AnswersWithOwnAddressAndPort)
{
    PracticeServer::Options options;
    options.discovery = true;
    PracticeServer server(options);
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    ASSERT_GT(server.discoveryPort(), 0);
    EXPECT_EQ(discover(server.discoveryPort(), "[message]"), QByteArray("127.0.0.1##") + QByteArray::number(server.port()));
}

TEST(PracticeServerDiscoveryTest, OtherDatagramsAreIgnoredAndReplyCanBeSet)
{
    PracticeServer::Options options;
    options.discovery = true;
    options.discoveryReply = QStringLiteral("192.168.0.256##33010");
    PracticeServer server(options);
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    // Silence shows only by waiting out the full three seconds.
    EXPECT_EQ(discover(server.discoveryPort(), "hello"), QByteArray());
    // 256 is too large for an IPv4 octet, so this also shows that the set reply goes out unchecked
    // and unchanged.
    EXPECT_EQ(discover(server.discoveryPort(), "[message]"), QByteArray("192.168.0.256##33010"));
}

} // namespace
