// The DICOM work screen as a user runs it: the run command starts the
// practice-server stand-in and the client on a private X display. A patient
// is opened, "DICOM Arbeitsliste" in the left bar asks for a device, the
// device's images (dropped into the stand-in's store as its DICOM side does)
// appear in the open screen's grid, one is named, two are imported (the
// server refuses one of them), the rest goes by "Direktimport"; the
// stand-in then holds the examinations, and its store lost exactly the
// files that were stored.
#include "support/ClientSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class DicomFlowTest : public ClientSessionTest {
protected:
    // Patient 1007 from the home screen, then "DICOM Arbeitsliste" in the left bar.
    void openPatientAndDicomScreen()
    {
        ASSERT_TRUE(client.waitForLabel(QStringLiteral("Fuchs, Lukas #1007"), 30000)) << client.diagnostics();
        QThread::msleep(800);
        ASSERT_TRUE(client.clickLabel(QStringLiteral("Fuchs, Lukas #1007")));
        ASSERT_TRUE(named(QStringLiteral("QLabel"), QStringLiteral("patientHeaderName"), 30000)) << client.diagnostics();
        const auto entry = client.waitFor([](const UiWidget& w) {
            return w.className == QStringLiteral("ResponsiveBar::item") && w.accessible == QStringLiteral("DICOM Arbeitsliste");
        });
        ASSERT_TRUE(entry) << client.diagnostics();
        QThread::msleep(800);
        ASSERT_TRUE(client.click(*entry));
    }

    // The shown tiles of the preview grid in reading order.
    std::vector<UiWidget> tiles() const
    {
        return client.shown(QStringLiteral("ImportPreviewTile"));
    }

    bool waitForTiles(int count, int ms = 30000) const
    {
        return waitUntil([&] { return int(tiles().size()) == count; }, ms);
    }

    std::optional<UiWidget> named(const QString& className, const QString& objectName, int ms = 20000) const
    {
        return client.waitFor([&](const UiWidget& w) { return w.className == className && w.name == objectName; }, ms);
    }

    // The text of the review panel's name field, once it shows one.
    QString nameField() const
    {
        const auto field = named(QStringLiteral("QLineEdit"), QStringLiteral("name"), 10000);
        return field ? field->text : QString();
    }

    QStringList storeFiles() const
    {
        return QDir(storeFolder()).entryList(QDir::Files, QDir::Name);
    }

    QString storeFolder() const
    {
        return client.demoDir() + QStringLiteral("/server/Pelvane3/DICOM/OPG/imagestorage/1007");
    }

    // The patient's examinations on the stand-in: folder name -> file names.
    QMap<QString, QStringList> examinations() const
    {
        QMap<QString, QStringList> out;
        const QJsonArray folders = client.query(QStringLiteral("query($p: String!) { browseFolder(input: {patientId: $p}) "
                                                               "{ id folderName } }"),
                                                {{QStringLiteral("p"), QStringLiteral("1007")}})
                                       .value(QStringLiteral("browseFolder"))
                                       .toArray();
        for (const QJsonValue& f : folders) {
            const QJsonObject folder = f.toObject();
            QStringList names;
            const QJsonArray files = client.query(QStringLiteral("query($f: String!) { browseFile(input: {folder: $f}) "
                                                                 "{ fileName } }"),
                                                  {{QStringLiteral("f"), folder.value(QStringLiteral("id")).toVariant().toString()}})
                                         .value(QStringLiteral("browseFile"))
                                         .toArray();
            for (const QJsonValue& file : files)
                names << file.toObject().value(QStringLiteral("fileName")).toString();
            names.sort();
            out.insert(folder.value(QStringLiteral("folderName")).toString(), names);
        }
        return out;
    }

    int countIn(const QString& text, const QString& part) const { return int(text.count(part)); }

    // How many requests the stand-in got whose body names `field`.
    int requestsFor(const QString& field) const
    {
        int n = 0;
        for (const QJsonValue& r : QJsonDocument::fromJson(client.control(QStringLiteral("/control/requests"))).array())
            if (r.toObject().value(QStringLiteral("body")).toString().contains(field))
                ++n;
        return n;
    }

    std::string shownWidgets() const
    {
        std::string out;
        for (const UiWidget& w : client.widgets())
            if (!w.shown.isEmpty())
                out += (w.className + QLatin1Char(' ') + w.name + QStringLiteral(" '") + w.label() + QStringLiteral("' @")
                        + QString::number(w.rect.x()) + QLatin1Char(',') + QString::number(w.rect.y()) + QLatin1Char('\n'))
                           .toStdString();
        return out;
    }

};

