/*
 * Answers the questions of the examination list as static functions that take values and return
 * values, with no widget and no state but one compiled pattern. A browseFile reply goes through
 * filesFromReply and then resolveFiles, which filters and sorts with naturalCompare. An
 * examination is found from outside by turning its timestamp into a key with parseTimestamp and
 * gdtKey, which indexForReference compares. Failure is a value too: no list and a text, an invalid
 * date-time, an empty key or -1, and callers have to test for it.
 */
#include "frontend/pages/examination/content/ExaminationsRules.h"

#include "backend/ReplyReadError.h"
#include "backend/ReplyReader.h"
#include "helpers/MacosHelper.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

// Cuts a name into alternating runs that together hold all its characters: "img10b" gives "img",
// "10", "b". An empty name gives no runs.
QStringList runsOf(const QString& name)
{
    static const QRegularExpression runs(QStringLiteral("(\\d+)|(\\D+)"));
    QStringList out;
    auto it = runs.globalMatch(name);
    while (it.hasNext())
        out << it.next().captured(0);
    return out;
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

QString two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

} // namespace

// The first pair of runs that differs decides. "img2" and "img10" agree on "img", then 2 < 10
// gives -1. Different names can still compare equal: "img02" and "img2" give 0.
int ExaminationsRules::naturalCompare(const QString& a, const QString& b)
{
    const QStringList ra = runsOf(a);
    const QStringList rb = runsOf(b);
    const qsizetype n = std::min(ra.size(), rb.size());
    for (qsizetype i = 0; i < n; ++i) {
        bool okA = false;
        bool okB = false;
        const qlonglong na = ra[i].toLongLong(&okA);
        const qlonglong nb = rb[i].toLongLong(&okB);
        // Only runs of digits read as numbers: the pattern never gives a sign.
        const bool digitsA = okA && ra[i].front().isDigit();
        // A run of digits too long for 64 bits leaves ok false and is compared by characters, as
        // is a digit run against a text run.
        const bool digitsB = okB && rb[i].front().isDigit();
        int c = 0;
        if (digitsA && digitsB)
            c = na < nb ? -1 : (na > nb ? 1 : 0);
        else
            c = sign(QString::compare(ra[i], rb[i], Qt::CaseSensitive));
        if (c != 0)
            return c;
    }
    return sign(int(ra.size() - rb.size()));
}

bool ExaminationsRules::isAscending(const QVariant& imageSorting)
{
    if (!imageSorting.isValid() || imageSorting.isNull())
        return true;
    return imageSorting.toString() == QStringLiteral("Aufsteigend sortieren");
}

QList<ExaminationFile> ExaminationsRules::resolveFiles(QList<ExaminationFile> files, bool showInvisible,
                                                       bool ascending)
{
    // The list was taken by value, so filtering and sorting leave the caller's list as it was.
    if (!showInvisible)
        files.removeIf([](const ExaminationFile& f) { return !f.isVisible; });
    // Files equal in time and name keep the order of the reply. Where an override gave all files
    // one time, the names alone decide.
    std::stable_sort(files.begin(), files.end(), [ascending](const ExaminationFile& x, const ExaminationFile& y) {
        const int t = QString::compare(x.creationTimestamp, y.creationTimestamp, Qt::CaseSensitive);
        if (t != 0)
            return ascending ? t < 0 : t > 0;
        return naturalCompare(x.fileName, y.fileName) < 0;
    });
    return files;
}

std::optional<QList<ExaminationFile>> ExaminationsRules::filesFromReply(const GraphQLResult& reply,
                                                                        const GraphQLNumber& folderId,
                                                                        const std::optional<QString>& timestampOverride,
                                                                        QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (reply.error)
        return fail(reply.error->message);
    if (!reply.data)
        return fail(QStringLiteral("browseFile gave no data"));
    // A missing field reads as undefined and fails this test as well. An empty array passes and
    // gives an empty list, which is not a failure.
    const QJsonValue list = reply.data->value(QStringLiteral("browseFile"));
    if (!list.isArray())
        return fail(QStringLiteral("browseFile is not a list"));
    QList<ExaminationFile> files;
    // One unreadable item gives up the whole list. Only ReplyReadError is turned into a text here;
    // other exceptions go on to the caller.
    try {
        for (const QJsonValue& item : list.toArray()) {
            if (!item.isObject())
                return fail(QStringLiteral("browseFile: an item is not an object"));
            ExaminationFile f = ExaminationFile::fromFolderListing(item.toObject(), folderId);
            if (timestampOverride)
                f.creationTimestamp = *timestampOverride;
            files << f;
        }
    } catch (const ReplyReadError& e) {
        return fail(QStringLiteral("browseFile: ") + e.message());
    }
    return files;
}

