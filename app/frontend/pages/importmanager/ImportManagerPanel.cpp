/*
 * Shows the form beside the preview grid and starts the file and folder imports. The upper cards
 * are made once, while the part about the selected record is thrown away and built anew by each
 * refresh(). State that belongs to the page is read through hooks whenever it is needed, and
 * changes go back the same way, after which the page calls refresh(). An import collects its
 * paths, counts itself in `_runs`, turns the loading state on and hands the files to an ImportRun.
 * Callbacks that can come late hold a QPointer to the panel and do nothing once it is gone.
 */
#include "frontend/pages/importmanager/ImportManagerPanel.h"

#include "frontend/pages/UploadPageRules.h"
#include "frontend/pages/importmanager/CenteredOverflow.h"
#include "frontend/pages/importmanager/ExaminationTimePicker.h"
#include "frontend/pages/importmanager/FolderSearch.h"
#include "frontend/pages/importmanager/ImportFormParts.h"
#include "frontend/pages/importmanager/ScannerImportPanel.h"
#include "frontend/pages/settings/SmoothScrollArea.h"
#include "helpers/AnimatedButton.h"
#include "helpers/Fonts.h"
#include "helpers/NoticeDialog.h"
#include "helpers/PelvaneSwitch.h"
#include "helpers/SettingsDropdown.h"
#include "helpers/SettingsTextField.h"
#include "helpers/TextController.h"
#include "platform/FilePicker.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

ImportManagerPanel::ImportManagerPanel(ImportManagerPanelHooks hooks, QWidget* parent)
    : QWidget(parent), _hooks(std::move(hooks)), _timePicker(ExaminationTimePicker::standard())
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new SmoothScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("importForm"));
    // The order in this column is fixed: source card at 0, header at 1, examination card at 2,
    // details at 3, then the stretch. _buildDetails() inserts at index 3, so a widget added
    // further up means changing that number too.
    _column = new QVBoxLayout(content);
    _column->setContentsMargins(25, 10, 25, 25);
    _column->setSpacing(6);
    _scroll->setWidget(content);
    outer->addWidget(_scroll);

    QVBoxLayout* sourceLayout = nullptr;
    QWidget* source = ImportFormParts::card(sourceLayout);
    // The mode is read only here. A change of mode needs a new panel, which the page makes in
    // setParameters().
    if (_hooks.runmode == Runmode::scanner) {
        ScannerImportPanel::Hooks scannerHooks;
        scannerHooks.sameCategory = _hooks.sameCategory;
        scannerHooks.onSameCategoryChanged = _hooks.onSameCategoryChanged;
        // The scanner can deliver a page late, so the callback checks that the panel still exists
        // before it passes the record on.
        QPointer<ImportManagerPanel> self(this);
        scannerHooks.onAddItem = [self](QVariantMap record) {
            if (self && self->_hooks.onAddItem)
                self->_hooks.onAddItem(std::move(record));
        };
        // An empty path leaves the choice of the tool to the scanner panel's own default.
        _scanner = _hooks.scannerToolPath.isEmpty()
                       ? new ScannerImportPanel(std::move(scannerHooks))
                       : new ScannerImportPanel(std::move(scannerHooks), _hooks.scannerToolPath);
        sourceLayout->addWidget(_scanner);
    } else {
        sourceLayout->addWidget(_normalImport());
    }
    _column->addWidget(source);
    _column->addWidget(ImportFormParts::header(QStringLiteral("Untersuchung")));
    _column->addWidget(_examinationCard());
    // Has to come after the examination card, whose category row and time button it fills, and
    // before the stretch, so that the details end up above it.
    _buildDetails();
    _column->addStretch(1);
}

ImportManagerPanel::~ImportManagerPanel() = default;

void ImportManagerPanel::setTimePicker(std::shared_ptr<ExaminationTimePicker> picker)
{
    // May be null; showDateTimePicker() then does nothing. A choice already under way goes on with
    // the old picker, which it holds itself.
    _timePicker = std::move(picker);
}

void ImportManagerPanel::setDeleteSource(bool on)
{
    // The field is set by hand because setQuietly() keeps the switch's own callback, which would
    // otherwise write it, from running.
    _deleteSource = on;
    ImportFormParts::setQuietly(_deleteSwitch, on);
}

