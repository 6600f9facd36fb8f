#pragma once

#include "platform/boxes/BoxKey.h"

#include <QObject>
#include <QVariant>

class Box;

// Follows the changes of one key of a box: `changed` is emitted after every
// put (with the new value) and every deletion (value null, deleted true).
class BoxWatch : public QObject {
    Q_OBJECT
public:
    BoxWatch(Box* box, const BoxKey& key, QObject* parent);

    QVariant key() const { return _key.toVariant(); }

signals:
    void changed(const QVariant& value, bool deleted);

private:
    BoxKey _key;
};
