/*
 * Keeps each adapter in two hashes, by type id for reading and by QVariant type for writing;
 * lookups hand out non-owning pointers, null when nothing matches.
 */
#include "platform/boxes/BoxAdapterRegistry.h"

#include "platform/boxes/BoxError.h"

void BoxAdapterRegistry::add(std::shared_ptr<BoxTypeAdapter> adapter)
{
    if (!adapter)
        return;
    // Records are tagged 32 plus this id in one byte, so 223 gives 255, the largest tag.
    if (adapter->typeId() > 223)
        throw BoxError(QStringLiteral("Type ids of record adapters range from 0 to 223, got %1.")
                           .arg(adapter->typeId()));
    // The replaced adapter may handle another QVariant type, which would otherwise still lead to
    // it.
    if (auto old = _byTypeId.value(adapter->typeId()))
        _byMetaType.remove(old->metaType().id());
    _byMetaType.insert(adapter->metaType().id(), adapter);
    _byTypeId.insert(adapter->typeId(), std::move(adapter));
}

void BoxAdapterRegistry::clear()
{
    _byTypeId.clear();
    _byMetaType.clear();
}

const BoxTypeAdapter* BoxAdapterRegistry::byTypeId(quint8 typeId) const
{
    return _byTypeId.value(typeId).get();
}

const BoxTypeAdapter* BoxAdapterRegistry::byMetaType(QMetaType type) const
{
    return _byMetaType.value(type.id()).get();
}
