#pragma once

#include "backend/NetworkFolder.h"

#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class AnimatedButton;
class QLabel;
class QPushButton;
class QToolButton;

// The top bar of the network-folder page: "aktualisieren", the box with the
// shown folder's link and the folder icon that opens the folders dialog, the
// details switch and the import button ("Importieren" with details,
// "Direktimport" without; disabled while a listing runs or the current list
// is empty).
class NetworkFolderPanel : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onReload;
        std::function<void()> onToggleDetails;
        std::function<void()> onImport;
        std::function<void()> onOpenSettings;
    };

    explicit NetworkFolderPanel(Callbacks callbacks, QWidget* parent = nullptr);

    // What the bar shows; the import button and the box follow it.
    void setState(bool showDetails, const std::optional<NetworkFolder>& folder, bool isLoading, bool listEmpty);

    bool importEnabled() const { return _importEnabled; }
    QString importText() const;
    QPushButton* reloadButton() const { return _reload; }
    QPushButton* detailsButton() const { return _details; }
    QToolButton* settingsButton() const { return _settings; }
    QLabel* linkLabel() const { return _link; }
    QWidget* folderBox() const { return _box; }
    AnimatedButton* animatedImportButton() const { return _animatedImport; }
    QPushButton* disabledImportButton() const { return _disabledImport; }
    int boxHeight() const { return qRound(_boxHeight); }

    static constexpr int DetailsHeight = 120;
    static constexpr int CompactHeight = 85;
    static constexpr int BoxMs = 100;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _layout();
    void _rebuildImport(const QString& text, bool enabled);

    Callbacks _callbacks;
    bool _showDetails = true;
    bool _importEnabled = false;
    std::optional<bool> _builtFor; // the enabled state the import button was built for
    QString _builtText;
    qreal _boxHeight = DetailsHeight;
    QVariantAnimation _boxAnimation;
    QString _linkText;

    QPushButton* _reload = nullptr;
    QWidget* _box = nullptr;
    QLabel* _link = nullptr;
    QToolButton* _settings = nullptr;
    QPushButton* _details = nullptr;
    AnimatedButton* _animatedImport = nullptr;
    QPushButton* _disabledImport = nullptr;
};
