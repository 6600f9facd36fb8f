#include "QueryStorage.h"

#include "Patient.h"
#include "ReplyReader.h"
#include "helpers/Config.h"
#include "util/Logger.h"

#include <utility>

namespace {

const Logger& log()
{
    static const Logger logger{QStringLiteral("Query")};
    return logger;
}

QVariant num(const GraphQLNumber& n)
{
    return QVariant::fromValue(n);
}

GraphQLOperation op(const QString& name, const QString& text, QVariantMap variables = {})
{
    return GraphQLOperation(name, text, std::move(variables));
}

QString withoutLineFeeds(QString text)
{
    return text.remove(QLatin1Char('\n'));
}

const QString fileSelection = QStringLiteral(
    "id creationTimestamp fileName extension syslink comment folder { id folderName } category { id name } isVisible");

} // namespace

QueryStorage& QueryStorage::instance()
{
    static QueryStorage storage;
    return storage;
}

std::shared_ptr<GraphQLClient> QueryStorage::makeClient(const QString& port, const QString& path) const
{
    const Config& config = Config::instance();
    // Deleted through the event loop: the last owner may let go inside one of
    // the client's own reply handlers.
    std::shared_ptr<GraphQLClient> client(
        new GraphQLClient(GraphQLClient::endpointUrl(config.server_ip, port, path), config.apiKey),
        [](GraphQLClient* c) { c->deleteLater(); });
    client->setDefaultTimeout(_defaultTimeoutMs);
    return client;
}

std::shared_ptr<GraphQLClient> QueryStorage::client()
{
    if (!_client)
        _client = makeClient(Config::instance().server_port, internalPath());
    return _client;
}

void QueryStorage::reestablishConnection()
{
    _client = makeClient(Config::instance().server_port, internalPath());
    emit clientChanged();
}

std::shared_ptr<GraphQLClient> QueryStorage::createAdminClient() const
{
    return makeClient(Config::instance().specialport, adminPath());
}

void QueryStorage::setDefaultTimeout(int ms)
{
    _defaultTimeoutMs = ms > 0 ? ms : GraphQLClient::DefaultTimeoutMs;
    if (_client)
        _client->setDefaultTimeout(_defaultTimeoutMs);
}

QFuture<GraphQLResult> QueryStorage::send(const GraphQLOperation& operation, int timeoutMs)
{
    std::shared_ptr<GraphQLClient> c =
        operation.endpoint == GraphQLOperation::Endpoint::Admin ? createAdminClient() : client();
    // The client holds itself until the reply is in (it is owned by a shared_ptr).
    return c->query(operation, timeoutMs);
}

// --- start-up, session

GraphQLOperation QueryStorage::currentStatus()
{
    return op(QStringLiteral("currentStatus"), QStringLiteral("query currentStatus { currentStatus }"));
}

GraphQLOperation QueryStorage::portInfo()
{
    return op(QStringLiteral("portInfo"), QStringLiteral("query portInfo { portInfo }"));
}

GraphQLOperation QueryStorage::createSession()
{
    return op(QStringLiteral("createSession"), QStringLiteral("query createSession { createSession { sessionKey } }"));
}

GraphQLOperation QueryStorage::sendHeartbeat(const GraphQLNumber& sessionKey)
{
    return op(QStringLiteral("sendHeartbeat"),
              QStringLiteral("query sendHeartbeat($sessionKey: Long!) { sendHeartbeat(sessionKey: $sessionKey) }"),
              {{QStringLiteral("sessionKey"), num(sessionKey)}});
}

GraphQLOperation QueryStorage::endSession(const GraphQLNumber& sessionKey)
{
    return op(QStringLiteral("endSession"),
              QStringLiteral("query endSession($sessionKey: Long!) { endSession(sessionKey: $sessionKey) }"),
              {{QStringLiteral("sessionKey"), num(sessionKey)}});
}

// --- files and patients

