#pragma once

#include <QFuture>
#include <QString>

#include <optional>

// Maps share paths to their local mounts and back, by the system's mount
// table (the output of `mount` without arguments, run through the process
// runner). Diagnostics go to standard output, not to the log.
class MacPathMapper {
public:
    MacPathMapper() = delete;

    // "//host/share/folders" -> the local path below Volumes::root(), when a
    // volume named like the share is mounted; none otherwise. Any text not
    // starting with "//" is returned unchanged.
    static QFuture<std::optional<QString>> uncToMac(const QString& path);

    // A local folder below Volumes::root() -> "\\host\share\folders" of the
    // network share mounted there; none when no share is mounted there. Any
    // other text is returned unchanged.
    static QFuture<std::optional<QString>> macToUnc(const QString& path);

private:
    static QFuture<bool> _isMounted(const QString& localPath);
};