void ImportManagerPanel::setNettedSearch(bool on)
{
    _nettedSearch = on;
    ImportFormParts::setQuietly(_nettedSwitch, on);
}

// The switches for deleting and for the sub-folder search write straight into the panel's fields,
// without a refresh, since nothing else in the form depends on them. The same-category switch goes
// to the page instead, because the form's layout follows it.
QWidget* ImportManagerPanel::_normalImport()
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(ImportFormParts::sameCategoryRow(_hooks.sameCategory, _hooks.onSameCategoryChanged, &_sameSwitch));
    layout->addWidget(ImportFormParts::switchRow(QStringLiteral("Quell- Datei löschen"),
                                                 QStringLiteral("Die Quell- Datei wird automatisch nach dem Import gelöscht"),
                                                 _deleteSource, [this](bool v) { _deleteSource = v; }, &_deleteSwitch));
    layout->addWidget(ImportFormParts::switchRow(QStringLiteral("Vernetzte Suche"),
                                                 QStringLiteral("Unterordner werden auch durchsucht"), _nettedSearch,
                                                 [this](bool v) { _nettedSearch = v; }, &_nettedSwitch));
    layout->addWidget(
        ImportFormParts::label(QStringLiteral("Bitte wählen"), Config::h6(QStringLiteral("OpenSans"), Qt::black, QFont::DemiBold)));
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _fileButton = ImportFormParts::button(QStringLiteral("Datei"), QStringLiteral("description"));
    _folderButton = ImportFormParts::button(QStringLiteral("Ordner"), QStringLiteral("folder"));
    // Joined: the outer corners round, the inner ones square.
    const QString base = _fileButton->styleSheet();
    // `base` was read before this change, so both buttons start from the same style. The added
    // rules have the same selector as the earlier ones and win because they come later, which
    // squares only the corners named here.
    _fileButton->setStyleSheet(base + QStringLiteral(" QPushButton { border-top-right-radius: 0; border-bottom-right-radius: 0; }"));
    _folderButton->setStyleSheet(base + QStringLiteral(" QPushButton { border-top-left-radius: 0; border-bottom-left-radius: 0;"
                                                       " border-left: 1px solid rgba(255,255,255,90); }"));
    connect(_fileButton, &QPushButton::clicked, this, [this] { importFiles(); });
    connect(_folderButton, &QPushButton::clicked, this, [this] { importFolder(); });
    row->addWidget(_fileButton, 1);
    row->addWidget(_folderButton, 1);
    layout->addWidget(buttons);
    return box;
}

// Built once and left alone by refresh(), so the text fields keep their cursor and focus while
// records come in. Title and comment are bound to controllers that live in the page's upload flow,
// and the panel must not outlive them.
QWidget* ImportManagerPanel::_examinationCard()
{
    QVBoxLayout* layout = nullptr;
    QWidget* card = ImportFormParts::card(layout);
    auto* title = new SettingsTextField(_hooks.titleController, std::nullopt, QString(), {});
    title->setObjectName(QStringLiteral("Überschrift"));
    _titleField = title;
    layout->addWidget(ImportFormParts::row(QStringLiteral("Überschrift"), title));

    _timeStampButton = new QPushButton;
    _timeStampButton->setObjectName(QStringLiteral("Zeitstempel"));
    _timeStampButton->setFlat(true);
    _timeStampButton->setCursor(Qt::PointingHandCursor);
    _timeStampButton->setIcon(Fonts::icon(QStringLiteral("calendar_today"), 20, Config::primaryColor()));
    _timeStampButton->setFont(Config::p(QStringLiteral("OpenSans"), Config::primaryColor(), QFont::DemiBold).font);
    _timeStampButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; text-align: left; }")
                                        .arg(Config::primaryColor().name()));
    connect(_timeStampButton, &QPushButton::clicked, this, [this] { showDateTimePicker(); });
    layout->addWidget(ImportFormParts::row(QStringLiteral("Zeitstempel"), _timeStampButton));

    // Left empty here. _buildDetails() finds it by its object name and fills or hides it, so the
    // name has to be the same in both places.
    auto* categoryRow = new QWidget;
    categoryRow->setObjectName(QStringLiteral("examinationCategoryRow"));
    auto* categoryLayout = new QVBoxLayout(categoryRow);
    categoryLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(categoryRow);

    auto* comment = new SettingsTextField(_hooks.commentController, std::nullopt, QString(), {});
    comment->setObjectName(QStringLiteral("Befundkommentar"));
    _commentField = comment;
    layout->addWidget(ImportFormParts::row(QStringLiteral("Befundkommentar"), comment));
    return card;
}

