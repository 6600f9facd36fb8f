#pragma once

#include "platform/boxes/BoxTypeAdapter.h"

#include <QHash>

#include <memory>

// The record adapters known to the box store, by type id and by QVariant type.
class BoxAdapterRegistry {
public:
    // Registering a type id again replaces the earlier adapter.
    void add(std::shared_ptr<BoxTypeAdapter> adapter);
    void clear();

    const BoxTypeAdapter* byTypeId(quint8 typeId) const;
    const BoxTypeAdapter* byMetaType(QMetaType type) const;

private:
    QHash<quint8, std::shared_ptr<BoxTypeAdapter>> _byTypeId;
    QHash<int, std::shared_ptr<BoxTypeAdapter>> _byMetaType;
};
