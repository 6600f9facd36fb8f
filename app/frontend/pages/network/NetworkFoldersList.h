#pragma once

#include "backend/NetworkFolder.h"
#include "backend/util/Logger.h"

#include <QFuture>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class AnimatedDialog;
class NetworkFolderNotifier;
class NetworkFolderRow;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The content of the dialog "Netzwerkordner auswählen": the network folders
// registered on the server (NFolderStorage's list) with the one the page shows
// marked; a click chooses a folder, the minus removes one (no question), and
// "hinzufügen" registers a folder picked below the volumes root. The page
// learns of it through onSelect and onFoldersChanged.
//
// The dialog closes itself after a choice, after a folder was added and
// after the last folder was removed.
class NetworkFoldersList : public QWidget {
    Q_OBJECT
public:
    NetworkFoldersList(AnimatedDialog* dialog, NetworkFolderNotifier* selectedNetworkFolderNotifier,
                       std::function<void()> onFoldersChanged, std::function<void(const NetworkFolder&)> onSelect,
                       QWidget* parent = nullptr);

    // The dialog with its frame: sizeFade over 325 ms, closed by a tap beside it.
    static QFuture<QVariant> show(QWidget* context, NetworkFolderNotifier* notifier,
                                  std::function<void()> onFoldersChanged,
                                  std::function<void(const NetworkFolder&)> onSelect);

    double contentHeight() const { return _contentHeight; }
    const std::optional<NetworkFolder>& selectedNF() const { return _selectedNF; }
    QList<NetworkFolderRow*> rows() const;
    QPushButton* addButton() const { return _add; }

    // Row operations (the rows call them).
    void choose(int index);
    QFuture<void> _handleDelete(int index);
    QFuture<void> _addFolder();

    static QString title() { return QStringLiteral("Netzwerkordner auswählen"); }
    // The folder the user picks, starting below the volumes, with forward
    // slashes only; empty when nothing was picked or there is no folder
    // picker (logged).
    static QString pickFolder(const Logger& log);
    static constexpr int RowHeight = 65;
    static constexpr int ButtonHeight = 50;
    static constexpr int ReloadMs = 25;
    static constexpr int Duration = 325;
    // n folders: n × 65 + 50.
    static double startHeight(int folderCount) { return folderCount * RowHeight + ButtonHeight; }
    // The box is 40 % of the window wide.
    static int boxWidth(int windowWidth) { return windowWidth * 2 / 5; }

    // The box as high as the content (the list scrolls on a small window),
    // the dialog's frame around it.
    void _applyHeight();

private:
    void _showRows(const QList<NetworkFolder>& folders);
    void _reloadNetworkFoldersList();
    void _close();

    QPointer<AnimatedDialog> _dialog;
    QPointer<NetworkFolderNotifier> _notifier;
    std::function<void()> _onFoldersChanged;
    std::function<void(const NetworkFolder&)> _onSelect;
    double _contentHeight = 0;
    std::optional<NetworkFolder> _selectedNF;
    QScrollArea* _scroll = nullptr;
    QWidget* _listWidget = nullptr;
    QVBoxLayout* _listLayout = nullptr;
    QPushButton* _add = nullptr;
    Logger _log{QStringLiteral("NetworkFoldersList")};
};
