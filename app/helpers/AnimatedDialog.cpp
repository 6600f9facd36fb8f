/*
 * Shows a modal layer as a child widget covering a window, with the content on a stage inside it,
 * and plays its entrance and exit. open() constructs the layer, lets the builder make the content,
 * and _install() places it, moves the focus and starts the run to 1. One number, _progress, drives
 * the barrier's alpha, the content's place and the effect's frame. closeDialog() completes the
 * future first, then runs the same number back to 0, where _settled() returns the focus and
 * schedules the deletion. A shared registry of live dialogs decides which one is topmost and so
 * handles the keys.
 */
#include "helpers/AnimatedDialog.h"

#include "backend/util/Logger.h"
#include "frontend/AppWindow.h"
#include "helpers/ClosePopupButton.h"
#include "helpers/DialogTransitionEffect.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {
const Logger& logger()
{
    static const Logger l(QStringLiteral("AnimatedDialog"));
    return l;
}

// Holds plain pointers and owns nothing: the constructor appends and the destructor removes, so
// the order is that of creation and no deleted dialog stays listed.
QList<AnimatedDialog*>& registry()
{
    static QList<AnimatedDialog*> dialogs;
    return dialogs;
}

bool& instantFlag()
{
    static bool instant = false;
    return instant;
}
} // namespace

// The new dialog is a child of the window and deletes itself after closing, so the caller only
// borrows the pointer. The builder runs before the content is installed, when content() is still
// null. A missing builder or a null content gives an empty widget.
AnimatedDialog* AnimatedDialog::open(DialogTransitionType transition, const Builder& builder, QWidget* context,
                                     AnimatedDialogOptions options)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window || !window->isVisible()) {
        // The screen that asked may be gone: the dialog still belongs on the main window.
        if (QWidget* main = AppWindow::mainWindow())
            window = main;
    }
    if (!window) {
        logger().warning(QStringLiteral("No window to show the dialog on"));
        return nullptr;
    }
    auto* dialog = new AnimatedDialog(transition, options, window);
    QWidget* content = builder ? builder(*dialog) : nullptr;
    if (!content)
        content = new QWidget;
    dialog->_install(content);
    return dialog;
}

AnimatedDialog::AnimatedDialog(DialogTransitionType transition, AnimatedDialogOptions options, QWidget* window)
    : QWidget(window), _transition(transition), _options(options), _window(window)
{
    // Only the entrance length is clamped; a negative exitDuration must survive, because it
    // selects `duration` for the exit.
    _options.duration = qMax(0, _options.duration);
    _promise.start();
    _future = _promise.future();
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(window->rect());
    // One application-wide filter: it sees the window's resizes, every click
    // that reaches the stage (also those passed up from the dialog), and keys.
    qApp->installEventFilter(this);

    _stage = new QWidget(this);
    _stage->setGeometry(rect());

    _animation.setStartValue(0.0);
    _animation.setEndValue(1.0);
    connect(&_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setProgress(v.toReal()); });
    connect(&_animation, &QVariantAnimation::finished, this, &AnimatedDialog::_settled);
    registry().append(this);
}

// A dialog destroyed without closeDialog(), for instance together with its window, still completes
// its future, here with an invalid QVariant, so nobody waits on it forever.
AnimatedDialog::~AnimatedDialog()
{
    registry().removeAll(this);
    if (!_future.isFinished()) {
        _promise.addResult(QVariant());
        _promise.finish();
    }
}

