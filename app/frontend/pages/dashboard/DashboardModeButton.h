#pragma once

#include <QAbstractButton>

// A mode button of the dashboard's mode row ("Alle Patienten", "Zuletzt
// verwendete Patienten"), 40 high with rounded ends. The active one is drawn
// in the brand colour with white text, the other in "#E4E4EE" with black
// text. With a count set (not -1) a small pill with the number stands before
// the label: white with the number in the brand colour while the button is
// active, else the brand colour at 75 % opacity with a white number.
class DashboardModeButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 40;

    explicit DashboardModeButton(const QString& label, QWidget* parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return _active; }
    // -1: no pill.
    void setCount(int count);
    int count() const { return _count; }

    // The colours in use, for the screens' checks.
    QColor background() const;
    QColor textColor() const;
    QColor pillColor() const;
    QColor pillTextColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _pillText() const { return QString::number(_count); }
    int _pillWidth() const;

    bool _active = false;
    int _count = -1;
};
