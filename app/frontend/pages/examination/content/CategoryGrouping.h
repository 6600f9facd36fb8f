#pragma once

#include "backend/ExaminationFile.h"
#include "backend/GraphQLNumber.h"

#include <QJsonArray>
#include <QList>
#include <QString>

#include <optional>

// One examination's files of a category: its id, its title and the files in
// the server's order.
struct CategoryGroup {
    GraphQLNumber folderId;
    QString title;
    QList<ExaminationFile> files;
};

// Groups the items of a browseFilesForCategory reply by examination. The
// groups are keyed by the examination's id and headed by its title, in the
// order the examinations first appear: two examinations of one title are two
// groups, and the files of one examination listed apart from each other stay
// together, so no file is ever hidden behind another examination's.
// With showInvisible off, deleted files are left out; an examination all of
// whose files are left out still has its (empty) group.
class CategoryGrouping {
public:
    // The groups, or nothing when an item is malformed (`error` names the field).
    static std::optional<QList<CategoryGroup>> group(const QJsonArray& items, bool showInvisible,
                                                     QString* error = nullptr);
};
