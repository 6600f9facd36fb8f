#pragma once

#include "backend/GraphQLNumber.h"

#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>

#include <list>
#include <optional>

// The downscaled pictures of the tiles, by file id and device-pixel size,
// within a budget of bytes: the least recently used pictures leave first.
// A grid made again finds its pictures here and paints without decoding.
// Only the UI thread uses it.
class ThumbnailCache {
public:
    static constexpr qint64 DefaultBudgetBytes = qint64(160) * 1024 * 1024;

    explicit ThumbnailCache(qint64 budgetBytes = DefaultBudgetBytes);

    // The one cache of the process's tiles.
    static ThumbnailCache& instance();

    // The picture, marked as just used; none when it is not held.
    std::optional<QImage> find(const GraphQLNumber& fileId, const QSize& devicePixels);
    bool contains(const GraphQLNumber& fileId, const QSize& devicePixels) const;
    // Keeps the picture (replacing one of the same key) and drops the least
    // recently used ones until the budget holds. A picture larger than the
    // whole budget is not kept.
    void insert(const GraphQLNumber& fileId, const QSize& devicePixels, const QImage& picture);
    void clear();

    int count() const { return static_cast<int>(_entries.size()); }
    qint64 bytes() const { return _bytes; }
    qint64 budget() const { return _budget; }
    void setBudget(qint64 budgetBytes);

private:
    struct Entry {
        QString key;
        QImage picture;
    };
    using Order = std::list<Entry>;

    static QString _key(const GraphQLNumber& fileId, const QSize& devicePixels);
    void _trim();

    qint64 _budget;
    qint64 _bytes = 0;
    Order _order; // most recently used first
    QHash<QString, Order::iterator> _entries;
};
