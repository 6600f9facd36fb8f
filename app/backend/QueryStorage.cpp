/*
 * Builds the GraphQL operations of the client and manages the connection they are sent through. A
 * builder puts together a name, a query text and variables and marks the operation as reading or
 * changing; nothing leaves the process until the result is handed to send(), which picks the
 * client by the operation's endpoint. Number types are written as markers that reading() and
 * changing() fill in. The shared client is made on first use from Config and kept until
 * reestablishConnection() swaps it, while admin operations get a new client per call. In the other
 * direction, patientFromReply() turns reply JSON into a Patient.
 */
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

// Keeps GraphQLNumber as the type inside the QVariant instead of turning it into an int or a text,
// so the receiver can still tell it from both.
QVariant num(const GraphQLNumber& n)
{
    return QVariant::fromValue(n);
}

// The text with the type names of the numbers put in for their markers:
// %ID% for ids and session keys, %INDEX% for device indexes.
QString withNumberTypes(const QString& text)
{
    // Texts without any marker, such as the one of portInfo(), are returned as they are.
    if (!text.contains(QLatin1Char('%')))
        return text;
    QString typed = text;
    // In "$id: %ID%!" only the marker is replaced; the exclamation mark stays and keeps the
    // variable required. Values travel in the variables and not in this text, so a percent sign
    // typed by a user is not touched here.
    typed.replace(QStringLiteral("%ID%"), QueryStorage::idType());
    typed.replace(QStringLiteral("%INDEX%"), QueryStorage::indexType());
    return typed;
}

// An operation that only reads: the transport may send it again after a
// dropped connection.
GraphQLOperation reading(const QString& name, const QString& text, QVariantMap variables = {})
{
    // The name has to equal the one after the keyword in the text, because a GraphQL server that
    // is given an operation name looks it up in the document. Change both together.
    GraphQLOperation operation(name, withNumberTypes(text), std::move(variables));
    operation.effect = GraphQLOperation::Effect::ReadOnly;
    return operation;
}

// An operation that changes state on the server: sent at most once.
GraphQLOperation changing(const QString& name, const QString& text, QVariantMap variables = {})
{
    GraphQLOperation operation(name, withNumberTypes(text), std::move(variables));
    // The effect is stated by the builder and cannot be read off the GraphQL keyword:
    // createSession() and saveConfiguration(), for example, are written as "query" and still
    // change state. A new builder must therefore choose between reading() and changing() by what
    // the server does.
    operation.effect = GraphQLOperation::Effect::Changes;
    return operation;
}

// Removes the line feed without putting a space in its place, so "Anna\nMaria" becomes
// "AnnaMaria". Other control characters stay.
QString withoutLineFeeds(QString text)
{
    return text.remove(QLatin1Char('\n'));
}

// Goes between the braces of a file query, so it must not bring the braces of its own level; the
// nested folder and category objects do have theirs.
const QString fileSelection = QStringLiteral(
    "id creationTimestamp fileName extension syslink comment folder { id folderName } category { id name } isVisible");

} // namespace

QueryStorage& QueryStorage::instance()
{
    // Built on the first call; C++ guarantees a single initialisation of a local static even when
    // several threads arrive at once.
    static QueryStorage storage;
    return storage;
}

std::shared_ptr<GraphQLClient> QueryStorage::makeClient(const QString& port, const QString& path) const
{
    // Config is read at the time a client is built. A changed address or port therefore reaches
    // the shared connection only when reestablishConnection() builds a new client.
    const Config& config = Config::instance();
    // Deleted through the event loop: the last owner may let go inside one of
    // the client's own reply handlers.
    std::shared_ptr<GraphQLClient> client(
        new GraphQLClient(GraphQLClient::endpointUrl(config.server_ip, port, path), config.apiKey),
        [](GraphQLClient* c) { c->deleteLater(); });
    // Carries a timeout set earlier over to later clients, so it is not lost when the connection
    // is rebuilt.
    client->setDefaultTimeout(_defaultTimeoutMs);
    return client;
}

