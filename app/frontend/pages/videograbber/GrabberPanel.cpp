/*
 * Builds the capture column and keeps it in step with a GrabberPanelModel. Input goes to the model
 * as calls, or to the page's callbacks for import, details and escape; the model answers with
 * changed, and _sync copies its state into the widgets. Preview frames take a separate route, from
 * frameArrived straight to the view. The settings card is thrown away and rebuilt when the
 * signature of what it shows changes, so pointers into it hold only until the next rebuild. The
 * camera work starts once, after the window's first frame or through startNow.
 */
#include "frontend/pages/videograbber/GrabberPanel.h"

#include "backend/util/LogicalKey.h"
#include "backend/util/VoidCallbackShortcut.h"
#include "frontend/AfterFirstFrame.h"
#include "frontend/pages/videograbber/GrabberSection.h"
#include "frontend/pages/videograbber/GrabberShortcutRow.h"
#include "frontend/pages/videograbber/GrabberView.h"
#include "helpers/AnimatedButton.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/PelvaneLoadingIndicator.h"
#include "helpers/SettingsUtil.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// The button is returned without a parent; the layout it is added to gives it one, and with it an
// owner.
QPushButton* actionButton(const QString& icon, const QString& text)
{
    auto* button = new QPushButton(Fonts::icon(icon, 22, Qt::white), text);
    button->setIconSize(QSize(22, 22));
    button->setMinimumHeight(44);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Config::h6({.textColor = Qt::white}).font);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px; "
                                         "padding: 6px 16px; } QPushButton:hover { background: #3A4C80; }")
                              .arg(Config::primaryColor().name()));
    return button;
}

QLabel* rowLabel(const QString& text)
{
    auto* label = new QLabel(text);
    // Plain text keeps Qt from reading a label with angle brackets as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(Config::h6().font);
    return label;
}

} // namespace

GrabberPanel::GrabberPanel(Inputs inputs, QWidget* parent) : QWidget(parent), _inputs(std::move(inputs))
{
    // The model comes first because the callbacks and connections below use it. _updateKeySets and
    // _sync come last because they write to widgets that must exist by then.
    _model = new GrabberPanelModel({_inputs.patient, _inputs.capture, _inputs.itemCount}, this);

    auto* inner = new QWidget;
    _content = new QVBoxLayout(inner);
    _content->setContentsMargins(10, 10, 10, 10);
    _content->setSpacing(6);

    // 1. Preview card.
    auto* preview = new QWidget;
    auto* previewLayout = new QVBoxLayout(preview);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    _previewCaption = new QLabel(QStringLiteral("VORSCHAU"));
    _previewCaption->setFont(Config::h5().font);
    _previewCaption->setAlignment(Qt::AlignCenter);
    _previewCaption->setFixedHeight(30);
    previewLayout->addWidget(_previewCaption);
    _view = new GrabberView;
    _view->setMinimumHeight(100);
    previewLayout->addWidget(_view);
    _buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(_buttons);
    buttonRow->setContentsMargins(0, 6, 0, 0);
    _photo = actionButton(QStringLiteral("photo_camera"), QStringLiteral("Foto schießen"));
    _video = actionButton(QStringLiteral("videocam"), QStringLiteral("Video starten"));
    buttonRow->addWidget(_photo);
    buttonRow->addWidget(_video);
    previewLayout->addWidget(_buttons);
    _details = new QPushButton(Fonts::icon(QStringLiteral("visibility"), 20, Config::primaryColor()),
                               QStringLiteral("Details einsehen"));
    _details->setFlat(true);
    _details->setCursor(Qt::PointingHandCursor);
    _details->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px; }")
                                .arg(Config::primaryColor().name()));
    previewLayout->addWidget(_details, 0, Qt::AlignHCenter);
    _content->addWidget(GrabberSection::card(preview));

    // 2. Settings.
    _content->addWidget(GrabberSection::bar(QStringLiteral("Einstellungen")));
    // This empty holder keeps the card's place between preview and import, so _buildOptions can
    // swap the card without touching the rest of the column.
    _optionsHolder = new QWidget;
    auto* holderLayout = new QVBoxLayout(_optionsHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    _content->addWidget(_optionsHolder);

    // 3. Direct import.
    _importSection = new QWidget;
    auto* importLayout = new QVBoxLayout(_importSection);
    importLayout->setContentsMargins(0, 0, 0, 0);
    importLayout->addWidget(GrabberSection::bar(QStringLiteral("Direktimport")));
    auto* importCard = new QWidget;
    auto* importCardLayout = new QVBoxLayout(importCard);
    auto* ready = rowLabel(QStringLiteral("Bereit für den Import?"));
    ready->setAlignment(Qt::AlignCenter);
    importCardLayout->addWidget(ready);
    // Calling an empty std::function throws, so the page's callbacks are tested at the moment of
    // use and may be left unset.
    auto* importButton = new AnimatedButton([this] { if (_inputs.onImport) _inputs.onImport(); }, 300, 60,
                                            QStringLiteral("JETZT IMPORTIEREN"), 30, std::nullopt, 1.0);
    importCardLayout->addWidget(importButton, 0, Qt::AlignHCenter);
    importLayout->addWidget(GrabberSection::card(importCard));
    _content->addWidget(_importSection);
    _content->addStretch(1);

    // Key sets and callbacks pair up by position. Escape is fixed, the second and third sets start
    // empty and are filled by _updateKeySets from the model, and the fourth pair stays empty.
    _shortcuts = new VoidCallbackShortcut(
        {QKeyCombination(Qt::Key_Escape), std::nullopt, std::nullopt, std::nullopt},
        {[this] { if (_inputs.onEscape) _inputs.onEscape(); }, [this] { _model->imageShortcut(); },
         [this] { _model->videoShortcut(); }, {}},
        inner, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_shortcuts);

    connect(_photo, &QPushButton::clicked, _model, &GrabberPanelModel::captureImage);
    connect(_video, &QPushButton::clicked, _model, &GrabberPanelModel::captureVideo);
    connect(_details, &QPushButton::clicked, this, [this] { if (_inputs.onShowDetails) _inputs.onShowDetails(); });
    // Model and panel live in the same thread, so this is a direct call: _sync has finished by the
    // time the model's emit returns. The model's trackShortcut relies on that when it asks for the
    // focus afterwards.
    connect(_model, &GrabberPanelModel::changed, this, &GrabberPanel::_sync);
    connect(_model, &GrabberPanelModel::frameArrived, _view, &GrabberView::setFrame);
    // The row is looked up when the signal arrives, since a rebuild replaces both rows and a
    // pointer captured here would go stale.
    connect(_model, &GrabberPanelModel::focusRow, this, [this](GrabberPanelModel::ShortcutRow row) {
        if (auto* r = row == GrabberPanelModel::ShortcutRow::Image ? _imageRow : _videoRow)
            r->setFocus(Qt::OtherFocusReason);
    });
    _updateKeySets();
    // _signature is still empty here while a real signature contains separators, so this first
    // call builds the settings card.
    _sync();
}

