/*
 * Reads the two record values that need rules of their own: a category by exact type and an import
 * timestamp by precedence of keys.
 */
#include "backend/export/ImportItem.h"

std::optional<Category> ImportItem::category() const
{
    const QVariant v = values.value(QStringLiteral("category"));
    if (!v.isValid() || !v.canConvert<Category>() || v.metaType() != QMetaType::fromType<Category>())
        return std::nullopt;
    return v.value<Category>();
}

QString ImportItem::importTimestamp(const QString& fallback) const
{
    // Presence decides, not content: an empty "fileTimestamp" yields an empty text.
    if (values.contains(QStringLiteral("fileTimestamp")))
        return values.value(QStringLiteral("fileTimestamp")).toString();
    if (values.contains(QStringLiteral("timestamp")))
        return values.value(QStringLiteral("timestamp")).toString();
    return fallback;
}