void AnimatedDialog::_install(QWidget* content)
{
    _content = content;
    _content->setParent(_stage);
    // Content whose minimum and maximum sizes are equal has a fixed size and keeps it; other
    // content is fitted to its size hint. Later layout steps only read this size.
    if (_content->minimumSize() != _content->maximumSize())
        _content->adjustSize();
    _layoutContent();
    // Must be read before _focusContent() below moves the focus into this dialog.
    _previousFocus = QApplication::focusWidget();
    // A dialog that opens while another one is closing (a notice after a
    // list) hands the focus back to where the closing one found it.
    for (QWidget* w = _previousFocus; w; w = w->parentWidget()) {
        if (auto* below = qobject_cast<AnimatedDialog*>(w); below && below != this && below->_closing) {
            _previousFocus = below->_previousFocus;
            break;
        }
    }
    if (DialogTransition::isAnimated(_transition)) {
        _effect = new DialogTransitionEffect(_stage);
        _stage->setGraphicsEffect(_effect);
    }
    // Set before show(), so the first painted frame is the start of the entrance and not the
    // finished dialog.
    setProgress(0.0);
    show();
    raise();
    _content->show();
    _focusContent();
    logger().fine(QStringLiteral("Showing dialog with ") + dialogTransitionTypeName(_transition));
    // With a length of zero this settles at once and emits opened() before open() returns; only a
    // connection made inside the builder hears it then.
    _runTo(1.0);
}

// The place is limited to the layer, with the top left corner winning when the content is too
// large. On a layer 800 wide, content 200 wide asked for at x 780 lands at min(780, 600) = 600;
// without a position it lands at (800 - 200) / 2 = 300.
QRect AnimatedDialog::dialogGeometry() const
{
    if (!_content)
        return {};
    const QSize s = _content->size();
    if (_options.position) {
        const int x = qMax(0, qMin(_options.position->x(), width() - s.width()));
        const int y = qMax(0, qMin(_options.position->y(), height() - s.height()));
        return QRect(QPoint(x, y), s);
    }
    const int x = qMax(0, (width() - s.width()) / 2);
    const int y = qMax(0, (height() - s.height()) / 2);
    return QRect(QPoint(x, y), s);
}

QRect AnimatedDialog::hitGeometry() const
{
    const DialogTransitionFrame frame = currentFrame();
    if (!frame.hitTestMoving || frame.offset.isNull())
        return dialogGeometry();
    // The offset is a fraction of the stage, not pixels: 0.25 on a stage 800 wide shifts the
    // rectangle by 200.
    const QPoint shift(int(std::lround(frame.offset.x() * _stage->width())),
                       int(std::lround(frame.offset.y() * _stage->height())));
    return dialogGeometry().translated(shift);
}

void AnimatedDialog::_layoutContent()
{
    if (_window)
        setGeometry(_window->rect());
    _stage->setGeometry(rect());
    _applyFrame();
}

DialogTransitionFrame AnimatedDialog::currentFrame() const
{
    return DialogTransition::frame(_transition, _progress);
}

// Only shows the state at t. It never calls _settled(), so setting 1.0 by hand neither removes the
// effect nor emits opened(). The update() repaints the barrier, whose alpha depends on t.
void AnimatedDialog::setProgress(qreal t)
{
    _progress = qBound(0.0, t, 1.0);
    _applyFrame();
    update();
}

void AnimatedDialog::_applyFrame()
{
    // A slide that tests taps against its sliding position moves the content
    // itself, so clicks reach the controls where they are drawn; the effect
    // then only fades. Every other transition leaves the content at its final
    // place and the effect draws it moved, scaled or clipped.
    if (_content)
        _content->setGeometry(hitGeometry());
    if (_effect) {
        DialogTransitionFrame frame = currentFrame();
        // The content itself already stands at the shifted place; keeping the offset would move it
        // a second time.
        if (frame.hitTestMoving)
            frame.offset = QPointF(0.0, 0.0);
        _effect->setFrame(frame, dialogGeometry(), _stage->size());
    }
}