// Used for the common category and for that of a single record. The list of categories is copied
// into the callback, so a name is looked up in the same list the dropdown was filled from. If two
// categories share a name, the first one is taken.
SettingsDropdown* ImportManagerPanel::_categoryDropDown(const std::optional<Category>& category)
{
    QStringList names;
    const QList<Category> all = _hooks.allCategories ? _hooks.allCategories() : QList<Category>();
    for (const Category& c : all)
        names << c.name;
    QPointer<ImportManagerPanel> self(this);
    auto* dropdown = new SettingsDropdown(
        names,
        [self, all](const QString& name) {
            if (!self)
                return;
            for (const Category& c : all) {
                if (c.name != name)
                    continue;
                // Asked at the time of the choice, as are the index and the list, since they can
                // have changed since the dropdown was built.
                const bool same = self->_hooks.sameCategory ? self->_hooks.sameCategory() : true;
                const int index = self->_hooks.currentItemIndex ? self->_hooks.currentItemIndex() : -1;
                const ImportItemList& items = self->_hooks.items();
                // The record is written before the page is told: onCategoryChanged leads to a
                // refresh, which builds the record's dropdown from the category stored in it. With
                // a common category the record is not touched here.
                if (!same && index >= 0 && index < items.size() && items.at(index))
                    items.at(index)->insert(QStringLiteral("category"), QVariant::fromValue(c));
                // Called in both cases, so the page's selected category also follows a choice made
                // for a single record.
                if (self->_hooks.onCategoryChanged)
                    self->_hooks.onCategoryChanged(c);
                return;
            }
        },
        category ? category->name : QString());
    dropdown->setObjectName(QStringLiteral("Kategorie"));
    return dropdown;
}

