/*
 * Shows the storage's folders as rows and turns clicks into storage calls and two callbacks. The
 * callbacks of a row carry its index in the storage's list, so the rows must be rebuilt when that
 * list changes while the dialog stays open; a removal does this through a short delayed reload.
 * The notifier is only read here: a choice goes out through _onSelect and then _onFoldersChanged,
 * and the mark moves when the notifier reports a change. _contentHeight is a running sum that
 * follows the number of folders, and _applyHeight sizes the box and the frame from it.
 */
#include "frontend/pages/network/NetworkFoldersList.h"

#include "backend/NFolderStorage.h"
#include "frontend/AppWindow.h"
#include "frontend/pages/network/NetworkFolderNotifier.h"
#include "frontend/pages/network/NetworkFolderRow.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/PelvaneDialog.h"
#include "helpers/Volumes.h"
#include "platform/FilePicker.h"
#include "platform/Platform.h"

#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace {

// Folders are the same when their ids match, whatever else differs; with nothing selected no
// folder matches.
bool sameFolder(const std::optional<NetworkFolder>& a, const NetworkFolder& b)
{
    return a && a->id == b.id;
}

// The main window counts first, then the window of the context; the fixed width serves when there
// is neither.
int windowWidthOf(QWidget* context)
{
    QWidget* window = AppWindow::mainWindow() ? AppWindow::mainWindow() : (context ? context->window() : nullptr);
    return window ? window->width() : 1315;
}

int windowHeightOf(QWidget* context)
{
    QWidget* window = AppWindow::mainWindow() ? AppWindow::mainWindow() : (context ? context->window() : nullptr);
    return window ? window->height() : 720;
}

} // namespace

QFuture<QVariant> NetworkFoldersList::show(QWidget* context, NetworkFolderNotifier* notifier,
                                           std::function<void()> onFoldersChanged,
                                           std::function<void(const NetworkFolder&)> onSelect)
{
    return showAnimatedDialog(
        DialogTransitionType::sizeFade,
        [=](AnimatedDialog& dialog) -> QWidget* {
            // The padding is added on both sides so that the list's own fixed width fits inside: a
            // window of 1315 gives a list of 526.
            const int width = boxWidth(windowWidthOf(context)) + 2 * PelvaneDialog::kPadding;
            auto* frame = new PelvaneDialog(dialog, title(), QSize(width, 0));
            frame->setObjectName(QStringLiteral("networkFoldersDialog"));
            auto* list = new NetworkFoldersList(&dialog, notifier, onFoldersChanged, onSelect, frame);
            frame->addWidget(list);
            // The constructor's call ran before the list was in the frame's body layout, so the
            // frame's height did not include it yet. This second call, after addWidget(), does.
            list->_applyHeight();
            return frame;
        },
        context, {.barrierDismissible = true, .duration = Duration});
}

