#pragma once

#include "backend/ExaminationFolder.h"
#include "backend/GraphQLResult.h"
#include "backend/Patient.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// The rules of the patient screen's content, without widgets: what a reply of
// browseFolder, checkDicomJob and importDicomJob means, and which module the
// start argument names.
class PatientContentRules {
public:
    // The examinations of a browseFolder reply, newest (the reply's last) first;
    // examinations without files only with `showInvisible`. An error reply, a
    // reply without data or an item of the wrong kind gives nothing and
    // `error` says why (naming the field).
    static std::optional<QList<ExaminationFolder>> foldersFromReply(const GraphQLResult& reply, bool showInvisible,
                                                                    QString* error);

    struct CheckOutcome {
        enum class Kind { Failed, NoJob, Pending };
        Kind kind = Kind::Failed;
        int device = -1;
        QString error;
    };
    // checkDicomJob: an error (or a value that is not a whole number) fails,
    // -1 is no job, any other number the device holding the job.
    static CheckOutcome readCheckDicomJob(const GraphQLResult& reply);

    // importDicomJob: the new examination (pending), or nothing for an error,
    // a reply without data, the id "-1" or an item of the wrong kind.
    static std::optional<ExaminationFolder> readImportDicomJob(const GraphQLResult& reply, QString* error);

    enum class Module { None, VideoGrabber, Dicom, Network, Unknown };
    // The module of the start argument: missing or null is none; the text
    // lower-cased, nothing trimmed.
    static Module moduleFor(const QVariant& openArgument);

    // Empty first name and the last name "Anonym".
    static bool isAnonymous(const Patient& patient);
};
