/*
 * Builds the rows for the thumbnail quality, the downscaling, the thumbnails and the animations,
 * and stores what the user chooses. The switches and heights go into _config, with copies of the
 * three switches for drawing; the quality goes into the marker file instead. Apart from the
 * quality slider, a choice does not alter its row: the handler stores the value, then _redraw
 * throws all rows away and builds them anew from the stored state. That is how dependent rows
 * appear, vanish or change their entries.
 */
#include "frontend/pages/settings/ViewAdvancedSettings.h"

#include "frontend/pages/settings/DownscaleRule.h"
#include "frontend/pages/settings/QualitySlider.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/Config.h"
#include "helpers/NoticeDialog.h"
#include "helpers/PelvaneDialog.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {
SettingsUtil::WrapperOptions centredFlex(int trailing)
{
    SettingsUtil::WrapperOptions options;
    options.isTextCentered = true;
    options.trailingFlex = trailing;
    return options;
}
} // namespace

QString ViewAdvancedSettings::defaultTarvexDir()
{
    // Resolved against the working directory at the time of the call, not against the place of the
    // executable.
    return QDir::current().absoluteFilePath(QStringLiteral("assets/utilities/tarvex"));
}

ViewAdvancedSettings::ViewAdvancedSettings(QWidget* parent)
    : ViewAdvancedSettings(Config::instance(), defaultTarvexDir(), parent)
{
}

ViewAdvancedSettings::ViewAdvancedSettings(Config& config, QString tarvexDir, QWidget* parent)
    : QWidget(parent),
      _config(config),
      _util(config),
      _tarvexDir(std::move(tarvexDir)),
      _thumbnails(config.thumbnails_activated),
      _animations(config.animations_activated),
      _downscaling(config.using_downscaling)
{
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _build();
    // Comes after _build: when the marker names no percent or cannot be read, the rows already
    // built with the initial quality remain. Otherwise they are built a second time with the
    // percent found.
    _initExportQuality();
}


int ViewAdvancedSettings::sliderPosition() const { return _qualityRow ? _qualityRow->position() : -1; }

QString ViewAdvancedSettings::qualityLabel() const
{
    // Rounding is needed because the quality is kept as a fraction: 57 / 100.0 * 100 comes out
    // just below 57, and a plain cast would show 56.
    return QualitySlider::labelFor(int(std::lround(_quality * 100)));
}

void ViewAdvancedSettings::_initExportQuality()
{
    const QualityMarker::Reading reading = QualityMarker(_tarvexDir).read();
    if (reading.percent) {
        // Taken as the marker names it, without clamping. For "10%.setting" the quality becomes
        // 0.1 while the slider and label show 30, and the file stays as it is until the user moves
        // the slider.
        _quality = *reading.percent / 100.0;
        _redraw();
    }
}

bool ViewAdvancedSettings::_writeQualityFile(int percent)
{
    QString error;
    if (QualityMarker(_tarvexDir).write(percent, &error))
        return true;
    NoticeDialog::show(this, QStringLiteral("Da ist etwas schief gelaufen!"),
                       QStringLiteral("Die Qualität der Vorschaubilder konnte nicht gespeichert werden."));
    return false;
}

// Runs for each new position while the slider is dragged, so each one rewrites the marker. It
// updates the existing row and does not call _redraw, which would replace the slider under the
// user's hand. The call to setPercent is what brings the label up to date; it reports nothing, so
// it does not lead back here.
void ViewAdvancedSettings::setQualityPercent(int percent)
{
    percent = QualityMarker::shownPercent(percent);
    _quality = percent / 100.0;
    _writeQualityFile(percent);
    if (_qualityRow)
        _qualityRow->setPercent(percent);
}

