/*
 * Holds the pending records of an import and ties the form, the preview grid and the upload flow
 * together. The form and the grid report through callbacks; a callback changes the page's state
 * and then calls _refresh(), which brings both up to date. They also hold pointers into the page's
 * lists and into the flow's text controllers, so they have to be deleted before those. Sources
 * marked for deletion wait in `_deletions` until the upload reports which records were stored.
 */
#include "frontend/pages/importmanager/ImportManager.h"

#include "backend/CategoryStorage.h"
#include "frontend/pages/ModuleEntry.h"
#include "frontend/pages/UploadPageFlow.h"
#include "frontend/pages/UploadPageOutcome.h"
#include "frontend/pages/examination/PatientInfo.h"
#include "frontend/pages/importmanager/ImportManagerPanel.h"
#include "frontend/pages/importmanager/ImportManagerPreview.h"
#include "frontend/pages/importmanager/ScanRun.h"
#include "helpers/Config.h"
#include "helpers/NoticeDialog.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QShortcut>

#include <exception>
#include <utility>

namespace {

// One path shared by all pages. _build() reads it, so a change reaches only a page built
// afterwards.
QString& scannerToolOverride()
{
    static QString path;
    return path;
}

} // namespace

ImportManager::ImportManager(Runmode runmode, Category category, Patient patient, QWidget* parent)
    : QWidget(parent), _runmode(runmode), _category(std::move(category)), _currentPatient(std::move(patient))
{
    _build();
}

// Without a patient the page is still built, with an empty Patient in the flow and the patient
// bar.
ImportManager::ImportManager(Runmode runmode, Category category, QWidget* parent)
    : QWidget(parent), _runmode(runmode), _category(std::move(category)), _currentPatient(ModuleEntry::currentPatient())
{
    if (!_currentPatient)
        _log.shout(QStringLiteral("ImportManager made without current_patient"));
    _build();
}

// C++ destroys the members before QWidget deletes the child widgets. Without the explicit deletes
// the form and the grid would outlive the lists and controllers they point at.
ImportManager::~ImportManager()
{
    // The runs of the form and the scanner end with their page; the marks
    // of "Quell- Datei löschen" go with it, so no source is deleted. The
    // children go first: the grid and the form point at the page's lists.
    delete _panel;
    // _refresh() and _layout() test this pointer, so a callback that comes while the preview is
    // deleted passes the panel by.
    _panel = nullptr;
    delete _preview;
    _preview = nullptr;
}

void ImportManager::setScannerToolPath(const QString& path)
{
    scannerToolOverride() = path;
}

// The page is returned without a parent; `context` only serves the patient check. The caller has
// to place the page and own it.
ImportManager* ImportManager::create(Runmode runmode, const Category& category, QWidget* context)
{
    const std::optional<Patient> patient = ModuleEntry::requirePatient(context, moduleName(runmode));
    if (!patient)
        return nullptr;
    return new ImportManager(runmode, category, *patient);
}

QString ImportManager::moduleName(Runmode runmode)
{
    return runmode == Runmode::scanner ? QStringLiteral("TWAIN Scanner") : QStringLiteral("Importmanager");
}

QString ImportManager::resolvePageName(Runmode runmode)
{
    return runmode == Runmode::scanner ? QStringLiteral("TWAIN Scanner Import") : QStringLiteral("Importmanager");
}