GraphQLOperation QueryStorage::getImageData(const GraphQLNumber& fileId)
{
    return op(QStringLiteral("readFile"),
              QStringLiteral("query readFile($id: Long!, $usingDataShare: Boolean) { readFile(id: $id, usingDataShare: "
                             "$usingDataShare) { creationTimestamp extension transferLink syslink } }"),
              {{QStringLiteral("id"), num(fileId)}, {QStringLiteral("usingDataShare"), true}});
}

GraphQLOperation QueryStorage::readPatient(const GraphQLNumber& id)
{
    return op(QStringLiteral("readPatient"),
              QStringLiteral("query readPatient($id: Long!) { readPatient(id: $id) { id firstname lastname birthday } }"),
              {{QStringLiteral("id"), num(id)}});
}

GraphQLOperation QueryStorage::addPatient(const Patient& patient)
{
    log().fine(QStringLiteral("Adding patient #") + QString::number(patient.id));
    return op(QStringLiteral("addPatient"),
              QStringLiteral("mutation addPatient($id: Long!, $firstname: String!, $lastname: String!, $gender: String, "
                             "$birthday: String) { addPatient(input: {id: $id, firstname: $firstname, lastname: "
                             "$lastname, gender: $gender, birthday: $birthday}) { id creationTimestamp "
                             "lastEditTimestamp } }"),
              {{QStringLiteral("id"), num(GraphQLNumber(patient.id))},
               {QStringLiteral("firstname"), withoutLineFeeds(patient.firstname)},
               {QStringLiteral("lastname"), withoutLineFeeds(patient.lastname)},
               {QStringLiteral("gender"), patient.gender},
               {QStringLiteral("birthday"), patient.birthday}});
}

GraphQLOperation QueryStorage::convertAnonymizedPatient(const GraphQLNumber& id, const QString& firstname,
                                                        const QString& lastname, const QString& birthday,
                                                        const QString& gendername)
{
    return op(QStringLiteral("convertAnonymized"),
              QStringLiteral("mutation convertAnonymized($id: Long!, $firstname: String!, $lastname: String!, "
                             "$birthday: String!, $gendername: String!) { convertAnonymizedPatient(id: $id, firstname: "
                             "$firstname, lastname: $lastname, birthday: $birthday, gendername: $gendername) { id "
                             "firstname lastname birthday } }"),
              {{QStringLiteral("id"), num(id)},
               {QStringLiteral("firstname"), firstname},
               {QStringLiteral("lastname"), lastname},
               {QStringLiteral("birthday"), birthday},
               {QStringLiteral("gendername"), gendername}});
}

GraphQLOperation QueryStorage::changePatientName(const QString& firstName, const GraphQLNumber& id,
                                                 const QString& lastName)
{
    return op(QStringLiteral("renamePatient"),
              QStringLiteral("mutation renamePatient($id: Long!, $firstName: String!, $lastName: String!) { "
                             "renamePatient(id: $id, firstName: $firstName, lastName: $lastName) }"),
              {{QStringLiteral("id"), num(id)},
               {QStringLiteral("firstName"), firstName},
               {QStringLiteral("lastName"), lastName}});
}

GraphQLOperation QueryStorage::browseAllPatient()
{
    return op(QStringLiteral("browseAllPatient"),
              QStringLiteral("query browseAllPatient { browsePatient { id firstname lastname birthday gender { gender "
                             "} } }"));
}

// --- examinations

GraphQLOperation QueryStorage::getAllExaminations(const GraphQLNumber& patientId)
{
    log().fine(QStringLiteral("Fetching all examinations for patient #") + patientId.text());
    return op(QStringLiteral("browseFolder"),
              QStringLiteral("query browseFolder($patientId: String!) { browseFolder(input: {patientId: $patientId}) { "
                             "id creationTimestamp lastEditTimestamp folderName syslink filescount } }"),
              {{QStringLiteral("patientId"), patientId.text()}});
}