GrabberPanel::~GrabberPanel()
{
    // The model is a child of the panel and outlives this body, so the camera is released and a
    // running recording handed on while everything is still in place. The model's own destructor
    // then finds the work done.
    _model->dispose();
}

void GrabberPanel::startNow()
{
    // Several show events before the first frame can each queue a call, but the model must be
    // started only once.
    if (_started)
        return;
    _started = true;
    _model->start();
}

void GrabberPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_started)
        return;
    // The panel may be gone before the first frame is drawn, so the callback holds a guarded
    // pointer instead of a bare this.
    QPointer<GrabberPanel> self(this);
    AfterFirstFrame::run(window(), [self] {
        if (self)
            self->startNow();
    });
}

void GrabberPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The height follows the window and not the panel, so setting it does not alter its own input.
    // A window 900 pixels high gives a view of 360.
    if (window())
        _view->setFixedHeight(viewHeightFor(window()->height()));
}

void GrabberPanel::_updateKeySets()
{
    using I = VoidCallbackShortcut::ActionIntent;
    // The photo set repeats while held; the video set fires once per press,
    // or a held shortcut would start and stop the recording in turn.
    _shortcuts->setKeySet(I::ActionIntent2, VoidCallbackShortcut::KeySet{_model->imageActivator(), true});
    _shortcuts->setKeySet(I::ActionIntent3, VoidCallbackShortcut::KeySet{_model->videoActivator(), false});
}

QString GrabberPanel::_optionsSignature() const
{
    // Two cameras, the first chosen, idle, no overlay and both sounds on give "2|0|0|0|0|1|1|",
    // followed by the shortcut texts and the tracking flags. Anything new that the card displays
    // has to be added, or the card goes stale. Caption size and position must stay out: their
    // sliders emit changed during a drag, and a rebuild would remove the slider being dragged.
    const GrabberPanelModel& m = *_model;
    return QStringList{QString::number(m.numberOfDevices()), QString::number(m.chosenIndex()),
                       QString::number(m.changingCamera()), QString::number(m.recording()), QString::number(m.overlay()),
                       QString::number(m.imageFeedback()), QString::number(m.videoFeedback()),
                       m.imageShortcutString(), m.videoShortcutString(), QString::number(m.trackingImage()),
                       QString::number(m.trackingVideo())}
        .join(QLatin1Char('|'));
}

