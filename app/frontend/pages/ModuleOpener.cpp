/*
 * Opens module pages in the content area found above the calling widget, once what the module
 * needs, such as a patient or a category, is there. Most openers create a page and hand it to
 * pushRouteToWidget, which records its class name and either shows it or passes its parameters to
 * a shown page of the same class. For DICOM devices, a remembered index answers at once; otherwise
 * chooseDicomDevice runs a query and a dialog, and chooseDevice stores the pick before any
 * callback hears of it. selectDicomDevice wraps that with a future that does not wait for the
 * pick.
 */
#include "frontend/pages/ModuleOpener.h"

#include "backend/CategoryStorage.h"
#include "backend/QueryStorage.h"
#include "backend/util/Logger.h"
#include "frontend/layout/ContentTransformerModel.h"
#include "frontend/pages/ModuleEntry.h"
#include "frontend/pages/dashboard/Dashboard.h"
#include "frontend/pages/dicom/DicomDevicesDialog.h"
#include "frontend/pages/dicom/DicomManager.h"
#include "frontend/pages/dicom/DicomPageAssembly.h"
#include "frontend/pages/dicom/SilentManager.h"
#include "frontend/pages/importmanager/ImportManager.h"
#include "frontend/pages/network/NetworkFolderManager.h"
#include "frontend/pages/network/NetworkFolderPageAssembly.h"
#include "frontend/pages/videograbber/VideoGrabberManager.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/BoxWrites.h"
#include "helpers/Config.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"

#include <QJsonArray>
#include <QPromise>
#include <QWidget>

#include <exception>
#include <limits>
#include <memory>

namespace {

const Logger& logger()
{
    static const Logger log(QStringLiteral("ModuleOpener"));
    return log;
}

QString describeError(const GraphQLError& error)
{
    QString text = QStringLiteral("GraphQLError(kind ") + QString::number(int(error.kind));
    // A status of 0 is left out. With kind 2, status 500 and two server messages the text reads
    // "GraphQLError(kind 2, HTTP 500): message [a; b]".
    if (error.httpStatus)
        text += QStringLiteral(", HTTP ") + QString::number(error.httpStatus);
    text += QStringLiteral("): ") + error.message;
    if (!error.graphqlMessages.isEmpty())
        text += QStringLiteral(" [") + error.graphqlMessages.join(QStringLiteral("; ")) + QLatin1Char(']');
    return text;
}

// The page shown already takes what the new one of its kind carries.
void takeParameters(QWidget* shown, QWidget* page)
{
    if (auto* import = qobject_cast<ImportManager*>(shown)) {
        // Used without a null check because the caller has already compared the meta objects: if
        // the shown page is an ImportManager, so is the new one. The DICOM branch relies on the
        // same.
        auto* fresh = qobject_cast<ImportManager*>(page);
        import->setParameters(fresh->runmode(), fresh->category());
    } else if (auto* dicom = qobject_cast<DicomPageAssembly*>(shown)) {
        dicom->setDeviceIndex(qobject_cast<DicomPageAssembly*>(page)->deviceIndex());
    }
    // The video grabber and the network-folder page carry no parameters.
}

// Builds an assembly once it is the content.
void buildAssembly(QWidget* page)
{
    if (auto* dicom = qobject_cast<DicomPageAssembly*>(page))
        dicom->build();
    else if (auto* network = qobject_cast<NetworkFolderPageAssembly*>(page))
        network->build();
}

} // namespace

ModuleOpener& ModuleOpener::instance()
{
    // Also the context object of the future continuations below, which therefore run in the thread
    // this object belongs to.
    static ModuleOpener opener;
    return opener;
}

bool ModuleOpener::pushRouteToWidget(QWidget* page, QWidget* context)
{
    // Checked before the class name is read, so openers can pass on what a create function
    // returned without testing it.
    if (!page)
        return false;
    ContentTransformerModel* content = ContentTransformerModel::of(context);
    if (!content) {
        logger().shout(QStringLiteral("No content area to show ") + QString::fromLatin1(page->metaObject()->className()));
        // The page is owned from the call on, so each path that does not show it has to delete it.
        delete page;
        return false;
    }
    const QString kind = QString::fromLatin1(page->metaObject()->className());
    // The name is written before the content changes. If the write fails, the new page is dropped
    // and the shown one stays, so the stored name does not fall behind the screen.
    if (!BoxWrites::put(BoxStore::application(), QStringLiteral("current_content"), kind)) {
        delete page;
        return false;
    }
    QWidget* shown = content->content();
    // Equal meta objects mean exactly the same class; a subclass counts as another kind. The test
    // against `page` itself keeps a page that is already shown from being deleted as its own
    // duplicate.
    if (shown && shown != page && shown->metaObject() == page->metaObject()) {
        // Same kind: the shown page keeps its state and model. The new one
        // was never built, so dropping it leaves the watcher alone.
        takeParameters(shown, page);
        // Only after takeParameters, which still reads from this page.
        delete page;
        content->changeContent(shown, context, true);
        return true;
    }
    content->changeContent(page, context, true);
    // Building comes last, so a page dropped on one of the earlier returns has never been built.
    buildAssembly(page);
    return true;
}

