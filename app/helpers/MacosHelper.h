#pragma once

#include <QString>

// Rewrites the server's names of files and folders (UNC paths with
// backslashes, "smb://" links, or paths that already look local) into paths
// below the local mount folder (Volumes::root()). A pure text rewrite: it
// assumes that a share is mounted under a volume named like the share.
class MacosHelper {
public:
    static QString toMacosPath(const QString& path);
};