GraphQLOperation QueryStorage::getAllExaminationFiles(const GraphQLNumber& folderId)
{
    log().fine(QStringLiteral("Fetching all files from examinationfolder #") + folderId.text());
    return op(QStringLiteral("browseFilesOfFolder"),
              QStringLiteral("query browseFilesOfFolder($folder: String!) { browseFile(input: {folder: $folder}) { id "
                             "creationTimestamp isVisible fileName extension syslink comment category { id name } } }"),
              {{QStringLiteral("folder"), folderId.text()}});
}

GraphQLOperation QueryStorage::getAllExaminationFilesForCategory(const GraphQLNumber& patientId,
                                                                 const GraphQLNumber& categoryId)
{
    log().fine(QStringLiteral("Fetching all examinationfiles from patient #") + patientId.text()
               + QStringLiteral(" with category id #") + categoryId.text());
    return op(QStringLiteral("browseFilesForCategory"),
              QStringLiteral("query browseFilesForCategory($patientId: Long!, $categoryId: Long!) { "
                             "browseFilesForCategory(patientId: $patientId, categoryId: $categoryId) { ")
                  + fileSelection + QStringLiteral(" } }"),
              {{QStringLiteral("patientId"), num(patientId)}, {QStringLiteral("categoryId"), num(categoryId)}});
}

GraphQLOperation QueryStorage::changeExFolderDT(const GraphQLNumber& folderId, const QString& timestamp)
{
    return op(QStringLiteral("editFolderTimestamp"),
              QStringLiteral("mutation editFolderTimestamp($id: String!, $timestamp: String!) { "
                             "editFolderTimestamp(id: $id, timestamp: $timestamp) }"),
              {{QStringLiteral("id"), folderId.text()}, {QStringLiteral("timestamp"), timestamp}});
}

GraphQLOperation QueryStorage::deleteFile(const GraphQLNumber& fileId)
{
    return op(QStringLiteral("delete"),
              QStringLiteral("mutation delete($id: Long!) { deleteFile(id: $id) { id folder { id } creationTimestamp "
                             "fileName extension syslink comment folder { folderName } category { name } isVisible } }"),
              {{QStringLiteral("id"), num(fileId)}});
}

GraphQLOperation QueryStorage::restoreFile(const GraphQLNumber& fileId)
{
    return op(QStringLiteral("restore"),
              QStringLiteral("mutation restore($id: Long!) { restoreFile(id: $id) { id folder { id } creationTimestamp "
                             "fileName extension syslink comment category { name } isVisible } }"),
              {{QStringLiteral("id"), num(fileId)}});
}

GraphQLOperation QueryStorage::addExamination(const QString& folderName, const GraphQLNumber& patientId,
                                              const QString& importTimestamp)
{
    return op(QStringLiteral("addFolder"),
              QStringLiteral("mutation addFolder($folderName: String!, $patientId: Long!, $importTimestamp: String) { "
                             "addFolder(input: {folderName: $folderName, patientId: $patientId, importTimestamp: "
                             "$importTimestamp}) { id } }"),
              {{QStringLiteral("folderName"), folderName},
               {QStringLiteral("patientId"), num(patientId)},
               {QStringLiteral("importTimestamp"), importTimestamp}});
}

GraphQLOperation QueryStorage::addFile(const GraphQLNumber& folderId, const QString& fileName, const QString& extension,
                                       const GraphQLNumber& categoryId, const QString& comment,
                                       const QString& importTimestamp)
{
    return op(QStringLiteral("addFile"),
              QStringLiteral("mutation addFile($folderId: Long!, $fileName: String!, $extension: String!, $categoryId: "
                             "Long!, $comment: String, $importTimestamp: String) { addFile(input: {folderId: $folderId, "
                             "fileName: $fileName, extension: $extension, categoryId: $categoryId, comment: $comment, "
                             "importTimestamp: $importTimestamp}) { id } }"),
              {{QStringLiteral("folderId"), num(folderId)},
               {QStringLiteral("fileName"), fileName},
               {QStringLiteral("extension"), extension},
               {QStringLiteral("categoryId"), num(categoryId)},
               {QStringLiteral("comment"), comment},
               {QStringLiteral("importTimestamp"), importTimestamp}});
}

