#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

class ContentTransformerModel;
class QLabel;
class QPushButton;
class WindowManager;

// The title bar of every full screen (the root's waiting screen, Home and
// the no-server screen): 50 high, the product logo on the left, the window's
// own minimise, maximise/restore and close buttons on the right; dragging the
// bar moves the window through the window system. It is dark blue while the
// window has the focus and darker without it. A tap on the logo returns to
// the dashboard.
//
// Geometry, the maximised state and the closing work belong to the window's
// WindowGeometryKeeper; the bar only presses the buttons.
//
// The GDT check is not the bar's: whoever runs it installs it with
// setCheckGDT, and each bar calls it once after its first frame (when still
// shown) and at every "focus" of the window.
class CustomWindowBar : public QWidget {
    Q_OBJECT
public:
    // `windowManager`: nullptr takes the platform's.
    explicit CustomWindowBar(const QString& title, QWidget* parent = nullptr,
                             WindowManager* windowManager = nullptr);
    ~CustomWindowBar() override;

    static constexpr int kHeight = 50;
    static constexpr int kLogoHeight = 28;
    static QColor focusedColor();   // "#13274D"
    static QColor unfocusedColor(); // "#192539"

    using CheckGDT = std::function<void()>;
    static void setCheckGDT(CheckGDT check);
    static void clearCheckGDT() { setCheckGDT({}); }

    QString title() const { return _title; }
    QColor barColor() const { return _barColor; }

    void onWindowEvent(const QString& name);
    void onWindowFocus();
    void onWindowBlur();

    // The logo row: 65 free, the logo 28 high, 15 free.
    QWidget* logoRow() const { return _logoRow; }
    QPushButton* minimizeButton() const { return _minimize; }
    QPushButton* maximizeButton() const { return _maximize; }
    QPushButton* closeButton() const { return _close; }

    // The logo's tap: unless the dashboard is shown, returns to it.
    void onLogoTap();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _callDashboard(ContentTransformerModel* model);
    void _checkGDT();
    void _updateMaximizeIcon();
    QPushButton* _button(const QString& icon, const QString& name);

    QString _title;
    QPointer<WindowManager> _wm;
    QColor _barColor;
    QWidget* _logoRow = nullptr;
    QPushButton* _minimize = nullptr;
    QPushButton* _maximize = nullptr;
    QPushButton* _close = nullptr;
    QPointer<ContentTransformerModel> _watchedModel;
    bool _firstShown = false;
    bool _logoPressed = false;
};
