#pragma once

#include <QString>

#include <optional>

// What a configuration stored on the practice server may hold, and how the
// local file becomes such a copy. Plain rules, without widgets.
class ClientConfigurationRules {
public:
    // Why a loaded configuration is refused: the key at fault (empty when the
    // text as a whole is bad), an English reason for the log and the German
    // message for the user.
    struct Problem {
        QString key;
        QString reason;
        QString message;
    };

    // The text less every line that sets `version` ("^version\s*=.*\n?" at
    // every line start, case-sensitive), so a loaded copy never changes the
    // loading client's own number. All other lines stay as they are.
    static QString withoutVersionLines(const QString& content);

    // Checks a configuration received from the server before it replaces the
    // local file: Latin-1 encodable, no NUL, at least one key of the file,
    // GDT file names plain names ending in ".gdt", a server address that forms
    // a URL and a port from 1 to 65535. None when it may be loaded.
    static std::optional<Problem> checkLoaded(const QString& content);

    // A GDT file name that stays in its exchange folder: not empty, no "/",
    // "\" or NUL, not "." or "..", ending in ".gdt" in any letter case.
    static bool isPlainGdtFileName(const QString& name);

    // The server error text that means the name is taken.
    static QString takenNameMarker() { return QStringLiteral("Diese Bezeichnung wurde bereits vergeben"); }
};