// --- categories and network folders

GraphQLOperation QueryStorage::browseCategory()
{
    return GraphQLOperation(QStringLiteral("browseCategory"),
                            QStringLiteral("query browseCategory { browseCategory { id name } }"), {},
                            GraphQLOperation::Endpoint::Admin);
}

GraphQLOperation QueryStorage::addCategory(const QString& name)
{
    return GraphQLOperation(QStringLiteral("addCategory"),
                            QStringLiteral("mutation addCategory($name: String!) { addCategory(input: {name: $name}) { "
                                           "id creationTimestamp lastEditTimestamp name } }"),
                            {{QStringLiteral("name"), name}}, GraphQLOperation::Endpoint::Admin);
}

GraphQLOperation QueryStorage::getNetworkFolders()
{
    log().fine(QStringLiteral("Fetching all network folders"));
    return op(QStringLiteral("browseNF"),
              QStringLiteral("query browseNF { browseNetworkFolder { id creationTimestamp lastEditTimestamp link } }"));
}

GraphQLOperation QueryStorage::addNetworkFolder(const QString& link)
{
    log().fine(QStringLiteral("Adding network folder ") + link);
    return op(QStringLiteral("addNF"),
              QStringLiteral("mutation addNF($link: String!) { addNetworkFolder(input: {link: $link}) { id "
                             "creationTimestamp lastEditTimestamp link } }"),
              {{QStringLiteral("link"), link}});
}

GraphQLOperation QueryStorage::deleteNetworkFolder(const GraphQLNumber& id)
{
    log().fine(QStringLiteral("Removing networkFolder #") + id.text());
    return op(QStringLiteral("deleteNF"),
              QStringLiteral("mutation deleteNF($id: Long!) { deleteNetworkFolder(id: $id) { id creationTimestamp "
                             "lastEditTimestamp link } }"),
              {{QStringLiteral("id"), num(id)}});
}

// --- stored client configurations

GraphQLOperation QueryStorage::gatherClientConfigurations()
{
    return op(QStringLiteral("gatherConfig"), QStringLiteral("query gatherConfig { gatherClientConfigurations }"));
}

GraphQLOperation QueryStorage::loadConfiguration(const QString& name)
{
    return op(QStringLiteral("loadConfig"),
              QStringLiteral("query loadConfig($configurationName: String!) { "
                             "loadClientConfiguration(configurationName: $configurationName) }"),
              {{QStringLiteral("configurationName"), name}});
}

GraphQLOperation QueryStorage::saveConfiguration(const QString& name, const QString& content)
{
    return op(QStringLiteral("saveConfig"),
              QStringLiteral("query saveConfig($configurationName: String!, $configurationContent: String!) { "
                             "saveClientConfiguration(configurationName: $configurationName, configurationContent: "
                             "$configurationContent) }"),
              {{QStringLiteral("configurationName"), name}, {QStringLiteral("configurationContent"), content}});
}

GraphQLOperation QueryStorage::replaceConfiguration(const QString& name, const QString& content)
{
    return op(QStringLiteral("replaceConfig"),
              QStringLiteral("query replaceConfig($configurationName: String!, $configurationContent: String!) { "
                             "replaceClientConfiguration(configurationName: $configurationName, configurationContent: "
                             "$configurationContent) }"),
              {{QStringLiteral("configurationName"), name}, {QStringLiteral("configurationContent"), content}});
}

GraphQLOperation QueryStorage::deleteConfiguration(const QString& name)
{
    return op(QStringLiteral("deleteConfig"),
              QStringLiteral("query deleteConfig($configurationName: String!) { "
                             "deleteClientConfiguration(configurationName: $configurationName) }"),
              {{QStringLiteral("configurationName"), name}});
}

// --- DICOM

