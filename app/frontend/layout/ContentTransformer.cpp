#include "frontend/layout/ContentTransformer.h"

#include "frontend/layout/ContentScaleGeometry.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "frontend/layout/ScaledSnapshot.h"
#include "helpers/Config.h"

#include <QCoreApplication>
#include <QLayout>

ContentTransformer::ContentTransformer(ContentTransformerModel* model, QWidget* parent)
    : QWidget(parent), _model(model), _snapshot(new ScaledSnapshot(this))
{
    _scaleAnimation.setStartValue(ContentScaleGeometry::kStartScale);
    _scaleAnimation.setEndValue(ContentScaleGeometry::kEndScale);
    _scaleAnimation.setEasingCurve(QEasingCurve::Linear);
    connect(&_scaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _scale = v.toDouble();
        // The page goes on living while it grows in (its list arrives, its
        // cards fade in): each step shows it as it is now, not as it was
        // when the change began. It is taken once the step is over, when
        // the page's own animations of the same step have moved too.
        _requestRetake();
        _snapshot->setScale(_scale);
    });
    connect(&_scaleAnimation, &QVariantAnimation::finished, this, [this] { _finishTransition(); });
    if (_model)
        connect(_model, &ContentTransformerModel::contentChanged, this, [this] { _showContent(); });
    _showContent();
}

ContentTransformer::~ContentTransformer()
{
    _scaleAnimation.stop();
}

bool ContentTransformer::isShowingSnapshot() const
{
    return _snapshot->hasSnapshot() && !_snapshot->isHidden();
}

QRect ContentTransformer::pageRect() const
{
    return ContentScaleGeometry::pageRect(rect(), window()->size());
}

void ContentTransformer::_showContent()
{
    _scaleAnimation.stop();
    _snapshot->clear();
    QWidget* page = _model ? _model->content() : nullptr;
    if (_page && _page != page && _page->parentWidget() == this)
        _page->hide();
    _page = page;
    _scale = ContentScaleGeometry::kEndScale;
    if (!page)
        return;
    if (page->parentWidget() != this)
        page->setParent(this);

    // Lay the live page out once, at its full size.
    page->setGeometry(pageRect());
    page->show();
    if (QLayout* layout = page->layout())
        layout->activate();

    const int duration = ContentScaleGeometry::durationMs(Config::instance().animations_activated);
    if (duration <= 0)
        return;
    // A page shown with an area that is not shown yet (the first page)
    // starts only once both are: its picture is taken then.
    _pictureDue = !isVisible();
    _snapshot->setSnapshot(_pictureDue ? QPixmap() : page->grab(), pageRect());
    _scale = ContentScaleGeometry::kStartScale;
    _snapshot->setScale(_scale);
    _snapshot->setGeometry(rect());
    _snapshot->raise();
    _snapshot->show();
    _scaleAnimation.setDuration(duration);
    _scaleAnimation.start();
}

void ContentTransformer::pageChanged(QWidget* inside)
{
    for (QWidget* w = inside; w; w = w->parentWidget()) {
        auto* area = qobject_cast<ContentTransformer*>(w);
        if (!area)
            continue;
        if (area->_page && inside != area->_page && area->_page->isAncestorOf(inside))
            area->_requestRetake(QRect(inside->mapTo(area->_page, QPoint(0, 0)), inside->size()));
        else
            area->_requestRetake();
        return;
    }
}

void ContentTransformer::_requestRetake(const QRect& part)
{
    if (!_page || !_snapshot->hasSnapshot() || _scaleAnimation.state() != QAbstractAnimation::Running)
        return;
    // The whole page, or the parts that changed since the last picture.
    if (part.isNull())
        _retakeWhole = true;
    else
        _retakeParts += part.intersected(_page->rect());
    if (_retakePending)
        return;
    _retakePending = true;
    QMetaObject::invokeMethod(this, [this] { _retake(); }, Qt::QueuedConnection);
}

void ContentTransformer::_retake()
{
    const QRegion parts = _retakeWhole ? QRegion() : _retakeParts;
    _retakePending = false;
    _retakeWhole = false;
    _retakeParts = QRegion();
    // A picture not taken yet (the first page's) is taken whole.
    if (_page && _scaleAnimation.state() == QAbstractAnimation::Running)
        _snapshot->retake(_page, pageRect(), parts);
}

void ContentTransformer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The page has been shown with this area and has started: the first
    // frame shows it as it is now. Taken once the show is over (a stacked
    // layout shows its page with updates off, and such a page renders
    // nothing) and once what the page added on starting is laid out; the
    // frame is drawn after that.
    if (_pictureDue) {
        _pictureDue = false;
        QMetaObject::invokeMethod(this, [this] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            _retake();
        }, Qt::QueuedConnection);
    }
}

void ContentTransformer::_finishTransition()
{
    _snapshot->clear();
    _scale = ContentScaleGeometry::kEndScale;
}

void ContentTransformer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (_page)
        _page->setGeometry(pageRect());
    _snapshot->setGeometry(rect());
}