QString baseName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return name.left(name.lastIndexOf(QLatin1Char('.')));
}

} // namespace

TEST_F(DicomFlowTest, SentImagesAppearAreNamedAndImportedAndOnlyTheStoredOnesLeaveTheStore)
{
    ASSERT_TRUE(client.start()) << client.diagnostics();
    ASSERT_TRUE(client.logHas(QStringLiteral("[Application]: Pelvane Server online"), 30000)) << client.diagnostics();

    // A patient from the home screen, then the module from the left bar.
    openPatientAndDicomScreen();
    ASSERT_FALSE(HasFatalFailure());

    // The device dialog lists the stand-in's devices; OPG is chosen.
    ASSERT_TRUE(client.waitForLabel(QStringLiteral("DICOM Gerät auswählen"), 30000)) << client.diagnostics();
    QThread::msleep(1000);
    const auto opg = client.waitFor([](const UiWidget& w) { return w.name == QStringLiteral("name") && w.text == QStringLiteral("OPG"); });
    ASSERT_TRUE(opg);
    EXPECT_TRUE(client.waitFor([](const UiWidget& w) { return w.name == QStringLiteral("name") && w.text == QStringLiteral("Sensor"); }));
    ASSERT_TRUE(client.click(*opg));
    QThread::msleep(500);
    client.screenshot(QStringLiteral("dicom_flow_device"));
    ASSERT_TRUE(client.clickLabel(QStringLiteral("Gerät auswählen")));

    // The screen: the patient joined the device's worklist, nothing arrived yet.
    ASSERT_TRUE(named(QStringLiteral("DicomManager"), QStringLiteral("dicomManager"), 30000)) << client.diagnostics();
    EXPECT_TRUE(client.waitFor([](const UiWidget& w) { return w.name == QStringLiteral("title") && w.text == QStringLiteral("DICOM Arbeitsliste"); }));
    ASSERT_TRUE(client.logHas(QStringLiteral("[DicomManager]: Patient added to worklist"), 30000)) << client.diagnostics();
    // On the card (the panel may have scrolled it away) and on the server.
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto all = client.widgets();
            return std::any_of(all.begin(), all.end(), [](const UiWidget& w) {
                return w.text == QStringLiteral("#1007 - Fuchs, Lukas - 05.06.2011");
            });
        },
        30000))
        << client.diagnostics();
    const QJsonArray devices = client.query(QStringLiteral("{ dicomdevices }")).value(QStringLiteral("dicomdevices")).toArray();
    const int opgIndex = int(devices.toVariantList().indexOf(QStringLiteral("OPG")));
    ASSERT_GE(opgIndex, 0);
    bool listed = false;
    for (const QJsonValue& p : client.query(QStringLiteral("query($d: Int!) { worklist(deviceIndex: $d) { id } }"),
                                            {{QStringLiteral("d"), opgIndex}})
                                  .value(QStringLiteral("worklist"))
                                  .toArray())
        listed = listed || p.toObject().value(QStringLiteral("id")).toVariant().toString() == QStringLiteral("1007");
    EXPECT_TRUE(listed) << "patient 1007 is on the OPG worklist";
    ASSERT_TRUE(client.logHas(QStringLiteral("[DicomLooper]: Setting myDicomDevice to "), 30000)) << client.diagnostics();
    EXPECT_TRUE(tiles().empty());
    const QString soundWarning = QStringLiteral("WARNING: no sound device, sounds are skipped");
    EXPECT_EQ(countIn(client.output(), soundWarning), 0);
    QThread::msleep(1000);
    client.screenshot(QStringLiteral("dicom_flow_waiting"));

    // The device sends three images: they arrive in the open screen's grid,
    // with the sound, which stays quiet without a sound device.
    QProcess drop;
    drop.setProcessEnvironment(client.environment());
    drop.start(QStringLiteral("sh"), {QStringLiteral(PELVANE_SOURCE_DIR "/scripts/dicom-drop.sh"), client.port(),
                                      QStringLiteral("1007"), QStringLiteral("OPG"), QStringLiteral("3")});
    ASSERT_TRUE(drop.waitForFinished(30000));
    ASSERT_EQ(drop.exitCode(), 0) << drop.readAllStandardError().toStdString();
    QStringList sent;
    for (const QJsonValue& f : QJsonDocument::fromJson(drop.readAllStandardOutput()).object().value(QStringLiteral("files")).toArray())
        sent << QFileInfo(f.toString()).fileName();
    ASSERT_EQ(sent.size(), 3);
    sent.sort();
    EXPECT_EQ(storeFiles(), sent);
    ASSERT_TRUE(waitForTiles(3)) << client.diagnostics();
    ASSERT_TRUE(client.waitForLabel(QStringLiteral("Bereit für den Import?"), 30000)) << client.diagnostics();
    // Every preview is made before the grid is complete.
    EXPECT_TRUE(waitUntil([&] { return client.clientLog().count(QStringLiteral("[ImageStorageModel]: successfully processed dicom")) == 3; },
                          30000))
        << client.diagnostics();
    EXPECT_TRUE(waitUntil([&] { return countIn(client.output(), soundWarning) == 1; }, 10000)) << client.diagnostics();
    // Once all are in, the import area has come into view by itself.
    const auto direct = client.waitFor([](const UiWidget& w) { return w.accessible == QStringLiteral("Direktimport"); }, 20000);
    EXPECT_TRUE(direct) << "Direktimport is not in view after the images arrived";
    QThread::msleep(1500);
    client.screenshot(QStringLiteral("dicom_flow_received"));

    // "Details einsehen": the review panel shows the first image, which gets a name.
    ASSERT_TRUE(client.clickLabel(QStringLiteral("Details einsehen"))) << client.diagnostics();
    ASSERT_TRUE(client.waitForLabel(QStringLiteral("JETZT IMPORTIEREN"), 20000) || client.waitForLabel(QStringLiteral("ZUR ARBEITSLISTE")))
        << client.diagnostics();
    ASSERT_TRUE(waitUntil([&] { return !nameField().isEmpty(); }, 20000)) << client.diagnostics();
    const QString first = nameField();
    ASSERT_TRUE(sent.contains(first + QStringLiteral(".dcm"))) << first.toStdString();
    EXPECT_TRUE(client.waitForLabel(QStringLiteral("dcm")));
    ASSERT_TRUE(client.click(*named(QStringLiteral("QLineEdit"), QStringLiteral("name"))));
    ASSERT_TRUE(client.key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(client.type(QStringLiteral("Panorama")));
    ASSERT_TRUE(waitUntil([&] { return nameField() == QStringLiteral("Panorama"); }, 10000));
    ASSERT_TRUE(waitForTiles(3));

    // The second image made current shows its own name.
    QThread::msleep(500);
    ASSERT_TRUE(client.click(tiles().at(1)));
    ASSERT_TRUE(waitUntil([&] { return !nameField().isEmpty() && nameField() != QStringLiteral("Panorama"); }, 10000));
    const QString second = nameField();
    ASSERT_TRUE(sent.contains(second + QStringLiteral(".dcm"))) << second.toStdString();
    QString third;
    for (const QString& f : sent)
        if (baseName(f) != first && baseName(f) != second)
            third = baseName(f);
    ASSERT_FALSE(third.isEmpty());
    // The first image, made current again, kept the name it was given.
    ASSERT_TRUE(client.click(tiles().at(0)));
    ASSERT_TRUE(waitUntil([&] { return nameField() == QStringLiteral("Panorama"); }, 10000));

    // Both selected (double click), then imported; the server refuses the second.
    client.control(QStringLiteral("/control"),
                   QJsonDocument(QJsonObject{{QStringLiteral("failFileNames"),
                                              QJsonObject{{QStringLiteral("addFile"), QJsonArray{second}}}}})
                       .toJson(QJsonDocument::Compact));
    ASSERT_TRUE(client.click(tiles().at(0), 1, 2));
    QThread::msleep(600);
    ASSERT_TRUE(client.click(tiles().at(1), 1, 2));
    ASSERT_TRUE(client.waitForLabel(QStringLiteral("Für Import ausgewählt"))) << client.diagnostics();
    ASSERT_TRUE(client.waitForLabel(QStringLiteral("2")));
    QThread::msleep(1000);
    client.screenshot(QStringLiteral("dicom_flow_review_selected"));
    ASSERT_TRUE(client.clickLabel(QStringLiteral("Importieren")));

    // The refused file is reported and stays; the stored one left the store.
    const auto report = client.waitFor(
        [](const UiWidget& w) { return w.text.startsWith(QStringLiteral("1 von 2 Dateien wurde nicht hochgeladen.")); }, 60000);
    ASSERT_TRUE(report) << client.diagnostics();
    EXPECT_TRUE(report->text.contains(second + QStringLiteral(".dcm")));
    QThread::msleep(800);
    client.screenshot(QStringLiteral("dicom_flow_refused"));
    ASSERT_TRUE(client.clickLabel(QStringLiteral("OK")));
    ASSERT_TRUE(client.logHas(QStringLiteral("[ImageStorageModel]: Removed Panorama from patient #1007"), 30000)) << client.diagnostics();
    ASSERT_TRUE(waitForTiles(2)) << client.diagnostics();
    EXPECT_EQ(storeFiles(), (QStringList{second + QStringLiteral(".dcm"), third + QStringLiteral(".dcm")}));
    {
        const QMap<QString, QStringList> held = examinations();
        ASSERT_EQ(held.size(), 1) << client.requests().toStdString();
        EXPECT_EQ(held.first(), QStringList{QStringLiteral("Panorama")});
    }
    EXPECT_EQ(requestsFor(QStringLiteral("deleteDicomImage")), 1);
    EXPECT_TRUE(client.requests().contains(QStringLiteral("\\\"fileName\\\":\\\"") + first + QStringLiteral("\\\"")))
        << "the delete names the stored file by its original name";
    EXPECT_FALSE(client.requests().contains(QStringLiteral("deleteDicomFolder")));

    // The refused image leaves the selection; back to the worklist, the rest goes
    // by "Direktimport": the store folder goes, the patient screen opens.
    client.control(QStringLiteral("/control"), QByteArrayLiteral("{\"failFileNames\":{}}"));
    ASSERT_TRUE(client.waitForLabel(QStringLiteral("1")));
    QThread::msleep(1000);
    client.screenshot(QStringLiteral("dicom_flow_after_refusal"));
    ASSERT_TRUE(client.click(tiles().at(0), 1, 2));
    ASSERT_TRUE(waitUntil([&] { return !client.waitForLabel(QStringLiteral("Für Import ausgewählt"), 300); }, 10000))
        << shownWidgets();
    ASSERT_TRUE(client.clickLabel(QStringLiteral("ZUR ARBEITSLISTE")));
    ASSERT_TRUE(named(QStringLiteral("DicomPanel"), QStringLiteral("dicomPanel"))) << client.diagnostics();
    const auto again = client.waitFor([](const UiWidget& w) { return w.accessible == QStringLiteral("Direktimport"); }, 20000);
    EXPECT_TRUE(again) << "Direktimport is not in view back on the worklist";
    QThread::msleep(1500);
    client.screenshot(QStringLiteral("dicom_flow_back_to_worklist"));
    if (!again) {
        // As a user would: scroll the panel down to the button.
        const auto panel = named(QStringLiteral("DicomPanel"), QStringLiteral("dicomPanel"));
        ASSERT_TRUE(panel);
        for (int i = 0; i < 8; ++i)
            client.click(panel->centre(), 5);
    }
    const auto button = client.waitFor([](const UiWidget& w) { return w.accessible == QStringLiteral("Direktimport"); });
    ASSERT_TRUE(button) << shownWidgets();
    ASSERT_TRUE(client.click(*button));

    ASSERT_TRUE(client.waitFor([](const UiWidget& w) { return w.className == QStringLiteral("PatientBuilder"); }, 60000))
        << client.diagnostics();
    ASSERT_TRUE(waitUntil([&] { return client.all(QStringLiteral("ExaminationListItem")).size() == 2; }, 60000))
        << client.diagnostics();
    EXPECT_TRUE(waitUntil([&] { return !QDir(storeFolder()).exists(); }, 20000)) << storeFiles().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(client.requests().contains(QStringLiteral("deleteDicomFolder")));
    EXPECT_EQ(requestsFor(QStringLiteral("deleteDicomImage")), 1);
    {
        const QMap<QString, QStringList> held = examinations();
        ASSERT_EQ(held.size(), 2);
        QList<QStringList> files = held.values();
        std::sort(files.begin(), files.end(), [](const QStringList& a, const QStringList& b) { return a.size() < b.size(); });
        EXPECT_EQ(files.at(0), QStringList{QStringLiteral("Panorama")});
        QStringList rest{second, third};
        rest.sort();
        EXPECT_EQ(files.at(1), rest);
    }
    QThread::msleep(1500);
    client.screenshot(QStringLiteral("dicom_flow_patient"));

    const QString log = client.clientLog();
    EXPECT_FALSE(log.contains(QStringLiteral("[SEVERE]"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Cannot parse timestamp"))) << "the stored files' time stamps read back";
    EXPECT_EQ(countIn(client.output(), soundWarning), 1);
    EXPECT_FALSE(client.output().contains(QStringLiteral("sound file missing")));
    EXPECT_TRUE(client.closeAndEndSession()) << client.diagnostics();
}

// Silent mode: "DICOM Arbeitsliste" writes the GDT result for the patient
// and registers a DICOM job on the configured device; the job list names the
// patient with the time part the GDT result carries.
TEST_F(DicomFlowTest, SilentModeWritesTheGdtResultAndTheJobAnnouncesTheExamination)
{
    {
        QDir().mkpath(client.appDir() + QStringLiteral("/assets"));
        QFile config(client.appDir() + QStringLiteral("/assets/config.properties"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("gdt_silentmode=true\nsilent_deviceindex=0\n");
    }
    ASSERT_TRUE(client.start()) << client.diagnostics();
    ASSERT_TRUE(client.logHas(QStringLiteral("[Application]: Pelvane Server online"), 30000)) << client.diagnostics();
    const QString result = client.demoDir() + QStringLiteral("/home/GDT/T2MDPV.gdt");
    EXPECT_FALSE(QFile::exists(result));

    openPatientAndDicomScreen();
    ASSERT_FALSE(HasFatalFailure());

    // The confirmation, over the home screen; no DICOM screen.
    ASSERT_TRUE(client.waitForLabel(QStringLiteral("DICOM Job wurde angelegt!"), 30000)) << shownWidgets() << client.diagnostics();
    EXPECT_TRUE(client.waitForLabel(QStringLiteral("Neue Untersuchungsdaten werden automatisch importiert.")));
    EXPECT_TRUE(client.waitFor([](const UiWidget& w) { return w.className == QStringLiteral("Dashboard"); }));
    EXPECT_TRUE(client.all(QStringLiteral("DicomManager")).empty());
    QThread::msleep(1000);
    client.screenshot(QStringLiteral("dicom_silent_created"));

    // The GDT result and the job agree on the time.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(result); }, 20000)) << client.diagnostics();
    QFile gdt(result);
    ASSERT_TRUE(gdt.open(QIODevice::ReadOnly));
    QMap<QString, QString> fields;
    for (const QByteArray& line : gdt.readAll().split('\n')) {
        const QString text = QString::fromLatin1(line).trimmed();
        if (text.size() > 7)
            fields.insert(text.mid(3, 4), text.mid(7));
    }
    EXPECT_EQ(fields.value(QStringLiteral("3000")), QStringLiteral("1007"));
    EXPECT_EQ(fields.value(QStringLiteral("3101")), QStringLiteral("Fuchs"));
    const QString date = fields.value(QStringLiteral("6200")), time = fields.value(QStringLiteral("6201"));
    ASSERT_EQ(date.size(), 8) << date.toStdString();
    ASSERT_GE(time.size(), 6) << time.toStdString();

    const QJsonArray devices = client.query(QStringLiteral("{ dicomdevices }")).value(QStringLiteral("dicomdevices")).toArray();
    ASSERT_FALSE(devices.isEmpty());
    const QString device = devices.at(0).toString();
    const QJsonArray jobs = client.query(QStringLiteral("{ currentMJL(deviceIndex: 0) }")).value(QStringLiteral("currentMJL")).toArray();
    ASSERT_EQ(jobs.size(), 1) << client.requests().toStdString();
    EXPECT_EQ(jobs.at(0).toString(), QStringLiteral("#1007 - Fuchs, Lukas - ") + time.left(6));
    // The examination reference of a later GDT request (yyyyMMdd---HHmmss)
    // finds the job on its device.
    const QString reference = date.mid(4, 4) + date.mid(2, 2) + date.left(2) + QStringLiteral("---") + time.left(6);
    const QJsonObject check = client.query(QStringLiteral("query($t: String!) { checkDicomJob(patientId: 1007, silentTimeStamp: $t) }"),
                                           {{QStringLiteral("t"), reference}});
    EXPECT_EQ(check.value(QStringLiteral("checkDicomJob")).toInt(-2), 0) << reference.toStdString();

    // The job list of the device shows the patient's job.
    ASSERT_TRUE(client.clickLabel(QStringLiteral("DICOM Jobliste"))) << client.diagnostics();
    ASSERT_TRUE(client.waitForLabel(QStringLiteral("DICOM Jobliste: ") + device, 20000)) << shownWidgets();
    EXPECT_TRUE(client.waitForLabel(jobs.at(0).toString(), 20000)) << shownWidgets();
    QThread::msleep(1000);
    client.screenshot(QStringLiteral("dicom_silent_jobs"));
    ASSERT_TRUE(client.clickLabel(QStringLiteral("OK")));
    EXPECT_TRUE(waitUntil([&] { return !client.waitForLabel(QStringLiteral("DICOM Jobliste: ") + device, 300); }, 10000));

    const QString log = client.clientLog();
    EXPECT_TRUE(log.contains(QStringLiteral("[SilentManager]: Exporting GDT file for patient #1007")));
    EXPECT_FALSE(log.contains(QStringLiteral("[SEVERE]"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("[ERROR]"))) << log.toStdString();
    EXPECT_TRUE(client.closeAndEndSession()) << client.diagnostics();
}