std::shared_ptr<GraphQLClient> QueryStorage::client()
{
    // Created on demand, so Config must hold the server's address before the first operation is
    // sent. The caller shares ownership, which keeps its client alive even if the member is
    // swapped meanwhile.
    if (!_client)
        _client = makeClient(Config::instance().server_port, internalPath());
    return _client;
}

void QueryStorage::reestablishConnection()
{
    // Swapped before the signal, so a slot that calls client() already gets the new one. Holders
    // of the earlier pointer go on using the earlier client until they fetch again.
    _client = makeClient(Config::instance().server_port, internalPath());
    emit clientChanged();
}

std::shared_ptr<GraphQLClient> QueryStorage::createAdminClient() const
{
    // Uses the same host as the shared client but its own port and path. The result is not stored
    // here, so the caller is its owner.
    return makeClient(Config::instance().specialport, adminPath());
}

void QueryStorage::setDefaultTimeout(int ms)
{
    // Zero and negative values bring back the built-in default: 5000 stays 5000, while 0 and -1
    // both give DefaultTimeoutMs.
    _defaultTimeoutMs = ms > 0 ? ms : GraphQLClient::DefaultTimeoutMs;
    // An existing shared client is updated at once; without one, makeClient() applies the value
    // later. Admin clients that were handed out before keep their old timeout.
    if (_client)
        _client->setDefaultTimeout(_defaultTimeoutMs);
}

QFuture<GraphQLResult> QueryStorage::send(const GraphQLOperation& operation, int timeoutMs,
                                          std::function<void()> written)
{
    // browseCategory() and addCategory() are the builders here that ask for the admin endpoint.
    // Their client is local to this call, so no member keeps it once send() has returned.
    std::shared_ptr<GraphQLClient> c =
        operation.endpoint == GraphQLOperation::Endpoint::Admin ? createAdminClient() : client();
    // The client holds itself until the reply is in (it is owned by a shared_ptr).
    return c->query(operation, timeoutMs, std::move(written));
}

// --- start-up, session

GraphQLOperation QueryStorage::currentStatus()
{
    return reading(QStringLiteral("currentStatus"), QStringLiteral("query currentStatus { currentStatus }"));
}

GraphQLOperation QueryStorage::portInfo()
{
    return reading(QStringLiteral("portInfo"), QStringLiteral("query portInfo { portInfo }"));
}

GraphQLOperation QueryStorage::createSession()
{
    // Marked as changing although it is a query, because repeating it after a dropped connection
    // could open a second session.
    return changing(QStringLiteral("createSession"), QStringLiteral("query createSession { createSession { sessionKey } }"));
}

GraphQLOperation QueryStorage::sendHeartbeat(const GraphQLNumber& sessionKey)
{
    // Marked as reading, so the transport may repeat it with the same key after a dropped
    // connection.
    GraphQLOperation operation =
        reading(QStringLiteral("sendHeartbeat"),
                QStringLiteral("query sendHeartbeat($sessionKey: %ID%!) { sendHeartbeat(sessionKey: $sessionKey) }"),
                {{QStringLiteral("sessionKey"), num(sessionKey)}});
    // Set on the finished operation, since reading() and changing() decide only the effect.
    // endSession() uses the same lane, and no other builder here sets one.
    operation.lane = GraphQLOperation::Lane::Session;
    return operation;
}

GraphQLOperation QueryStorage::endSession(const GraphQLNumber& sessionKey)
{
    // Unlike the heartbeat this is sent at most once, as it changes the session on the server.
    GraphQLOperation operation =
        changing(QStringLiteral("endSession"),
                 QStringLiteral("query endSession($sessionKey: %ID%!) { endSession(sessionKey: $sessionKey) }"),
                 {{QStringLiteral("sessionKey"), num(sessionKey)}});
    operation.lane = GraphQLOperation::Lane::Session;
    return operation;
}