// Switching on takes effect at once. Switching off changes nothing here: the value is stored only
// when the dialog's "Deaktivieren" button is pressed, so closing the dialog in another way leaves
// downscaling on.
void ViewAdvancedSettings::updateDownscaling(bool wanted)
{
    if (wanted) {
        if (!_config.using_downscaling) {
            _config.using_downscaling = true;
            _downscaling = true;
        }
        _redraw();
        return;
    }
    // The switch moved by itself; it shows the key until the user confirms.
    _redraw();
    _confirmDeactivationDialog();
}

void ViewAdvancedSettings::_confirmDeactivationDialog()
{
    // The dialog's callbacks run later, when this widget may already be gone, for example because
    // the settings frame was left. The guarded pointer turns null then, and the button only closes
    // the dialog.
    QPointer<ViewAdvancedSettings> self(this);
    showAnimatedDialog(
        DialogTransitionType::sizeFade,
        [self](AnimatedDialog& dialog) -> QWidget* {
            auto* frame = new PelvaneDialog(dialog, QStringLiteral("Downscaling wirklich abschalten?"), QSize(700, 0));
            frame->addIconText(QStringLiteral("info_outline"), Config::primaryColor(), 27,
                               QStringLiteral("Durch das Deaktivieren wird immer die originale Auflösung\neines "
                                              "Bildes verwendet. Dies kann sich bei großen Bildern\nnegativ auf die "
                                              "Ladeperformance auswirken!"));
            frame->addStretch();
            QPointer<AnimatedDialog> d(&dialog);
            frame->addButton(QStringLiteral("Nicht deaktivieren"), [d] {
                // The check for a closing dialog keeps a second click during the closing animation
                // from closing it again.
                if (d && !d->isClosing())
                    d->closeDialog();
            }, PelvaneDialog::ButtonKind::Text);
            frame->addButton(QStringLiteral("Deaktivieren"), [self, d] {
                // Stores the value before the dialog closes, so the rows behind it already show
                // the switch off and no longer hold the two height rows.
                if (self && self->_config.using_downscaling) {
                    self->_config.using_downscaling = false;
                    self->_downscaling = false;
                    self->_redraw();
                }
                if (d && !d->isClosing())
                    d->closeDialog();
            });
            return frame;
        },
        this, {.barrierDismissible = true, .duration = 325});
}

void ViewAdvancedSettings::chooseFromHeight(const QString& choice)
{
    // The rule gets both heights and returns both, since a new lower bound can call for another
    // target height. chooseToHeight stores only the target, as the bound does not depend on it.
    const DownscaleRule::Heights next =
        DownscaleRule::chooseFrom({_config.downscale_fromHeight, _config.downscale_toHeight}, choice);
    _config.downscale_fromHeight = next.fromHeight;
    _config.downscale_toHeight = next.toHeight;
    _redraw();
}

void ViewAdvancedSettings::chooseToHeight(const QString& choice)
{
    const DownscaleRule::Heights next =
        DownscaleRule::chooseTo({_config.downscale_fromHeight, _config.downscale_toHeight}, choice);
    _config.downscale_toHeight = next.toHeight;
    _redraw();
}

void ViewAdvancedSettings::updateThumbnails(bool wanted)
{
    // A call with the value already stored leaves the config alone but still rebuilds the rows, so
    // a switch that moved by itself shows the stored value again.
    if (wanted != _config.thumbnails_activated) {
        _config.thumbnails_activated = wanted;
        _thumbnails = wanted;
    }
    _redraw();
}

void ViewAdvancedSettings::updateAnimations(bool wanted)
{
    if (wanted != _config.animations_activated) {
        _config.animations_activated = wanted;
        _animations = wanted;
    }
    _redraw();
}

void ViewAdvancedSettings::_redraw()
{
    // A control may still be in its own signal: the old rows go later.
    if (_content) {
        _layout->removeWidget(_content);
        // Deletion waits for the event loop, so the old rows must be out of the layout and hidden
        // now, or they would remain on screen beside the new ones.
        _content->hide();
        _content->deleteLater();
        _content = nullptr;
    }
    _build();
}