void ImportManager::_build()
{
    setAutoFillBackground(false);
    _allCategoriesList = CategoryStorage::categoriesList();
    // Made before the hooks, which take the addresses of its two text controllers.
    _flow = std::make_unique<UploadPageFlow>(*this, _currentPatient.value_or(Patient()), QStringLiteral("ImportManager"));

    _patientInfo = new PatientInfo(_currentPatient.value_or(Patient()), [this] { close(); }, this);
    _title = new QLabel(resolvePageName(_runmode), this);
    _title->setObjectName(QStringLiteral("pageTitle"));
    _title->setTextFormat(Qt::PlainText);
    _title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const TextStyle titleStyle = Config::h3(QStringLiteral("OpenSans"), Config::secondaryColor(), QFont::DemiBold);
    _title->setFont(titleStyle.font);

    ImportManagerPanelHooks hooks;
    hooks.runmode = _runmode;
    // The return type is spelled out because the lambda would otherwise return a copy of the list.
    hooks.items = [this]() -> const ImportItemList& { return _items; };
    hooks.currentItemIndex = [this] { return _currentItemIndex; };
    hooks.examinationTimeStamp = [this] { return _flow->examinationTimeStamp; };
    hooks.sameCategory = [this] { return _sameCategory; };
    hooks.titleController = &_flow->titleController;
    hooks.commentController = &_flow->commentController;
    hooks.allCategories = [this] { return _allCategoriesList; };
    hooks.selectedCategory = [this] { return _flow->selectedCategory; };
    hooks.setLoading = [this](bool on) { setLoading(on); };
    hooks.onAddItem = [this](QVariantMap record) { return onAddItem(std::move(record)); };
    hooks.onSameCategoryChanged = [this](bool v) { onSameCategoryChanged(v); };
    hooks.onTimestampChanged = [this](const QString& t) { onTimestampChanged(t); };
    hooks.onCategoryChanged = [this](const Category& c) { onCategoryChanged(c); };
    hooks.onImport = [this] { startUpload(); };
    hooks.markSource = [this](const ImportItemPtr& item, const QString& path, const QString& line) {
        _deletions.mark(item, path, line);
    };
    hooks.scannerToolPath = scannerToolOverride();
    _panel = new ImportManagerPanel(std::move(hooks), this);

    _divider = new QFrame(this);
    _divider->setObjectName(QStringLiteral("divider"));
    _divider->setStyleSheet(QStringLiteral("background: %1;").arg(Config::secondaryColor().name()));

    ImportImagePreviewOptions options;
    options.items = &_items;
    options.selectedItems = &_selectedItems;
    // Passed by value, unlike the two lists, so _refresh() has to hand over each later index.
    options.currentItemIndex = _currentItemIndex;
    options.onSelectIndex = [this](int i) { onSelectIndex(i); };
    options.onImport = [this] { startUpload(); };
    // Drops the deletion mark, so the source of a removed record stays. The record is looked up by
    // its index, so this has to run while it is still in the list at that place.
    options.onRemoveItem = [this](int i) {
        if (i >= 0 && i < _items.size())
            _deletions.forget(_items.at(i).get());
    };
    _preview = new ImportManagerPreview(std::move(options), this);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works while the page or one of its children has the focus, not elsewhere in the
    // window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        _log.info(QStringLiteral("Closing ImportManager\n"));
        close();
    });
    _patientInfo->raise();
    // Called by hand because a page rebuilt at the same size gets no resize event.
    _layout();
}

void ImportManager::_layout()
{
    // setParameters() deletes the panel first, so this one test keeps a resize away from the other
    // widgets during the whole teardown.
    if (!_panel)
        return;
    const int w = width();
    const int h = height();
    // The top strip is a tenth of the whole window's height, not of the page's, when the page is
    // embedded in a window.
    const int windowHeight = window() && window() != this ? window()->height() : h;
    const int top = windowHeight / 10;
    // With a width of 905 the form gets (905 - 5) * 3 / 9 = 300, the divider 5 and the grid the
    // remaining 600.
    const int formWidth = (w - kDividerWidth) * 3 / 9;
    _title->setGeometry(formWidth + kDividerWidth, 0, std::max(0, w - formWidth - kDividerWidth - 40), top);
    _panel->setGeometry(0, top, formWidth, std::max(0, h - top));
    _divider->setGeometry(formWidth, top, kDividerWidth, std::max(0, h - top));
    _preview->setGeometry(formWidth + kDividerWidth, top, std::max(0, w - formWidth - kDividerWidth),
                          std::max(0, h - top));
}

void ImportManager::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _layout();
}

void ImportManager::_refresh()
{
    if (_panel)
        _panel->refresh();
    if (_preview) {
        _preview->grid()->setCurrentItemIndex(_currentItemIndex);
        _preview->grid()->sync();
    }
}

