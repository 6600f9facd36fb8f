// The network folder page as a new user tries it, from the run command: a
// patient, "Netzwerk Ordner" in the left bar, the registered folder on the
// stand-in's share (the run command's `mount` stand-in lists the share as
// mounted), its files and folder tiles, one sub-folder, a file named anew,
// two files imported as a selection, then "Direktimport" of the rest. The
// stand-in holds both examinations, and exactly the imported files have left
// the share folder.
#include "support/ClientSession.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString kLink = QStringLiteral("//127.0.0.1/Netzwerk/Scanner");
const QString kPatient = QStringLiteral("Fuchs, Lukas #1007");

class NetworkFolderFlowTest : public ClientSessionTest {
protected:
    QString shareFolder() const { return client.demoDir() + QStringLiteral("/server/Netzwerk/Scanner"); }

    // Every file below the share folder, relative to it.
    QSet<QString> filesOnShare() const
    {
        QSet<QString> files;
        const QDir root(shareFolder());
        QDirIterator it(shareFolder(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.insert(root.relativeFilePath(it.next()));
        return files;
    }

    // The shown tiles of the preview grid: files by their name, folders as "/name".
    QStringList tiles() const
    {
        QStringList names;
        for (const UiWidget& w : client.widgets()) {
            if ((w.className == QLatin1String("ImportPreviewTile") || w.className == QLatin1String("ImportPreviewFolderTile"))
                && !w.shown.isEmpty())
                // A file that could not be read is a placeholder named by the time.
                names << (w.accessible.startsWith(QLatin1String("not_found")) ? QStringLiteral("not_found") : w.accessible);
        }
        return names;
    }

    std::optional<UiWidget> tile(const QString& name, int ms = 30000) const
    {
        return client.waitFor(
            [&](const UiWidget& w) {
                return (w.className == QLatin1String("ImportPreviewTile") || w.className == QLatin1String("ImportPreviewFolderTile"))
                    && w.accessible == name;
            },
            ms);
    }

    bool tilesAre(const QStringList& expected, int ms = 30000) const
    {
        QStringList want = expected;
        want.sort();
        return waitUntil(
            [&] {
                QStringList now = tiles();
                now.sort();
                return now == want;
            },
            ms);
    }

    std::optional<UiWidget> named(const QString& className, const QString& objectName, int ms = 20000) const
    {
        return client.waitFor([&](const UiWidget& w) { return w.className == className && w.name == objectName; }, ms);
    }

    // The patient's examinations on the stand-in, each with its files as "name.extension".
    QMap<QString, QStringList> examinations() const
    {
        QMap<QString, QStringList> out;
        const QJsonObject folders = client.query(
            QStringLiteral("query($p: String!) { browseFolder(input: {patientId: $p}) { id folderName } }"),
            {{QStringLiteral("p"), QStringLiteral("1007")}});
        for (const QJsonValue& f : folders.value(QStringLiteral("browseFolder")).toArray()) {
            const QString id = f.toObject().value(QStringLiteral("id")).toString();
            const QJsonObject files = client.query(
                QStringLiteral("query($f: String!) { browseFile(input: {folder: $f}) { fileName extension } }"),
                {{QStringLiteral("f"), id}});
            QStringList names;
            for (const QJsonValue& file : files.value(QStringLiteral("browseFile")).toArray())
                names << file.toObject().value(QStringLiteral("fileName")).toString() + QLatin1Char('.')
                        + file.toObject().value(QStringLiteral("extension")).toString();
            names.sort();
            out.insert(id, names);
        }
        return out;
    }

    // The GDT result names the stored files by their path in the exchange
    // folder; the test's temporary folder makes those paths longer than GDT
    // allows, and the client says so once per upload. The notice is closed.
    void closeGdtNotice()
    {
        const auto notice = client.waitFor(
            [](const UiWidget& w) { return w.className == QLatin1String("QLabel") && w.text.contains(QLatin1String("GDT-Ergebnis")); },
            8000);
        if (!notice)
            return;
        EXPECT_TRUE(notice->text.contains(QStringLiteral("länger als 60 Zeichen"))) << notice->text.toStdString();
        QThread::msleep(700);
        ASSERT_TRUE(client.clickLabel(QStringLiteral("OK")));
        EXPECT_TRUE(waitUntil([&] { return client.all(QStringLiteral("AnimatedDialog")).empty(); }, 10000));
    }

    QStringList severeLines() const
    {
        QStringList lines;
        for (const QString& line : client.clientLog().split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("[SEVERE]")))
                lines << line;
        return lines;
    }

};

} // namespace

