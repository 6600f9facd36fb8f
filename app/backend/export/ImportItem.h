#pragma once

#include "backend/Category.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The record of one pending file: a map from text keys to values, written by
// the acquisition pages and read by the upload and the preview grids. The
// accessors read the keys the upload needs; a record holds only the keys its
// writer sets.
class ImportItem {
public:
    ImportItem() = default;
    explicit ImportItem(QVariantMap values) : values(std::move(values)) {}

    bool contains(const QString& key) const { return values.contains(key); }
    QVariant value(const QString& key) const { return values.value(key); }
    void insert(const QString& key, const QVariant& value) { values.insert(key, value); }

    QString name() const { return values.value(QStringLiteral("name")).toString(); }
    QString extension() const { return values.value(QStringLiteral("extension")).toString(); }
    QByteArray bytes() const { return values.value(QStringLiteral("bytes")).toByteArray(); }
    bool hasDcmBytes() const { return values.contains(QStringLiteral("dcmBytes")); }
    QByteArray dcmBytes() const { return values.value(QStringLiteral("dcmBytes")).toByteArray(); }
    // "dcmBytes" when the record has them, otherwise "bytes".
    QByteArray content() const { return hasDcmBytes() ? dcmBytes() : bytes(); }
    // The record's "category" when it holds a Category.
    std::optional<Category> category() const;
    // The text of "fileTimestamp", else of "timestamp", else `fallback`.
    QString importTimestamp(const QString& fallback) const;
    // name + "." + extension, for messages.
    QString fileName() const { return name() + QLatin1Char('.') + extension(); }

    QVariantMap values;
};
