// The stand-in's switch of the DICOM device list: the seeded two, none, eight,
// and back to the seeded ones with null and with a reset.
#include "backend/GraphQLOperation.h"
#include "backend/GraphQLResult.h"
#include "backend/QueryStorage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include "support/PracticeServerTest.h"

#include <gtest/gtest.h>

namespace {

// Adds one helper to the shared server fixture; the tests switch the list through `server` and
// read it back through the client's own query path.
class DicomDevicesSwitch : public PracticeServerTest {
protected:
    // The names `dicomdevices` answers; fails the test on an error.
    QStringList devices()
    {
        QFuture<GraphQLResult> reply = QueryStorage::instance().send(
            GraphQLOperation(QStringLiteral("dicomdevices"), QStringLiteral("query dicomdevices { dicomdevices }")));
        // Events are processed while waiting, because a blocking wait would stop whatever the
        // reply needs from this thread's event loop.
        QDeadlineTimer deadline(15000);
        while (!reply.isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(reply.isFinished());
        // result() blocks on an unfinished future, so a late reply must leave here.
        if (!reply.isFinished())
            return {};
        const GraphQLResult result = reply.result();
        EXPECT_TRUE(result.ok());
        // The marker entry keeps a failed reply apart from the empty list, which is the right
        // answer after "none".
        if (!result.ok() || !result.data)
            return {QStringLiteral("<error>")};
        QStringList names;
        for (const QJsonValue& v : result.data->value(QStringLiteral("dicomdevices")).toArray())
            names << v.toString();
        return names;
    }
};

TEST_F(DicomDevicesSwitch, SwitchesBetweenSeededNoneAndEight)
{
    EXPECT_EQ(devices(), (QStringList{QStringLiteral("OPG"), QStringLiteral("Sensor")}));

    server->control({{QStringLiteral("dicomDevices"), QStringLiteral("none")}});
    EXPECT_EQ(devices(), QStringList());

    const QJsonObject state = server->control({{QStringLiteral("dicomDevices"), QStringLiteral("eight")}});
    EXPECT_EQ(state.value(QStringLiteral("dicomDevices")).toString(), QStringLiteral("eight"));
    const QStringList eight = devices();
    // Stops the test on a wrong count, since the folder checks below build on this list.
    ASSERT_EQ(eight.size(), 8);
    EXPECT_EQ(eight.mid(0, 3), (QStringList{QStringLiteral("OPG"), QStringLiteral("Sensor"), QStringLiteral("Sensor 2")}));
    // Each device has its folder, and the store lists them in device order.
    QDir dicom(server->shareDir() + QStringLiteral("/DICOM"));
    // The folders are read sorted by name, so this also requires the device list itself to be in
    // name order.
    EXPECT_EQ(dicom.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name), eight);
    for (const QString& name : eight)
        EXPECT_TRUE(QFileInfo(dicom.filePath(name + QStringLiteral("/imagestorage"))).isDir()) << name.toStdString();

    server->control({{QStringLiteral("dicomDevices"), QJsonValue::Null}});
    EXPECT_EQ(devices().size(), 2);

    // Eight is set again so that the reset has something to undo; after the null above the list is
    // already back at two.
    server->control({{QStringLiteral("dicomDevices"), QStringLiteral("eight")}});
    server->reset();
    EXPECT_EQ(devices().size(), 2);
}

TEST_F(DicomDevicesSwitch, RefusesAnUnknownValue)
{
    // Only the effect is checked: the seeded two must still be there after the refused value.
    server->control({{QStringLiteral("dicomDevices"), QStringLiteral("twelve")}});
    EXPECT_EQ(devices().size(), 2);
}

} // namespace
