/*
 * Builds containers of each kind: the public constructor moves its arguments into the fields and
 * leaves the kind at Loaded, and both factories go through it before marking their result.
 */
#include "backend/XJVContainer.h"

XJVContainer::XJVContainer(qint64 timestamp, QString name, QString extension, QByteArray bytes,
                           std::optional<QByteArray> preview)
    : _timestamp(timestamp), _name(std::move(name)), _extension(std::move(extension)), _bytes(std::move(bytes)),
      _preview(std::move(preview))
{
}

XJVContainer XJVContainer::placeholder(const QString& name, qint64 timestamp, QByteArray picture)
{
    XJVContainer c(timestamp, name, QString::fromLatin1(placeholderExtension), std::move(picture));
    // Set after construction, as the constructor takes no kind; without it isPlaceholder() would
    // be false.
    c._kind = Kind::Placeholder;
    return c;
}

XJVContainer XJVContainer::cancelled(qint64 timestamp, QByteArray picture)
{
    XJVContainer c(timestamp, QString::fromLatin1(cancelledName), QString::fromLatin1(placeholderExtension),
                   std::move(picture));
    c._kind = Kind::Cancelled;
    return c;
}
