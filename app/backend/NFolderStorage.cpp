/*
 * Keeps the in-memory list of network folders in step with the server. Operations built by
 * QueryStorage are sent, and continuations bound to this object check the reply, turn its JSON
 * into NetworkFolder values and only then change _networkFolders and emit networkFoldersChanged.
 * Loading swaps the whole list, adding appends one entry and removing drops entries by id. The
 * three report failure differently: loading through an exception in its future, adding through an
 * empty optional, removing through the log alone.
 */
#include "backend/NFolderStorage.h"

#include "backend/GraphQLResult.h"
#include "backend/QueryStorage.h"
#include "backend/ReplyReadError.h"
#include "backend/ReplyReader.h"
#include "backend/util/Logger.h"
#include "helpers/MacPathMapper.h"
#include "helpers/NoticeDialog.h"

#include <QJsonArray>
#include <QPointer>
#include <QPromise>
#include <QTextStream>
#include <QWidget>

namespace {

const Logger& log()
{
    static const Logger logger{QStringLiteral("NFolderStorage")};
    return logger;
}

void printLine(const QString& line)
{
    QTextStream out(stdout);
    out << line << Qt::endl;
}

// The QPointer turns null when the widget is destroyed, so this can be asked after an asynchronous
// wait. A hidden widget counts as gone as well.
bool stillShown(const QPointer<QWidget>& context)
{
    return context && context->isVisible();
}

// A future that is already finished, for the branch of addNetworkFolder that ends without asking
// the server but still has to return a future.
QFuture<std::optional<NetworkFolder>> none()
{
    return QtFuture::makeReadyFuture(std::optional<NetworkFolder>());
}

} // namespace

NFolderStorage& NFolderStorage::instance()
{
    static NFolderStorage* storage = new NFolderStorage; // lives as long as the process
    return *storage;
}

std::optional<NetworkFolder> NFolderStorage::first() const
{
    if (_networkFolders.isEmpty())
        return std::nullopt;
    return _networkFolders.first();
}

void NFolderStorage::setNetworkFolders(QList<NetworkFolder> folders)
{
    _networkFolders = std::move(folders);
    // Emitted after the assignment, so a slot that reads networkFolders() sees the new list; it
    // fires even when the contents are equal.
    emit networkFoldersChanged();
}

QFuture<void> NFolderStorage::fillNetworkFolderList()
{
    return fillNetworkFolderList(QueryStorage::instance().send(QueryStorage::getNetworkFolders()));
}

QFuture<void> NFolderStorage::fillNetworkFolderList(QFuture<GraphQLResult> reply)
{
    log().info(QStringLiteral("filling networkfolders"));
    // With this object as context the continuation runs in its thread, and whatever it throws is
    // stored in the returned future.
    return reply.then(this, [this](const GraphQLResult& r) {
        if (!r.ok()) {
            log().shout(QStringLiteral("Could not load network folders: ") + r.error->message);
            throw NFolderStorageError(r.error->message.toStdString());
        }
        if (!r.data)
            throw NFolderStorageError("browseNetworkFolder reply holds no data");
        // Collected apart from the member: if the third of three entries is unreadable, the first
        // two are dropped too and the old list stays.
        QList<NetworkFolder> loaded;
        try {
            const QJsonArray list = ReplyReader::array(*r.data, QStringLiteral("browseNetworkFolder"));
            for (const QJsonValue& entry : list) {
                if (!entry.isObject())
                    throw NFolderStorageError("browseNetworkFolder: an element is not an object");
                loaded.append(NetworkFolder::fromReply(entry.toObject()));
            }
        } catch (const ReplyReadError& e) {
            log().shout(QStringLiteral("Could not read network folders: ") + e.message());
            // Translated so that a caller waiting on the future has one exception type to handle
            // for a failed load.
            throw NFolderStorageError(e.what());
        }
        setNetworkFolders(std::move(loaded));
    });
}

QString NFolderStorage::serverReason(const GraphQLError& error)
{
    const QString text = error.graphqlMessages.isEmpty() ? error.message : error.graphqlMessages.first();
    static const QString marker = QStringLiteral("(/addNetworkFolder) : ");
    // Searches from the end, so an earlier marker inside the text is skipped. For "Error
    // (/addNetworkFolder) : Link exists" the marker of 22 characters starts at 6, and mid(28)
    // gives "Link exists".
    const qsizetype at = text.lastIndexOf(marker);
    return at < 0 ? text : text.mid(at + marker.size());
}

