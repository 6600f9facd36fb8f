#pragma once

#include <QPointer>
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

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _showContent();
    void _finishTransition();
    void _retake();

    QPointer<ContentTransformerModel> _model;
    QPointer<QWidget> _page;
    QVariantAnimation _scaleAnimation;
    ScaledSnapshot* _snapshot;
    double _scale = 1.0;
    bool _retakePending = false;
};
