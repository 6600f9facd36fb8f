#pragma once

#include <QList>
#include <QObject>
#include <QVariantMap>

// Change notifier of a network folder's import records (ImportItem maps).
// One per opening of the network-folder page, disposed with it; every
// opening starts empty. The folder reading comes with the page.
class NFFilesStorageModel : public QObject {
    Q_OBJECT
public:
    explicit NFFilesStorageModel(QObject* parent = nullptr);

    const QList<QVariantMap>& items() const { return _items; }
    bool isEmpty() const { return _items.isEmpty(); }
    // Drops every record and notifies.
    void clear();
    void notifyListeners() { emit changed(); }

signals:
    void changed();

private:
    QList<QVariantMap> _items;
};
