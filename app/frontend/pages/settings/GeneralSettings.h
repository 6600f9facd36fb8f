#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class Category;
class QPushButton;
class SmoothScrollArea;
class VoidCallbackShortcut;

// The settings frame "Allgemeine Einstellungen", shown by the dashboard in
// place of its patient list. It holds the cards of the GDT, archive and view
// settings and the server address in titled sections, and the buttons that
// store the configuration on the server or load one from there. Controls
// write into Config at once; leaving the frame writes the configuration file.
//
// The dashboard makes it with its save-and-leave steps:
//
//   _settings = new GeneralSettings([this] {
//       GeneralSettings::saveAndLeave(this, _settings, [this] { _closeSettings(); });
//   }, this);
//
// Ways of leaving: the dashboard's button, Escape inside the frame (saves,
// then `onClose`), a configuration loaded from the server (`onClose`). Once
// leaving has begun, further ways do nothing here and fields that lose the
// focus report nothing. Closing the main window while a frame is open saves
// the configuration file first (a close hook of WindowGeometryKeeper).
class GeneralSettings : public QWidget {
    Q_OBJECT
public:
    explicit GeneralSettings(std::function<void()> onClose, QWidget* parent = nullptr);
    ~GeneralSettings() override;

    // The dashboard's save-and-leave steps: log "Saving configuration", save
    // the file, `closeFrame` (which may delete the frame, best later), then,
    // while `dashboard` is still shown, log "Closing settings" and show the
    // message bar; last, whatever happened, the left bar reloads its items.
    static void saveAndLeave(QWidget* dashboard, GeneralSettings* frame, const std::function<void()>& closeFrame);

    // Escape: saves the file, then runs `onClose` (after the key event).
    void leaveByEscape();
    // The buttons of "Netzwerkkonfigurationen".
    void saveToNetwork();
    void loadFromNetwork();

    bool isLeaving() const { return _leaving; }
    void beginLeaving() { _leaving = true; }
    // Whether `widget` lies in a frame that is being left.
    static bool isLeavingAround(const QWidget* widget);
    // Frames that exist now.
    static int openCount();

    static QStringList stringListFromCategories(const QList<Category>& categories);
    const std::shared_ptr<QStringList>& categoryNames() const { return _categoryNames; }

    SmoothScrollArea* scrollArea() const { return _scroll; }
    VoidCallbackShortcut* shortcut() const { return _shortcut; }
    QPushButton* saveButton() const { return _saveButton; }
    QPushButton* loadButton() const { return _loadButton; }

    static QString savedText() { return QStringLiteral("Konfiguration wurde gespeichert!"); }
    static QString notSavedText() { return QStringLiteral("Konfiguration konnte nicht gespeichert werden!"); }

private:
    static void _registerCloseHook();
    static void _saveOnWindowClose();
    QWidget* _buildPage();

    std::function<void()> _onClose;
    std::shared_ptr<QStringList> _categoryNames;
    bool _leaving = false;
    SmoothScrollArea* _scroll = nullptr;
    VoidCallbackShortcut* _shortcut = nullptr;
    QPushButton* _saveButton = nullptr;
    QPushButton* _loadButton = nullptr;
};
