#pragma once

#include <QPointer>
#include <QWidget>

// A modal layer over the whole window holding one small box (a menu, an
// info card) at the pointer; a click beside the box or Escape closes it.
// The layer is a child of the window, so a screenshot of the window shows it.
class ImportPreviewPopupLayer : public QWidget {
    Q_OBJECT
public:
    // Opens `content` (the layer takes it) with its top left corner at the
    // pointer, moved inside the window where it would stick out. Without a
    // window the content is deleted and nullptr returned.
    static ImportPreviewPopupLayer* open(QWidget* context, QWidget* content, const QPoint& globalPos);
    // The layer open now, if any.
    static ImportPreviewPopupLayer* current();

    QWidget* content() const { return _content; }
    // Closes the layer (it is deleted later).
    void dismiss();

signals:
    void dismissed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ImportPreviewPopupLayer(QWidget* window, QWidget* content, const QPoint& globalPos);
    void _place();

    QWidget* _content = nullptr;
    QPoint _globalPos;
    bool _dismissed = false;
    static QPointer<ImportPreviewPopupLayer> _current;
};
