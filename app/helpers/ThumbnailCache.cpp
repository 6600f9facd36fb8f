/*
 * Pairs a recency list, which holds the pictures, with a hash of iterators into it, so that
 * lookup, promotion and removal need no scan of the list. Insertion and trimming keep the list,
 * the hash and the byte total in step.
 */
#include "helpers/ThumbnailCache.h"

ThumbnailCache::ThumbnailCache(qint64 budgetBytes) : _budget(budgetBytes) {}

ThumbnailCache& ThumbnailCache::instance()
{
    static ThumbnailCache cache;
    return cache;
}

QString ThumbnailCache::_key(const GraphQLNumber& fileId, const QSize& devicePixels)
{
    return fileId.text() + QLatin1Char('@') + QString::number(devicePixels.width()) + QLatin1Char('x')
        + QString::number(devicePixels.height());
}

std::optional<QImage> ThumbnailCache::find(const GraphQLNumber& fileId, const QSize& devicePixels)
{
    const auto it = _entries.find(_key(fileId, devicePixels));
    if (it == _entries.end())
        return std::nullopt;
    // splice relinks the node without copying it, so the iterator kept in the hash stays valid.
    _order.splice(_order.begin(), _order, it.value());
    return it.value()->picture;
}

bool ThumbnailCache::contains(const GraphQLNumber& fileId, const QSize& devicePixels) const
{
    return _entries.contains(_key(fileId, devicePixels));
}

void ThumbnailCache::insert(const GraphQLNumber& fileId, const QSize& devicePixels, const QImage& picture)
{
    const QString key = _key(fileId, devicePixels);
    const auto it = _entries.find(key);
    if (it != _entries.end()) {
        // The old picture leaves before the new one is judged, so its bytes are not counted twice
        // and a null or oversized replacement still removes it.
        _bytes -= it.value()->picture.sizeInBytes();
        _order.erase(it.value());
        _entries.erase(it);
    }
    if (picture.isNull() || picture.sizeInBytes() > _budget)
        return;
    _order.push_front(Entry{key, picture});
    _entries.insert(key, _order.begin());
    _bytes += picture.sizeInBytes();
    _trim();
}

void ThumbnailCache::clear()
{
    _entries.clear();
    _order.clear();
    _bytes = 0;
}

void ThumbnailCache::setBudget(qint64 budgetBytes)
{
    _budget = budgetBytes;
    _trim();
}

void ThumbnailCache::_trim()
{
    while (_bytes > _budget && !_order.empty()) {
        const Entry& last = _order.back();
        _bytes -= last.picture.sizeInBytes();
        // `last` refers into the list node, so its key is used before pop_back destroys it.
        _entries.remove(last.key);
        _order.pop_back();
    }
}
