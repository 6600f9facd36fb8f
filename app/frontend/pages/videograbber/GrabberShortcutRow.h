#pragma once

#include <QLabel>

#include <functional>

// The shortcut text of a settings row of the camera panel: a tap runs
// `onTap`, and while it holds the keyboard focus every key event (press and
// release) goes to `onKey`, which tells whether it was taken.
class GrabberShortcutRow : public QLabel {
    Q_OBJECT
public:
    using KeyHandler = std::function<bool(QKeyEvent*)>;
    GrabberShortcutRow(std::function<void()> onTap, KeyHandler onKey, QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::function<void()> _onTap;
    KeyHandler _onKey;
};