// The patient is kept: only the mode and the category change, and `_currentPatient` is not read
// again.
void ImportManager::setParameters(Runmode runmode, const Category& category)
{
    if (runmode == _runmode && category.id == _category.id && category.name == _category.name)
        return;
    // Another module of the bar: a fresh page. What the old form started
    // ends with it (its runs are dropped, its marks forgotten).
    _runmode = runmode;
    _category = category;
    _items.clear();
    _selectedItems.clear();
    _currentItemIndex = -1;
    _sameCategory = true;
    _isLoading = false;
    _deletions = SourceDeletions();
    delete _panel;
    _panel = nullptr;
    delete _preview;
    _preview = nullptr;
    delete _patientInfo;
    _patientInfo = nullptr;
    delete _title;
    _title = nullptr;
    delete _divider;
    _divider = nullptr;
    // _build() makes a new Escape shortcut. With the old one still there the key would be
    // ambiguous and neither would send activated().
    qDeleteAll(findChildren<QShortcut*>(Qt::FindDirectChildrenOnly));
    // Only now, since the deleted panel pointed at the flow's text controllers.
    _flow.reset();
    _build();
    // Children added to a parent that is already visible stay hidden until they are shown.
    for (QWidget* child : {static_cast<QWidget*>(_patientInfo), static_cast<QWidget*>(_title),
                           static_cast<QWidget*>(_panel), static_cast<QWidget*>(_divider),
                           static_cast<QWidget*>(_preview)})
        child->show();
}

ImportItemPtr ImportManager::onAddItem(QVariantMap record)
{
    ImportItemPtr item = makeImportItem(std::move(record));
    _items.append(item);
    // The first record is selected at once. After a deselection the next added record also brings
    // the selection back to index 0, not to itself.
    if (_currentItemIndex == -1)
        _currentItemIndex = 0;
    _refresh();
    return item;
}

// Choosing the selected record again deselects it: with 2 selected, a second 2 gives -1.
void ImportManager::onSelectIndex(int index)
{
    _currentItemIndex = index == _currentItemIndex ? -1 : index;
    _refresh();
}

void ImportManager::onSameCategoryChanged(bool value)
{
    _sameCategory = value;
    _refresh();
}

void ImportManager::onTimestampChanged(const QString& text)
{
    _flow->examinationTimeStamp = text;
    _refresh();
}

void ImportManager::onCategoryChanged(const Category& category)
{
    _flow->selectedCategory = category;
    _refresh();
}

void ImportManager::setLoading(bool loading)
{
    _isLoading = loading;
    if (_preview)
        _preview->setLoading(loading);
}

void ImportManager::startUpload()
{
    // Called from button callbacks, so an exception is logged here and does not run on into Qt's
    // event loop.
    try {
        _flow->startUpload();
    } catch (const std::exception& e) {
        _log.shout(QStringLiteral("Starting the upload failed: ") + QString::fromUtf8(e.what()));
    }
}

void ImportManager::close()
{
    ModuleEntry::returnToPatient(this);
}

std::optional<Category> ImportManager::uploadCategory(const std::optional<Category>& selected) const
{
    // With differing categories there is no common one to pass on; the form writes the choice into
    // the single record instead.
    if (!_sameCategory)
        return std::nullopt;
    return selected;
}

void ImportManager::uploadFinished(UploadPageFlow& flow, const UploadPageOutcome& outcome)
{
    // Sources go only for the records the server stored.
    const QStringList failed = _deletions.deleteStored(outcome.uploaded, _log);
    // The sources are dealt with before the shared ending runs, and the notice about failed
    // deletions comes last.
    UploadPagePolicy::uploadFinished(flow, outcome);
    if (!failed.isEmpty())
        NoticeDialog::show(this, QStringLiteral("Quell- Datei löschen"), SourceDeletions::failureMessage(failed));
}

void ImportManager::rebuildAfterPartUpload()
{
    // An index from before the upload could now point at another record or past the end of the
    // list.
    _currentItemIndex = -1;
    _refresh();
}
