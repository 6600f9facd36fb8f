/*
 * Maps percents to the slider positions 0 to 14 and back. A move by the user only emits
 * percentChosen; the label keeps its old text until the listener answers with setPercent, which
 * sets the handle and the label together. Signals of the slider are blocked during that answer, so
 * it cannot set off another report.
 */
#include "frontend/pages/settings/QualitySlider.h"

#include "frontend/pages/settings/QualityMarker.h"
#include "helpers/Config.h"
#include "helpers/SettingsUtil.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

namespace {
constexpr int kSteps = (QualityMarker::kMaxPercent - QualityMarker::kMinPercent) / QualityMarker::kStep; // 14
}

QualitySlider::QualitySlider(int percent, QWidget* parent) : QWidget(parent)
{
    setFixedHeight(SettingsUtil::kRowHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    _slider = new QSlider(Qt::Horizontal, this);
    _slider->setObjectName(QStringLiteral("qualitySlider"));
    _slider->setRange(0, kSteps);
    _slider->setSingleStep(1);
    _slider->setPageStep(1);
    _slider->setTickPosition(QSlider::NoTicks);
    const QString brand = Config::primaryColor().name();
    // The handle is 18 high on a groove of 4, so the margin of -7 above and below lets it stick
    // out: 4 + 2 * 7 = 18.
    _slider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 4px; background: rgba(45, 60, 102, 60); border-radius: 2px; }"
        "QSlider::sub-page:horizontal { background: %1; border-radius: 2px; }"
        "QSlider::handle:horizontal { background: %1; width: 18px; height: 18px; margin: -7px 0; border-radius: 9px; }")
        .arg(brand));
    _label = new QLabel(this);
    _label->setObjectName(QStringLiteral("qualityLabel"));
    _label->setTextFormat(Qt::PlainText);
    _label->setFixedWidth(50);
    _label->setAlignment(Qt::AlignCenter);
    QFont bold = Config::p().font;
    bold.setBold(true);
    _label->setFont(bold);
    layout->addWidget(_slider, 1);
    layout->addWidget(_label);
    setPercent(percent);
    connect(_slider, &QSlider::valueChanged, this, [this](int position) {
        // Position 8 reports 30 + 8 * 5 = 70.
        emit percentChosen(QualityMarker::kMinPercent + position * QualityMarker::kStep);
    });
}

void QualitySlider::setPercent(int percent)
{
    const QSignalBlocker block(_slider);
    _slider->setValue(positionFor(percent));
    _label->setText(labelFor(percent));
}

int QualitySlider::position() const
{
    return _slider->value();
}

int QualitySlider::positionFor(int percent)
{
    const int shown = QualityMarker::shownPercent(percent);
    // Rounds to the nearest step: 63 gives 33 / 5 = 6.6 and so position 7, where an integer
    // division would give 6. The label still says 63%, since labelFor does not round to steps.
    return int(std::lround(double(shown - QualityMarker::kMinPercent) / QualityMarker::kStep));
}

QString QualitySlider::labelFor(int percent)
{
    return QString::number(QualityMarker::shownPercent(percent)) + QLatin1Char('%');
}