void GrabberPanel::_sync()
{
    const GrabberPanelModel& m = *_model;
    _previewCaption->setText(m.noCamera() ? QString() : QStringLiteral("VORSCHAU"));
    // The order matters: without a camera there is no controller either, so the loading test would
    // match too if it came first. Loading is set only on entry, not again on repeated changed
    // signals. Once a controller exists, the mode is left alone here.
    if (m.noCamera())
        _view->setMode(GrabberView::Mode::NoSignal);
    else if (m.disposed())
        _view->setMode(GrabberView::Mode::Destroyed);
    else if (!m.hasController() && _view->mode() != GrabberView::Mode::Loading)
        _view->setMode(GrabberView::Mode::Loading);
    // Only stills get the caption written into them; a recording is started with just a path. The
    // preview therefore drops the caption while recording. The 23 stands in when the model has no
    // screen size to give.
    if (m.overlay() && !m.recording())
        _view->setCaption(m.captionText(), m.captionScreenSize().value_or(23), m.horizontal(), m.vertical());
    else
        _view->setCaption(std::nullopt, 0, 0, 0);
    _view->setDot(m.recording(), m.dotOpacity());
    _buttons->setVisible(!m.noCamera());
    _video->setText(m.recording() ? QStringLiteral("Video beenden") : QStringLiteral("Video starten"));
    _photo->setToolTip(m.imageShortcutString().toUpper());
    _video->setToolTip(m.videoShortcutString().toUpper());
    // Details and import are offered only when there are items and no recording is running, so an
    // import is not started from here in the middle of a video.
    const bool captured = m.hasItems() && !m.recording();
    _details->setVisible(captured && !m.noCamera());
    _importSection->setVisible(captured);
    const QString signature = _optionsSignature();
    // During a recording the blinking dot emits changed every 750 ms, and this comparison keeps
    // those calls from rebuilding the card. The key sets are renewed together with the card
    // because a newly recorded shortcut changes the signature too.
    if (signature != _signature) {
        _signature = signature;
        _buildOptions();
        _updateKeySets();
    }
}