TEST_F(NetworkFolderFlowTest, ImportsASelectionFromASubFolderThenTheRestAndOnlyTheStoredFilesLeaveTheShare)
{
    ASSERT_TRUE(client.start()) << client.diagnostics();
    ASSERT_TRUE(client.logHas(QStringLiteral("[Application]: Pelvane Server online"), 30000)) << client.diagnostics();
    const QSet<QString> shareBefore = filesOnShare();
    ASSERT_TRUE(shareBefore.contains(QStringLiteral("Behandlung 1/Befund_A.png"))) << client.diagnostics();
    const QMap<QString, QStringList> before = examinations();

    // A patient, then "Netzwerk Ordner" in the left bar.
    ASSERT_TRUE(client.clickLabel(kPatient, 30000)) << client.diagnostics();
    ASSERT_TRUE(client.waitFor([](const UiWidget& w) { return w.name == QLatin1String("patientHeaderName") && w.text == QLatin1String("Fuchs, Lukas"); }, 30000))
        << client.diagnostics();
    const auto entry = client.waitFor(
        [](const UiWidget& w) { return w.className == QLatin1String("ResponsiveBar::item") && w.accessible == QLatin1String("Netzwerk Ordner"); });
    ASSERT_TRUE(entry) << client.diagnostics();
    ASSERT_TRUE(client.click(*entry));

    // The page lists the registered folder: its files (Thumbs.db skipped, X.DB
    // kept, the file without a suffix a placeholder) and its sub-folders, not
    // the nested one.
    ASSERT_TRUE(client.waitFor([](const UiWidget& w) { return w.name == QLatin1String("link") && w.text == kLink; }, 30000))
        << client.diagnostics();
    ASSERT_TRUE(client.waitForLabel(QStringLiteral("Netzwerk Ordner"))) << client.diagnostics();
    const QStringList mainTiles{QStringLiteral("Scan_1"),        QStringLiteral("Scan_2"),        QStringLiteral("Scan_3"),
                                QStringLiteral("Aufnahme"),      QStringLiteral("X"),             QStringLiteral("not_found"),
                                QStringLiteral("/Behandlung 1"), QStringLiteral("/Behandlung 2")};
    EXPECT_TRUE(tilesAre(mainTiles)) << tiles().join(QStringLiteral(", ")).toStdString() << client.diagnostics();
    EXPECT_TRUE(client.logHas(QStringLiteral("Excluded .db file on networksearch"), 5000));
    const auto direct = named(QStringLiteral("AnimatedButton"), QStringLiteral("import"));
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->accessible, QStringLiteral("Direktimport"));
    QThread::msleep(1500);
    client.screenshot(QStringLiteral("networkfolder_page"));

    // The folders dialog: the registered folder, chosen; picking it keeps it.
    const auto settings = named(QStringLiteral("QToolButton"), QStringLiteral("openSettings"));
    ASSERT_TRUE(settings);
    ASSERT_TRUE(client.click(*settings));
    const auto row = client.waitFor([](const UiWidget& w) { return w.name == QLatin1String("networkFolderRow") && w.accessible == kLink; });
    ASSERT_TRUE(row) << client.diagnostics();
    QThread::msleep(1000);
    client.screenshot(QStringLiteral("networkfolder_folders_dialog"));
    ASSERT_TRUE(client.click(*row));
    QThread::msleep(800);
    if (client.waitFor([](const UiWidget& w) { return w.name == QLatin1String("networkFolderRow"); }, 500)) {
        ASSERT_TRUE(client.key(QStringLiteral("Escape")));
    }
    ASSERT_TRUE(waitUntil([&] { return !client.waitFor([](const UiWidget& w) { return w.className == QLatin1String("AnimatedDialog"); }, 200); }, 10000))
        << "the folders dialog did not close";
    EXPECT_TRUE(tilesAre(mainTiles)) << tiles().join(QStringLiteral(", ")).toStdString();

    // Details, then the sub-folder: its three files under the path header.
    ASSERT_TRUE(client.clickLabel(QStringLiteral("Details einsehen")));
    ASSERT_TRUE(client.waitForLabel(QStringLiteral("Details zuklappen"))) << client.diagnostics();
    ASSERT_TRUE(client.waitForLabel(QStringLiteral("Datei auswählen")));
    QThread::msleep(800);
    const auto folderTile = tile(QStringLiteral("/Behandlung 1"));
    ASSERT_TRUE(folderTile);
    ASSERT_TRUE(client.click(*folderTile));
    const QStringList subTiles{QStringLiteral("Befund_A"), QStringLiteral("Befund_B"), QStringLiteral("Befund_C")};
    ASSERT_TRUE(tilesAre(subTiles)) << tiles().join(QStringLiteral(", ")).toStdString() << client.diagnostics();
    const auto header = client.waitFor([](const UiWidget& w) { return w.className == QLatin1String("ImportPreviewPathHeader"); });
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->accessible.endsWith(QStringLiteral("/Netzwerk/Scanner/Behandlung 1"))) << header->accessible.toStdString();

    // A file named anew: the current tile's "Bezeichnung".
    const auto first = tile(QStringLiteral("Befund_A"));
    ASSERT_TRUE(first);
    ASSERT_TRUE(client.click(*first));
    const auto name = client.waitFor([](const UiWidget& w) {
        return w.className == QLatin1String("QLineEdit") && w.name == QLatin1String("name") && w.text == QLatin1String("Befund_A");
    });
    ASSERT_TRUE(name) << client.diagnostics();
    EXPECT_TRUE(client.waitFor([](const UiWidget& w) { return w.name == QLatin1String("extension") && w.text == QLatin1String("png"); }));
    ASSERT_TRUE(client.click(name->centre(), 1, 3));
    ASSERT_TRUE(client.key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(client.type(QStringLiteral("Oberkiefer")));
    ASSERT_TRUE(client.waitFor([](const UiWidget& w) { return w.name == QLatin1String("name") && w.text == QLatin1String("Oberkiefer"); }))
        << client.diagnostics();

    // Two files selected (a double click in detail mode), imported as a selection.
    for (const QString& n : {QStringLiteral("Befund_A"), QStringLiteral("Befund_B")}) {
        const auto t = tile(n);
        ASSERT_TRUE(t) << n.toStdString();
        ASSERT_TRUE(client.click(*t, 1, 2));
        QThread::msleep(400);
    }
    ASSERT_TRUE(client.waitForLabel(QStringLiteral("Für Import ausgewählt"))) << client.diagnostics();
    const auto count = client.waitFor([](const UiWidget& w) { return w.className == QLatin1String("QLabel") && w.text == QLatin1String("2"); });
    EXPECT_TRUE(count);
    QThread::msleep(800);
    client.screenshot(QStringLiteral("networkfolder_subfolder_selection"));
    const auto importSelection = client.waitFor([](const UiWidget& w) {
        return w.className == QLatin1String("AnimatedButton") && w.name.isEmpty() && w.accessible == QLatin1String("Importieren");
    });
    ASSERT_TRUE(importSelection);
    ASSERT_TRUE(client.click(*importSelection));
    ASSERT_TRUE(client.logHas(QStringLiteral("Imported all selected files"), 30000)) << client.diagnostics();
    QThread::msleep(1000);
    client.screenshot(QStringLiteral("networkfolder_selection_imported"));
    closeGdtNotice();

    // They leave grid and share; the sub-folder stays open with the third.
    EXPECT_TRUE(tilesAre({QStringLiteral("Befund_C")})) << tiles().join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(client.waitFor([](const UiWidget& w) { return w.className == QLatin1String("ImportPreviewPathHeader"); }, 5000));
    EXPECT_FALSE(QFile::exists(shareFolder() + QStringLiteral("/Behandlung 1/Befund_A.png")));
    EXPECT_FALSE(QFile::exists(shareFolder() + QStringLiteral("/Behandlung 1/Befund_B.png")));
    EXPECT_TRUE(QFile::exists(shareFolder() + QStringLiteral("/Behandlung 1/Befund_C.png")));
    QMap<QString, QStringList> afterSelection;
    ASSERT_TRUE(waitUntil([&] { return (afterSelection = examinations()).size() == before.size() + 1; }, 20000));
    QStringList selectionFiles;
    for (auto it = afterSelection.cbegin(); it != afterSelection.cend(); ++it)
        if (!before.contains(it.key()))
            selectionFiles = it.value();
    EXPECT_EQ(selectionFiles, (QStringList{QStringLiteral("Befund_B.png"), QStringLiteral("Oberkiefer.png")}));
    QThread::msleep(1000);
    client.screenshot(QStringLiteral("networkfolder_after_selection"));

    // Up to the folder, details closed, "Direktimport" of the rest.
    const auto up = client.waitFor([](const UiWidget& w) { return w.className == QLatin1String("ImportPreviewPathHeader"); });
    ASSERT_TRUE(up);
    ASSERT_TRUE(client.click(*up));
    ASSERT_TRUE(tilesAre(mainTiles)) << tiles().join(QStringLiteral(", ")).toStdString() << client.diagnostics();
    ASSERT_TRUE(client.clickLabel(QStringLiteral("Details zuklappen")));
    const auto directNow = client.waitFor([](const UiWidget& w) {
        return w.className == QLatin1String("AnimatedButton") && w.name == QLatin1String("import") && w.accessible == QLatin1String("Direktimport");
    });
    ASSERT_TRUE(directNow) << client.diagnostics();
    QThread::msleep(800);
    ASSERT_TRUE(client.click(*directNow));

    // The patient screen lists both examinations.
    QMap<QString, QStringList> after;
    ASSERT_TRUE(waitUntil([&] { return (after = examinations()).size() == before.size() + 2; }, 30000)) << client.diagnostics();
    QStringList restFiles;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!afterSelection.contains(it.key()))
            restFiles = it.value();
    ASSERT_TRUE(waitUntil([&] { return client.all(QStringLiteral("ExaminationListItem")).size() == size_t(before.size() + 2); }, 30000))
        << client.diagnostics();
    EXPECT_TRUE(client.waitFor([](const UiWidget& w) { return w.name == QLatin1String("patientHeaderName") && w.text == QLatin1String("Fuchs, Lukas"); }));
    closeGdtNotice();
    QThread::msleep(1500);
    client.screenshot(QStringLiteral("networkfolder_patient_after_import"));

    // Only what the server stored left the share: the rest of the folder
    // (the database file and the DICOM file too, the lower-case extension as
    // the record has it), and the unread file's placeholder, which deletes
    // nothing.
    QStringList storedRest = restFiles;
    for (QString& n : storedRest)
        if (n.startsWith(QLatin1String("not_found")))
            n = QStringLiteral("not_found.jpg");
    storedRest.sort();
    EXPECT_EQ(storedRest, (QStringList{QStringLiteral("Aufnahme.dcm"), QStringLiteral("Scan_1.png"), QStringLiteral("Scan_2.png"),
                                       QStringLiteral("Scan_3.png"), QStringLiteral("X.db"), QStringLiteral("not_found.jpg")}));
    QSet<QString> expectedShare = shareBefore;
    for (const QString& gone : {QStringLiteral("Behandlung 1/Befund_A.png"), QStringLiteral("Behandlung 1/Befund_B.png"),
                                QStringLiteral("Scan_1.png"), QStringLiteral("Scan_2.png"), QStringLiteral("Scan_3.png"),
                                QStringLiteral("Aufnahme.dcm"), QStringLiteral("X.DB")})
        EXPECT_TRUE(expectedShare.remove(gone)) << gone.toStdString();
    auto sorted = [](const QSet<QString>& set) {
        QStringList list(set.cbegin(), set.cend());
        list.sort();
        return list.join(QStringLiteral(", ")).toStdString();
    };
    EXPECT_EQ(sorted(filesOnShare()), sorted(expectedShare));
    for (const QString& kept : {QStringLiteral("Behandlung 1/Befund_C.png"), QStringLiteral("Behandlung 1/Archiv/Alt.png"),
                                QStringLiteral("Behandlung 2/Kontrolle.png"), QStringLiteral("Thumbs.db"), QStringLiteral("Notiz")})
        EXPECT_TRUE(QFile::exists(shareFolder() + QLatin1Char('/') + kept)) << kept.toStdString();

    EXPECT_EQ(severeLines(), QStringList()) << client.diagnostics();
    EXPECT_TRUE(client.closeAndEndSession()) << client.diagnostics();
}
