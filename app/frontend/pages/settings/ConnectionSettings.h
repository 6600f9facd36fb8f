#pragma once

#include "helpers/SettingsUtil.h"
#include "helpers/TextController.h"

#include <QWidget>

class Config;
class QVBoxLayout;

// The server's address and port, two rows "Server IP" and "Server Port".
// Editable (the no-server screen's connection sheet): text fields whose
// reported text goes into server_ip / server_port as typed. Read-only (the
// settings frame): the values in framed boxes, grey on white.
class ConnectionSettings : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionSettings(bool editable, QWidget* parent = nullptr);
    ConnectionSettings(Config& config, bool editable, QWidget* parent = nullptr);

    bool editable() const { return _editable; }
    TextController& ipController() { return _ip; }
    TextController& portController() { return _port; }

    void takeIp(const QString& text);
    void takePort(const QString& text);

    static QColor readOnlyTextColor() { return QColor(0x95, 0x95, 0x95); }

private:
    void _redraw();
    void _build();
    QWidget* _readOnlyBox(const QString& value, const QString& name);

    Config& _config;
    SettingsUtil _util;
    bool _editable;
    TextController _ip;
    TextController _port;
    QVBoxLayout* _layout = nullptr;
    QWidget* _content = nullptr;
};
