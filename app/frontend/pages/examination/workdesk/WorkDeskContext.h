#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QSlider;
class QToolButton;

// The panel of one desk image: remove, drawer, reset, open externally, zoom,
// turns, mirrors and five continuous sliders. It holds no picture: every
// control calls an action of the image, and the sliders start from the
// image's values of the moment the panel opened.
class WorkDeskContext : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 435;
    static constexpr int kHeight = 385;
    // Sliders move in steps of 1/1000.
    static constexpr int kSliderSteps = 1000;

    struct Values {
        double opacity = 1.0;
        double brightness = 0.0;
        double contrast = 0.0;
        double saturation = 0.0;
        double colorize = 0.0;
    };
    struct Actions {
        std::function<void()> onRemove, onMoveToStorage, onReset, onOpenExternally;
        std::function<void()> onZoomIn, onZoomOut;
        std::function<void()> onRotateLeft, onRotateRight, onMirrorHorizontally, onMirrorVertically;
        std::function<void(double)> onSlideOpacity, onSlideBrightness, onSlideContrast, onSlideSaturation,
            onSlideColorize;
    };
    enum class Slider { Opacity, Brightness, Contrast, Saturation, Colorize };

    WorkDeskContext(const Values& values, Actions actions, QWidget* parent = nullptr);

    const Values& values() const { return _values; }
    // The buttons by their Material icon name ("cancel", "inventory_2",
    // "replay", "open_in_new", "zoom_out", "zoom_in", "rotate_left",
    // "rotate_right", "vertical_split", "horizontal_split").
    QToolButton* button(const QString& icon) const;
    QSlider* slider(Slider which) const;
    // A slider's range in its own units.
    static double minimum(Slider which);
    static double maximum(Slider which);
    static double fromSteps(int steps) { return double(steps) / kSliderSteps; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* _iconButton(const QString& icon, const QString& tip, const std::function<void()>& action);
    QWidget* _sliderRow(Slider which, const QString& icon, const QString& tip, double value);
    void _slid(Slider which, int steps);

    Values _values;
    Actions _actions;
    QList<QToolButton*> _buttons;
    QList<QSlider*> _sliders;
};
