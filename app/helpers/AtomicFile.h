#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

// Writes files that other programs or later runs read: under a temporary
// name of their own in the same folder, renamed over the target once whole,
// so a reader never sees half a file and two writers never mix.
class AtomicFile {
public:
    // `permissions` are set before any byte is written (a secret is never
    // readable by others, not even while being written). False with a reason
    // in `error` when nothing was replaced.
    static bool write(const QString& path, const QByteArray& content,
                      std::optional<QFileDevice::Permissions> permissions = std::nullopt, QString* error = nullptr);
};
