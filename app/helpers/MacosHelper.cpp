#include "helpers/MacosHelper.h"

#include "helpers/Volumes.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {

QString backslashesToSlashes(QString text)
{
    return text.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString underVolumes(const QString& share, const QString& rest)
{
    QString local = Volumes::path(share);
    if (!rest.isEmpty())
        local += QLatin1Char('/') + rest;
    return local;
}

} // namespace

QString MacosHelper::toMacosPath(const QString& path)
{
    if (path.isEmpty())
        return path;
    const QString p = path.trimmed();

    // Tested first, so "//nas/Bilder" also counts as local and keeps both slashes.
    if (p.startsWith(QLatin1Char('/')))
        return backslashesToSlashes(p);

    if (p.startsWith(QLatin1String("smb://"), Qt::CaseInsensitive)) {
        const QUrl url(p);
        if (url.isValid()) {
            QString urlPath = url.path(QUrl::FullyDecoded);
            if (urlPath.startsWith(QLatin1Char('/')))
                urlPath.remove(0, 1);
            const QStringList segments =
                urlPath.isEmpty() ? QStringList() : urlPath.split(QLatin1Char('/'));
            if (segments.isEmpty())
                return backslashesToSlashes(p);
            return underVolumes(segments.first(), segments.mid(1).join(QLatin1Char('/')));
        }
        // Not a valid link: treat it like any other text below.
    }

    static const QRegularExpression unc(
        QStringLiteral("^\\\\{2,}([^\\\\/]+)\\\\+([^\\\\/]+)(?:[\\\\/](.*))?$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = unc.match(p);
    if (m.hasMatch()) {
        static const QRegularExpression leading(QStringLiteral("^[\\\\/]+"));
        static const QRegularExpression runs(QStringLiteral("[\\\\/]+"));
        // For "\\nas\Bilder\\2024\a.jpg" group 3 is "\2024\a.jpg", which becomes "2024/a.jpg"
        // below the volume Bilder.
        QString rest = m.captured(3);
        rest.remove(leading);
        rest.replace(runs, QStringLiteral("/"));
        return underVolumes(m.captured(2), rest);
    }

    static const QRegularExpression backslashRuns(QStringLiteral("\\\\+"));
    QString other = p;
    return other.replace(backslashRuns, QStringLiteral("/"));
}