GraphQLOperation QueryStorage::addToWorklist(int deviceIndex, const GraphQLNumber& patientId,
                                             const std::optional<QString>& docName)
{
    const QString doc = docName.value_or(QString());
    log().fine(QStringLiteral("Adding patient #") + patientId.text() + QStringLiteral(" to worklist #")
               + QString::number(deviceIndex) + QStringLiteral(" for doc ") + doc);
    return op(QStringLiteral("addPatientToWorklist"),
              QStringLiteral("query addPatientToWorklist($id: Long!, $deviceIndex: Int!, $docName: String!) { "
                             "addPatientToWorklist(id: $id, deviceIndex: $deviceIndex, docName: $docName) }"),
              {{QStringLiteral("id"), num(patientId)},
               {QStringLiteral("deviceIndex"), deviceIndex},
               {QStringLiteral("docName"), doc}});
}

GraphQLOperation QueryStorage::removeFromWorklist(const GraphQLNumber& patientId, int deviceIndex)
{
    log().fine(QStringLiteral("Removing patient #") + patientId.text() + QStringLiteral(" from worklist"));
    return op(QStringLiteral("removePatientFromWorklist"),
              QStringLiteral("query removePatientFromWorklist($id: Long!, $deviceIndex: Int!) { "
                             "removePatientFromWorklist(id: $id, deviceIndex: $deviceIndex) }"),
              {{QStringLiteral("id"), num(patientId)}, {QStringLiteral("deviceIndex"), deviceIndex}});
}

GraphQLOperation QueryStorage::getWorkListPatients(int deviceIndex)
{
    log().fine(QStringLiteral("Fetching all patients from dicom worklist"));
    return op(QStringLiteral("getWorkListPatients"),
              QStringLiteral("query getWorkListPatients($deviceIndex: Int!) { worklist(deviceIndex: $deviceIndex) { "
                             "id firstname lastname creationTimestamp birthday } }"),
              {{QStringLiteral("deviceIndex"), deviceIndex}});
}

GraphQLOperation QueryStorage::getCurrentMJL(int deviceIndex)
{
    return op(QStringLiteral("currentMJL"),
              QStringLiteral("query currentMJL($deviceIndex: Int!) { currentMJL(deviceIndex: $deviceIndex) }"),
              {{QStringLiteral("deviceIndex"), deviceIndex}});
}

GraphQLOperation QueryStorage::addDicomJob(const GraphQLNumber& patientId, int deviceIndex,
                                           const QString& silentTimeStamp)
{
    log().fine(QStringLiteral("Adding patient #") + patientId.text() + QStringLiteral(" silently to worklist"));
    return op(QStringLiteral("addPatientToWorklist"),
              QStringLiteral("query addPatientToWorklist($id: Long!, $deviceIndex: Int!, $silentTimeStamp: String!) { "
                             "addDicomJob(id: $id, deviceIndex: $deviceIndex, silentTimeStamp: $silentTimeStamp) }"),
              {{QStringLiteral("id"), num(patientId)},
               {QStringLiteral("deviceIndex"), deviceIndex},
               {QStringLiteral("silentTimeStamp"), silentTimeStamp}});
}

GraphQLOperation QueryStorage::removeDicomJob(const GraphQLNumber& patientId, int deviceIndex)
{
    log().fine(QStringLiteral("Removing patient #") + patientId.text() + QStringLiteral(" silently from worklist"));
    return op(QStringLiteral("removePatientToWorklist"),
              QStringLiteral("query removePatientToWorklist($id: Long!, $deviceIndex: Int!) { removeDicomJob(id: $id, "
                             "deviceIndex: $deviceIndex) }"),
              {{QStringLiteral("id"), num(patientId)}, {QStringLiteral("deviceIndex"), deviceIndex}});
}

GraphQLOperation QueryStorage::checkDicomJob(const GraphQLNumber& patientId, const QString& silentTimeStamp)
{
    return op(QStringLiteral("check"),
              QStringLiteral("query check($patientId: Long!, $silentTimeStamp: String!) { checkDicomJob(patientId: "
                             "$patientId, silentTimeStamp: $silentTimeStamp) }"),
              {{QStringLiteral("patientId"), num(patientId)}, {QStringLiteral("silentTimeStamp"), silentTimeStamp}});
}

