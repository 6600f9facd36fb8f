#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

// Files the export writes into a user's folder: names that stay inside the
// folder, and files that never replace one already there.
class ExportFile {
public:
    // A name or its folder was refused, or a file could not be written.
    class Error : public std::runtime_error {
    public:
        explicit Error(const QString& message);
        QString message() const { return QString::fromStdString(what()); }
    };

    // A file name (without folder) that cannot leave its folder: not empty,
    // no "/", "\", NUL or other control character, not "." or "..".
    static bool isSafeName(const QString& name);

    // Throws Error naming the file unless both the stem and the extension
    // are safe names (see isSafeName).
    static void checkName(const QString& stem, const QString& extension);

    // The name with control characters spelled out as \x{..}, for messages.
    static QString describe(const QString& name);

    // Creates folder + "/" + stem + "." + extension exclusively (a link or
    // file there is never followed or replaced) and writes `content` into it.
    // A taken name moves on to stem + " (2)", " (3)" and so on. Returns the
    // path written. Throws Error; a half-written file is removed.
    static QString writeNew(const QString& folder, const QString& stem, const QString& extension,
                            const QByteArray& content);

    // Renames `from` to `to` only when nothing exists at `to`; false with
    // errno EEXIST when the name is taken. Throws Error on other failures.
    static bool renameNoReplace(const QString& from, const QString& to);

    // folder + "/" (unless the folder already ends with one) + file name.
    static QString join(const QString& folder, const QString& fileName);
    // Makes a new folder of its own (mode 0700) in the existing folder
    // `parent`, named `prefix` and a unique part, and returns its path;
    // empty, with the reason in `error`, when it cannot be made.
    static QString newPrivateFolder(const QString& parent, const QString& prefix, QString* error = nullptr);

    // The name to try for the n-th attempt: the stem itself, then "stem (2)"...
    static QString numbered(const QString& stem, int attempt);

    static constexpr int maxAttempts = 10000;
};
