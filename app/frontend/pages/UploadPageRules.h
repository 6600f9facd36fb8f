#pragma once

#include "backend/util/Logger.h"
#include "helpers/ImportItemList.h"

#include <QDateTime>
#include <QString>

// The checks of the module pages' upload, without widgets: the title and
// the item names, which maps go up, and the preset values of a new (part)
// examination.
class UploadPageRules {
public:
    // "" when the upload may start, else the message: the empty title first
    // (a title of blanks passes), then the last bad name of `checked`.
    static QString canUpload(const QString& title, const ImportItemList& checked, const Logger& log,
                             LogLevel findingsLevel = LogLevel::Warning);
    // Walks all of `checked` in order; "" or the message about the last
    // offending map: a name seen before (exact comparison), or one with a
    // blank (U+0020). A name enters the seen names only when it passes both.
    static QString iterateImagesForBadState(const ImportItemList& checked, const Logger& log,
                                            LogLevel findingsLevel = LogLevel::Warning);
    // The selection when it is not empty, else `all`.
    static ImportItemList resolveData(const ImportItemList& selected, const ImportItemList& all);

    static QString emptyTitleMessage()
    {
        return QStringLiteral("Die Bezeichnung der Untersuchung darf nicht leer sein");
    }
    static QString duplicateMessage(const QString& name);
    static QString blankMessage(const QString& name);

    // "u_" + the epoch milliseconds in decimal.
    static QString presetTitle(const QDateTime& now = QDateTime::currentDateTime());
    // dd.MM.yyyy HH:mm in local time (05.03.2025 09:07).
    static QString timeStampString(const QDateTime& now = QDateTime::currentDateTime());

    // The records of `list` that are in `remove` (by identity) taken out, in place.
    static void removeAll(ImportItemList& list, const ImportItemList& remove);
};
