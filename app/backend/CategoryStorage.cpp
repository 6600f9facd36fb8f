/*
 * Keeps the category list in memory and fills it from the server's replies. Both requests follow
 * one path: QueryStorage sends the operation, the continuation checks for an error, then for data,
 * then reads the fields, and only a fully read reply touches _categories. Each failure is thrown
 * inside the continuation and so reaches the caller through the returned future. The lookups never
 * wait for a load; they answer from whatever list is in place.
 */
#include "backend/CategoryStorage.h"

#include "backend/GraphQLResult.h"
#include "backend/QueryStorage.h"
#include "backend/ReplyReadError.h"
#include "backend/ReplyReader.h"
#include "backend/util/Logger.h"
#include "helpers/Config.h"
#include "helpers/NoticeDialog.h"

#include <QJsonArray>
#include <QPromise>

namespace {

const Logger& log()
{
    static const Logger logger{QStringLiteral("CategoryStorage")};
    return logger;
}

// Marked noreturn, so that the code after a failed check may rely on the check, as in reading
// *r.data below.
[[noreturn]] void fail(const QString& message)
{
    throw CategoryStorageError(message.toStdString());
}

} // namespace

CategoryStorage& CategoryStorage::instance()
{
    static CategoryStorage* storage = new CategoryStorage; // lives as long as the process
    return *storage;
}

void CategoryStorage::setCategories(QList<Category> categories)
{
    _categories = std::move(categories);
    emit categoriesChanged();
}

QFuture<void> CategoryStorage::fillCategoriesList()
{
    log().info(QStringLiteral("filling categories"));
    // Passing this as context runs the continuation in this object's thread and drops it if the
    // object is gone, so _categories needs no lock.
    return QueryStorage::instance().send(QueryStorage::browseCategory()).then(this, [this](const GraphQLResult& r) {
        if (!r.ok()) {
            log().shout(QStringLiteral("Could not load categories: ") + r.error->message);
            fail(r.error->message);
        }
        if (!r.data)
            fail(QStringLiteral("browseCategory reply holds no data"));
        // Collected apart from _categories, so that an unreadable third entry does not leave a
        // list of two behind.
        QList<Category> loaded;
        try {
            const QJsonArray list = ReplyReader::array(*r.data, QStringLiteral("browseCategory"));
            for (const QJsonValue& entry : list) {
                // This throws CategoryStorageError, which the handler below does not catch, so it
                // goes straight to the future.
                if (!entry.isObject())
                    fail(QStringLiteral("browseCategory: an element is not an object"));
                loaded.append(Category::fromReply(entry.toObject()));
            }
        } catch (const ReplyReadError& e) {
            log().shout(QStringLiteral("Could not read categories: ") + e.message());
            fail(e.message());
        }
        // Has to come before checkConfig(), which takes the default name from the new list.
        setCategories(std::move(loaded));
        checkConfig();
    });
}

void CategoryStorage::checkConfig()
{
    if (_categories.isEmpty())
        return;
    const QString first = _categories.first().name;
    Config& config = Config::instance();
    // Pointers to the Config members, so that the loop writes into Config itself. A key that is
    // already set stays, even if no category bears its name.
    for (QString* key : {&config.archive_imcategory, &config.archive_tscategory, &config.archive_dcmcategory,
                         &config.archive_nwcategory, &config.archive_vgcategory}) {
        if (key->isEmpty())
            *key = first;
    }
}

std::optional<Category> CategoryStorage::getFromString(const QString& name) const
{
    if (_categories.isEmpty())
        return std::nullopt;
    for (const Category& c : _categories) {
        if (c.name == name)
            return c;
    }
    // An unknown name yields the first category, so a caller that must know whether the name
    // exists has to compare the name of the result.
    return _categories.first();
}

std::optional<Category> CategoryStorage::getFromId(const GraphQLNumber& id) const
{
    if (_categories.isEmpty())
        return std::nullopt;
    for (const Category& c : _categories) {
        if (c.id == id)
            return c;
    }
    return _categories.first();
}

QFuture<void> CategoryStorage::addCategory(const QString& name)
{
    log().info(QStringLiteral("adding category ") + name);
    return QueryStorage::instance().send(QueryStorage::addCategory(name)).then(this, [this](const GraphQLResult& r) {
        if (!r.ok()) {
            log().shout(QStringLiteral("Could not add category: ") + r.error->message);
            fail(r.error->message);
        }
        if (!r.data)
            fail(QStringLiteral("addCategory reply holds no data"));
        try {
            const Category created =
                Category::fromReply(ReplyReader::object(*r.data, QStringLiteral("addCategory")));
            // Appended only after the whole entry was read; the list is extended here without
            // being loaded again.
            _categories.append(created);
            emit categoriesChanged();
        } catch (const ReplyReadError& e) {
            log().shout(QStringLiteral("Could not read the new category: ") + e.message());
            fail(e.message());
        }
    });
}

QFuture<QVariant> CategoryStorage::showNoCategoriesDialog(QWidget* context)
{
    return NoticeDialog::show(context, noCategoriesTitle(), noCategoriesMessage());
}