QWidget* ViewAdvancedSettings::_buildQualityRow()
{
    auto* control = new QualitySlider(int(std::lround(_quality * 100)));
    // Points to the slider of the newest rows; after a rebuild setQualityPercent must reach this
    // one and not the slider waiting for its deletion.
    _qualityRow = control;
    QPointer<ViewAdvancedSettings> self(this);
    connect(control, &QualitySlider::percentChosen, this, [self](int percent) {
        if (self)
            self->setQualityPercent(percent);
    });
    return _util.wrapper(control, QStringLiteral("DICOM Thumbnail Qualität"), centredFlex(4));
}

QWidget* ViewAdvancedSettings::_resolveListDownscaleTo()
{
    // Some lower bounds leave a single target height. It is then shown as bold text in the brand
    // colour, as there is nothing to choose.
    if (const auto fixed = DownscaleRule::fixedToText(_config.downscale_fromHeight)) {
        auto* text = new QLabel(*fixed);
        text->setObjectName(QStringLiteral("downscaleToFixed"));
        text->setTextFormat(Qt::PlainText);
        text->setFixedHeight(SettingsUtil::kRowHeight);
        QFont bold = Config::p().font;
        bold.setBold(true);
        text->setFont(bold);
        QPalette pal = text->palette();
        pal.setColor(QPalette::WindowText, Config::primaryColor());
        text->setPalette(pal);
        text->setContentsMargins(4, 0, 0, 0);
        return text;
    }
    return _util.dropdown(DownscaleRule::toEntries(_config.downscale_fromHeight),
                          [this](const QString& choice) { chooseToHeight(choice); },
                          DownscaleRule::text(_config.downscale_toHeight));
}

void ViewAdvancedSettings::_buildDownscaleSettings(QVBoxLayout* layout)
{
    QWidget* from = _util.dropdown(DownscaleRule::fromEntries(), [this](const QString& choice) { chooseFromHeight(choice); },
                                   DownscaleRule::text(_config.downscale_fromHeight));
    from->setObjectName(QStringLiteral("downscaleFrom"));
    layout->addWidget(_util.wrapper(from, QStringLiteral("Downscaling ab")));
    QWidget* to = _resolveListDownscaleTo();
    // Keeps a name given before: the fixed text arrives as "downscaleToFixed", while a control
    // without a name becomes "downscaleTo".
    to->setObjectName(to->objectName().isEmpty() ? QStringLiteral("downscaleTo") : to->objectName());
    layout->addWidget(_util.wrapper(to, QStringLiteral("Downscaling zu")));
}

void ViewAdvancedSettings::_build()
{
    _content = new QWidget(this);
    auto* layout = new QVBoxLayout(_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_buildQualityRow());

    const auto switchRow = [this, layout](const QString& label, bool value, std::function<void(bool)> update,
                                          const QString& toolTip = QString()) {
        QWidget* toggle = _util.switchButton(update, value);
        QWidget* row = _util.wrapper(toggle, label,
                                     {.isHoverable = true,
                                      .isTextLeading = false,
                                      .onTap = [update, value] { update(!value); },
                                      .trailingFlex = 4});
        if (!toolTip.isEmpty())
            row->setToolTip(toolTip);
        layout->addWidget(row);
    };
    switchRow(QStringLiteral("Allgemeines Downscaling"), _downscaling, [this](bool w) { updateDownscaling(w); },
              QStringLiteral("Wird nur bei Standard- Bildformaten wie jpg / png angewendet"));
    // Follows the copy in _downscaling, so it has to be set together with the config value before
    // _redraw, or the height rows would not match the setting.
    if (_downscaling)
        _buildDownscaleSettings(layout);
    switchRow(QStringLiteral("Thumbnails"), _thumbnails, [this](bool w) { updateThumbnails(w); });
    switchRow(QStringLiteral("Animationen"), _animations, [this](bool w) { updateAnimations(w); });
    _layout->addWidget(_content);
}