bool ModuleOpener::openImportManager(Runmode runmode, QWidget* context)
{
    const Config& config = Config::instance();
    // The scanner has its own configured category; any other run mode uses the import one.
    const QString name = runmode == Runmode::scanner ? config.archive_tscategory : config.archive_imcategory;
    const std::optional<Category> category = CategoryStorage::instance().getFromString(name);
    if (!category) {
        logger().warning(QStringLiteral("Cannot open ") + ImportManager::moduleName(runmode)
                         + QStringLiteral(": no category"));
        CategoryStorage::showNoCategoriesDialog(context);
        return false;
    }
    return pushRouteToWidget(ImportManager::create(runmode, *category, context), context);
}

bool ModuleOpener::openVideoGrabber(QWidget* context)
{
    return pushRouteToWidget(VideoGrabberManager::create(context), context);
}

bool ModuleOpener::openNetworkFolders(QWidget* context)
{
    if (!ModuleEntry::requirePatient(context, NetworkFolderManager::moduleName()))
        return false;
    return pushRouteToWidget(new NetworkFolderPageAssembly, context);
}

bool ModuleOpener::openDicomScreen(int deviceIndex, QWidget* context)
{
    if (!ModuleEntry::requirePatient(context, DicomManager::moduleName()))
        return false;
    return pushRouteToWidget(new DicomPageAssembly(deviceIndex), context);
}

QFuture<QVariant> ModuleOpener::showSilentMode(int deviceIndex, QWidget* context)
{
    return SilentManager::show(context, deviceIndex);
}

bool ModuleOpener::enterSilentMode(int deviceIndex, QWidget* context)
{
    if (!ModuleEntry::requirePatient(context, SilentManager::title()))
        return false;
    ContentTransformerModel* content = ContentTransformerModel::of(context);
    if (!content) {
        logger().shout(QStringLiteral("No content area for the silent mode"));
        return false;
    }
    content->changeContent(new Dashboard, context, false);
    // The returned future is dropped: true means that the silent mode was started, not that its
    // dialog has ended.
    showSilentMode(deviceIndex, context);
    return true;
}

bool ModuleOpener::startDicom(int deviceIndex, QWidget* context)
{
    if (Config::instance().gdt_silentmode)
        return enterSilentMode(deviceIndex, context);
    logger().info(QStringLiteral("Opening DICOM WorkList"));
    return openDicomScreen(deviceIndex, context);
}

std::optional<int> ModuleOpener::rememberedDevice()
{
    Box* app = BoxStore::application();
    if (!app)
        return std::nullopt;
    const QVariant value = app->get(QStringLiteral("dicomdevice_index"));
    // No stored device is the normal case and is not logged, unlike a value that cannot be used.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    // Read as 64 bits so that an index too large for int is noticed and not cut down: 3000000000
    // is refused, as are -1 and "abc", while the text "2" gives 2.
    const qlonglong index = value.toLongLong(&ok);
    if (!ok || index < 0 || index > std::numeric_limits<int>::max()) {
        logger().warning(QStringLiteral("Ignoring dicomdevice_index that names no device: ") + value.toString());
        return std::nullopt;
    }
    return int(index);
}

void ModuleOpener::chooseDevice(const QStringList& names, int c, bool skip, const std::function<void(int)>& onChosen)
{
    // Closing comes first, so the dialog goes even when the index is refused or the choice cannot
    // be stored.
    AnimatedDialog::closeTopmost();
    // With three names the valid indexes are 0 to 2; anything else leaves the stored keys
    // untouched.
    if (c < 0 || c >= names.size()) {
        logger().shout(QStringLiteral("Chosen DICOM device #") + QString::number(c) + QStringLiteral(" is not listed"));
        return;
    }
    Box* app = BoxStore::application();
    if (!app) {
        logger().shout(QStringLiteral("Cannot store the chosen DICOM device: the box application is not open"));
        return;
    }
    const QString name = names.at(c);
    const bool stored = BoxWrites::run(QStringLiteral("DICOM device choice"), [&] {
        app->put(QStringLiteral("currentdevice_name"), name);
        app->put(QStringLiteral("currentdevice_index"), c);
        // These are the keys of the remembered device: rememberedDevice reads the index back, and
        // later choices then skip both query and dialog.
        if (skip) {
            app->put(QStringLiteral("dicomdevice_name"), name);
            app->put(QStringLiteral("dicomdevice_index"), c);
        }
    });
    // A choice that was not stored is not passed on, so `onChosen` can count on the current device
    // keys being written.
    if (!stored)
        return;
    if (onChosen)
        onChosen(c);
}

