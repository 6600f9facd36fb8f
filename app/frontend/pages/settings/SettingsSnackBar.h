#pragma once

#include <QLabel>
#include <QString>
#include <QTimer>

// A floating message bar near the bottom of a window: white text on the
// dark colour (Config::secondaryColor), 66 of space on the left and right,
// gone after its time (2 s by default).
//
//   SettingsSnackBar::show(dashboard, QStringLiteral("Konfiguration wurde gespeichert!"));
class SettingsSnackBar : public QLabel {
    Q_OBJECT
public:
    // Shows the bar over the window of `context`; nullptr without a window.
    static SettingsSnackBar* show(QWidget* context, const QString& text, int durationMs = kDurationMs);
    // The same bar `bottomSpace` above the window's lower edge.
    static SettingsSnackBar* show(QWidget* context, const QString& text, int durationMs, int bottomSpace);

    static constexpr int kDurationMs = 2000;
    static constexpr int kSideSpace = 66;
    static constexpr int kBottomSpace = 20;
    static constexpr int kHeight = 48;

    QTimer* timer() { return &_timer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SettingsSnackBar(QWidget* window, const QString& text, int durationMs);
    void _place();

    QTimer _timer;
    int _bottomSpace = kBottomSpace;
};
