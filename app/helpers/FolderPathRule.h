#pragma once

#include <QString>

#include <functional>

// The path a folder row reports for the folder the user chose: a path that
// exists is taken as it stands (a backslash is a legal character of a folder
// name here); in one that does not exist every "\" becomes "/" (a path in
// the notation of another system, "C:\Data\GDT" -> "C:/Data/GDT").
class FolderPathRule {
public:
    using Exists = std::function<bool(const QString&)>;
    // `exists` defaults to a look at the file system.
    static QString reportedPath(const QString& chosen, const Exists& exists = {});
};