// Starts from the current progress, so a dialog closed halfway in turns round without a jump. The
// length shrinks with the distance left: closing at 0.4 with 250 ms takes 250 * 0.4 = 100 ms.
void AnimatedDialog::_runTo(qreal target)
{
    _animation.stop();
    const int own = (_closing && _options.exitDuration >= 0) ? _options.exitDuration : _options.duration;
    const int full = (instantTransitions() || !DialogTransition::isAnimated(_transition)) ? 0 : own;
    const int length = int(std::lround(full * std::abs(target - _progress)));
    if (length <= 0) {
        // Sets the exact end value before settling, because _settled() decides by _progress what
        // to do.
        setProgress(target);
        _settled();
        return;
    }
    _animation.setStartValue(_progress);
    _animation.setEndValue(target);
    _animation.setDuration(length);
    _animation.start();
}

// Reached from the animation's finished signal or directly from _runTo(). While closing, anything
// above 0 is not the end yet and is ignored.
void AnimatedDialog::_settled()
{
    if (_closing) {
        if (_progress > 0.0)
            return;
        // The focus goes back only when it is still here: a dialog opened
        // meanwhile keeps it.
        QWidget* focus = QApplication::focusWidget();
        // Asked before hide(), since hiding takes the focus away from the widgets inside. No focus
        // at all counts as still here.
        const bool focusHere = !focus || focus == this || isAncestorOf(focus);
        hide();
        if (focusHere && _previousFocus && _previousFocus->isVisible())
            _previousFocus->setFocus(Qt::OtherFocusReason);
        // Deferred because this may run inside a signal of _animation, a member of this dialog, or
        // inside a caller's closeDialog().
        deleteLater();
        return;
    }
    if (_progress >= 1.0) {
        // Settled: the live dialog draws itself again.
        if (_effect) {
            // This deletes the effect, so the pointer must be cleared too; _applyFrame() would
            // otherwise use a dead object.
            _stage->setGraphicsEffect(nullptr);
            _effect = nullptr;
        }
        emit opened();
    }
}

// The first call wins; later ones return without touching the value.
void AnimatedDialog::closeDialog(const QVariant& value)
{
    if (_closing)
        return;
    // Set before the future and closed() reach any listener: a listener that opens another dialog
    // then finds this one closing, so topmost() skips it and _install() takes over its
    // _previousFocus.
    _closing = true;
    if (!_future.isFinished()) {
        _promise.addResult(value);
        _promise.finish();
    }
    emit closed(value);
    const int exitLength = _options.exitDuration >= 0 ? _options.exitDuration : _options.duration;
    if (DialogTransition::isAnimated(_transition) && !instantTransitions() && exitLength > 0) {
        // The entrance effect is gone once the dialog has settled, so the exit needs a new one. If
        // the entrance was still running, setGraphicsEffect() deletes the old effect.
        _effect = new DialogTransitionEffect(_stage);
        _stage->setGraphicsEffect(_effect);
        _applyFrame();
    }
    _runTo(0.0);
}

QColor AnimatedDialog::barrierColor()
{
    return QColor(0, 0, 0, 0x8A);
}

// Dialogs still playing their exit are left out although they are visible, so closeTopmost()
// reaches the one below them.
QList<AnimatedDialog*> AnimatedDialog::openDialogs()
{
    QList<AnimatedDialog*> open;
    for (AnimatedDialog* d : registry())
        if (!d->_closing)
            open.append(d);
    return open;
}

AnimatedDialog* AnimatedDialog::topmost()
{
    const QList<AnimatedDialog*> open = openDialogs();
    return open.isEmpty() ? nullptr : open.last();
}

void AnimatedDialog::closeTopmost(const QVariant& value)
{
    if (AnimatedDialog* d = topmost())
        d->closeDialog(value);
}

// Read when a run starts; an animation already under way keeps its length.
void AnimatedDialog::setInstantTransitions(bool instant) { instantFlag() = instant; }
bool AnimatedDialog::instantTransitions() { return instantFlag(); }

