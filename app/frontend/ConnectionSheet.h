#pragma once

#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

class QPushButton;
class SettingsTextField;
class TextController;

// The connection sheet of the no-server screen: a modal panel that rises
// from the bottom edge of its parent, at most 0.85 of the parent's width
// wide and 350 high, over a dimmed backdrop. It holds the server's address
// and port as editable rows (each field writes its text into Config when it
// loses or gains the keyboard focus) and the button "Speichern".
//
// "Speichern" closes the sheet and emits saved(); a click on the backdrop or
// Escape closes it and emits nothing but closed(). The sheet deletes itself
// once closed.
class ConnectionSheet : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionSheet(QWidget* parent);

    static constexpr qreal kWidthFactor = 0.85;
    static constexpr int kMaxHeight = 350;
    static constexpr int kRiseMs = 250;

    // Shows the sheet and lets it rise.
    void open();
    void closeSheet();

    QWidget* panel() const { return _panel; }
    QPushButton* saveButton() const { return _save; }
    SettingsTextField* ipField() const { return _ipField; }
    SettingsTextField* portField() const { return _portField; }
    // Where the panel comes to rest inside the sheet.
    QRect panelRestGeometry() const;

signals:
    void saved();
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _fitToParent();

    QWidget* _panel = nullptr;
    QPushButton* _save = nullptr;
    TextController* _ipText = nullptr;
    TextController* _portText = nullptr;
    SettingsTextField* _ipField = nullptr;
    SettingsTextField* _portField = nullptr;
    QPropertyAnimation _rise;
    bool _closing = false;
};
