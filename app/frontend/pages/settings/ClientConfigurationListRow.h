#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

// One row of the list of stored configurations: 50 high, the name centred
// (faded out where it does not fit), the remove icon at the right. It only
// reports the pointer and clicks; the dialog decides its colours.
class ClientConfigurationListRow : public QWidget {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void()> onEnter;
        std::function<void()> onLeave;
        std::function<void()> onClick;
        std::function<void()> onDoubleClick;
        std::function<void()> onRemove;
    };

    ClientConfigurationListRow(const QString& name, Handlers handlers, QWidget* parent = nullptr);

    void setLook(const QColor& background, bool selected);
    QColor background() const { return _background; }
    bool isSelected() const { return _selected; }
    const QString& name() const { return _name; }
    // Where the remove icon is drawn (clicks there remove).
    QRect removeIconRect() const;

    static constexpr int kHeight = 50;
    static constexpr int kIconSize = 27;
    static constexpr int kIconMargin = 15;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QString _name;
    Handlers _handlers;
    QColor _background = Qt::white;
    bool _selected = false;
    bool _afterDoubleClick = false;
};
