#pragma once

#include <QList>
#include <QObject>
#include <QVariantMap>

// Change notifier of the DICOM files received for the current patient
// (ImportItem maps). One per opening of the DICOM page, disposed with it;
// every opening starts empty. The intake fills it when it comes.
class ImageStorageModel : public QObject {
    Q_OBJECT
public:
    explicit ImageStorageModel(QObject* parent = nullptr);

    const QList<QVariantMap>& items() const { return _items; }
    bool isEmpty() const { return _items.isEmpty(); }
    // Drops every record and notifies (a device switch starts empty).
    void clear();
    void notifyListeners() { emit changed(); }

signals:
    void changed();

private:
    QList<QVariantMap> _items;
};