NetworkFoldersList::NetworkFoldersList(AnimatedDialog* dialog, NetworkFolderNotifier* notifier,
                                       std::function<void()> onFoldersChanged,
                                       std::function<void(const NetworkFolder&)> onSelect, QWidget* parent)
    : QWidget(parent), _dialog(dialog), _notifier(notifier), _onFoldersChanged(std::move(onFoldersChanged)),
      _onSelect(std::move(onSelect))
{
    setObjectName(QStringLiteral("networkFoldersList"));
    const QList<NetworkFolder>& all = NFolderStorage::instance().networkFolders();
    _contentHeight = startHeight(int(all.size()));
    // Must be set before _showRows(), which marks the matching row.
    _selectedNF = notifier ? notifier->value() : std::nullopt;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("folders"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _listWidget = new QWidget(_scroll);
    _listWidget->setAutoFillBackground(false);
    _listLayout = new QVBoxLayout(_listWidget);
    _listLayout->setContentsMargins(0, 0, 0, 0);
    _listLayout->setSpacing(0);
    _scroll->setWidget(_listWidget);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    _listWidget->setStyleSheet(QStringLiteral("background: transparent;"));
    layout->addWidget(_scroll);

    _add = new QPushButton(Fonts::icon(QStringLiteral("add"), 24, Config::primaryColor()),
                           QStringLiteral("hinzufügen"), this);
    _add->setObjectName(QStringLiteral("add"));
    _add->setFixedHeight(ButtonHeight);
    _add->setFlat(true);
    _add->setCursor(Qt::PointingHandCursor);
    _add->setFont(Config::h6(QStringLiteral("OpenSans"), Config::primaryColor(), QFont::Bold).font);
    _add->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; }").arg(Config::primaryColor().name()));
    connect(_add, &QPushButton::clicked, this, [this] { _addFolder(); });
    layout->addWidget(_add);

    setFixedWidth(boxWidth(windowWidthOf(parent)));
    _showRows(all);
    _applyHeight();

    if (notifier) {
        // With this as the context object the connection ends together with the list. While the
        // list is hidden, changes are passed over and the mark stays as it was.
        connect(notifier, &NetworkFolderNotifier::changed, this, [this] {
            if (!isVisible() || !_notifier)
                return;
            _selectedNF = _notifier->value();
            for (NetworkFolderRow* row : rows())
                row->setSelected(sameFolder(_selectedNF, row->folder()));
        });
    }
}

QList<NetworkFolderRow*> NetworkFoldersList::rows() const
{
    // Looks at direct children only, so a row that _showRows() has detached no longer counts, even
    // though it is not deleted yet.
    return _listWidget->findChildren<NetworkFolderRow*>(QString(), Qt::FindDirectChildrenOnly);
}

void NetworkFoldersList::_showRows(const QList<NetworkFolder>& folders)
{
    // A row may be replaced while its own click is still being handled, so it is deleted later by
    // the event loop. Detaching it at once takes it out of rows() and out of the layout, which
    // leaves the indices free for the new rows.
    for (NetworkFolderRow* row : rows()) {
        row->hide();
        row->deleteLater();
        row->setParent(nullptr);
    }
    for (int i = 0; i < folders.size(); ++i) {
        const NetworkFolder folder = folders.at(i);
        // The callbacks keep the position and not the folder; choose() and _handleDelete() look
        // the folder up in the storage's list, so that list and the rows must have the same order.
        auto* row = new NetworkFolderRow(
            folder, sameFolder(_selectedNF, folder), [this, i] { choose(i); }, [this, i] { _handleDelete(i); },
            _listWidget);
        // Inserting at i, not appending, puts the rows in front of the stretch left by an earlier
        // call.
        _listLayout->insertWidget(i, row);
    }
    _listLayout->addStretch();
    // One stretch only: drop the older ones.
    for (int i = _listLayout->count() - 2; i >= 0; --i) {
        // Going backwards, a removal does not shift the items still to be visited; starting at
        // count - 2 spares the new stretch at the end.
        if (_listLayout->itemAt(i)->spacerItem())
            delete _listLayout->takeAt(i);
    }
}

void NetworkFoldersList::_applyHeight()
{
    // The box is as high as the content; on a small window the list scrolls.
    const int limit = std::max(ButtonHeight + RowHeight, windowHeightOf(this) * 3 / 5);
    setFixedHeight(std::min(int(_contentHeight), limit));
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* frame = qobject_cast<PelvaneDialog*>(w)) {
            // The title band, then the body with this box (the frame has
            // no buttons of its own).
            QWidget* band = frame->titleBand();
            const int bandHeight = band->hasHeightForWidth() ? band->heightForWidth(frame->width())
                                                             : band->sizeHint().height();
            // Drops the size hint cached before this box got its new height; the frame would
            // otherwise be sized from the old one.
            frame->bodyLayout()->invalidate();
            frame->setFixedHeight(bandHeight + frame->bodyLayout()->sizeHint().height());
            if (auto* dialog = _dialog.data())
                dialog->update();
            break;
        }
    }
}

