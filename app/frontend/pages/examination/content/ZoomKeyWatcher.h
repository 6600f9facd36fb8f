#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// Follows the zoom key of an image grid (the left Control key) wherever the
// keyboard focus is inside the grid's window, so the key works even while a
// surrounding focus scope holds the focus. Reports each press and release.
class ZoomKeyWatcher : public QObject {
    Q_OBJECT
public:
    ZoomKeyWatcher(QWidget* owner, std::function<void(bool held)> onChanged);
    ~ZoomKeyWatcher() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> _owner;
    std::function<void(bool)> _onChanged;
};
