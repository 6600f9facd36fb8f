/*
 * Shows the server address and port either as text fields or as framed labels, depending on a flag
 * fixed at construction. A field reports its text to takeIp() or takePort(), which store it in the
 * configuration and rebuild both rows from there. The two text controllers belong to this widget
 * and not to the rows, so they outlive each rebuild. Everything replaceable hangs below _content,
 * which lets _redraw() swap it in one step.
 */
#include "frontend/pages/settings/ConnectionSettings.h"

#include "helpers/Config.h"
#include "helpers/Fonts.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

ConnectionSettings::ConnectionSettings(bool editable, QWidget* parent)
    : ConnectionSettings(Config::instance(), editable, parent)
{
}

// The configuration is held by reference and must outlive the widget. The controllers start with
// the values it holds now.
ConnectionSettings::ConnectionSettings(Config& config, bool editable, QWidget* parent)
    : QWidget(parent), _config(config), _util(config), _editable(editable), _ip(config.server_ip),
      _port(config.server_port)
{
    setObjectName(QStringLiteral("connectionSettings"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _build();
}

void ConnectionSettings::takeIp(const QString& text)
{
    _config.server_ip = text;
    _redraw();
}

void ConnectionSettings::takePort(const QString& text)
{
    _config.server_port = text;
    _redraw();
}

void ConnectionSettings::_redraw()
{
    // A field may still be in its own focus event: the old rows go later.
    if (_content) {
        _layout->removeWidget(_content);
        // Until the event loop deletes it, the old content is still a child of this widget and
        // would show over the new rows without hide().
        _content->hide();
        _content->deleteLater();
        _content = nullptr;
    }
    _build();
}

QWidget* ConnectionSettings::_readOnlyBox(const QString& value, const QString& name)
{
    auto* box = new QLabel;
    box->setObjectName(name);
    // Without this QLabel would guess the format and could render a value that looks like markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(value);
    box->setAlignment(Qt::AlignCenter);
    QFont font = Config::p().font;
    font.setFamily(Fonts::varelaFamily());
    box->setFont(font);
    box->setContentsMargins(0, 15, 0, 15);
    box->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid rgba(0, 0, 0, 128); border-radius: 5px; }")
                           .arg(readOnlyTextColor().name()));
    return box;
}

void ConnectionSettings::_build()
{
    _content = new QWidget(this);
    auto* layout = new QVBoxLayout(_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    SettingsUtil::WrapperOptions twoThirds;
    twoThirds.trailingFlex = 2;
    QWidget* ip = nullptr;
    QWidget* port = nullptr;
    if (_editable) {
        // The callbacks are handed to other objects, so they go through a guarded pointer and do
        // nothing once this widget is gone.
        QPointer<ConnectionSettings> self(this);
        SettingsUtil::TextFieldOptions ipOptions;
        // Read anew on every build, so after takeIp() the new field gets the text just stored.
        ipOptions.configValue = _config.server_ip;
        ipOptions.onChanged = [self](const QString& t) {
            if (self)
                self->takeIp(t);
        };
        ip = _util.textField(&_ip, ipOptions);
        SettingsUtil::TextFieldOptions portOptions;
        portOptions.configValue = _config.server_port;
        portOptions.onChanged = [self](const QString& t) {
            if (self)
                self->takePort(t);
        };
        port = _util.textField(&_port, portOptions);
        ip->setObjectName(QStringLiteral("serverIp"));
        port->setObjectName(QStringLiteral("serverPort"));
    } else {
        ip = _readOnlyBox(_config.server_ip, QStringLiteral("serverIp"));
        port = _readOnlyBox(_config.server_port, QStringLiteral("serverPort"));
    }
    layout->addWidget(_util.wrapper(ip, QStringLiteral("Server IP"), twoThirds));
    layout->addWidget(_util.wrapper(port, QStringLiteral("Server Port"), twoThirds));
    _layout->addWidget(_content);
}