void GrabberPanel::_buildOptions()
{
    if (_options) {
        // A control of the old card with the keyboard focus hands it to the
        // panel before it goes, or the focus leaves for the next control of
        // the window and the panel's shortcuts stop working.
        if (QWidget* focus = window()->focusWidget(); focus && _options->isAncestorOf(focus))
            _shortcuts->setFocus(Qt::OtherFocusReason);
        // A rebuild can run inside a handler of a control on the old card, such as the overlay
        // switch, so the card must not be deleted on the spot. Hiding it clears its place until
        // the event loop deletes it.
        _options->hide();
        _options->deleteLater();
    }
    // These pointers led into the old card. _cameraChoice stays null when there are fewer than two
    // cameras, as there is nothing to choose then.
    _cameraChoice = nullptr;
    _imageRow = _videoRow = nullptr;
    const GrabberPanelModel& m = *_model;
    SettingsUtil util;
    auto* rows = new QWidget;
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    if (m.numberOfDevices() >= 2) {
        QStringList names;
        for (int i = 0; i < m.numberOfDevices(); ++i)
            names << m.camSourceName(i);
        QPointer<GrabberPanelModel> model(_model);
        // The choice comes back as text and is turned into an index. camSourceName puts a number
        // in front, so two cameras both called "USB" become "1: USB" and "2: USB" and stay
        // distinct. A text not in the list gives -1, which changeCamera refuses.
        QWidget* dropdown = util.dropdown(
            names,
            [model, names](const QString& chosen) {
                if (model)
                    model->changeCamera(int(names.indexOf(chosen)));
            },
            names.value(m.chosenIndex()));
        // changeCamera itself refuses a change during a recording, but a second change while the
        // first is still under way is held off only by this line.
        dropdown->setEnabled(!m.recording() && !m.changingCamera());
        _cameraChoice = util.wrapper(dropdown, QStringLiteral("Bildquelle auswählen"));
        layout->addWidget(_cameraChoice);
        if (m.changingCamera()) {
            auto* changing = new QWidget;
            auto* row = new QHBoxLayout(changing);
            row->addWidget(new PelvaneLoadingIndicator(changing, 25));
            row->addWidget(rowLabel(QStringLiteral("Kamera wird gewechselt...")), 1);
            layout->addWidget(changing);
        }
        layout->addWidget(GrabberSection::divider());
    }

    // The switch reports its new value, while a tap on the row knows none and negates what the
    // model holds at that moment.
    layout->addWidget(util.wrapper(util.switchButton([this](bool on) { _model->setOverlay(on); }, m.overlay()),
                                   QStringLiteral("Informationen zum Patienten einblenden"),
                                   {.isHoverable = true, .onTap = [this] { _model->setOverlay(!_model->overlay()); }}));
    if (m.overlay()) {
        auto* size = new QSlider(Qt::Horizontal);
        // The slider runs over positions in the list of steps, not over sizes, so unequal steps
        // still lie evenly spaced. A size missing from the list gives -1, which is raised to 0,
        // the first step.
        size->setRange(0, int(GrabberCaption::sizeSteps().size()) - 1);
        size->setPageStep(1);
        size->setTickPosition(QSlider::TicksBelow);
        size->setValue(std::max(0, int(GrabberCaption::sizeSteps().indexOf(int(m.patientInfoSize())))));
        // Connected after setValue, so showing the current size does not count as a change and
        // writes nothing to the box.
        connect(size, &QSlider::valueChanged, this,
                [this](int i) { _model->setPatientInfoSize(GrabberCaption::sizeSteps().value(i, 23)); });
        layout->addWidget(util.wrapper(size, QStringLiteral("Schriftgröße")));
        auto* h = new QSlider(Qt::Horizontal);
        h->setRange(0, 100);
        h->setValue(m.horizontal());
        connect(h, &QSlider::valueChanged, this, [this](int v) { _model->setHorizontal(v); });
        layout->addWidget(util.wrapper(h, QStringLiteral("Horizontal")));
        auto* v = new QSlider(Qt::Horizontal);
        v->setRange(0, 100);
        v->setValue(m.vertical());
        connect(v, &QSlider::valueChanged, this, [this](int value) { _model->setVertical(value); });
        layout->addWidget(util.wrapper(v, QStringLiteral("Vertikal")));
    }
    layout->addWidget(GrabberSection::divider());
    // The value from the switch is ignored because the model flips the setting it holds, which
    // serves the switch and the tap on the row alike.
    layout->addWidget(util.wrapper(util.switchButton([this](bool) { _model->changeImageFeedback(); }, m.imageFeedback()),
                                   QStringLiteral("Audiobestätigung bei Fotoaufnahme"),
                                   {.isHoverable = true, .onTap = [this] { _model->changeImageFeedback(); }}));
    layout->addWidget(util.wrapper(util.switchButton([this](bool) { _model->changeVideoFeedback(); }, m.videoFeedback()),
                                   QStringLiteral("Audiobestätigung bei Videoaufnahme"),
                                   {.isHoverable = true, .onTap = [this] { _model->changeVideoFeedback(); }}));

    using Row = GrabberPanelModel::ShortcutRow;
    auto shortcutRow = [&](Row which) {
        const bool tracking = which == Row::Image ? m.trackingImage() : m.trackingVideo();
        const QString text = which == Row::Image ? m.imageShortcutString() : m.videoShortcutString();
        // Both handlers outlive this function, so they keep the row kind by value and reach the
        // model through the panel.
        auto* row = new GrabberShortcutRow(
            [this, which] { _model->trackShortcut(which); },
            [this, which](QKeyEvent* event) {
                // The state is asked from the model at each key. A row that is not recording
                // answers false, leaving the key unused; a recording row answers true even for a
                // key without a logical id.
                const bool on = which == Row::Image ? _model->trackingImage() : _model->trackingVideo();
                if (!on)
                    return false;
                // The text joins the key's name and its scan code, such as "A (30)". The model
                // uses it for its log only; the shortcut itself is made of logical keys.
                if (const auto key = LogicalKey::fromEvent(*event))
                    _model->shortcutKey(which, *key,
                                        QKeySequence(event->key()).toString() + QStringLiteral(" (")
                                            + QString::number(event->nativeScanCode()) + QLatin1Char(')'));
                return true;
            });
        row->setText(tracking ? GrabberPanelModel::recordShortcutText() : text.toUpper());
        row->setFont(Config::h6().font);
        row->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;")
                               .arg(tracking ? QStringLiteral("#FF9800") : Config::primaryColor().name()));
        row->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        (which == Row::Image ? _imageRow : _videoRow) = row;
        return row;
    };
    layout->addWidget(util.wrapper(shortcutRow(Row::Image), QStringLiteral("Shortcut Bildaufnahme")));
    layout->addWidget(util.wrapper(shortcutRow(Row::Video), QStringLiteral("Shortcut Videoaufnahme")));

    _options = GrabberSection::card(rows);
    _optionsHolder->layout()->addWidget(_options);
    // A row that records a shortcut keeps the keyboard focus across the rebuild.
    if (m.trackingImage() && _imageRow)
        _imageRow->setFocus(Qt::OtherFocusReason);
    if (m.trackingVideo() && _videoRow)
        _videoRow->setFocus(Qt::OtherFocusReason);
}
