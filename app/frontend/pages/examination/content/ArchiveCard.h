#pragma once

#include "backend/ExaminationFile.h"

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class PelvaneImage;
class QLabel;

// One card of an image grid: the thumbnail (PelvaneImage) over the file's
// name, time, comment and, in the examination grid, its category. A selected
// card is drawn in the primary colour (90 %) with white texts and a dark
// layer with a check mark over the thumbnail; a deleted file's card is drawn
// at 45 % opacity. The card paints no shadow itself: its grid paints the
// shadows of all cards under them (ArchiveGridCanvas), from elevation().
class ArchiveCard : public QWidget {
    Q_OBJECT
public:
    struct Look {
        bool showCategory = true;  // the examination grid's category line
        bool dimDeleted = true;    // 45 % opacity for a deleted file
        bool handCursor = true;
    };

    ArchiveCard(const ExaminationFile& file, bool selected, Look look, QWidget* parent = nullptr);

    const ExaminationFile& file() const { return _file; }
    // Another record for the same place (a restore): the picture follows the id.
    void setFile(const ExaminationFile& file);
    bool isSelected() const { return _selected; }
    void setSelected(bool selected, bool animated);
    int elevation() const { return _elevation; }
    void setElevation(int elevation);
    // The card's colour now (animated between white and the primary colour).
    QColor cardColor() const { return _color; }
    bool dimmed() const;
    PelvaneImage* image() const { return _image; }

    static constexpr qreal kRadius = 12.5;
    static constexpr qreal kDeletedOpacity = 0.45;
    static constexpr int kColorAnimationMs = 100;
    static QColor shadowColor(bool selected);
    // The surface the grids' cards lie on.
    static QColor gridBackground() { return QColor(0xF4, 0xF4, 0xF4); }

    std::function<void()> onClicked;
    std::function<void(const QPoint& globalPos)> onContextMenu;
    std::function<void(bool inside)> onHover;

signals:
    void elevationChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int _textHeight() const;
    void _layoutChildren();

    ExaminationFile _file;
    bool _selected;
    Look _look;
    int _elevation = 20;
    QColor _color;
    QVariantAnimation _colorAnimation;
    PelvaneImage* _image = nullptr;
    QWidget* _selectionLayer = nullptr;
    QWidget* _dimLayer = nullptr;
};

// The surface the cards of a grid lie on: paints their shadows (rounded,
// soft, as high as each card's elevation) before the cards paint themselves.
class ArchiveGridCanvas : public QWidget {
    Q_OBJECT
public:
    explicit ArchiveGridCanvas(QWidget* parent = nullptr);
    ~ArchiveGridCanvas() override;
    void addCard(ArchiveCard* card);
    const QList<ArchiveCard*>& cards() const { return _cards; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<ArchiveCard*> _cards;
};