QDateTime ExaminationsRules::parseTimestamp(const QString& iso)
{
    QDateTime t = QDateTime::fromString(iso.trimmed(), Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(iso.trimmed(), Qt::ISODate);
    if (!t.isValid())
        return t;
    // The key is built from local wall-clock time. Where local time is two hours ahead,
    // "2024-05-03T22:30:00Z" becomes 00:30 on 4 May and so the key "20240504---003000".
    if (t.timeSpec() != Qt::LocalTime)
        t = t.toLocalTime();
    return t;
}

QString ExaminationsRules::gdtKey(const QString& iso)
{
    const QDateTime t = parseTimestamp(iso);
    if (!t.isValid())
        return QString();
    const QDate d = t.date();
    const QTime h = t.time();
    return QString::number(d.year()) + two(d.month()) + two(d.day()) + QStringLiteral("---") + two(h.hour())
           + two(h.minute()) + two(h.second());
}

int ExaminationsRules::indexForReference(const QString& reference, const QList<ExaminationFolder>& folders)
{
    int found = -1;
    for (int i = 0; i < folders.size(); ++i) {
        // Keys stop at the second, so two examinations can share one. An unreadable timestamp has
        // an empty key and can match only an empty reference.
        if (gdtKey(folders[i].creationTimestamp) == reference)
            found = i; // a later match wins
    }
    return found;
}

int ExaminationsRules::scrollOffsetFor(int index)
{
    // Position 3 gives 348 - 210 = 138; positions 0 to 2 stay at the top.
    return index >= 3 ? RowHeight * index - 210 : 0;
}

QString ExaminationsRules::filesCountString(int count)
{
    if (count == 1)
        return QStringLiteral("1 Dokument");
    return QString::number(count) + QStringLiteral(" Dokumente");
}

int ExaminationsRules::clampChosenIndex(int index, int count)
{
    // Has to come before the clamp: with no examinations the upper bound would be -1, below the
    // lower one, which std::clamp does not allow.
    if (count <= 0)
        return 0;
    return std::clamp(index, 0, count - 1);
}

int ExaminationsRules::indexOfFolder(const QList<ExaminationFolder>& folders, const GraphQLNumber& id)
{
    for (int i = 0; i < folders.size(); ++i)
        if (folders[i].id == id)
            return i;
    return -1;
}

int ExaminationsRules::countAfterDeletion(int filescount, const QList<ExaminationFile>& shownFiles,
                                          const SelectedImageStorage::DeletedFiles& deleted)
{
    // Sets count an id once even if it is listed under several titles. With a count of 5, shown
    // files 1, 2, 3 and deleted ids 2, 3 and 3, 9, the set holds 2 and 3 and the result is 3.
    QSet<QString> shown;
    for (const ExaminationFile& f : shownFiles)
        shown.insert(f.id.text());
    QSet<QString> gone;
    for (const QList<GraphQLNumber>& ids : deleted)
        for (const GraphQLNumber& id : ids)
            if (shown.contains(id.text()))
                gone.insert(id.text());
    return std::max(0, filescount - int(gone.size()));
}

QString ExaminationsRules::pollFolder(const QString& syslink)
{
    return MacosHelper::toMacosPath(syslink);
}

bool ExaminationsRules::pollFinished(int found, int expected)
{
    return found >= expected;
}

double ExaminationsRules::progressValue(int found, int expected)
{
    if (expected < 1)
        return 0.0;
    // The folder may hold more entries than expected: 7 of 5 still fills the bar to 1.0, while
    // progressText shows the plain numbers.
    return std::clamp(double(found) / double(expected), 0.0, 1.0);
}

QString ExaminationsRules::progressText(int found, int expected)
{
    return QStringLiteral("Fortschritt: ") + QString::number(found) + QStringLiteral(" / ") + QString::number(expected);
}

QString ExaminationsRules::redatedTimestamp(const QDate& date, const QTime& time)
{
    // 3 May 2024, 14:25:40 becomes "2024-05-03T14:25:00.000", which parseTimestamp reads back as
    // the same local time.
    const QDateTime t(date, QTime(time.hour(), time.minute(), 0), Qt::LocalTime);
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}
