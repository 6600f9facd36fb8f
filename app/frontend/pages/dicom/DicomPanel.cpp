/*
 * Builds a scrolling column from the worklist card, the examination form and an import area, and
 * keeps the import area in step with the image model. The model's receivedCountChanged signal
 * leads to _importOptions(), which swaps the area's widgets only when the count moves between none
 * and some. The two import buttons stop DicomLooper and then hand over to the callbacks in
 * _values, so the panel itself neither uploads nor switches the view. Scrolling to the end rests
 * on _followEnd, which the scrolldownNotifier key in the application box turns on and a scroll by
 * the user turns off.
 */
#include "frontend/pages/dicom/DicomPanel.h"

#include "frontend/pages/dicom/DicomForm.h"
#include "frontend/pages/dicom/DicomLooper.h"
#include "frontend/pages/dicom/ImageStorageModel.h"
#include "frontend/pages/dicom/WorkList.h"
#include "frontend/pages/dicom/WorklistModel.h"
#include "helpers/AnimatedButton.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/PelvaneDialog.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "platform/boxes/BoxWatch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

// The model may be null: the panel then counts no images and connects nothing. The parameter
// `values` is moved from in the initialiser list, so the body has to read _values.
DicomPanel::DicomPanel(Values values, ImageStorageModel* model, QWidget* parent)
    : QWidget(parent), _values(std::move(values)), _model(model)
{
    setObjectName(QStringLiteral("dicomPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(_scroll);
    // Made without a parent on purpose of order: setWidget() below hands it to the scroll area,
    // which owns it from then on.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("dicomPanelContent"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);

    // One worklist model per life of the panel.
    _worklistModel = new WorklistModel(this);
    _workList = new WorkList(_values.patient, _values.deviceIndex, _worklistModel, content);
    layout->addWidget(_workList);
    QPointer<WorkList> card(_workList);
    // The card starts on the next turn of the event loop, when this constructor has finished. If
    // the card is deleted before that, the call is dropped.
    QTimer::singleShot(0, _workList, [card] {
        if (card)
            card->start();
    });

    layout->addWidget(DicomForm::header(QStringLiteral("Untersuchung"), content));
    _form = new DicomForm(DicomForm::valuesOf(_values, true), content);
    layout->addWidget(_form);
    layout->addWidget(DicomForm::header(QStringLiteral("Import"), content));
    _importArea = new QWidget(content);
    _importArea->setObjectName(QStringLiteral("importArea"));
    // The layout installs itself on _importArea. _importOptions() fetches it through layout(), so
    // it must exist before the first call.
    new QVBoxLayout(_importArea);
    layout->addWidget(_importArea);
    layout->addStretch(1);
    _scroll->setWidget(content);
    // _shownCount starts at -1, which matches neither state, so this first call builds the area
    // even with no image received.
    _importOptions();
    if (_model)
        connect(_model, &ImageStorageModel::receivedCountChanged, this, [this] { _importOptions(); });

    // The worklist card fills in after the panel is built: the end, once
    // scrolled to, stays in view while the content grows, until the user
    // scrolls.
    QScrollBar* bar = _scroll->verticalScrollBar();
    // Runs when the content changes height. The new maximum is applied only while _followEnd is
    // set; otherwise the user's position is left alone.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (_followEnd)
            bar->setValue(max);
    });
    // actionTriggered comes from slider actions such as the wheel, the arrows or dragging, not
    // from setValue(). The jumps made by the code therefore do not switch the following off.
    connect(bar, &QScrollBar::actionTriggered, this, [this] { _followEnd = false; });

    // The screen writes scrolldownNotifier when every announced image is
    // converted: the import area comes into view.
    if (Box* app = BoxStore::application()) {
        BoxWatch* watch = app->watch(QStringLiteral("scrolldownNotifier"), this);
        // Only a written true counts. Ignoring deletions also keeps the remove() below from
        // starting another round.
        connect(watch, &BoxWatch::changed, this, [this](const QVariant& value, bool deleted) {
            if (deleted || value.toBool() != true)
                return;
            QPointer<DicomPanel> self(this);
            // The maximum is read when the timer fires, not when the key is written, so whatever
            // the content grows by within these 250 ms is included in the jump.
            QTimer::singleShot(250, this, [self] {
                if (!self)
                    return;
                self->_scroll->verticalScrollBar()->setValue(self->_scroll->verticalScrollBar()->maximum());
                // From here on the rangeChanged handler keeps the end in view. The key is then
                // removed, so the request does not stay behind in the box once it is served.
                self->_followEnd = true;
                if (Box* box = BoxStore::application())
                    box->remove(QStringLiteral("scrolldownNotifier"));
            });
        });
    }
}

