#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>

class MarqueeText;

// The content of a folder row: the path on one line (scrolling when longer
// than its space) and a folder icon in the brand colour. After the pointer
// rested on it for 1 s, a tooltip shows the whole path for 300 ms.
// pick() opens the platform's folder chooser once and reports the chosen
// folder (see FolderPathRule); a cancel reports nothing.
class FolderPickRow : public QWidget {
    Q_OBJECT
public:
    FolderPickRow(std::function<void(const QString&)> onPicked, const QString& path, QWidget* parent = nullptr);

    void pick();
    const QString& path() const { return _path; }
    MarqueeText* marquee() const { return _marquee; }
    QTimer* tooltipTimer() { return &_tooltipWait; }

    static constexpr int kTooltipWaitMs = 1000;
    static constexpr int kTooltipShowMs = 300;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::function<void(const QString&)> _onPicked;
    QString _path;
    MarqueeText* _marquee;
    QTimer _tooltipWait;
    bool _picking = false;
};
