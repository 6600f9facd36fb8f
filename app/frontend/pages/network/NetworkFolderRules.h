#pragma once

#include "backend/export/ImportItem.h"
#include "backend/util/Logger.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// The rules of the network-folder page that guard the share: which links
// are listed at all, which sub-folders may be opened, and when a source file
// may be deleted after its upload.
class NetworkFolderRules {
public:
    // A link that may be mapped and listed: no "." or ".." part, no
    // backslash, no NUL ("//host/share/../../x" would list, and after an
    // import delete, files outside the mount).
    static bool isSafeLink(const QString& link);

    // Whether `subfolder` lies directly in `folder` (both resolved), as a
    // folder and not a link.
    static bool isDirectSubfolder(const QString& folder, const QString& subfolder);

    // Why the record's source must stay, or none when it may be deleted: it
    // is still the regular file (no link) that was read, in the folder it was
    // listed from, with the size and modification time it had then.
    static std::optional<QString> whySourceStays(const ImportItem& item);

    // After the record was stored: deletes its source when it may go.
    // Records without "source" delete nothing. The log lines name the file;
    // true when the file was deleted.
    static bool deleteSource(const ImportItem& item, const Logger& log);
    // How a file is deleted (QFile::remove); tests put in one that fails.
    using Remover = std::function<bool(const QString& path, QString* error)>;
    static void setRemover(Remover remover);

    // The detail panel's texts: the name without its last "." and what
    // follows (the whole name without a "."), and the size in MB with two
    // decimals ("0.00 MB").
    static QString nameWithoutSuffix(const QString& name);
    static QString sizeText(qint64 bytes);
    // DD.MM.YYYY HH:mm of a chosen date and time.
    static QString timeStampText(const QDateTime& moment);
};