// Brings the form in line with the page: first the parts that stay and only change their values,
// then the details, which are replaced as a whole. It reads the state through the hooks and keeps
// no copy of it.
void ImportManagerPanel::_buildDetails()
{
    // The category row of "Untersuchung" follows `sameCategory`.
    if (auto* categoryRow = findChild<QWidget*>(QStringLiteral("examinationCategoryRow"))) {
        while (QLayoutItem* item = categoryRow->layout()->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        _categoryDropdown = nullptr;
        const bool same = _hooks.sameCategory ? _hooks.sameCategory() : true;
        // With differing categories the common row is emptied and hidden; _singleImageProperties()
        // then offers a dropdown for the selected record.
        if (same) {
            _categoryDropdown = _categoryDropDown(_hooks.selectedCategory ? _hooks.selectedCategory() : std::nullopt);
            categoryRow->layout()->addWidget(ImportFormParts::row(QStringLiteral("Kategorie"), _categoryDropdown));
        }
        categoryRow->setVisible(same);
    }
    if (_timeStampButton)
        _timeStampButton->setText(_hooks.examinationTimeStamp ? _hooks.examinationTimeStamp() : QString());
    if (_sameSwitch) {
        // Without the block a changed value would be reported to the page as a user's choice, and
        // the page would call refresh() and so come back here.
        const QSignalBlocker block(_sameSwitch);
        _sameSwitch->setChecked(_hooks.sameCategory ? _hooks.sameCategory() : true);
    }
    if (_scanner)
        _scanner->setSameCategory(_hooks.sameCategory ? _hooks.sameCategory() : true);

    if (_details) {
        // The refresh can be started by a widget inside these details, such as the record's
        // category dropdown, so they are deleted later, from the event loop. Until then they are
        // hidden and out of the layout, or old and new would show together.
        _column->removeWidget(_details);
        _details->hide();
        _details->deleteLater();
    }
    // These pointed into the old details. The builders below set only what they make: without a
    // selection `_noItem` is set and the record's fields stay null.
    _itemName = nullptr;
    _itemCategory = nullptr;
    _noItem = _extension = _size = nullptr;
    _importButton = nullptr;
    _details = new QWidget;
    auto* layout = new QVBoxLayout(_details);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(ImportFormParts::header(QStringLiteral("Bilddaten")));
    layout->addWidget(_singleImageProperties());
    // The import button is offered only once there is at least one record.
    if (_hooks.items && !_hooks.items().isEmpty())
        layout->addWidget(_importCard());
    // Before the final stretch.
    _column->insertWidget(3, _details);
}

void ImportManagerPanel::refresh()
{
    _buildDetails();
}

// Shows the selected record's name, extension and size, or a hint when there is none.
QWidget* ImportManagerPanel::_singleImageProperties()
{
    QVBoxLayout* layout = nullptr;
    QWidget* card = ImportFormParts::card(layout);
    const int index = _hooks.currentItemIndex ? _hooks.currentItemIndex() : -1;
    const ImportItemList& items = _hooks.items();
    // Covers no selection (-1) as well as an index beyond the list: with three records, 3 already
    // shows the hint.
    if (index < 0 || index >= items.size() || !items.at(index)) {
        _noItem = ImportFormParts::label(QStringLiteral("Datei auswählen"),
                                         Config::h5(QStringLiteral("OpenSans"), Qt::black, QFont::DemiBold));
        layout->addWidget(_noItem);
        layout->addWidget(ImportFormParts::label(QStringLiteral("Aktuell ist keine Datei ausgewählt"),
                                                 Config::p(QStringLiteral("OpenSans"), QColor(0x61, 0x61, 0x61))));
        return card;
    }
    const ImportItemPtr item = items.at(index);
    _itemName = new QLineEdit(item->name());
    _itemName->setObjectName(QStringLiteral("Bezeichnung"));
    _itemName->setFixedHeight(48);
    _itemName->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid #212121; border-radius: 5px;"
                                            " padding: 0 10px; } QLineEdit:focus { border-color: %1; }")
                                 .arg(Config::primaryColor().name()));
    // The field must not keep a removed record alive. If the record is gone, lock() gives null and
    // the edit is dropped.
    std::weak_ptr<ImportItem> weak = item;
    // Written on the user's edits only; an emptied field keeps the name.
    connect(_itemName, &QLineEdit::textEdited, this, [weak](const QString& text) {
        if (text.isEmpty())
            return;
        // Writes into the record without calling the page. A refresh here would replace the field
        // the user is typing in.
        if (const ImportItemPtr target = weak.lock())
            target->insert(QStringLiteral("name"), text);
    });
    layout->addWidget(ImportFormParts::row(QStringLiteral("Bezeichnung"), _itemName));
    const bool same = _hooks.sameCategory ? _hooks.sameCategory() : true;
    if (!same) {
        _itemCategory = _categoryDropDown(item->category());
        // Renamed from "Kategorie", so that it can be told apart from the common dropdown in a
        // search by object name.
        _itemCategory->setObjectName(QStringLiteral("itemKategorie"));
        layout->addWidget(ImportFormParts::row(QStringLiteral("Kategorie"), _itemCategory));
    }
    const TextStyle value = Config::h6(QStringLiteral("OpenSans"), Qt::black);
    _extension = ImportFormParts::label(item->extension(), value);
    layout->addWidget(ImportFormParts::row(QStringLiteral("Dateierweiterung"), _extension));
    // A size that cannot be read as a number counts as 0 bytes.
    _size = ImportFormParts::label(ImportFormParts::megabytes(item->value(QStringLiteral("size")).toLongLong()), value);
    layout->addWidget(ImportFormParts::row(QStringLiteral("Dateigröße"), _size));
    return card;
}

