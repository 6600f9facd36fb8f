/*
 * Lists the category names of a shared list and adds new ones through a dialog.
 * requestCategoryName opens the dialog, whose button calls addCategory; that closes the dialog,
 * hands the name to the storage and, on success, extends the shared list, redraws the lines and
 * emits categoryNamesChanged. The typed text belongs to the card and not to the dialog, so it
 * outlasts the dialog. Callbacks may run after the card is gone and therefore hold it through a
 * QPointer.
 */
#include "frontend/pages/settings/ArchiveGeneralSettings.h"

#include "backend/CategoryStorage.h"
#include "backend/util/Logger.h"
#include "frontend/pages/settings/FilledButton.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/Config.h"
#include "helpers/PelvaneDialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

namespace {
const Logger& log()
{
    static const Logger l{QStringLiteral("ArchiveSettings")};
    return l;
}

SettingsUtil::TextFieldOptions hinted(const QString& hint)
{
    SettingsUtil::TextFieldOptions options;
    options.hintText = hint;
    return options;
}

SettingsUtil::WrapperOptions flex(int trailing)
{
    SettingsUtil::WrapperOptions options;
    options.trailingFlex = trailing;
    return options;
}
} // namespace

// A null list is replaced by an empty one, so the other methods can use _categoryNames without a
// test.
ArchiveGeneralSettings::ArchiveGeneralSettings(std::shared_ptr<QStringList> categoryNames, QWidget* parent)
    : QWidget(parent), _categoryNames(categoryNames ? std::move(categoryNames) : std::make_shared<QStringList>())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(15);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("categoryList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(150);
    // Nothing of the list area paints a ground of its own (no frame, no
    // filled viewport); the lines take the text style from the list.
    _list = new QWidget;
    _list->setFont(Config::p().font);
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(0, 0, 0, 0);
    _listLayout->setSpacing(0);
    scroll->setWidget(_list);
    // setWidget() turns the list's filling on; the card shows through.
    _list->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // The stretch factor gives spare height to the list; the button keeps its own.
    layout->addWidget(scroll, 1);

    auto* button = new FilledButton(QStringLiteral("Kategorie hinzufügen"), 8, 22, this);
    button->setObjectName(QStringLiteral("addCategoryButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(42);
    button->setFont(Config::h6(QStringLiteral("OpenSans"), Qt::white, QFont::Bold).font);
    connect(button, &QPushButton::clicked, this, [this] { requestCategoryName(); });
    layout->addWidget(button, 0, Qt::AlignHCenter);

    _redraw();
}

void ArchiveGeneralSettings::_redraw()
{
    // takeAt() hands over the layout item but not its widget, so both are released separately. The
    // stretch at the end has no widget, and only its item is deleted.
    while (QLayoutItem* item = _listLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const QString& name : *_categoryNames) {
        auto* line = new QLabel(_list);
        // A name containing markup such as "<b>" is shown as typed instead of being interpreted.
        line->setTextFormat(Qt::PlainText);
        line->setText(name);
        line->setAlignment(Qt::AlignCenter);
        line->setFixedHeight(40);
        _listLayout->addWidget(line);
    }
    // Keeps a short list at the top; the next redraw takes this stretch out with the lines.
    _listLayout->addStretch(1);
}

void ArchiveGeneralSettings::requestCategoryName()
{
    QPointer<ArchiveGeneralSettings> self(this);
    showAnimatedDialog(
        DialogTransitionType::sizeFade,
        [self](AnimatedDialog& dialog) -> QWidget* {
            auto* frame = new PelvaneDialog(dialog, QStringLiteral("Neue Kategorie erstellen"), QSize(650, 0));
            // Without the card there is no text to edit, so the frame is returned with its title
            // only.
            if (!self)
                return frame;
            // Remembered so that addCategory() can close the dialog.
            self->_dialog = &dialog;
            // The field shows the card's text and never reports itself.
            QWidget* field = self->_util.textField(&self->_nameController, hinted(QStringLiteral("Hier eingeben...")));
            frame->addWidget(self->_util.wrapper(field, QStringLiteral("Bezeichnung"), flex(2)));
            frame->addStretch();
            frame->addButton(QStringLiteral("Kategorie hinzufügen"), [self] {
                if (self)
                    self->addCategory();
            });
            // Focus given to the frame goes on to the field, so the user can type straight away.
            frame->setFocusProxy(field);
            return frame;
        },
        this, {.barrierDismissible = true, .duration = 325});
}

QFuture<void> ArchiveGeneralSettings::addCategory()
{
    // Closing comes before the name is checked, so an empty name also closes the dialog but sends
    // nothing.
    if (_dialog && !_dialog->isClosing())
        _dialog->closeDialog();
    const QString name = _nameController.text();
    if (name.isEmpty()) {
        // Returns a future that is already finished, so a caller can wait on it just as on a real
        // request.
        QPromise<void> promise;
        promise.start();
        promise.finish();
        return promise.future();
    }
    // The continuations run on the application object and not on the card, so a failure is logged
    // even when the card is gone; the success branch has to test self.
    QPointer<ArchiveGeneralSettings> self(this);
    // Blanks and names that exist already go to the server as typed; the
    // server decides.
    return CategoryStorage::instance().addCategory(name).then(QCoreApplication::instance(), [self, name] {
        if (!self)
            return;
        // Appended only after the storage succeeded, and visible to whoever holds the same list.
        // The signal comes last so that its receivers already find the new name there.
        self->_categoryNames->append(name);
        self->_nameController.setText(QString());
        self->_redraw();
        emit self->categoryNamesChanged();
    }).onFailed(QCoreApplication::instance(), [name](const std::exception& e) {
        // The user sees the list unchanged; the typed name stays in the field.
        log().warning(QStringLiteral("Could not add category '") + name + QStringLiteral("': ")
                      + QString::fromUtf8(e.what()));
    }).onFailed(QCoreApplication::instance(), [name] {
        // Reached by exceptions not derived from std::exception, which the handler before does not
        // take; they carry no text to log.
        log().warning(QStringLiteral("Could not add category '") + name + QStringLiteral("'"));
    });
}
