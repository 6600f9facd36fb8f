#pragma once

#include "GraphQLClient.h"
#include "GraphQLNumber.h"
#include "GraphQLOperation.h"
#include "GraphQLResult.h"

#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Patient;

// The one way to the practice server: holds the current GraphQL client of
// the internal endpoint and builds every server operation. Every value of an
// operation travels as a GraphQL variable; record ids are GraphQLNumbers and
// reach the body as raw numbers with all their digits.
//
// Builders return the operation; send() puts it through the right client
// (the admin endpoint's operations through a client made for that call).
// Each builder says whether its operation only reads or changes state on the
// server (GraphQLOperation::Effect): every mutation and the Query fields
// createSession, endSession, saveClientConfiguration,
// replaceClientConfiguration, deleteClientConfiguration, addDoc,
// addPatientToWorklist, removePatientFromWorklist, addDicomJob,
// removeDicomJob, importDicomJob, deleteDicomImage and deleteDicomFolder
// change state and are sent at most once. sendHeartbeat and endSession go on
// the session lane; addDoc is cache first.
class QueryStorage : public QObject {
    Q_OBJECT
public:
    static QueryStorage& instance();

    // The internal endpoint's client: made from Config at first use; its
    // endpoint stays until reestablishConnection() replaces it.
    std::shared_ptr<GraphQLClient> client();
    // Drops the current client and makes a new one from Config's current
    // server_ip and server_port; emits clientChanged().
    void reestablishConnection();
    // A new client for the admin endpoint (server_ip, specialport).
    std::shared_ptr<GraphQLClient> createAdminClient() const;

    // Sends through the internal client, or a fresh admin client for admin
    // operations. timeoutMs <= 0 takes the default limit; `written` is called
    // when the request is handed to its connection (GraphQLClient::query).
    QFuture<GraphQLResult> send(const GraphQLOperation& operation, int timeoutMs = 0,
                                std::function<void()> written = {});

    // The limit of requests that name none (5 s; tests shorten it).
    void setDefaultTimeout(int ms);
    int defaultTimeout() const { return _defaultTimeoutMs; }

    static QString internalPath() { return QStringLiteral("/internal/graphql"); }

    // The GraphQL type names of the numbers in variables, as the server's
    // schema has them: ids and session keys, and device indexes. Every
    // builder's text takes them from here. A variable that always carries a
    // value is declared non-null (T!), which a server accepts whether its
    // argument is nullable or required.
    static QString idType() { return QStringLiteral("Long"); }
    static QString indexType() { return QStringLiteral("Int"); }
    static QString adminPath() { return QStringLiteral("/admin/graphql"); }

    // --- start-up, session
    static GraphQLOperation currentStatus();
    static GraphQLOperation portInfo();
    static GraphQLOperation createSession();
    static GraphQLOperation sendHeartbeat(const GraphQLNumber& sessionKey);
    static GraphQLOperation endSession(const GraphQLNumber& sessionKey);

    // --- files and patients
    static GraphQLOperation getImageData(const GraphQLNumber& fileId);
    static GraphQLOperation readPatient(const GraphQLNumber& id);
    // Line feeds are removed from the names.
    static GraphQLOperation addPatient(const Patient& patient);
    static GraphQLOperation convertAnonymizedPatient(const GraphQLNumber& id, const QString& firstname,
                                                     const QString& lastname, const QString& birthday,
                                                     const QString& gendername);
    static GraphQLOperation changePatientName(const QString& firstName, const GraphQLNumber& id, const QString& lastName);
    static GraphQLOperation browseAllPatient();

    // --- examinations
    static GraphQLOperation getAllExaminations(const GraphQLNumber& patientId);
    static GraphQLOperation getAllExaminationFiles(const GraphQLNumber& folderId);
    static GraphQLOperation getAllExaminationFilesForCategory(const GraphQLNumber& patientId,
                                                              const GraphQLNumber& categoryId);
    static GraphQLOperation changeExFolderDT(const GraphQLNumber& folderId, const QString& timestamp);
    static GraphQLOperation deleteFile(const GraphQLNumber& fileId);
    static GraphQLOperation restoreFile(const GraphQLNumber& fileId);
    static GraphQLOperation addExamination(const QString& folderName, const GraphQLNumber& patientId,
                                           const QString& importTimestamp);
    static GraphQLOperation addFile(const GraphQLNumber& folderId, const QString& fileName, const QString& extension,
                                    const GraphQLNumber& categoryId, const QString& comment,
                                    const QString& importTimestamp);

    // --- categories (admin endpoint) and network folders
    static GraphQLOperation browseCategory();
    static GraphQLOperation addCategory(const QString& name);
    static GraphQLOperation getNetworkFolders();
    static GraphQLOperation addNetworkFolder(const QString& link);
    static GraphQLOperation deleteNetworkFolder(const GraphQLNumber& id);

    // --- stored client configurations
    static GraphQLOperation gatherClientConfigurations();
    static GraphQLOperation loadConfiguration(const QString& name);
    static GraphQLOperation saveConfiguration(const QString& name, const QString& content);
    static GraphQLOperation replaceConfiguration(const QString& name, const QString& content);
    static GraphQLOperation deleteConfiguration(const QString& name);

    // --- DICOM: worklist, silent jobs, store
    static GraphQLOperation addToWorklist(int deviceIndex, const GraphQLNumber& patientId,
                                          const std::optional<QString>& docName = std::nullopt);
    static GraphQLOperation removeFromWorklist(const GraphQLNumber& patientId, int deviceIndex);
    static GraphQLOperation getWorkListPatients(int deviceIndex);
    static GraphQLOperation getCurrentMJL(int deviceIndex);
    static GraphQLOperation addDicomJob(const GraphQLNumber& patientId, int deviceIndex, const QString& silentTimeStamp);
    static GraphQLOperation removeDicomJob(const GraphQLNumber& patientId, int deviceIndex);
    static GraphQLOperation checkDicomJob(const GraphQLNumber& patientId, const QString& silentTimeStamp);
    static GraphQLOperation importDicomJob(int deviceIndex, const QString& silentTimeStamp,
                                           const GraphQLNumber& patientId);
    static GraphQLOperation deleteDicomFile(int deviceIndex, const QString& fileName, const GraphQLNumber& patientId);
    static GraphQLOperation deleteDicomFolder(int deviceIndex, const GraphQLNumber& patientId);
    static GraphQLOperation addDoc(const QString& name);
    static GraphQLOperation availableDocs();
    static GraphQLOperation dicomDevices();
    static GraphQLOperation fetchDicomStore();

    // A patient entry (readPatient, browsePatient, worklist,
    // convertAnonymizedPatient): id text read as an integer, names and
    // birthday as sent; gender from gender { gender } when present, else "---".
    // Throws ReplyReadError naming the field.
    static Patient patientFromReply(const QJsonObject& entry);

signals:
    void clientChanged();

private:
    QueryStorage() = default;
    std::shared_ptr<GraphQLClient> makeClient(const QString& port, const QString& path) const;

    std::shared_ptr<GraphQLClient> _client;
    int _defaultTimeoutMs = GraphQLClient::DefaultTimeoutMs;
};
