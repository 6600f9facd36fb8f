#pragma once

#include "backend/GraphQLError.h"
#include "backend/GraphQLResult.h"
#include "backend/NetworkFolder.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>
#include <stdexcept>

class QWidget;

// Why loading the network folders failed.
struct NFolderStorageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The network folders registered on the server, in the server's order,
// through the internal endpoint. Adding one maps a local mount path to the
// share path that the server understands.
class NFolderStorage : public QObject {
    Q_OBJECT
public:
    static NFolderStorage& instance();

    const QList<NetworkFolder>& networkFolders() const { return _networkFolders; }
    // The first folder; none when the list is empty.
    std::optional<NetworkFolder> first() const;

    // Loads the list; fails (the list unchanged) when the server gives no
    // readable list.
    QFuture<void> fillNetworkFolderList();
    // The same from a `browseNetworkFolder` reply asked for earlier.
    QFuture<void> fillNetworkFolderList(QFuture<GraphQLResult> reply);
    // Registers a local folder (normally below the volumes root): the new
    // folder, or none. Failures are reported here: a dialog over `context`
    // while it is still shown, a log line for a server that cannot be reached.
    QFuture<std::optional<NetworkFolder>> addNetworkFolder(QWidget* context, const QString& path);
    // Deletes a folder on the server and, when that worked, from the list.
    QFuture<void> removeNetworkFolder(const NetworkFolder& folder);

    void setNetworkFolders(QList<NetworkFolder> folders);

    // The reason of the server's refusal: the first GraphQL message after the
    // last "(/addNetworkFolder) : ", or the whole message without that marker.
    static QString serverReason(const GraphQLError& error);
    static QString cannotAddTitle() { return QStringLiteral("Netzwerkordner konnte nicht hinzugefügt werden!"); }
    static QFuture<QVariant> cannotAddDialog(QWidget* context, const QString& message);

signals:
    void networkFoldersChanged();

private:
    NFolderStorage() = default;
    QList<NetworkFolder> _networkFolders;
};
