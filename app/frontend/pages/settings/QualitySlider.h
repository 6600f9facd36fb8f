#pragma once

#include <QWidget>

class QLabel;
class QSlider;

// The quality row's control of a conversion program's card: a slider in
// steps of 5 from 30 to 100 percent in the brand colour and the shown percent
// beside it. Moving the slider reports the percent; setting a percent from
// outside moves it without a report.
class QualitySlider : public QWidget {
    Q_OBJECT
public:
    explicit QualitySlider(int percent, QWidget* parent = nullptr);

    // Shows `percent` (clamped to what the marker can hold), reporting nothing.
    void setPercent(int percent);
    int position() const;

    // The slider position of a percent, and the text shown for it.
    static int positionFor(int percent);
    static QString labelFor(int percent);

signals:
    void percentChosen(int percent);

private:
    QSlider* _slider = nullptr;
    QLabel* _label = nullptr;
};
