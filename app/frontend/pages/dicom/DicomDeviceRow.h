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

    // The rows' backgrounds in a list: the brand colour for the selected row,
    // then a light tint under the mouse, else white and grey by turns.
    static QColor hoverColor() { return QColor(0x8D, 0x9C, 0xC6, 26); }
    static QColor oddRowColor() { return QColor(0xF7, 0xF7, 0xF7); }
    static QColor listBackground(int index, int selectedIndex, int hoveredIndex);

    // What a list's rows report, by the row's index.
    struct ListCallbacks {
        std::function<void(int)> hovered; // the mouse came onto the row
        std::function<void(int)> left;    // the mouse left the row
        std::function<void(int)> clicked;
    };
    // The callbacks of a list dialog: the row under the mouse becomes the
    // hovered one, the hover ends when the mouse leaves that row, and a click
    // goes to clickRow. The dialog has setHoveredIndex, hoveredIndex and
    // clickRow.
    template <typename ListDialog>
    static ListCallbacks listCallbacks(ListDialog* dialog)
    {
        ListCallbacks callbacks;
        callbacks.hovered = [dialog](int i) { dialog->setHoveredIndex(i); };
        callbacks.left = [dialog](int i) {
            if (dialog->hoveredIndex() == i)
                dialog->setHoveredIndex(-1);
        };
        callbacks.clicked = [dialog](int i) { dialog->clickRow(i); };
        return callbacks;
    }
    // A box with one row a text, top to bottom, the rows named `rowName`
    // followed by their index; the rows are appended to `rows`.
    static QWidget* buildList(const QStringList& texts, const QString& boxName, const QString& rowName,
                              const ListCallbacks& callbacks, QList<DicomDeviceRow*>& rows);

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
