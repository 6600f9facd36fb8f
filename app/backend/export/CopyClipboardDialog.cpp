/*
 * Lays out a caption, a value label, a slider and a copy button for one CopyClipboardManager. The
 * manager holds the numbers: a slider move calls its setter, the setter emits changed, and
 * _refresh() writes the accepted value back into label and slider. The button only runs onCopy and
 * closes the dialog.
 */
#include "backend/export/CopyClipboardDialog.h"

#include "backend/export/CopyClipboardManager.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/PlainLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

namespace {

} // namespace

CopyClipboardDialog::CopyClipboardDialog(AnimatedDialog& dialog, CopyClipboardManager& manager,
                                         std::function<void()> onCopy)
    : PelvaneDialog(dialog, QStringLiteral("Zwischenablage"),
                    QSize(kContentWidth + 2 * PelvaneDialog::kPadding, 0))
    , _manager(&manager)
{
    // Zero files count as single too, so the row slider is not given the range 1 to 0.
    const bool single = manager.imageCount() < 2;

    auto* line = new QWidget(body());
    auto* lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    lineLayout->setSpacing(8);
    _caption = plainLabel(QString(), Config::h6(QStringLiteral("OpenSans"), Qt::black, QFont::Bold), line);
    _caption->setObjectName(QStringLiteral("caption"));
    _caption->setText(single ? QStringLiteral("Größe des Bildes") : QStringLiteral("Bilder pro Zeile"));
    _value = plainLabel(QString(), Config::h6(), line);
    _value->setObjectName(QStringLiteral("value"));
    lineLayout->addStretch(1);
    lineLayout->addWidget(_caption);
    lineLayout->addWidget(_value);
    lineLayout->addStretch(1);
    addWidget(line);

    _slider = new QSlider(Qt::Horizontal, body());
    _slider->setObjectName(QStringLiteral("slider"));
    _slider->setTickPosition(QSlider::TicksBelow);
    if (single) {
        // Three ticks: at 100, 350 and 600.
        _slider->setRange(int(CopyClipboardManager::minWidth), int(CopyClipboardManager::maxWidth));
        _slider->setTickInterval(int(CopyClipboardManager::maxWidth - CopyClipboardManager::minWidth) / 2);
        _slider->setSingleStep(1);
        _slider->setPageStep(50);
    } else {
        _slider->setRange(1, manager.imageCount());
        _slider->setTickInterval(1);
        _slider->setSingleStep(1);
        _slider->setPageStep(1);
    }
    // Connected only after the range is set: setRange() lifts the slider's initial 0 to 100 or 1,
    // and a slot connected earlier would write that into the manager.
    QObject::connect(_slider, &QSlider::valueChanged, this, [this, single](int value) {
        if (!_manager)
            return;
        if (single)
            _manager->setImageWidth(value);
        else
            _manager->setRowCount(value);
    });
    addWidget(_slider);

    QPointer<AnimatedDialog> d(&dialog);
    _copy = addButton(QStringLiteral("In Zwischenablage kopieren"), [d, onCopy = std::move(onCopy)] {
        // A second click while the dialog is closing must not run onCopy again.
        if (!d || d->isClosing())
            return;
        if (onCopy)
            onCopy();
        // Closing comes last, since the manager reads the choice made by onCopy once the dialog
        // has closed.
        d->closeDialog();
    });
    setFocusProxy(_copy);

    QObject::connect(&manager, &CopyClipboardManager::changed, this, &CopyClipboardDialog::_refresh);
    _refresh();
}

void CopyClipboardDialog::_refresh()
{
    if (!_manager)
        return;
    const bool single = _manager->imageCount() < 2;
    // Without the blocker setValue() would send the rounded number back to the manager: a width of
    // 250.6 would become 251 just by being shown.
    const QSignalBlocker block(_slider);
    if (single) {
        _value->setText(CopyClipboardManager::sizeWord(_manager->imageWidth()));
        _slider->setValue(int(std::round(_manager->imageWidth())));
    } else {
        _value->setText(QString::number(qint64(std::round(_manager->rowCount()))));
        _slider->setValue(int(std::round(_manager->rowCount())));
    }
}
