/*
 * Keeps a number in a file name: the folder holds a ".setting" file whose name carries the
 * percent, and nothing here reads its content. Reading lists those files, parses the first one,
 * and writes the default when there is none. Writing clears the markers before it creates the new
 * one. Both make the folder first when it is missing.
 */
#include "frontend/pages/settings/QualityMarker.h"

#include "backend/util/Logger.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace {
const Logger& log()
{
    static const Logger l{QStringLiteral("QualityMarker")};
    return l;
}

QStringList markerFiles(const QString& folder)
{
    QStringList out;
    // The order is that of text, not of numbers: "100%.setting" comes before "50%.setting", so
    // with both present read() takes 100.
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& f : files) {
        if (f.endsWith(QLatin1String(".setting"), Qt::CaseSensitive))
            out << f;
    }
    return out;
}
} // namespace

QualityMarker::QualityMarker(QString folder) : _folder(std::move(folder)) {}

std::optional<int> QualityMarker::percentFromName(const QString& fileName)
{
    // ASCII digits only: other scripts' digits are no number for the program.
    static const QRegularExpression marker(QStringLiteral("([0-9]+)%\\.setting"));
    const QRegularExpressionMatch m = marker.match(fileName);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = m.captured(1).toInt(&ok);
    // toInt fails when the digits do not fit an int, as in "99999999999%.setting"; such a name
    // counts as one without a number.
    if (!ok)
        return std::nullopt;
    return value;
}

int QualityMarker::shownPercent(int percent) { return std::clamp(percent, kMinPercent, kMaxPercent); }

QualityMarker::Reading QualityMarker::read() const
{
    Reading reading;
    if (!QDir().mkpath(_folder)) {
        log().warning(QStringLiteral("Cannot create the folder ") + _folder);
        reading.ok = false;
        return reading;
    }
    const QStringList files = markerFiles(_folder);
    if (!files.isEmpty()) {
        reading.percent = percentFromName(files.first());
        return reading;
    }
    QString error;
    if (!write(kDefaultPercent, &error)) {
        reading.ok = false;
        return reading;
    }
    reading.percent = kDefaultPercent;
    reading.wroteDefault = true;
    return reading;
}

bool QualityMarker::write(int percent, QString* error) const
{
    const auto fail = [&](const QString& why) {
        log().warning(QStringLiteral("Cannot write the quality marker in ") + _folder + QStringLiteral(": ") + why);
        if (error)
            *error = why;
        return false;
    };
    if (!QDir().mkpath(_folder))
        return fail(QStringLiteral("the folder cannot be created"));
    const QDir dir(_folder);
    for (const QString& f : markerFiles(_folder)) {
        QFile file(dir.filePath(f));
        // A marker that has vanished since the listing is no failure; one that is there and cannot
        // be deleted stops the write before a second marker is created.
        if (file.exists() && !file.remove())
            return fail(QStringLiteral("cannot delete ") + f + QStringLiteral(": ") + file.errorString());
    }
    QFile marker(dir.filePath(fileName(percent)));
    // Opening for writing is enough to create the file. It stays empty, since the name says
    // everything.
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("cannot create ") + fileName(percent) + QStringLiteral(": ") + marker.errorString());
    marker.close();
    return true;
}
