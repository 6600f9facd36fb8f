#pragma once

#include "helpers/DialogTransition.h"
#include "helpers/DialogTransitionType.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class DialogTransitionEffect;

// Named arguments of showAnimatedDialog.
struct AnimatedDialogOptions {
    // Whether a click on the dimmed area beside the dialog (or Escape) closes it.
    bool barrierDismissible = false;
    // Length of the entrance, and of the exit when the dialog closes.
    int duration = 250;
    // Length of the exit when it differs from the entrance (-1: `duration`).
    int exitDuration = -1;
    // Where the dialog's top left corner goes, in the window's coordinates
    // (moved back inside the window when it would stand out); none: centred.
    std::optional<QPoint> position = std::nullopt;
    // A barrier that does not dim the screen below (a pop-up at the pointer).
    bool clearBarrier = false;
};

// One open dialog: a modal layer over a window that dims everything below it
// and holds the dialog's content, a box of fixed size, in its middle. The
// entrance and exit follow a DialogTransitionType. The result future completes
// when the dialog is closed, with the value given to closeDialog().
class AnimatedDialog : public QWidget {
    Q_OBJECT
public:
    // Gets the dialog (to close it) and returns its content.
    using Builder = std::function<QWidget*(AnimatedDialog& dialog)>;

    // Opens a dialog over the window of `context`, or over the main window when
    // the context is gone. Returns nullptr (and logs) when there is no window.
    static AnimatedDialog* open(DialogTransitionType transition, const Builder& builder, QWidget* context,
                                AnimatedDialogOptions options = {});

    ~AnimatedDialog() override;

    QFuture<QVariant> result() const { return _future; }
    // Closes the dialog: the future completes now, the exit animation follows.
    void closeDialog(const QVariant& value = QVariant());
    bool isClosing() const { return _closing; }

    QWidget* content() const { return _content; }
    DialogTransitionType transition() const { return _transition; }
    bool barrierDismissible() const { return _options.barrierDismissible; }
    int duration() const { return _options.duration; }

    // The transition's t (0 .. 1) and what it looks like now.
    qreal progress() const { return _progress; }
    DialogTransitionFrame currentFrame() const;
    // The dialog's final place in the layer's coordinates.
    QRect dialogGeometry() const;
    // Where taps reach the dialog now: for the fading slides the sliding
    // position, for every other transition the final place.
    QRect hitGeometry() const;
    // Drives the transition (tests pause it and set its current time).
    QVariantAnimation* animation() { return &_animation; }
    // Sets t directly (tests, and the end of an animation).
    void setProgress(qreal t);

    static QColor barrierColor();
    // Every open dialog, oldest first.
    static QList<AnimatedDialog*> openDialogs();
    static AnimatedDialog* topmost();
    // Closes the dialog on top, if any (e.g. a progress dialog before an error).
    static void closeTopmost(const QVariant& value = QVariant());
    // Tests: every transition completes at once.
    static void setInstantTransitions(bool instant);
    static bool instantTransitions();

signals:
    void opened();
    void closed(const QVariant& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    AnimatedDialog(DialogTransitionType transition, AnimatedDialogOptions options, QWidget* window);
    void _install(QWidget* content);
    void _runTo(qreal target);
    void _applyFrame();
    void _layoutContent();
    void _settled();
    bool _handleBarrierClick(QMouseEvent* event, bool release);
    bool _isInside(const QObject* object) const;
    void _focusContent();
    bool _cycleFocus(bool forward);

    DialogTransitionType _transition;
    AnimatedDialogOptions _options;
    QPointer<QWidget> _window;
    QWidget* _stage = nullptr;
    QWidget* _content = nullptr;
    DialogTransitionEffect* _effect = nullptr;
    QVariantAnimation _animation;
    qreal _progress = 0.0;
    bool _closing = false;
    bool _barrierPressed = false;
    QPromise<QVariant> _promise;
    QFuture<QVariant> _future;
    QPointer<QWidget> _previousFocus;
};