QFuture<QVariant> NFolderStorage::cannotAddDialog(QWidget* context, const QString& message)
{
    return NoticeDialog::show(context, cannotAddTitle(), message);
}

QFuture<std::optional<NetworkFolder>> NFolderStorage::addNetworkFolder(QWidget* context, const QString& path)
{
    // The widget may be destroyed while the mapping or the server request is running, so a guarded
    // pointer is captured instead of the raw one.
    QPointer<QWidget> ctx(context);
    // The continuation itself returns a future, which would nest two futures; unwrap() at the end
    // flattens them into the one the caller gets.
    return MacPathMapper::macToUnc(path).then(
        this, [this, ctx, path](const std::optional<QString>& sharePath) -> QFuture<std::optional<NetworkFolder>> {
            printLine(QStringLiteral("link: ") + path);
            printLine(QStringLiteral("unc: ") + sharePath.value_or(QStringLiteral("null")));
            if (!sharePath) {
                if (stillShown(ctx))
                    cannotAddDialog(ctx, QStringLiteral("Share is not mounted."));
                return none();
            }
            QString link = *sharePath;
            // The server is given forward slashes: \\host\share\a is sent as //host/share/a. The
            // spelling before this step is kept for the log.
            link.replace(QLatin1Char('\\'), QLatin1Char('/'));
            log().info(QStringLiteral("adding networkfolder"));
            const QString shown = *sharePath;
            return QueryStorage::instance()
                .send(QueryStorage::addNetworkFolder(link))
                .then(this, [this, ctx, shown](const GraphQLResult& r) -> std::optional<NetworkFolder> {
                    // A copy, because a reply without an error may still turn out to be unusable.
                    // After the block below exactly one of error and created is set, which is why
                    // error can be dereferenced further down.
                    std::optional<GraphQLError> error = r.error;
                    std::optional<NetworkFolder> created;
                    if (!error) {
                        try {
                            if (!r.data)
                                throw ReplyReadError(QStringLiteral("addNetworkFolder"), QStringLiteral("no data"));
                            created = NetworkFolder::fromReply(
                                ReplyReader::object(*r.data, QStringLiteral("addNetworkFolder")));
                        } catch (const ReplyReadError& e) {
                            error = GraphQLError(GraphQLError::Kind::NoData, e.message());
                        }
                    }
                    if (created) {
                        _networkFolders.append(*created);
                        emit networkFoldersChanged();
                        return created;
                    }
                    log().shout(QStringLiteral("Could not add network folder ") + shown + QStringLiteral(": ") +
                                error->message);
                    // The dialog is reserved for refusals by the server; other failures end with
                    // the log line above.
                    if (stillShown(ctx) && error->isServerError()) {
                        const QString message = serverReason(*error);
                        log().shout(QStringLiteral("Got errorMessage: ") + message);
                        cannotAddDialog(ctx, message);
                    }
                    return std::nullopt;
                });
        }).unwrap();
}

QFuture<void> NFolderStorage::removeNetworkFolder(const NetworkFolder& folder)
{
    // The folder is captured by value, since the caller's reference may no longer be valid when
    // the reply arrives.
    return QueryStorage::instance()
        .send(QueryStorage::deleteNetworkFolder(folder.id))
        .then(this, [this, folder](const GraphQLResult& r) {
            if (!r.ok()) {
                log().shout(QStringLiteral("Could not delete network folder ") + folder.link + QStringLiteral(": ") +
                            r.error->message);
                return;
            }
            log().info(QStringLiteral("removing nf: ") + folder.id.text() + QStringLiteral(" / '") + folder.link +
                       QStringLiteral("'"));
            // The list may have been reloaded in the meantime and no longer hold the id, so the
            // sizes are compared to emit only after a real change.
            const qsizetype before = _networkFolders.size();
            _networkFolders.removeIf([&folder](const NetworkFolder& f) { return f.id == folder.id; });
            if (_networkFolders.size() != before)
                emit networkFoldersChanged();
        });
}
