#pragma once

#include <QString>

// Where the system mounts network shares. Every path below the mount folder
// is built from root(): "/Volumes", or the value of the environment variable
// PELVANE_VOLUMES_ROOT when it is set (tests point it at a temporary folder).
class Volumes {
public:
    // The mount folder, without a trailing slash.
    static QString root();
    // root() + "/" + relative.
    static QString path(const QString& relative);
    // The practice server's share, root() + "/Pelvane3".
    static QString share();

    static constexpr const char* defaultRoot = "/Volumes";
    static constexpr const char* environmentVariable = "PELVANE_VOLUMES_ROOT";
    static constexpr const char* shareName = "Pelvane3";
};
