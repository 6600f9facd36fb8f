#include "frontend/layout/ContentTransformer.h"

#include "frontend/layout/ContentScaleGeometry.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "frontend/layout/ScaledSnapshot.h"
#include "helpers/Config.h"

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
        if (_page && _snapshot->hasSnapshot() && _scaleAnimation.state() == QAbstractAnimation::Running
            && !_retakePending) {
            _retakePending = true;
            QMetaObject::invokeMethod(this, [this] { _retake(); }, Qt::QueuedConnection);
        }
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
    _snapshot->setSnapshot(page->grab(), pageRect());
    _scale = ContentScaleGeometry::kStartScale;
    _snapshot->setScale(_scale);
    _snapshot->setGeometry(rect());
    _snapshot->raise();
    _snapshot->show();
    _scaleAnimation.setDuration(duration);
    _scaleAnimation.start();
}

void ContentTransformer::_retake()
{
    _retakePending = false;
    if (_page && _snapshot->hasSnapshot() && _scaleAnimation.state() == QAbstractAnimation::Running)
        _snapshot->retake(_page, pageRect());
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
