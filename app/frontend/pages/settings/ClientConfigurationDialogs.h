#pragma once

#include "helpers/SettingsUtil.h"
#include "helpers/TextController.h"

#include <QColor>
#include <QFuture>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class AnimatedDialog;
class ClientConfigurationListRow;
class Config;
class QPushButton;

// The dialogs of the configurations kept on the practice server: save the
// local configuration under a name (with the question to override a taken
// one), list the stored ones to load or delete one, and the error notice.
// One instance per button press, shared by its dialogs and requests; nothing
// of it outlives them:
//
//   ClientConfigurationDialogs::create()->saveConfiguration(page);
//   ClientConfigurationDialogs::create()->loadAllConfigurations(page, onClose);
//
// A follow-up dialog (question, notice, reopened list) opens over the page the
// first one was opened from, and only while that page is still shown; a reply
// that arrives after the page was left is dropped.
class ClientConfigurationDialogs : public std::enable_shared_from_this<ClientConfigurationDialogs> {
public:
    static std::shared_ptr<ClientConfigurationDialogs> create();
    static std::shared_ptr<ClientConfigurationDialogs> create(Config& config);

    // Opens the save dialog over the page.
    void saveConfiguration(QWidget* context);
    // Writes the configuration file, then sends it under the entered name
    // (nothing when the name is empty); the override question on a taken
    // name, the error notice on any other failure.
    QFuture<void> readAndSaveConfiguration(QWidget* context);
    // Fetches the stored names and opens the list over the page; `onLoaded`
    // runs after a configuration of this list was loaded.
    QFuture<void> loadAllConfigurations(QWidget* context, std::function<void()> onLoaded);
    // Loads one configuration: checked, written over the local file, applied
    // (Config::reloadConfig), then `onLoaded`. A refused or failed one leaves
    // the file and the settings as they were.
    QFuture<void> fetchAndLoadConfiguration(QWidget* context, const QString& name, std::function<void()> onLoaded);

    TextController& nameController() { return _nameController; }
    int hoveredIndex() const { return _hoveredIndex; }
    int selectedIndex() const { return _selectedIndex; }
    void setSelectedIndex(int index) { _selectedIndex = index; }
    const QStringList& names() const { return _names; }

    // The background of list row i.
    QColor _resolveContentBackgroundColor(int index) const;

    static constexpr int kDurationMs = 325;
    static constexpr int kDialogWidth = 750;
    static constexpr int kSaveHeight = 325;
    static constexpr int kListHeight = 500;
    static constexpr int kNoticeHeight = 500;
    static constexpr int kListBoxWidth = 400;
    static constexpr int kRowHeight = 50;

    static QColor redAccent() { return QColor(0xFF, 0x52, 0x52); }
    static QColor materialRed() { return QColor(0xF4, 0x43, 0x36); }
    static QColor unselectedButton() { return QColor(0xAD, 0xAD, 0xAD); }

    // German texts of failures the server reports without a text of its own.
    static QString saveFailedText();
    static QString replaceRefusedText();
    static QString deleteRefusedText();
    static QString unreadableReplyText();

    void _requestOverride(QWidget* context, const QString& content);
    void _requestDelete(QWidget* context, const QString& name, std::function<void()> onLoaded);
    void _cannotSaveConfig(QWidget* context, const QString& error);
    ClientConfigurationListRow* _resolveListItem(int index);

private:
    explicit ClientConfigurationDialogs(Config& config);

    bool _pageShown() const;
    QFuture<void> _send(QWidget* context, const QString& content);
    void _openList(QWidget* context, std::function<void()> onLoaded);
    void _redrawList();
    void _loadSelected();

    Config& _config;
    TextController _nameController;
    SettingsUtil _util;
    int _hoveredIndex = -1;
    int _selectedIndex = -1;
    QStringList _names;
    QPointer<QWidget> _page;
    // The list dialog while it is open.
    QPointer<AnimatedDialog> _listDialog;
    QList<QPointer<ClientConfigurationListRow>> _rows;
    QPointer<QPushButton> _loadButton;
    std::function<void()> _onLoaded;
};
