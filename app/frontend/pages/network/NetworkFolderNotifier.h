#pragma once

#include "backend/NetworkFolder.h"

#include <QObject>

#include <optional>

// The network folder the network-folder page shows: a value with a change
// signal, shared by the page, its top bar and the folders dialog.
class NetworkFolderNotifier : public QObject {
    Q_OBJECT
public:
    explicit NetworkFolderNotifier(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<NetworkFolder>& value() const { return _value; }
    // Notifies on every assignment, also of the same folder.
    void setValue(std::optional<NetworkFolder> folder)
    {
        _value = std::move(folder);
        emit changed();
    }

signals:
    void changed();

private:
    std::optional<NetworkFolder> _value;
};
