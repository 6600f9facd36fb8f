#pragma once

#include "backend/ExaminationFile.h"
#include "backend/ExaminationFolder.h"
#include "backend/GraphQLNumber.h"
#include "backend/GraphQLResult.h"
#include "backend/SelectedImageStorage.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QTime>
#include <QVariant>

#include <optional>

// The rules of the examination list, without widgets: the order of an
// examination's files, the texts of a row, the GDT choice of an examination,
// the scroll place of a chosen row, the file count after a deletion and the
// end of the poll of a pending examination.
class ExaminationsRules {
public:
    static constexpr int RowHeight = 116;

    // Runs of digits compare as numbers (when they fit 64 bits), other runs
    // by character codes; all equal: fewer runs first. img2 < img10, a < a1.
    static int naturalCompare(const QString& a, const QString& b);

    // `image_sorting` ascends exactly for "Aufsteigend sortieren" (a missing value counts as that).
    static bool isAscending(const QVariant& imageSorting);

    // Drops deleted files unless `showInvisible`; sorts by creationTimestamp
    // text (ascending or descending), equal times by naturalCompare of the
    // names, always ascending.
    static QList<ExaminationFile> resolveFiles(QList<ExaminationFile> files, bool showInvisible, bool ascending);

    // The files of a browseFile reply for examination `folderId`, each with
    // `timestampOverride` as its time when given. A reply without data, an
    // error or an item of the wrong kind gives nothing and `error` names why
    // (the field for a bad item).
    static std::optional<QList<ExaminationFile>> filesFromReply(const GraphQLResult& reply,
                                                                const GraphQLNumber& folderId,
                                                                const std::optional<QString>& timestampOverride,
                                                                QString* error);

    // An ISO-8601 text as a date-time: a time with "Z" or an offset is
    // turned into local time, a time without zone is taken as local.
    static QDateTime parseTimestamp(const QString& iso);
    // The GDT key: year unpadded, month, day, "---", hours, minutes, seconds.
    static QString gdtKey(const QString& iso);
    // The position of the last examination whose key equals `reference`, or -1.
    static int indexForReference(const QString& reference, const QList<ExaminationFolder>& folders);
    // 116 * i - 210 from position 3 on, else 0.
    static int scrollOffsetFor(int index);

    // "1 Dokument", else the count and " Dokumente".
    static QString filesCountString(int count);

    // A valid position for `count` examinations (0 for none).
    static int clampChosenIndex(int index, int count);
    static int indexOfFolder(const QList<ExaminationFolder>& folders, const GraphQLNumber& id);

    // The file count after a confirmed deletion: lowered by the deleted ids
    // that are files of the shown examination, never below 0. The deleted
    // map is keyed by examination title, and two examinations may share one.
    static int countAfterDeletion(int filescount, const QList<ExaminationFile>& shownFiles,
                                  const SelectedImageStorage::DeletedFiles& deleted);

    // The local folder the poll of a pending examination looks at.
    static QString pollFolder(const QString& syslink);
    // The poll ends once the folder holds at least the expected entries.
    static bool pollFinished(int found, int expected);
    // found / expected for the progress bar, 0 when expected is below 1.
    static double progressValue(int found, int expected);
    static QString progressText(int found, int expected);

    // The new examination time: local, seconds 0, with milliseconds and no zone.
    static QString redatedTimestamp(const QDate& date, const QTime& time);
};