GraphQLOperation QueryStorage::importDicomJob(int deviceIndex, const QString& silentTimeStamp,
                                              const GraphQLNumber& patientId)
{
    return op(QStringLiteral("import"),
              QStringLiteral("query import($patientId: Long!, $silentTimeStamp: String!, $deviceIndex: Int!) { "
                             "importDicomJob(patientId: $patientId, silentTimeStamp: $silentTimeStamp, deviceIndex: "
                             "$deviceIndex) { id creationTimestamp lastEditTimestamp folderName filescount syslink } }"),
              {{QStringLiteral("patientId"), num(patientId)},
               {QStringLiteral("silentTimeStamp"), silentTimeStamp},
               {QStringLiteral("deviceIndex"), deviceIndex}});
}

GraphQLOperation QueryStorage::deleteDicomFile(int deviceIndex, const QString& fileName, const GraphQLNumber& patientId)
{
    log().info(QStringLiteral("Removing imagestorage file ") + fileName);
    return op(QStringLiteral("deleteDicomImage"),
              QStringLiteral("query deleteDicomImage($fileName: String!, $patientId: Long!, $deviceIndex: Int!) { "
                             "deleteDicomImage(fileName: $fileName, patientId: $patientId, deviceIndex: $deviceIndex) }"),
              {{QStringLiteral("fileName"), fileName},
               {QStringLiteral("patientId"), num(patientId)},
               {QStringLiteral("deviceIndex"), deviceIndex}});
}

GraphQLOperation QueryStorage::deleteDicomFolder(int deviceIndex, const GraphQLNumber& patientId)
{
    return op(QStringLiteral("deleteDicomFolder"),
              QStringLiteral("query deleteDicomFolder($patientId: Long!, $deviceIndex: Int!) { "
                             "deleteDicomFolder(patientId: $patientId, deviceIndex: $deviceIndex) }"),
              {{QStringLiteral("patientId"), num(patientId)}, {QStringLiteral("deviceIndex"), deviceIndex}});
}

GraphQLOperation QueryStorage::addDoc(const QString& name)
{
    return op(QStringLiteral("addDoc"), QStringLiteral("query addDoc($name: String!) { addDoc(name: $name) }"),
              {{QStringLiteral("name"), name}});
}

GraphQLOperation QueryStorage::availableDocs()
{
    return op(QStringLiteral("getAvailableDocs"), QStringLiteral("query getAvailableDocs { availableDocs }"));
}

GraphQLOperation QueryStorage::dicomDevices()
{
    return op(QStringLiteral("dicomdevices"), QStringLiteral("query dicomdevices { dicomdevices }"));
}

GraphQLOperation QueryStorage::fetchDicomStore()
{
    return op(QStringLiteral("fetchDicomStore"), QStringLiteral("query fetchDicomStore { fetchDicomStore }"));
}

Patient QueryStorage::patientFromReply(const QJsonObject& entry)
{
    const GraphQLNumber id = ReplyReader::id(entry, QStringLiteral("id"));
    bool ok = false;
    const qint64 number = id.text().toLongLong(&ok);
    if (!ok)
        throw ReplyReadError(QStringLiteral("id"), QStringLiteral("is not a patient number: ") + id.text());
    QString gender = QStringLiteral("---");
    if (entry.contains(QStringLiteral("gender")) && !entry.value(QStringLiteral("gender")).isNull()) {
        const QJsonObject g = ReplyReader::object(entry, QStringLiteral("gender"));
        gender = ReplyReader::optionalText(g, QStringLiteral("gender"), QStringLiteral("gender"));
    }
    return Patient(number, ReplyReader::text(entry, QStringLiteral("firstname")),
                   ReplyReader::text(entry, QStringLiteral("lastname")),
                   ReplyReader::optionalText(entry, QStringLiteral("birthday")), gender);
}
