#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// Starts the practice-server stand-in on free loopback ports with a fresh,
// seeded data folder, and stops it when it goes away. Tests reach its
// switches (delays, errors, silence, redirect, raw replies) and its log of raw
// requests through the control endpoint.
class PracticeServer {
public:
    struct Options {
        bool discovery = false;       // answer discovery datagrams on a free UDP port
        bool useXjvtool = true;       // pack stored files with the built container tool when there is one
        QString discoveryReply;       // answer discovery with this text instead of the own address
        QStringList extraArguments;
    };

    PracticeServer();
    explicit PracticeServer(Options options);
    ~PracticeServer();
    PracticeServer(const PracticeServer&) = delete;
    PracticeServer& operator=(const PracticeServer&) = delete;

    // Starts and waits until it listens; false (with a reason in error()) otherwise.
    bool start();
    void stop();
    bool isRunning() const;
    QString error() const { return _error; }

    int port() const { return _port; }
    int adminPort() const { return _adminPort; }
    int discoveryPort() const { return _discoveryPort; }
    QString dataDir() const { return _data.path(); }
    QString shareDir() const;    // dataDir() + "/Pelvane3"
    QString transferDir() const; // shareDir() + "/TRANSFER"

    // Points Config's server_ip, server_port and specialport at this server.
    void configureClient() const;

    // Control endpoint (synchronous).
    QJsonObject control(const QJsonObject& change);
    void reset();
    QJsonArray requests();
    void clearRequests();

    // The stand-in's folder in the source tree.
    static QString sourceDir();

private:
    QByteArray http(const QByteArray& method, const QString& path, const QByteArray& body = {});

    Options _options;
    QTemporaryDir _data;
    std::unique_ptr<QProcess> _process;
    int _port = 0;
    int _adminPort = 0;
    int _discoveryPort = 0;
    QString _error;
};
