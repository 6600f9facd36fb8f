/*
 * Translates paths in both directions between network shares and their local mounts, with the
 * output of `mount` as proof that a mount exists. Text that is not of the expected kind comes back
 * at once in a ready future, and so does a path with too few parts, as none. Otherwise a `mount`
 * process is started, and a continuation reads its table once it ends. A failed process counts as
 * "not mounted", after a line on standard output.
 */
#include "helpers/MacPathMapper.h"

#include "helpers/Volumes.h"
#include "platform/ProcessRunner.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstdio>

namespace {

void printLine(const QString& line)
{
    // The bytes go out by length and not as a format string, so a percent sign in a mount line
    // stays text. The flush makes the line appear at once even when stdout is a pipe.
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString volumesPrefix()
{
    // The closing slash keeps a sibling such as "/VolumesOld" from counting as lying below
    // "/Volumes".
    const QString root = Volumes::root();
    return root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
}

// The parts of a path below the volumes root ("Bilder", "2024", ...), or none
// when the path does not lie below it.
std::optional<QStringList> partsBelowRoot(const QString& path)
{
    const QString prefix = volumesPrefix();
    if (!path.startsWith(prefix))
        return std::nullopt;
    // Empty parts are dropped, so with the prefix "/Volumes/" the path "/Volumes//Bilder/2024/"
    // gives "Bilder" and "2024", and the bare prefix gives an empty list, which callers must check
    // before first().
    return path.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

QFuture<std::optional<QString>> MacPathMapper::uncToMac(const QString& path)
{
    if (!path.startsWith(QLatin1String("//")))
        return QtFuture::makeReadyFuture(std::optional<QString>(path));

    const QStringList parts = path.mid(2).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A host without a share names no volume, so the result is none.
    if (parts.size() < 2)
        return QtFuture::makeReadyFuture(std::optional<QString>());

    // "//nas/Bilder/2024" splits into nas, Bilder and 2024: the host is dropped, Bilder picks the
    // volume and "/2024" is appended.
    QString local = Volumes::path(parts.at(1));
    if (parts.size() > 2)
        local += QLatin1Char('/') + parts.mid(2).join(QLatin1Char('/'));

    // The path is captured by value because the continuation can run after this method has
    // returned. Only the volume is checked; whether the folders below it exist stays open.
    return _isMounted(local).then([local](bool mounted) {
        return mounted ? std::optional<QString>(local) : std::optional<QString>();
    });
}

QFuture<bool> MacPathMapper::_isMounted(const QString& localPath)
{
    const std::optional<QStringList> parts = partsBelowRoot(localPath);
    if (!parts || parts->isEmpty())
        return QtFuture::makeReadyFuture(false);
    const QString onVolume = QStringLiteral(" on ") + volumesPrefix() + parts->first();

    return ProcessRunner::instance()
        .run(QStringLiteral("mount"), {})
        .then([onVolume](const ProcessResult& r) {
            if (r.failedToStart || r.timedOut || r.crashed) {
                printLine(QStringLiteral("[isMounted] Failed to run 'mount': ") + r.errorString);
                return false;
            }
            if (r.exitCode != 0) {
                printLine(QStringLiteral("[isMounted] 'mount' exited with code ")
                          + QString::number(r.exitCode));
                return false;
            }
            // The name must be followed by a space, a line break or the end of the output, so that
            // "Bilder" does not match a mount on "Bilder2".
            const QString table = r.standardOutputText();
            return table.contains(onVolume + QLatin1Char(' '))
                || table.contains(onVolume + QLatin1Char('\n')) || table.endsWith(onVolume);
        });
}

QFuture<std::optional<QString>> MacPathMapper::macToUnc(const QString& path)
{
    const std::optional<QStringList> parts = partsBelowRoot(path);
    if (!parts)
        return QtFuture::makeReadyFuture(std::optional<QString>(path));
    // The volumes root itself belongs to no share.
    if (parts->isEmpty())
        return QtFuture::makeReadyFuture(std::optional<QString>());

    const QString volume = parts->first();
    const QString rest = parts->mid(1).join(QLatin1Char('\\'));
    const QString onVolume = QStringLiteral(" on ") + volumesPrefix() + volume;

    return ProcessRunner::instance()
        .run(QStringLiteral("mount"), {})
        .then([volume, rest, onVolume](const ProcessResult& r) -> std::optional<QString> {
            if (r.failedToStart || r.timedOut || r.crashed) {
                printLine(QStringLiteral("[macToUnc] Failed to run 'mount': ") + r.errorString);
                return std::nullopt;
            }
            if (r.exitCode != 0) {
                printLine(QStringLiteral("[macToUnc] 'mount' exited with code ")
                          + QString::number(r.exitCode) + QStringLiteral(": ")
                          + r.standardErrorText());
                return std::nullopt;
            }
            // Group 1 is the host without a leading "user@", group 2 the share up to the first
            // space. Local disks do not start with "//" and fail to match.
            static const QRegularExpression shareLine(
                QStringLiteral("^//(?:[^@/]+@)?([^/]+)/([^ ]+) on "));
            const QStringList lines = r.standardOutputText().split(QLatin1Char('\n'));
            for (const QString& line : lines) {
                if (!line.contains(onVolume + QLatin1Char(' ')) && !line.endsWith(onVolume))
                    continue;
                const QRegularExpressionMatch m = shareLine.match(line);
                if (!m.hasMatch()) {
                    printLine(QStringLiteral("[macToUnc] Mount line matched volume but regex failed: ")
                              + line);
                    continue;
                }
                // With the rest "2024", the line "//anna@nas/Bilder on /Volumes/Bilder (smbfs)"
                // becomes "\\nas\Bilder\2024". The first line that matches decides.
                QString unc = QStringLiteral("\\\\") + m.captured(1) + QLatin1Char('\\') + m.captured(2);
                if (!rest.isEmpty())
                    unc += QLatin1Char('\\') + rest;
                return unc;
            }
            printLine(QStringLiteral("[macToUnc] No mount entry found for ") + volumesPrefix() + volume);
            return std::nullopt;
        });
}
