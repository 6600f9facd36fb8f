/*
 * Passes on a box's keyChanged signal for one key; a changed key that does not convert to a BoxKey
 * is skipped.
 */
#include "platform/boxes/BoxWatch.h"

#include "platform/boxes/Box.h"

BoxWatch::BoxWatch(Box* box, const BoxKey& key, QObject* parent) : QObject(parent), _key(key)
{
    connect(box, &Box::keyChanged, this, [this](const QVariant& changedKey, const QVariant& value, bool deleted) {
        auto k = BoxKey::tryFromVariant(changedKey);
        if (k && *k == _key)
            emit changed(value, deleted);
    });
}
