#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class ConnectionSheet;
class CustomWindowBar;
class QLabel;
class QPushButton;
class ServerDiscovery;

// The screen shown when the practice server did not answer: it says so,
// offers to find the server on the local network ("Automatisch verbinden" on
// a first start, "Verbindung prüfen" otherwise) and opens the connection
// sheet from its gear. Every way out ends in `onRetry`, the root screen's
// reconnect, which replaces this screen.
//
// The discovery belongs to the root screen, which outlives this screen: a run
// started here ends even when the screen is gone, and on success calls
// `onRetry` (a second time after "Verbindung prüfen") without touching the
// screen. Without a discovery the search ends at once with nothing found.
class Homeless : public QWidget {
    Q_OBJECT
public:
    Homeless(std::function<void()> onRetry, bool showWindowBar, ServerDiscovery* discovery,
             QWidget* parent = nullptr);
    ~Homeless() override;

    bool isFirstLoad() const { return _isFirstLoad; }
    bool isSearching() const { return _isSearching; }

    QString titleText() const;
    QString descriptionText() const;
    QString buttonText() const;

    // The button: unless first start, retries at once; then searches.
    void onButtonPressed();
    // Opens the connection sheet; the sheet emits closed() when it is gone.
    ConnectionSheet* _showConnectionSettings();

    // Whether an address and port form a server address the client can use:
    // a valid host and a port of digits in 1..65535.
    static bool formsServerUrl(const QString& host, const QString& port);

    CustomWindowBar* windowBar() const { return _bar; }
    QPushButton* button() const { return _button; }
    QLabel* gear() const { return _gear; }
    QVariantAnimation* controller() { return &_controller; }
    QVariantAnimation* secoundController() { return &_secoundController; }

    static constexpr int kControllerMs = 500;
    static constexpr int kSecondDelayMs = 800;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _setSearching(bool searching);
    void _paintLogo();
    void _placeCorners();
    void _onSheetSaved();

    std::function<void()> _onRetry;
    QPointer<ServerDiscovery> _discovery;
    bool _isFirstLoad = false;
    bool _isSearching = false;
    bool _started = false;

    CustomWindowBar* _bar = nullptr;
    QWidget* _idle = nullptr;
    QWidget* _searching = nullptr;
    QWidget* _logoSlot = nullptr;
    QLabel* _logo = nullptr;
    QLabel* _title = nullptr;
    QLabel* _description = nullptr;
    QPushButton* _button = nullptr;
    QLabel* _gear = nullptr;
    QWidget* _maker = nullptr;
    QPixmap _logoPixmap;
    QVariantAnimation _controller;
    QVariantAnimation _secoundController;
};