QFuture<std::optional<int>> ModuleOpener::selectDicomDevice(QWidget* context, std::function<void(int)> onChosen)
{
    // `onChosen` is not called for a remembered device. The caller has to take the index from the
    // future, which is already finished on return.
    if (const std::optional<int> remembered = rememberedDevice())
        return QtFuture::makeReadyFuture(std::optional<int>(remembered));
    // The left bar's future ends as soon as the dialog is up (or nothing comes);
    // the choice itself goes on through `onChosen`.
    auto promise = std::make_shared<QPromise<std::optional<int>>>();
    promise->start();
    auto finished = std::make_shared<bool>(false);
    // Reached from two sides, the opening of the dialog and the end of the choice. The first call
    // ends the future and the flag, shared by all copies of the lambda, turns the second into a
    // no-op.
    auto finish = [promise, finished] {
        if (*finished)
            return;
        *finished = true;
        promise->addResult(std::optional<int>());
        promise->finish();
    };
    // When no dialog opens, because the query failed or the context went, dialogShown stays silent
    // and this continuation ends the future instead.
    chooseDicomDevice(context, std::move(onChosen), finish).then(&instance(), [finish](std::optional<int>) { finish(); });
    return promise->future();
}

QFuture<std::optional<int>> ModuleOpener::chooseDicomDevice(QWidget* context, std::function<void(int)> onChosen,
                                                            std::function<void()> dialogShown)
{
    // Here too only the future carries the remembered index; neither callback runs.
    if (const std::optional<int> remembered = rememberedDevice())
        return QtFuture::makeReadyFuture(std::optional<int>(remembered));

    // QPromise can only be moved, while the lambdas that complete it are copied into callbacks, so
    // they share one through a pointer.
    auto promise = std::make_shared<QPromise<std::optional<int>>>();
    promise->start();
    QFuture<std::optional<int>> result = promise->future();
    auto done = std::make_shared<bool>(false);
    // Only the first value counts. A choice is followed by the end of the dialog, and both report
    // here, so the flag keeps the promise from being finished twice.
    auto complete = [promise, done](std::optional<int> value) {
        if (*done)
            return;
        *done = true;
        promise->addResult(value);
        promise->finish();
    };
    // The reply arrives later, when the widget may have been deleted; the QPointer is null then,
    // where a plain pointer would dangle.
    QPointer<QWidget> ctx(context);
    QueryStorage::instance().send(QueryStorage::dicomDevices()).then(
        &instance(), [complete, ctx, onChosen = std::move(onChosen),
                      dialogShown = std::move(dialogShown)](const GraphQLResult& reply) {
            try {
                if (!reply.ok() || !reply.data) {
                    // A reply without data may carry no error of its own, so one is made up to
                    // give the log lines a kind and a message.
                    const GraphQLError error = reply.error.value_or(
                        GraphQLError(GraphQLError::Kind::NoData, QStringLiteral("dicomdevices gave no data")));
                    logger().shout(describeError(error));
                    logger().warning(error.message);
                    logger().shout(QStringLiteral("Cannot fetch dicom devices!"));
                    complete(std::nullopt);
                    return;
                }
                QStringList names;
                // An entry that is not a string becomes an empty name and is not skipped, so
                // positions in the list, which serve as device indexes, stay in step with the
                // reply.
                for (const QJsonValue& v : reply.data->value(QStringLiteral("dicomdevices")).toArray())
                    names << v.toString();
                if (!ctx || !ctx->isVisible()) {
                    logger().info(QStringLiteral("DICOM devices arrived after the bar went; no dialog"));
                    complete(std::nullopt);
                    return;
                }
                // The tick box and the choice report through separate callbacks. The shared flag
                // carries the latest tick to the moment of the choice; untouched, it means do not
                // remember.
                auto skip = std::make_shared<bool>(false);
                QFuture<QVariant> closed = DicomDevicesDialog::show(
                    ctx, deviceDialogTitle(), true, names,
                    [names, skip, complete, onChosen](int c) {
                        // If `onChosen` throws, the completion after it is skipped; the future
                        // then ends through the continuation on `closed` below.
                        try {
                            chooseDevice(names, c, *skip, [complete, onChosen](int index) {
                                if (onChosen)
                                    onChosen(index);
                                complete(index);
                            });
                        } catch (const std::exception& e) {
                            logger().shout(QStringLiteral("Opening the chosen DICOM device failed: ")
                                           + QString::fromUtf8(e.what()));
                        }
                    },
                    [skip](bool value) { *skip = value; }, 0);
                // selectDicomDevice passes its finish function here, which ends its future while
                // the dialog is still open.
                if (dialogShown)
                    dialogShown();
                // Closed without a choice (or the choice could not be stored).
                closed.then(&instance(), [complete](const QVariant&) { complete(std::nullopt); });
            } catch (const std::exception& e) {
                logger().shout(QStringLiteral("Reading the DICOM devices failed: ") + QString::fromUtf8(e.what()));
                // A promise destroyed unfinished would cancel its future, and a plain then(), such
                // as the one in selectDicomDevice, does not run for a cancelled future.
                complete(std::nullopt);
            }
        });
    return result;
}
