#pragma once

#include "backend/Category.h"
#include "backend/GraphQLNumber.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <stdexcept>

class QWidget;

// Why a category request failed (the future of fillCategoriesList or
// addCategory fails with it).
struct CategoryStorageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The server's image categories, in the server's order; read and added
// through the admin endpoint, each request on a client made for it. Loaded
// when the server is found online, then read synchronously by the modules.
//
// With an empty list the lookups give none: callers show
// showNoCategoriesDialog() (or noCategoriesMessage()) instead of going on.
class CategoryStorage : public QObject {
    Q_OBJECT
public:
    static CategoryStorage& instance();

    // The current list. A load puts a new list in place; a copy taken
    // before keeps what it had.
    static QList<Category> categoriesList() { return instance()._categories; }

    // Loads the list, then runs checkConfig(). Fails (the list unchanged,
    // checkConfig not run) when the server gives no readable list.
    QFuture<void> fillCategoriesList();
    // Fills every empty archive_ category key of Config with the first
    // category's name (in Config only; saved with the next save).
    void checkConfig();
    // The category of exactly that name, else the first one; none when the
    // list is empty.
    std::optional<Category> getFromString(const QString& name) const;
    // The category of that id, else the first one; none when the list is empty.
    std::optional<Category> getFromId(const GraphQLNumber& id) const;
    // Creates a category on the server and appends it; fails when the server
    // does not create it.
    QFuture<void> addCategory(const QString& name);

    bool isEmpty() const { return _categories.isEmpty(); }
    // Puts a list in place (tests, and the load).
    void setCategories(QList<Category> categories);

    static QString noCategoriesTitle() { return QStringLiteral("Keine Kategorien vorhanden!"); }
    static QString noCategoriesMessage()
    {
        return QStringLiteral("Auf dem Pelvane Server ist keine Bildkategorie angelegt. Bitte legen Sie in den "
                              "Einstellungen unter Archiv eine Kategorie an.");
    }
    // The notice for a caller that found no category.
    static QFuture<QVariant> showNoCategoriesDialog(QWidget* context);

signals:
    void categoriesChanged();

private:
    CategoryStorage() = default;
    QList<Category> _categories;
};