// --- files and patients

GraphQLOperation QueryStorage::getImageData(const GraphQLNumber& fileId)
{
    // The reply is found under readFile and describes the file through its extension, timestamp
    // and two link fields. usingDataShare is fixed to true here, so callers have no say in it.
    return reading(QStringLiteral("readFile"),
              QStringLiteral("query readFile($id: %ID%!, $usingDataShare: Boolean!) { readFile(id: $id, usingDataShare: "
                             "$usingDataShare) { creationTimestamp extension transferLink syslink } }"),
              {{QStringLiteral("id"), num(fileId)}, {QStringLiteral("usingDataShare"), true}});
}

GraphQLOperation QueryStorage::readPatient(const GraphQLNumber& id)
{
    // Gender is not selected, so an entry from this reply ends up with "---" when it is read by
    // patientFromReply().
    return reading(QStringLiteral("readPatient"),
              QStringLiteral("query readPatient($id: %ID%!) { readPatient(id: $id) { id firstname lastname birthday } }"),
              {{QStringLiteral("id"), num(id)}});
}

GraphQLOperation QueryStorage::addPatient(const Patient& patient)
{
    log().fine(QStringLiteral("Adding patient #") + QString::number(patient.id));
    // Line feeds are taken out of the two names only. Gender and birthday go out as stored, so a
    // Patient with the default gender sends "---", and gdtName is not sent at all.
    return changing(QStringLiteral("addPatient"),
              QStringLiteral("mutation addPatient($id: %ID%!, $firstname: String!, $lastname: String!, $gender: String!, "
                             "$birthday: String!) { addPatient(input: {id: $id, firstname: $firstname, lastname: "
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
    // The operation is called convertAnonymized, but GraphQL keys the reply by the field, so the
    // result is under convertAnonymizedPatient. Gender is passed as gendername here, not as gender
    // like in addPatient().
    return changing(QStringLiteral("convertAnonymized"),
              QStringLiteral("mutation convertAnonymized($id: %ID%!, $firstname: String!, $lastname: String!, "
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
    // Mind the argument order: first name, id, last name. The variables are spelled firstName and
    // lastName with a capital N, unlike in addPatient(), and the map keys must match the text
    // exactly. There is no selection on renamePatient, so the reply holds a plain value and not a
    // patient object.
    return changing(QStringLiteral("renamePatient"),
              QStringLiteral("mutation renamePatient($id: %ID%!, $firstName: String!, $lastName: String!) { "
                             "renamePatient(id: $id, firstName: $firstName, lastName: $lastName) }"),
              {{QStringLiteral("id"), num(id)},
               {QStringLiteral("firstName"), firstName},
               {QStringLiteral("lastName"), lastName}});
}

GraphQLOperation QueryStorage::browseAllPatient()
{
    // The list is under browsePatient in the reply. Gender is an object with a gender field
    // inside, the shape that patientFromReply() unpacks.
    return reading(QStringLiteral("browseAllPatient"),
              QStringLiteral("query browseAllPatient { browsePatient { id firstname lastname birthday gender { gender "
                             "} } }"));
}

// --- examinations

GraphQLOperation QueryStorage::getAllExaminations(const GraphQLNumber& patientId)
{
    log().fine(QStringLiteral("Fetching all examinations for patient #") + patientId.text());
    // $patientId is declared as String! in this query, so the id goes in as text. Using num() here
    // would no longer fit the declared type.
    return reading(QStringLiteral("browseFolder"),
              QStringLiteral("query browseFolder($patientId: String!) { browseFolder(input: {patientId: $patientId}) { "
                             "id creationTimestamp lastEditTimestamp folderName syslink filescount } }"),
              {{QStringLiteral("patientId"), patientId.text()}});
}

GraphQLOperation QueryStorage::getAllExaminationFiles(const GraphQLNumber& folderId)
{
    log().fine(QStringLiteral("Fetching all files from examinationfolder #") + folderId.text());
    // As in getAllExaminations(), the id is passed as text to fit String!. The files are found
    // under browseFile in the reply, not under the operation's name.
    return reading(QStringLiteral("browseFilesOfFolder"),
              QStringLiteral("query browseFilesOfFolder($folder: String!) { browseFile(input: {folder: $folder}) { id "
                             "creationTimestamp isVisible fileName extension syslink comment category { id name } } }"),
              {{QStringLiteral("folder"), folderId.text()}});
}

GraphQLOperation QueryStorage::getAllExaminationFilesForCategory(const GraphQLNumber& patientId,
                                                                 const GraphQLNumber& categoryId)
{
    log().fine(QStringLiteral("Fetching all examinationfiles from patient #") + patientId.text()
               + QStringLiteral(" with category id #") + categoryId.text());
    // Here both ids are declared with the number type, so they go through num(). The selection
    // also asks for the folder of each file, because the query is tied to a patient and a category
    // and not to one folder.
    return reading(QStringLiteral("browseFilesForCategory"),
              QStringLiteral("query browseFilesForCategory($patientId: %ID%!, $categoryId: %ID%!) { "
                             "browseFilesForCategory(patientId: $patientId, categoryId: $categoryId) { ")
                  + fileSelection + QStringLiteral(" } }"),
              {{QStringLiteral("patientId"), num(patientId)}, {QStringLiteral("categoryId"), num(categoryId)}});
}

GraphQLOperation QueryStorage::changeExFolderDT(const GraphQLNumber& folderId, const QString& timestamp)
{
    // The folder id is a String! again and is sent as text. The timestamp is passed on unchecked,
    // so the caller must bring it in the form the server expects.
    return changing(QStringLiteral("editFolderTimestamp"),
              QStringLiteral("mutation editFolderTimestamp($id: String!, $timestamp: String!) { "
                             "editFolderTimestamp(id: $id, timestamp: $timestamp) }"),
              {{QStringLiteral("id"), folderId.text()}, {QStringLiteral("timestamp"), timestamp}});
}

GraphQLOperation QueryStorage::deleteFile(const GraphQLNumber& fileId)
{
    // The text selects folder twice, once for id and once for folderName. GraphQL merges equal
    // fields, so the reply has a single folder object with both values.
    return changing(QStringLiteral("delete"),
              QStringLiteral("mutation delete($id: %ID%!) { deleteFile(id: $id) { id folder { id } creationTimestamp "
                             "fileName extension syslink comment folder { folderName } category { name } isVisible } }"),
              {{QStringLiteral("id"), num(fileId)}});
}

GraphQLOperation QueryStorage::restoreFile(const GraphQLNumber& fileId)
{
    // Returns the restored file with the id of its folder, but without the folder name that
    // deleteFile() also asks for.
    return changing(QStringLiteral("restore"),
              QStringLiteral("mutation restore($id: %ID%!) { restoreFile(id: $id) { id folder { id } creationTimestamp "
                             "fileName extension syslink comment category { name } isVisible } }"),
              {{QStringLiteral("id"), num(fileId)}});
}

GraphQLOperation QueryStorage::addExamination(const QString& folderName, const GraphQLNumber& patientId,
                                              const QString& importTimestamp)
{
    // Only the id of the new folder is selected. addFile() needs such an id as folderId, so the
    // folder has to be created, and its reply read, before files can be added to it.
    return changing(QStringLiteral("addFolder"),
              QStringLiteral("mutation addFolder($folderName: String!, $patientId: %ID%!, $importTimestamp: String!) { "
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
    // Registers the file's details only; no file content is among the variables. Name and
    // extension are separate values, and the id in the reply is that of the new file.
    return changing(QStringLiteral("addFile"),
              QStringLiteral("mutation addFile($folderId: %ID%!, $fileName: String!, $extension: String!, $categoryId: "
                             "%ID%!, $comment: String!, $importTimestamp: String!) { addFile(input: {folderId: $folderId, "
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
    GraphQLOperation operation = reading(QStringLiteral("browseCategory"),
                                         QStringLiteral("query browseCategory { browseCategory { id name } }"));
    // Makes send() use a client for the admin port and path instead of the shared one. Without
    // this line the query would not be routed there.
    operation.endpoint = GraphQLOperation::Endpoint::Admin;
    return operation;
}

GraphQLOperation QueryStorage::addCategory(const QString& name)
{
    // Combines both special cases: it is sent at most once because it changes state, and it goes
    // to the admin endpoint like browseCategory().
    GraphQLOperation operation =
        changing(QStringLiteral("addCategory"),
                 QStringLiteral("mutation addCategory($name: String!) { addCategory(input: {name: $name}) { id "
                                "creationTimestamp lastEditTimestamp name } }"),
                 {{QStringLiteral("name"), name}});
    operation.endpoint = GraphQLOperation::Endpoint::Admin;
    return operation;
}

GraphQLOperation QueryStorage::getNetworkFolders()
{
    log().fine(QStringLiteral("Fetching all network folders"));
    // NFolderStorage reads the reply under browseNetworkFolder and takes id and link from each
    // element, so these names must stay in step with NetworkFolder::fromReply().
    return reading(QStringLiteral("browseNF"),
              QStringLiteral("query browseNF { browseNetworkFolder { id creationTimestamp lastEditTimestamp link } }"));
}

GraphQLOperation QueryStorage::addNetworkFolder(const QString& link)
{
    log().fine(QStringLiteral("Adding network folder ") + link);
    // The link is sent as given. NFolderStorage turns backslashes into forward slashes before it
    // calls this. The selection equals that of getNetworkFolders(), so the same reader handles the
    // new entry.
    return changing(QStringLiteral("addNF"),
              QStringLiteral("mutation addNF($link: String!) { addNetworkFolder(input: {link: $link}) { id "
                             "creationTimestamp lastEditTimestamp link } }"),
              {{QStringLiteral("link"), link}});
}

GraphQLOperation QueryStorage::deleteNetworkFolder(const GraphQLNumber& id)
{
    log().fine(QStringLiteral("Removing networkFolder #") + id.text());
    // The reply describes the deleted folder, but NFolderStorage::removeNetworkFolder() checks
    // only for success and drops the entry by the id it captured beforehand.
    return changing(QStringLiteral("deleteNF"),
              QStringLiteral("mutation deleteNF($id: %ID%!) { deleteNetworkFolder(id: $id) { id creationTimestamp "
                             "lastEditTimestamp link } }"),
              {{QStringLiteral("id"), num(id)}});
}

// --- stored client configurations

GraphQLOperation QueryStorage::gatherClientConfigurations()
{
    // The field has no selection, so the reply brings a plain value or a list of them, not objects
    // with named fields.
    return reading(QStringLiteral("gatherConfig"), QStringLiteral("query gatherConfig { gatherClientConfigurations }"));
}

GraphQLOperation QueryStorage::loadConfiguration(const QString& name)
{
    // The stored configuration comes back as the value of loadClientConfiguration itself, since
    // nothing is selected below it.
    return reading(QStringLiteral("loadConfig"),
              QStringLiteral("query loadConfig($configurationName: String!) { "
                             "loadClientConfiguration(configurationName: $configurationName) }"),
              {{QStringLiteral("configurationName"), name}});
}

GraphQLOperation QueryStorage::saveConfiguration(const QString& name, const QString& content)
{
    // Written as a query but marked as changing, so a dropped connection does not lead to a second
    // save.
    return changing(QStringLiteral("saveConfig"),
              QStringLiteral("query saveConfig($configurationName: String!, $configurationContent: String!) { "
                             "saveClientConfiguration(configurationName: $configurationName, configurationContent: "
                             "$configurationContent) }"),
              {{QStringLiteral("configurationName"), name}, {QStringLiteral("configurationContent"), content}});
}

GraphQLOperation QueryStorage::replaceConfiguration(const QString& name, const QString& content)
{
    // Takes the same arguments as saveConfiguration() and differs only in the server field it
    // calls; the choice between the two is left to the caller.
    return changing(QStringLiteral("replaceConfig"),
              QStringLiteral("query replaceConfig($configurationName: String!, $configurationContent: String!) { "
                             "replaceClientConfiguration(configurationName: $configurationName, configurationContent: "
                             "$configurationContent) }"),
              {{QStringLiteral("configurationName"), name}, {QStringLiteral("configurationContent"), content}});
}

GraphQLOperation QueryStorage::deleteConfiguration(const QString& name)
{
    // A query by keyword, a change by effect, so it is not repeated after a dropped connection.
    return changing(QStringLiteral("deleteConfig"),
              QStringLiteral("query deleteConfig($configurationName: String!) { "
                             "deleteClientConfiguration(configurationName: $configurationName) }"),
              {{QStringLiteral("configurationName"), name}});
}

// --- DICOM

GraphQLOperation QueryStorage::addToWorklist(int deviceIndex, const GraphQLNumber& patientId,
                                             const std::optional<QString>& docName)
{
    // $docName is declared as String!, which does not admit null, so a missing name is replaced by
    // an empty text.
    const QString doc = docName.value_or(QString());
    log().fine(QStringLiteral("Adding patient #") + patientId.text() + QStringLiteral(" to worklist #")
               + QString::number(deviceIndex) + QStringLiteral(" for doc ") + doc);
    // The device index is put in as a plain int and declared through %INDEX%, while the patient id
    // uses num() and %ID%. The two markers stand for types that are configured separately, so they
    // must not be mixed up.
    return changing(QStringLiteral("addPatientToWorklist"),
              QStringLiteral("query addPatientToWorklist($id: %ID%!, $deviceIndex: %INDEX%!, $docName: String!) { "
                             "addPatientToWorklist(id: $id, deviceIndex: $deviceIndex, docName: $docName) }"),
              {{QStringLiteral("id"), num(patientId)},
               {QStringLiteral("deviceIndex"), deviceIndex},
               {QStringLiteral("docName"), doc}});
}

GraphQLOperation QueryStorage::removeFromWorklist(const GraphQLNumber& patientId, int deviceIndex)
{
    log().fine(QStringLiteral("Removing patient #") + patientId.text() + QStringLiteral(" from worklist"));
    // The arguments come in the opposite order to addToWorklist(): patient first, then device.
    return changing(QStringLiteral("removePatientFromWorklist"),
              QStringLiteral("query removePatientFromWorklist($id: %ID%!, $deviceIndex: %INDEX%!) { "
                             "removePatientFromWorklist(id: $id, deviceIndex: $deviceIndex) }"),
              {{QStringLiteral("id"), num(patientId)}, {QStringLiteral("deviceIndex"), deviceIndex}});
}

GraphQLOperation QueryStorage::getWorkListPatients(int deviceIndex)
{
    log().fine(QStringLiteral("Fetching all patients from dicom worklist"));
    // The patients are under worklist in the reply. Their entries have no gender, so
    // patientFromReply() would give them "---".
    return reading(QStringLiteral("getWorkListPatients"),
              QStringLiteral("query getWorkListPatients($deviceIndex: %INDEX%!) { worklist(deviceIndex: $deviceIndex) { "
                             "id firstname lastname creationTimestamp birthday } }"),
              {{QStringLiteral("deviceIndex"), deviceIndex}});
}

GraphQLOperation QueryStorage::getCurrentMJL(int deviceIndex)
{
    // Asks for one device; currentMJL has no selection, so its value is read directly.
    return reading(QStringLiteral("currentMJL"),
              QStringLiteral("query currentMJL($deviceIndex: %INDEX%!) { currentMJL(deviceIndex: $deviceIndex) }"),
              {{QStringLiteral("deviceIndex"), deviceIndex}});
}

GraphQLOperation QueryStorage::addDicomJob(const GraphQLNumber& patientId, int deviceIndex,
                                           const QString& silentTimeStamp)
{
    log().fine(QStringLiteral("Adding patient #") + patientId.text() + QStringLiteral(" silently to worklist"));
    // Shares its operation name with addToWorklist(), but the field is addDicomJob and the reply
    // is keyed by that. In place of a doc name it sends silentTimeStamp, which checkDicomJob() and
    // importDicomJob() also take together with the patient id.
    return changing(QStringLiteral("addPatientToWorklist"),
              QStringLiteral("query addPatientToWorklist($id: %ID%!, $deviceIndex: %INDEX%!, $silentTimeStamp: String!) { "
                             "addDicomJob(id: $id, deviceIndex: $deviceIndex, silentTimeStamp: $silentTimeStamp) }"),
              {{QStringLiteral("id"), num(patientId)},
               {QStringLiteral("deviceIndex"), deviceIndex},
               {QStringLiteral("silentTimeStamp"), silentTimeStamp}});
}

GraphQLOperation QueryStorage::removeDicomJob(const GraphQLNumber& patientId, int deviceIndex)
{
    log().fine(QStringLiteral("Removing patient #") + patientId.text() + QStringLiteral(" silently from worklist"));
    // The operation name speaks of the worklist, while the field called is removeDicomJob. The job
    // is addressed by patient and device, without the timestamp.
    return changing(QStringLiteral("removePatientToWorklist"),
              QStringLiteral("query removePatientToWorklist($id: %ID%!, $deviceIndex: %INDEX%!) { removeDicomJob(id: $id, "
                             "deviceIndex: $deviceIndex) }"),
              {{QStringLiteral("id"), num(patientId)}, {QStringLiteral("deviceIndex"), deviceIndex}});
}

GraphQLOperation QueryStorage::checkDicomJob(const GraphQLNumber& patientId, const QString& silentTimeStamp)
{
    // Needs no device index, only the patient and the timestamp. It is marked as reading, so the
    // transport may repeat it.
    return reading(QStringLiteral("check"),
              QStringLiteral("query check($patientId: %ID%!, $silentTimeStamp: String!) { checkDicomJob(patientId: "
                             "$patientId, silentTimeStamp: $silentTimeStamp) }"),
              {{QStringLiteral("patientId"), num(patientId)}, {QStringLiteral("silentTimeStamp"), silentTimeStamp}});
}

GraphQLOperation QueryStorage::importDicomJob(int deviceIndex, const QString& silentTimeStamp,
                                              const GraphQLNumber& patientId)
{
    // Changes state despite the query keyword, so it is sent at most once. The selection names the
    // same six fields as getAllExaminations(), which lets a caller treat the result like an
    // examination folder from there.
    return changing(QStringLiteral("import"),
              QStringLiteral("query import($patientId: %ID%!, $silentTimeStamp: String!, $deviceIndex: %INDEX%!) { "
                             "importDicomJob(patientId: $patientId, silentTimeStamp: $silentTimeStamp, deviceIndex: "
                             "$deviceIndex) { id creationTimestamp lastEditTimestamp folderName filescount syslink } }"),
              {{QStringLiteral("patientId"), num(patientId)},
               {QStringLiteral("silentTimeStamp"), silentTimeStamp},
               {QStringLiteral("deviceIndex"), deviceIndex}});
}

GraphQLOperation QueryStorage::deleteDicomFile(int deviceIndex, const QString& fileName, const GraphQLNumber& patientId)
{
    log().info(QStringLiteral("Removing imagestorage file ") + fileName);
    // Addresses one file by its name together with patient and device; deleteDicomFolder() is the
    // counterpart without a file name.
    return changing(QStringLiteral("deleteDicomImage"),
              QStringLiteral("query deleteDicomImage($fileName: String!, $patientId: %ID%!, $deviceIndex: %INDEX%!) { "
                             "deleteDicomImage(fileName: $fileName, patientId: $patientId, deviceIndex: $deviceIndex) }"),
              {{QStringLiteral("fileName"), fileName},
               {QStringLiteral("patientId"), num(patientId)},
               {QStringLiteral("deviceIndex"), deviceIndex}});
}

GraphQLOperation QueryStorage::deleteDicomFolder(int deviceIndex, const GraphQLNumber& patientId)
{
    // No file name narrows this down, only patient and device.
    return changing(QStringLiteral("deleteDicomFolder"),
              QStringLiteral("query deleteDicomFolder($patientId: %ID%!, $deviceIndex: %INDEX%!) { "
                             "deleteDicomFolder(patientId: $patientId, deviceIndex: $deviceIndex) }"),
              {{QStringLiteral("patientId"), num(patientId)}, {QStringLiteral("deviceIndex"), deviceIndex}});
}

GraphQLOperation QueryStorage::addDoc(const QString& name)
{
    // Cache first: within one run, an identical add is answered by the
    // client's cache and never reaches the server twice.
    GraphQLOperation operation = changing(QStringLiteral("addDoc"),
                                          QStringLiteral("query addDoc($name: String!) { addDoc(name: $name) }"),
                                          {{QStringLiteral("name"), name}});
    // Set after changing(), which leaves the policy alone. This is the only builder here that sets
    // one.
    operation.policy = GraphQLOperation::Policy::CacheFirst;
    return operation;
}

GraphQLOperation QueryStorage::availableDocs()
{
    // The operation is named getAvailableDocs, but the reply value is found under availableDocs.
    return reading(QStringLiteral("getAvailableDocs"), QStringLiteral("query getAvailableDocs { availableDocs }"));
}

GraphQLOperation QueryStorage::dicomDevices()
{
    return reading(QStringLiteral("dicomdevices"), QStringLiteral("query dicomdevices { dicomdevices }"));
}

GraphQLOperation QueryStorage::fetchDicomStore()
{
    // Marked as reading, so it may be sent again after a dropped connection.
    return reading(QStringLiteral("fetchDicomStore"), QStringLiteral("query fetchDicomStore { fetchDicomStore }"));
}

Patient QueryStorage::patientFromReply(const QJsonObject& entry)
{
    const GraphQLNumber id = ReplyReader::id(entry, QStringLiteral("id"));
    bool ok = false;
    // GraphQLNumber hands out its value as text, while Patient keeps a qint64. "12" becomes 12; a
    // text like "12a" or 9223372036854775808, one above the largest qint64, leaves ok false and is
    // refused instead of becoming patient 0.
    const qint64 number = id.text().toLongLong(&ok);
    if (!ok)
        throw ReplyReadError(QStringLiteral("id"), QStringLiteral("is not a patient number: ") + id.text());
    // The same placeholder that Patient uses by default. It stays when the entry has no gender or
    // a null one, as with replies of queries that do not select it.
    QString gender = QStringLiteral("---");
    if (entry.contains(QStringLiteral("gender")) && !entry.value(QStringLiteral("gender")).isNull()) {
        // Gender is nested: {"gender": {"gender": "x"}} gives "x".
        const QJsonObject g = ReplyReader::object(entry, QStringLiteral("gender"));
        gender = ReplyReader::optionalText(g, QStringLiteral("gender"), QStringLiteral("gender"));
    }
    // The birthday is read as optional text, unlike the two names. gdtName is not passed and so
    // stays unset.
    return Patient(number, ReplyReader::text(entry, QStringLiteral("firstname")),
                   ReplyReader::text(entry, QStringLiteral("lastname")),
                   ReplyReader::optionalText(entry, QStringLiteral("birthday")), gender);
}
