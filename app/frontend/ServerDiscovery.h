#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <list>
#include <memory>

class QTimer;
class QUdpSocket;

// Looks for the practice server on the local network: sends the discovery
// message as one datagram to the target, takes every reply that arrives
// within the reply window (the last accepted one wins: its address and port
// go into `server_ip` and `server_port` of Config, which is not saved here),
// then reports whether one was accepted. Replies that arrive after the
// window are logged and ignored.
//
// The object belongs to whoever outlives the screens that use it (the root
// screen), so a run started by a screen that is replaced meanwhile still
// ends, and its result reaches a callback that does not need the screen.
//
//   discovery->sendAndReceiveDiscovery([](bool found) { ... });
class ServerDiscovery : public QObject {
    Q_OBJECT
public:
    struct Parameters {
        QHostAddress target;
        quint16 port = 0;
        int windowMs = 2000;
        QString acceptedPrefix;
        // False when the target could not be read: every run ends at once
        // with false and nothing is sent.
        bool usable = true;
    };

    // 255.255.255.255:33033, a 2 s window, addresses under "192.168.".
    static Parameters productionParameters();
    // The production parameters, unless PELVANE_DISCOVERY_TARGET ("host:port")
    // names another target; a loopback target accepts addresses under "127.".
    static Parameters parametersFromEnvironment();
    // The same for a given value of the variable (empty: not set).
    static Parameters parametersFor(const QString& environmentValue);

    static QByteArray message(); // "[message]"

    explicit ServerDiscovery(QObject* parent = nullptr);
    explicit ServerDiscovery(Parameters parameters, QObject* parent = nullptr);
    ~ServerDiscovery() override;

    const Parameters& parameters() const { return _parameters; }

    // Starts one run; `done` is called once, on the event loop, with true when
    // a reply was accepted. Never called from inside this call.
    void sendAndReceiveDiscovery(std::function<void(bool)> done);

    int runningCount() const;

signals:
    void finished(bool accepted);

private:
    struct Run;
    void _read(Run* run);
    void _endWindow(Run* run);
    void _finish(Run* run, bool accepted);
    void _drop(Run* run);

    Parameters _parameters;
    std::list<std::unique_ptr<Run>> _runs;
};