void NetworkFoldersList::_close()
{
    // The pointer is null once the dialog is gone, and a dialog already on its way out is not
    // closed twice.
    if (_dialog && !_dialog->isClosing())
        _dialog->closeDialog();
}

void NetworkFoldersList::choose(int index)
{
    const QList<NetworkFolder>& all = NFolderStorage::instance().networkFolders();
    if (index < 0 || index >= all.size())
        return;
    // A copy, so the callbacks may change the storage's list without touching the folder they were
    // given.
    const NetworkFolder folder = all.at(index);
    // Clicking the folder already shown does nothing and leaves the dialog open.
    if (sameFolder(_selectedNF, folder))
        return;
    if (_onSelect)
        _onSelect(folder);
    if (_onFoldersChanged)
        _onFoldersChanged();
    _close();
}

void NetworkFoldersList::_reloadNetworkFoldersList()
{
    // The rows vanish at once and come back after ReloadMs, read from the storage at that moment.
    // The timer is bound to this and does not fire once the list is destroyed.
    _showRows({});
    QTimer::singleShot(ReloadMs, this, [this] { _showRows(NFolderStorage::instance().networkFolders()); });
}

QFuture<void> NetworkFoldersList::_handleDelete(int index)
{
    NFolderStorage& storage = NFolderStorage::instance();
    if (index < 0 || index >= storage.networkFolders().size())
        return QtFuture::makeReadyFuture();
    // Folder and count are taken before the removal: afterwards the index may point to another
    // folder, and the old count shows whether the list really shrank.
    const NetworkFolder folder = storage.networkFolders().at(index);
    const qsizetype before = storage.networkFolders().size();
    // Given this as context, the continuation is dropped when the list is destroyed before the
    // storage answers.
    return storage.removeNetworkFolder(folder).then(this, [this, folder, before] {
        try {
            const QList<NetworkFolder>& now = NFolderStorage::instance().networkFolders();
            // The height shrinks by one row only if the list got shorter, for example from 245 to
            // 180 with three folders; an unchanged list keeps its height.
            if (now.size() < before)
                _contentHeight -= RowHeight;
            _applyHeight();
            _reloadNetworkFoldersList();
            // Only the removal of the selected folder concerns the page. It is moved to the first
            // remaining folder and the dialog stays open; with none left there is nothing to
            // select, so just the change is reported and the dialog closes.
            if (sameFolder(_selectedNF, folder)) {
                if (!now.isEmpty()) {
                    if (_onSelect)
                        _onSelect(now.first());
                    if (_onFoldersChanged)
                        _onFoldersChanged();
                } else {
                    if (_onFoldersChanged)
                        _onFoldersChanged();
                    _close();
                }
            }
        } catch (const std::exception& e) {
            _log.shout(QStringLiteral("Removing a network folder failed: ") + QString::fromLocal8Bit(e.what()));
        }
    });
}

QString NetworkFoldersList::pickFolder(const Logger& log)
{
    FilePicker* picker = Platform::filePicker();
    if (!picker) {
        log.shout(QStringLiteral("No folder picker"));
        return QString();
    }
    QString path = picker->pickFolder(QStringLiteral("Ordner auswählen"), Volumes::root() + QLatin1Char('/'));
    // Done here once so that callers can rely on forward slashes; an empty path stays empty.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

QFuture<void> NetworkFoldersList::_addFolder()
{
    const QString path = pickFolder(_log);
    // Nothing picked: the dialog stays open and the storage is not asked.
    if (path.isEmpty())
        return QtFuture::makeReadyFuture();
    return NFolderStorage::instance()
        .addNetworkFolder(this, path)
        .then(this, [this](const std::optional<NetworkFolder>& added) {
            if (!added)
                return; // the storage told the user why
            // The rows are not rebuilt here, since the dialog closes a few steps later.
            _contentHeight += RowHeight;
            _applyHeight();
            if (_onSelect)
                _onSelect(*added);
            if (_onFoldersChanged)
                _onFoldersChanged();
            _close();
        });
}
