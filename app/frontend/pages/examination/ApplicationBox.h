#pragma once

#include <QString>
#include <QVariant>

// Reading and removing the keys of the box "application" the patient screen
// hands between its parts; a missing box reads as empty.
class ApplicationBox {
public:
    static QVariant value(const QString& key);
    static bool has(const QString& key);
    // Removes the key, if it is there (not waited for; a failed write is logged).
    static void remove(const QString& key);
    // True only for a key holding a true value.
    static bool flag(const QString& key);
};
