#pragma once

#include <QPointer>
#include <QRegion>
#include <QVariantAnimation>
#include <QWidget>

class ContentTransformerModel;
class ScaledSnapshot;

// The content area between the side bars. It shows the model's page in a box
// of the window's width less 110 by its height less 50, centred, and lets
// every new page grow from 60 % to full size about its centre (linear, 200 ms;
// no time with `animations_activated` off). The live page is shown and laid
// out once at its full size; what grows is its snapshot (grab()), drawn over
// it until the run ends, so the scale never lays the page out again. The
// snapshot is taken anew after every step of the run, so what the page
// shows meanwhile (its list arriving, its cards fading in) grows with it.
class ContentTransformer : public QWidget {
    Q_OBJECT
public:
    explicit ContentTransformer(ContentTransformerModel* model, QWidget* parent = nullptr);
    ~ContentTransformer() override;

    // The scale run of the last page change (0.6 -> 1.0).
    QVariantAnimation* scaleAnimation() { return &_scaleAnimation; }
    double currentScale() const { return _scale; }
    // True while the snapshot is drawn in place of the live page.
    bool isShowingSnapshot() const;
    // The box the page takes at full size.
    QRect pageRect() const;

    // Told by a page whose look changed between two steps of a run (cards
    // that start to show, say): the area holding `inside` takes the part of
    // its snapshot that `inside` covers anew from the event loop, not only
    // after the next step. Outside a run it does nothing.
    static void pageChanged(QWidget* inside);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _showContent();
    void _finishTransition();
    void _retake();
    // `part` (page coordinates) is what changed; a null one: the whole page.
    void _requestRetake(const QRect& part = QRect());

    QPointer<ContentTransformerModel> _model;
    QPointer<QWidget> _page;
    QVariantAnimation _scaleAnimation;
    ScaledSnapshot* _snapshot;
    double _scale = 1.0;
    bool _retakePending = false;
    bool _retakeWhole = false;
    QRegion _retakeParts;
    // The page's picture is to be taken once this area is shown (a page
    // starts in its show event).
    bool _pictureDue = false;
};
