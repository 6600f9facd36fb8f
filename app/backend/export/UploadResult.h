#pragma once

#include <QList>
#include <QString>

// What became of one record of an upload. Only an uploaded record was written
// whole into the transfer folder and registered by the server (addFile
// answered without error); only such records may leave their page and have
// their sources deleted.
struct UploadResult {
    enum class Outcome {
        Uploaded, // written and registered
        Failed,   // not registered; the reason says why
        Unknown,  // addFile went unanswered: the copy stays in the transfer folder
        NotSent,  // never sent, because an earlier addFile went unanswered
    };

    int index = -1;   // position in the run's record list
    QString fileName; // name + "." + extension
    Outcome outcome = Outcome::Failed;
    QString reason;   // German, for the user; empty when uploaded

    bool uploaded() const { return outcome == Outcome::Uploaded; }

    // The records that were uploaded, in list order.
    static QList<int> uploadedIndexes(const QList<UploadResult>& results);
    // The German report of every record not uploaded; empty when all were.
    static QString failureReport(const QList<UploadResult>& results);
};