// Shows either the help link or the two import buttons. It may be called on every change of the
// count, since it returns early while the kind of content stays the same.
void DicomPanel::_importOptions()
{
    const int count = _model ? _model->receivedCount() : 0;
    // Holds a state, not a number of images: 0 received gives 0, while 3 or 5 give 1. Going from 0
    // to 3 rebuilds the area, going from 3 to 5 leaves the buttons untouched.
    const int shown = count == 0 ? 0 : 1;
    if (shown == _shownCount)
        return;
    _shownCount = shown;
    QLayout* layout = _importArea->layout();
    // Deleting a layout item does not delete its widget, so both are handled. The widgets go
    // through deleteLater() because a callback of one of these buttons may change the count while
    // its click is still being handled; hide() takes them off the screen at once.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The old widgets are about to be deleted, and only those of the new state are set again
    // below. howButton() is therefore null while images are there, detailsButton() and
    // directImportButton() while there are none.
    _how = nullptr;
    _details = nullptr;
    _direct = nullptr;
    if (count == 0) {
        _how = new QPushButton(QStringLiteral("Wie funktioniert die Übertragung?"), _importArea);
        _how->setObjectName(QStringLiteral("how"));
        _how->setFlat(true);
        _how->setCursor(Qt::PointingHandCursor);
        _how->setFont(Config::h6(QStringLiteral("OpenSans"), Config::primaryColor(), QFont::Bold).font);
        _how->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(Config::primaryColor().name()));
        connect(_how, &QPushButton::clicked, this, [this] { showImportInstructions(); });
        layout->addWidget(_how);
        _how->show();
        return;
    }
    auto* ready = new QLabel(QStringLiteral("Bereit für den Import?"), _importArea);
    ready->setObjectName(QStringLiteral("ready"));
    ready->setAlignment(Qt::AlignCenter);
    ready->setFont(Config::h5().font);
    layout->addWidget(ready);
    auto* buttons = new QWidget(_importArea);
    auto* h = new QHBoxLayout(buttons);
    _details = new QPushButton(Fonts::icon(QStringLiteral("visibility"), 22, Config::primaryColor()),
                               QStringLiteral("Details einsehen"), buttons);
    _details->setObjectName(QStringLiteral("details"));
    _details->setFlat(true);
    _details->setCursor(Qt::PointingHandCursor);
    _details->setFont(Config::h6(QStringLiteral("OpenSans"), Config::primaryColor(), QFont::Bold).font);
    _details->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(Config::primaryColor().name()));
    // The intake is stopped before the callback, so the switch to the details does not run against
    // a watcher that is still receiving. An empty callback is skipped, as calling one would throw.
    connect(_details, &QPushButton::clicked, this, [this] {
        DicomLooper::stopLoop();
        if (_values.onShowDetails)
            _values.onShowDetails();
    });
    h->addWidget(_details);
    // Same order as for the details: first the intake ends, then the import begins.
    auto* direct = new AnimatedButton(
        [this] {
            DicomLooper::stopLoop();
            if (_values.onImport)
                _values.onImport();
        },
        200, 50, QStringLiteral("Direktimport"), 30, std::nullopt, 1.0, buttons);
    direct->setObjectName(QStringLiteral("directImport"));
    _direct = direct;
    h->addWidget(direct);
    layout->addWidget(buttons);
    ready->show();
    buttons->show();
}

// One entry becomes one paragraph of the dialog, in this order. The step numbers are part of the
// texts, so a step put in between means renumbering the others.
QStringList DicomPanel::instructionTexts()
{
    return {QStringLiteral("Diese Beschreibung setzt voraus, dass Ihr Dicom Gerät richtig konfiguriert und einsatzbereit ist."),
            QStringLiteral("Der Patient wurde automatisch in die Arbeitsliste gelegt"),
            QStringLiteral("1. Wählen Sie den Patienten auf Ihrem DICOM Gerät aus"),
            QStringLiteral("2. Untersuchungsdaten erstellen"),
            QStringLiteral("3. Untersuchung beenden"),
            QStringLiteral("Die Untersuchungsdaten werden nach Beendigung automatisch im Pelvane erfasst und sicher "
                           "verschlüsselt übertragen. Die Bilddaten werden anschließend in der rechten Schaltfläche "
                           "angezeigt.\n\nDie empfangenen Bilddaten können sowohl über den Direktimport als auch über "
                           "eine detaillierte Ansicht mühelos importiert werden.")};
}

// The function that builds the dialog captures nothing from the panel, so the dialog's content
// does not depend on the panel staying alive.
void DicomPanel::showImportInstructions()
{
    showAnimatedDialog(
        DialogTransitionType::sizeFade,
        [](AnimatedDialog& dialog) -> QWidget* {
            auto* frame = new PelvaneDialog(dialog, QStringLiteral("Vorgehensweise mit DICOM"), QSize(700, 700));
            frame->setObjectName(QStringLiteral("dicomInstructions"));
            for (const QString& text : instructionTexts())
                frame->addText(text)->setWordWrap(true);
            frame->addStretch();
            // The button keeps only a weak pointer, so a click after the dialog is gone does
            // nothing.
            QPointer<AnimatedDialog> d(&dialog);
            frame->addButton(QStringLiteral("OK"), [d] {
                if (d)
                    d->closeDialog();
            });
            return frame;
        },
        this, {.barrierDismissible = true, .duration = 325});
}
