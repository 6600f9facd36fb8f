#include "helpers/ImportPreviewPopupLayer.h"


#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

QPointer<ImportPreviewPopupLayer> ImportPreviewPopupLayer::_current;

ImportPreviewPopupLayer* ImportPreviewPopupLayer::open(QWidget* context, QWidget* content, const QPoint& globalPos)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window) {
        delete content;
        return nullptr;
    }
    if (_current)
        _current->dismiss();
    auto* layer = new ImportPreviewPopupLayer(window, content, globalPos);
    _current = layer;
    return layer;
}

ImportPreviewPopupLayer* ImportPreviewPopupLayer::current() { return _current.data(); }

ImportPreviewPopupLayer::ImportPreviewPopupLayer(QWidget* window, QWidget* content, const QPoint& globalPos)
    : QWidget(window), _content(content), _globalPos(globalPos)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    content->setParent(this);
    window->installEventFilter(this);
    _place();
    show();
    raise();
    content->show();
    setFocus();
}

void ImportPreviewPopupLayer::_place()
{
    QWidget* window = parentWidget();
    setGeometry(window->rect());
    _content->adjustSize();
    const QSize size = _content->size();
    QPoint at = window->mapFromGlobal(_globalPos);
    at.setX(std::clamp(at.x(), 0, std::max(0, width() - size.width())));
    at.setY(std::clamp(at.y(), 0, std::max(0, height() - size.height())));
    _content->move(at);
}

void ImportPreviewPopupLayer::dismiss()
{
    if (_dismissed)
        return;
    _dismissed = true;
    if (_current == this)
        _current = nullptr;
    hide();
    emit dismissed();
    deleteLater();
}

void ImportPreviewPopupLayer::mousePressEvent(QMouseEvent* event)
{
    if (!_content->geometry().contains(event->position().toPoint()))
        dismiss();
    event->accept();
}

void ImportPreviewPopupLayer::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ImportPreviewPopupLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        _place();
    return QWidget::eventFilter(watched, event);
}