QWidget* ImportManagerPanel::_importCard()
{
    auto* box = new QWidget;
    auto* outer = new QVBoxLayout(box);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(ImportFormParts::header(QStringLiteral("Import")));
    QVBoxLayout* layout = nullptr;
    QWidget* card = ImportFormParts::card(layout);
    layout->addWidget(ImportFormParts::label(QStringLiteral("Bereit für den Import?"),
                                             Config::h5(QStringLiteral("OpenSans"), Qt::black, QFont::DemiBold)),
                      0, Qt::AlignHCenter);
    QPointer<ImportManagerPanel> self(this);
    _importButton = new AnimatedButton(
        [self] {
            if (self && self->_hooks.onImport)
                self->_hooks.onImport();
        },
        300, 60, QStringLiteral("JETZT IMPORTIEREN"), 30, std::nullopt, 1.0);
    layout->addWidget(new CenteredOverflow(_importButton));
    outer->addWidget(card);
    return box;
}

void ImportManagerPanel::_setLoading(bool on)
{
    if (_hooks.setLoading)
        _hooks.setLoading(on);
}

// Loading is turned off before the notice appears. `_runs` stays as it is, because only the
// finished callbacks count it down.
void ImportManagerPanel::_cannotConvertDCM()
{
    _setLoading(false);
    NoticeDialog::show(this, cannotConvertTitle(), cannotConvertText());
}

void ImportManagerPanel::_notice(const QString& text)
{
    NoticeDialog::show(this, QStringLiteral("Hinweis"), text);
}

// Gives the callbacks that file and folder runs share. `finished` is left unset: the caller has to
// add it, since the count in `_runs` and the loading state are taken back there.
ImportRun::Hooks ImportManagerPanel::_runHooks()
{
    QPointer<ImportManagerPanel> self(this);
    ImportRun::Hooks hooks;
    // Gives null when the panel or the page's callback is gone, so no record is made for a late
    // file.
    hooks.addItem = [self](QVariantMap record) -> ImportItemPtr {
        if (!self || !self->_hooks.onAddItem)
            return nullptr;
        return self->_hooks.onAddItem(std::move(record));
    };
    hooks.category = [self]() -> std::optional<Category> {
        if (!self || !self->_hooks.selectedCategory)
            return std::nullopt;
        return self->_hooks.selectedCategory();
    };
    // Reads the switch when the run asks, not when it starts, so a switch turned during a run
    // counts from then on.
    hooks.deleteSource = [self] { return self && self->_deleteSource; };
    hooks.markSource = [self](const ImportItemPtr& item, const QString& path, const QString& line) {
        if (self && self->_hooks.markSource)
            self->_hooks.markSource(item, path, line);
    };
    hooks.cannotConvertDcm = [self] {
        if (self)
            self->_cannotConvertDCM();
    };
    hooks.notice = [self](const QString& text) {
        if (self)
            self->_notice(text);
    };
    return hooks;
}

void ImportManagerPanel::importFiles()
{
    try {
        FilePicker* picker = Platform::filePicker();
        if (!picker) {
            _log.shout(QStringLiteral("No file picker to choose files with"));
            return;
        }
        const QStringList paths = picker->pickFiles(QStringLiteral("Dateien auswählen"), {}, true);
        // An empty list means that nothing was chosen; it returns before the loading state is
        // touched.
        if (paths.isEmpty())
            return;
        importPickedFiles(paths);
    } catch (const std::exception& e) {
        _log.shout(QStringLiteral("The file import failed: ") + QString::fromUtf8(e.what()));
    }
}

void ImportManagerPanel::importFolder()
{
    try {
        FilePicker* picker = Platform::filePicker();
        if (!picker) {
            _log.shout(QStringLiteral("No file picker to choose a folder with"));
            return;
        }
        const QString path = picker->pickFolder(QStringLiteral("Ordner auswählen"), QString());
        // Nothing chosen: no run is counted and no search is made.
        if (path.isEmpty())
            return;
        importFolderPath(path);
    } catch (const std::exception& e) {
        _log.shout(QStringLiteral("The folder import failed: ") + QString::fromUtf8(e.what()));
    }
}

void ImportManagerPanel::importPickedFiles(const QStringList& paths)
{
    QList<ImportRun::File> files;
    for (const QString& p : paths)
        files.append(ImportRun::File{p, true});
    // Counted before the start, so that `finished` finds its own run in the count however early it
    // comes. With two runs going the count is 2; the first to end leaves 1 and the loading state
    // stays on, the second brings 0 and turns it off.
    ++_runs;
    _setLoading(true);
    ImportRun::Hooks hooks = _runHooks();
    QPointer<ImportManagerPanel> self(this);
    hooks.finished = [self] {
        if (!self)
            return;
        if (--self->_runs <= 0) {
            self->_runs = 0;
            self->_setLoading(false);
        }
    };
    ImportRun::start(this, std::move(files), std::move(hooks), _log, _reader, _previewMaker);
}