void AnimatedDialog::paintEvent(QPaintEvent*)
{
    if (_options.clearBarrier)
        return;
    QPainter painter(this);
    QColor barrier = barrierColor();
    // The alpha follows the progress: 0x8A is 138 of 255, about 54 percent, so at 0.5 the barrier
    // paints at about 27 percent.
    barrier.setAlphaF(barrier.alphaF() * _progress);
    painter.fillRect(rect(), barrier);
}

bool AnimatedDialog::_isInside(const QObject* object) const
{
    for (const QObject* o = object; o; o = o->parent())
        if (o == this)
            return true;
    return false;
}

void AnimatedDialog::_focusContent()
{
    if (!_content)
        return;
    if (_content->focusProxy() || _content->focusPolicy() != Qt::NoFocus) {
        _content->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The first control of the dialog's own content; the close button only
    // when there is nothing else.
    QWidget* fallback = nullptr;
    const auto children = _content->findChildren<QWidget*>();
    for (QWidget* w : children) {
        // isVisibleTo() looks only as far up as the content, so the choice does not depend on the
        // window itself being on screen.
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(_content) || !w->isEnabled())
            continue;
        if (qobject_cast<ClosePopupButton*>(w)) {
            if (!fallback)
                fallback = w;
            continue;
        }
        w->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (fallback)
        fallback->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

// Keeps Tab inside the content by wrapping round. Going back adds size - 1 to avoid a negative
// index: from 0 of 3, (0 + 2) % 3 = 2. A focus outside the chain starts at 0, and an empty chain
// still consumes the key.
bool AnimatedDialog::_cycleFocus(bool forward)
{
    QList<QWidget*> chain;
    for (QWidget* w : _content->findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled())
            chain.append(w);
    if (chain.isEmpty())
        return true;
    int i = chain.indexOf(QApplication::focusWidget());
    i = i < 0 ? 0 : (i + (forward ? 1 : chain.size() - 1)) % chain.size();
    chain.at(i)->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool AnimatedDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window && event->type() == QEvent::Resize) {
        _layoutContent();
        return false;
    }
    // The stage fills the layer from its origin, so positions in its events compare directly with
    // hitGeometry().
    if (watched == _stage) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return _handleBarrierClick(static_cast<QMouseEvent*>(event), false);
        case QEvent::MouseButtonRelease:
            return _handleBarrierClick(static_cast<QMouseEvent*>(event), true);
        default:
            return false;
        }
    }
    if (event->type() == QEvent::KeyPress && topmost() == this && !_closing) {
        // The application filter also sees keys sent to objects that are not widgets, and to other
        // windows; both pass through.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == window()) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (!_isInside(widget))
                return true; // keys never reach the screen below a modal dialog
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
                return _cycleFocus(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
        }
    }
    return false;
}

// A dismissal needs a left press and a left release that both fall outside the dialog, so dragging
// out of it, or into it, closes nothing. It returns true for other buttons as well, which keeps
// them from the screen below.
bool AnimatedDialog::_handleBarrierClick(QMouseEvent* event, bool release)
{
    if (event->button() != Qt::LeftButton)
        return true;
    const bool inside = hitGeometry().contains(event->position().toPoint());
    if (!release) {
        _barrierPressed = !inside;
        return true;
    }
    const bool tap = _barrierPressed && !inside;
    _barrierPressed = false;
    if (tap && _options.barrierDismissible && !_closing)
        closeDialog();
    return true;
}

// Escape arrives here when the focused widget inside the dialog has not accepted it, as Qt then
// offers the key to the parents.
void AnimatedDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && _options.barrierDismissible && !_closing) {
        closeDialog();
        event->accept();
        return;
    }
    // A modal layer: keys do not travel on to the screen below.
    event->accept();
}

void AnimatedDialog::mousePressEvent(QMouseEvent* event)
{
    _handleBarrierClick(event, false);
    event->accept();
}

void AnimatedDialog::mouseReleaseEvent(QMouseEvent* event)
{
    _handleBarrierClick(event, true);
    event->accept();
}
