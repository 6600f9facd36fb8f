#pragma once

#include "frontend/pages/dicom/DicomDevicesDialog.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QLabel;

// One row of the device list, 50 high: the device name centred and, at the
// right, the use mark (a dot 15 across with its tooltip, or an empty gap 20
// wide). The dialog sets its look; the row reports the mouse.
class DicomDeviceRow : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> entered;
        std::function<void()> left;
        std::function<void()> clicked;
    };

    DicomDeviceRow(const QString& name, Callbacks callbacks, QWidget* parent = nullptr);

    void setLook(const QColor& background, const QColor& textColor, DicomDevicesDialog::UseMark mark);

    QColor background() const { return _background; }
    DicomDevicesDialog::UseMark mark() const { return _mark; }
    QLabel* nameLabel() const { return _name; }
    // The mark's place: the dot with its tooltip, or the empty gap.
    QWidget* markWidget() const { return _markWidget; }

    static constexpr int DotSize = 15;
    static constexpr int GapWidth = 20;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Callbacks _callbacks;
    QLabel* _name = nullptr;
    QWidget* _markWidget = nullptr;
    QColor _background = Qt::white;
    DicomDevicesDialog::UseMark _mark = DicomDevicesDialog::UseMark::None;
    bool _pressed = false;
};