// Searches the folder first and then imports what was found. The search runs to its end within
// this call, and problems on the way become one notice; they do not stop the import of the files
// that were found.
void ImportManagerPanel::importFolderPath(const QString& path)
{
    ++_runs;
    _setLoading(true);
    _log.info(QStringLiteral("Scanning ") + path + QStringLiteral(" for images to import"));
    const FolderSearch::Result found = FolderSearch::search(path, _nettedSearch, _log);
    QStringList notices;
    // If the folder itself cannot be read, only that is reported; the list of skipped sub-folders
    // is for a search that got under way.
    if (!found.rootListed)
        notices << QStringLiteral("Der Ordner ") + path + QStringLiteral(" konnte nicht gelesen werden.");
    else if (!found.unlistable.isEmpty())
        notices << QStringLiteral("Diese Unterordner konnten nicht gelesen werden und wurden übersprungen:\n")
                       + found.unlistable.join(QLatin1Char('\n'));
    // Both the search and this notice use the default limits. A search with other limits has to
    // pass the same ones here, or the notice could name the wrong numbers.
    const QString limits = FolderSearch::limitNotice(found);
    if (!limits.isEmpty())
        notices << limits;
    if (!notices.isEmpty())
        _notice(notices.join(QStringLiteral("\n\n")));

    // An empty result is passed on as well, because the count and the loading state are taken back
    // only in the `finished` callback.
    QList<ImportRun::File> files;
    for (const QString& p : found.files)
        files.append(ImportRun::File{p, false});
    ImportRun::Hooks hooks = _runHooks();
    QPointer<ImportManagerPanel> self(this);
    hooks.finished = [self, path] {
        if (!self)
            return;
        self->_log.info(QStringLiteral("Finished scan of ") + path);
        if (--self->_runs <= 0) {
            self->_runs = 0;
            self->_setLoading(false);
        }
    };
    ImportRun::start(this, std::move(files), std::move(hooks), _log, _reader, _previewMaker);
}

QString ImportManagerPanel::timeStampFor(const QDate& date, const QTime& time)
{
    // Built from hour and minute only, so seconds are dropped: 14:35:48 becomes 14:35:00.
    return UploadPageRules::timeStampString(QDateTime(date, QTime(time.hour(), time.minute())));
}

// Asks for the day and then for the time, each answer arriving later through a future. The page is
// told only when both are there; a cancel at either step leaves the old time stamp in place.
void ImportManagerPanel::showDateTimePicker()
{
    try {
        if (!_timePicker)
            return;
        QPointer<ImportManagerPanel> self(this);
        // The callbacks share ownership of the picker, so it lives until the choice is over even
        // if setTimePicker() puts in another one meanwhile.
        std::shared_ptr<ExaminationTimePicker> picker = _timePicker;
        picker->pickDate(this, _pickerStartDate.date(), QDate(1900, 1, 1), QDate(2100, 1, 1))
            .then(this, [self, picker](const std::optional<QDate>& date) {
                // The panel can have been closed while the date was being chosen, and an empty
                // date means a cancel.
                if (!self || !date)
                    return;
                // The picked day at 00:00.
                picker->pickTime(self, QTime(0, 0)).then(self, [self, date](const std::optional<QTime>& time) {
                    if (!self || !time)
                        return;
                    // The outer try has long been left when this runs. An exception thrown here
                    // would be stored in the future, which nobody reads, and so would not reach
                    // the log.
                    try {
                        if (self->_hooks.onTimestampChanged)
                            self->_hooks.onTimestampChanged(timeStampFor(*date, *time));
                    } catch (const std::exception& e) {
                        self->_log.shout(QStringLiteral("Setting the examination time failed: ")
                                         + QString::fromUtf8(e.what()));
                    }
                });
            });
    } catch (const std::exception& e) {
        _log.shout(QStringLiteral("Choosing the examination time failed: ") + QString::fromUtf8(e.what()));
    }
}
