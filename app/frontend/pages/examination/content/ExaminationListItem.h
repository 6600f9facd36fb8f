#pragma once

#include "backend/ExaminationFolder.h"

#include <QColor>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

// One row of the examination list, exactly 116 high: a card (corners 10)
// with the time (dd.MM.yyyy - HH:mm), the title (centred, bold) and the file
// count. The chosen row is drawn in the primary colour at 90 % with white
// text, the others white (the colour change over 100 ms). A row without files
// is drawn at 40 % with "Gelöscht" slanted over it; a row whose examination
// is selected as a whole lies under a dark layer with a check mark.
//
// A left click anywhere chooses the row; the right-click menu opens over the
// whole card of a marked row, else only in the area 200 by 95 at its top left.
class ExaminationListItem : public QWidget {
    Q_OBJECT
public:
    ExaminationListItem(int position, const ExaminationFolder& examination, bool chosen, bool marked,
                        QWidget* parent = nullptr);

    void setOnClick(std::function<void(int)> onClick) { _onClick = std::move(onClick); }
    void setOnMenu(std::function<void(int, const QPoint&)> onMenu) { _onMenu = std::move(onMenu); }

    // New state for the same place: the colour follows over 100 ms.
    void setState(const ExaminationFolder& examination, bool chosen, bool marked);
    const ExaminationFolder& examination() const { return _examination; }

    int position() const { return _position; }
    bool isChosen() const { return _chosen; }
    bool isMarked() const { return _marked; }
    bool showsDeleted() const { return _examination.filescount == 0; }
    QString timeText() const;
    QString titleText() const { return _examination.folderName; }
    QString countText() const;
    // Where a right click opens the menu.
    QRect menuArea() const;
    QColor cardColor() const { return _color; }

    static constexpr int Height = 116;
    static constexpr int ColorMs = 100;
    static QString deletedText() { return QStringLiteral("Gelöscht"); }
    static QColor checkColor() { return QColor(0x8B, 0xC3, 0x4A); } // light green

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QRect _cardRect() const;

    int _position;
    ExaminationFolder _examination;
    bool _chosen;
    bool _marked;
    QColor _color;
    QVariantAnimation _colorAnimation;
    std::function<void(int)> _onClick;
    std::function<void(int, const QPoint&)> _onMenu;
};
