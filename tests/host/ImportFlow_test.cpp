// The import page as a new user tries it: the run command, a patient,
// "Importmanager" in the left bar, "Vernetzte Suche" on, "Ordner" and the
// demo's sample folder typed into the folder dialog; one item renamed in
// "Bilddaten", two selected in the grid and uploaded with "Importieren", the
// rest with "JETZT IMPORTIEREN". The page returns to the patient screen, which
// lists both new examinations; the stand-in holds them with their files, and
// the picked files stay where they were.
#include "support/ClientSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>

namespace {

class ImportFlowTest : public ClientSessionTest {
protected:
    // The grid's tiles, in the grid's order (row by row).
    std::vector<UiWidget> tiles() const
    {
        return client.shown(QStringLiteral("ImportPreviewTile"));
    }

    bool waitForTiles(size_t count, int ms = 30000) const
    {
        return waitUntil([&] { return tiles().size() == count; }, ms);
    }

    // The first widget of the tree named `name` (objectName), shown or not.
    std::optional<UiWidget> named(const QString& name) const
    {
        for (const UiWidget& w : client.widgets()) {
            if (w.name == name)
                return w;
        }
        return std::nullopt;
    }

    // "Bezeichnung" of "Bilddaten": the name of the grid's current item.
    QString currentName() const
    {
        const auto field = named(QStringLiteral("Bezeichnung"));
        return field ? field->text : QString();
    }

    bool waitForCurrentName(const QString& name) const
    {
        return waitUntil([&] { return currentName() == name; }, 20000);
    }

    // Wheel steps over the form of the page (down: button 5), with the
    // pointer where the form's category drop-down is when the scrolling
    // starts, as a user scrolling through the form passes over it.
    void scrollForm(int button, int steps) const
    {
        const auto dropdown = named(QStringLiteral("Kategorie"));
        const auto form = named(QStringLiteral("importForm"));
        ASSERT_TRUE(dropdown && form);
        const QPoint at = dropdown->shown.isEmpty() ? form->shown.center() : dropdown->centre();
        ASSERT_TRUE(client.tool(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                 QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("click"),
                                 QStringLiteral("--repeat"), QString::number(steps), QStringLiteral("--delay"),
                                 QStringLiteral("150"), QString::number(button)}));
        QThread::msleep(600);
    }

    // Scrolls the form down until the widget named `name` shows whole.
    std::optional<UiWidget> scrollToShow(const QString& name) const
    {
        for (int round = 0; round < 4; ++round) {
            const auto w = named(name);
            if (w && w.value().shown.height() == w.value().rect.height() && w.value().shown.width() > 0)
                return w;
            scrollForm(5, 6);
        }
        const auto w = named(name);
        return w && w.value().shown.height() == w.value().rect.height() ? w : std::nullopt;
    }

    std::optional<UiWidget> accessible(const QString& className, const QString& name) const
    {
        return client.waitFor([&](const UiWidget& w) { return w.className == className && w.accessible == name; });
    }

    // Closes the notices shown after an upload with "OK", as a user reads
    // and closes them; their texts.
    QStringList closeNotices(int ms) const
    {
        QStringList texts;
        while (const auto title = client.waitForLabel(QStringLiteral("Da ist etwas schief gelaufen!"), ms)) {
            const auto text = client.waitFor([](const UiWidget& w) { return w.name == QStringLiteral("text"); }, 2000);
            texts << (text ? text->text : QString());
            QThread::msleep(600);
            const auto ok = client.waitFor([](const UiWidget& w) {
                return w.className == QStringLiteral("QPushButton") && w.text == QStringLiteral("OK");
            }, 2000);
            if (!ok || !client.click(*ok))
                break;
            waitUntil([&] { return !client.waitForLabel(QStringLiteral("Da ist etwas schief gelaufen!"), 0); }, 5000);
            ms = 1500;
        }
        return texts;
    }

};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The content the stand-in keeps for a file record: its stored file, taken
// out of its container by the container tool when it is one.
QByteArray storedContent(const QString& stored, const QString& extension, const QString& scratch)
{
    if (!stored.endsWith(QStringLiteral(".xjv")))
        return readAll(stored);
    QDir().mkpath(scratch);
    const QString copy = scratch + QLatin1Char('/') + QFileInfo(stored).fileName();
    QFile::remove(copy);
    if (!QFile::copy(stored, copy))
        return {};
    QProcess tool;
    tool.setWorkingDirectory(scratch);
    tool.start(QStringLiteral(PELVANE_BIN_DIR "/Xjvtool"), {QStringLiteral("decrypt"), copy, extension});
    if (!tool.waitForFinished(30000))
        return {};
    return readAll(scratch + QLatin1Char('/') + QFileInfo(stored).completeBaseName() + QLatin1Char('.') + extension);
}

QJsonArray array(const QJsonObject& data, const char* key)
{
    return data.value(QLatin1String(key)).toArray();
}

} // namespace

TEST_F(ImportFlowTest, SampleFolderTakenInRenamedAndUploadedInTwoExaminations)
{
    ASSERT_TRUE(client.start()) << client.diagnostics();
    ASSERT_TRUE(client.logHas(QStringLiteral("[Application]: Pelvane Server online"), 30000)) << client.diagnostics();
    const QString samples = client.demoDir() + QStringLiteral("/home/Beispielbilder");
    const QStringList sources = {QStringLiteral("Befund.txt"), QStringLiteral("Panorama Aufnahme.jpg"),
                                 QStringLiteral("Seitenansicht.bmp"), QStringLiteral("Unterordner/Roentgen.dcm")};
    for (const QString& s : sources)
        ASSERT_TRUE(QFile::exists(samples + QLatin1Char('/') + s)) << s.toStdString();
    const QJsonObject before = client.query(
        QStringLiteral("query { browseFolder(input: {patientId: \"1007\"}) { id folderName } }"));
    const QJsonArray foldersBefore = array(before, "browseFolder");

    // The patient, then "Importmanager" in the left bar.
    const auto card = client.waitFor([](const UiWidget& w) {
        return w.className == QStringLiteral("PatientCard") && w.accessible == QStringLiteral("Fuchs, Lukas #1007");
    }, 30000);
    ASSERT_TRUE(card) << client.diagnostics();
    QThread::msleep(1000);
    ASSERT_TRUE(client.click(*card));
    ASSERT_TRUE(client.waitFor([](const UiWidget& w) {
        return w.name == QStringLiteral("patientHeaderName") && w.text == QStringLiteral("Fuchs, Lukas");
    })) << client.diagnostics();
    const int flowStart = int(client.clientLog().size());
    const auto entry = accessible(QStringLiteral("ResponsiveBar::item"), QStringLiteral("Importmanager"));
    ASSERT_TRUE(entry);
    QThread::msleep(800);
    ASSERT_TRUE(client.click(*entry));
    ASSERT_TRUE(client.waitFor([](const UiWidget& w) {
        return w.name == QStringLiteral("pageTitle") && w.text == QStringLiteral("Importmanager");
    })) << client.diagnostics();
    // "Bilddaten" (below, out of view) says no file is chosen yet.
    ASSERT_TRUE(waitUntil([&] {
        const auto all = client.widgets();
        return std::any_of(all.begin(), all.end(), [](const UiWidget& w) {
            return w.text == QStringLiteral("Aktuell ist keine Datei ausgewählt");
        });
    }, 20000));
    EXPECT_TRUE(tiles().empty());
    QThread::msleep(1200);
    client.screenshot(QStringLiteral("import_flow_empty"));

    // "Vernetzte Suche" on, then "Ordner": the folder dialog of the platform
    // (Qt's own here), the path typed in and Enter.
    const auto netted = client.waitFor([](const UiWidget& w) {
        return w.className == QStringLiteral("PelvaneSwitch") && w.name == QStringLiteral("Vernetzte Suche");
    });
    ASSERT_TRUE(netted);
    ASSERT_TRUE(client.click(*netted));
    QThread::msleep(600);
    ASSERT_TRUE(client.clickLabel(QStringLiteral("Ordner")));
    ASSERT_TRUE(client.waitFor([](const UiWidget& w) {
        return w.className == QStringLiteral("QFileDialog") && w.title == QStringLiteral("Ordner auswählen");
    })) << client.diagnostics();
    const auto nameField = client.waitFor([](const UiWidget& w) { return w.name == QStringLiteral("fileNameEdit"); });
    ASSERT_TRUE(nameField);
    ASSERT_TRUE(client.click(*nameField));
    ASSERT_TRUE(client.type(samples));
    QThread::msleep(500);
    client.screenshot(QStringLiteral("import_flow_folder_dialog"));
    ASSERT_TRUE(client.key(QStringLiteral("Return")));
    // A completion list over the field may take the first Enter.
    if (client.waitFor([](const UiWidget& w) { return w.className == QStringLiteral("QFileDialog"); }, 2500))
        client.key(QStringLiteral("Return"));

    ASSERT_TRUE(client.logHas(QStringLiteral("Finished scan of ") + samples, 30000)) << client.diagnostics();
    // The DICOM file of the sub-folder came in too, its preview made by Tarvex.
    EXPECT_TRUE(client.logHas(QStringLiteral("found file ") + samples + QStringLiteral("/Unterordner/Roentgen.dcm"), 1000));
    EXPECT_TRUE(client.logHas(QStringLiteral("Tarvex finished processing"), 20000)) << client.diagnostics();
    ASSERT_TRUE(waitForTiles(4)) << tiles().size() << client.diagnostics();
    EXPECT_FALSE(client.waitFor([](const UiWidget& w) { return w.className == QStringLiteral("QFileDialog"); }, 500));

    // Each tile clicked once: "Bilddaten" names it. The first is current.
    std::vector<UiWidget> grid = tiles();
    std::map<QString, int> index;
    ASSERT_TRUE(waitUntil([&] { return !currentName().isEmpty(); }, 20000));
    index[currentName()] = 0;
    for (int i = 1; i < 4; ++i) {
        const QString previous = currentName();
        ASSERT_TRUE(client.click(grid[size_t(i)]));
        ASSERT_TRUE(waitUntil([&] { return !currentName().isEmpty() && currentName() != previous; }, 20000)) << i;
        index[currentName()] = i;
    }
    // A file name with a space comes in as one word, the name the server takes.
    const std::map<QString, int> expected = {{QStringLiteral("Befund"), 0},
                                             {QStringLiteral("PanoramaAufnahme"), 0},
                                             {QStringLiteral("Roentgen"), 0},
                                             {QStringLiteral("Seitenansicht"), 0}};
    ASSERT_EQ(index.size(), expected.size());
    for (const auto& [name, unused] : expected)
        ASSERT_TRUE(index.count(name)) << name.toStdString();
    // Each picture shows in its tile (the left part of a tile; the right
    // holds its buttons): the BMP blue, the DICOM file's preview grey, the
    // JPEG golden.
    auto tint = [](const QImage& shot, const UiWidget& tile) {
        return QColor(shot.pixel(tile.rect.center().x() - 30, tile.rect.center().y()));
    };
    auto picturesShown = [&](const QImage& shot) {
        const QColor blue = tint(shot, grid[size_t(index[QStringLiteral("Seitenansicht")])]);
        const QColor grey = tint(shot, grid[size_t(index[QStringLiteral("Roentgen")])]);
        const QColor gold = tint(shot, grid[size_t(index[QStringLiteral("PanoramaAufnahme")])]);
        return blue.blue() > blue.red() + 40 && std::abs(grey.red() - grey.blue()) < 12 && grey.red() > 90
            && grey.red() < 235 && gold.red() > gold.blue() + 40;
    };
    QThread::msleep(1200);
    QImage filled = client.screenshot(QStringLiteral("import_flow_filled"));
    for (int i = 0; i < 10 && !filled.isNull() && !picturesShown(filled); ++i) {
        QThread::msleep(1000);
        filled = client.screenshot(QStringLiteral("import_flow_filled"));
    }
    ASSERT_FALSE(filled.isNull());
    EXPECT_TRUE(picturesShown(filled));

    // Rename "Seitenansicht" in "Bilddaten", down the form.
    if (currentName() != QStringLiteral("Seitenansicht")) {
        ASSERT_TRUE(client.click(grid[size_t(index[QStringLiteral("Seitenansicht")])]));
        ASSERT_TRUE(waitForCurrentName(QStringLiteral("Seitenansicht")));
    }
    const auto field = scrollToShow(QStringLiteral("Bezeichnung"));
    ASSERT_TRUE(field) << "\"Bezeichnung\" never showed whole";
    ASSERT_TRUE(client.click(*field));
    ASSERT_TRUE(client.key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(client.type(QStringLiteral("Seitenansicht_links")));
    ASSERT_TRUE(waitForCurrentName(QStringLiteral("Seitenansicht_links")));

    // Two selected with a double click each: the selection card counts them.
    ASSERT_TRUE(client.click(grid[size_t(index[QStringLiteral("Roentgen")])], 1, 2));
    QThread::msleep(500);
    ASSERT_TRUE(client.click(grid[size_t(index[QStringLiteral("Seitenansicht")])], 1, 2));
    const auto selectionText = client.waitForLabel(QStringLiteral("Für Import ausgewählt"));
    ASSERT_TRUE(selectionText);
    EXPECT_TRUE(client.waitFor([&](const UiWidget& w) {
        return w.className == QStringLiteral("QLabel") && w.text == QStringLiteral("2")
            && std::abs(w.rect.center().y() - selectionText->rect.center().y()) < 30;
    }, 10000));
    const auto title1 = named(QStringLiteral("Überschrift"));
    ASSERT_TRUE(title1 && !title1->text.isEmpty());
    QThread::msleep(1200);
    client.screenshot(QStringLiteral("import_flow_two_selected"));

    const auto importSelected = accessible(QStringLiteral("AnimatedButton"), QStringLiteral("Importieren"));
    ASSERT_TRUE(importSelected);
    ASSERT_TRUE(client.click(*importSelected));
    ASSERT_TRUE(client.logHas(QStringLiteral("[ImportManager]: Imported all selected files"), 30000)) << client.diagnostics();
    // The two uploaded leave the grid; the page stays with the rest.
    ASSERT_TRUE(waitForTiles(2)) << tiles().size();
    // The demo's GDT result is written after each upload; what it cannot
    // take in says so in a notice.
    for (const QString& notice : closeNotices(3000))
        std::cout << "notice after the first upload: " << notice.toStdString() << std::endl;
    EXPECT_FALSE(client.waitForLabel(QStringLiteral("Für Import ausgewählt"), 2000));
    const auto title2 = client.waitFor([&](const UiWidget& w) {
        return w.name == QStringLiteral("Überschrift") && !w.text.isEmpty() && w.text != title1->text;
    });
    EXPECT_TRUE(title2) << "the next examination keeps the title " << title1->text.toStdString();
    QThread::msleep(1200);
    client.screenshot(QStringLiteral("import_flow_part_uploaded"));

    // The rest with "JETZT IMPORTIEREN", at the end of the form.
    std::optional<UiWidget> button;
    for (int round = 0; round < 4 && !button; ++round) {
        for (const UiWidget& w : client.widgets()) {
            if (w.className == QStringLiteral("AnimatedButton") && w.accessible == QStringLiteral("JETZT IMPORTIEREN")
                && w.shown.height() >= w.rect.height() / 2)
                button = w;
        }
        if (!button)
            scrollForm(5, 6);
    }
    ASSERT_TRUE(button) << "\"JETZT IMPORTIEREN\" never showed";
    ASSERT_TRUE(client.click(*button));

    // Back on the patient screen, which lists both new examinations first.
    ASSERT_TRUE(client.waitFor([](const UiWidget& w) {
        return w.name == QStringLiteral("patientHeaderName") && w.text == QStringLiteral("Fuchs, Lukas");
    }, 30000)) << client.diagnostics();
    for (const QString& notice : closeNotices(3000))
        std::cout << "notice after the second upload: " << notice.toStdString() << std::endl;
    ASSERT_TRUE(title2);
    std::vector<UiWidget> listed;
    ASSERT_TRUE(waitUntil([&] {
        listed = client.all(QStringLiteral("ExaminationListItem"));
        return listed.size() == size_t(foldersBefore.size()) + 2;
    }, 30000)) << listed.size();
    std::sort(listed.begin(), listed.end(), [](const UiWidget& a, const UiWidget& b) { return a.rect.y() < b.rect.y(); });
    EXPECT_TRUE(listed[0].accessible.endsWith(QLatin1Char(' ') + title2->text)) << listed[0].accessible.toStdString();
    EXPECT_TRUE(listed[1].accessible.endsWith(QLatin1Char(' ') + title1->text)) << listed[1].accessible.toStdString();
    // Their dates read like the others' ("dd.MM.yyyy - HH:mm").
    static const QRegularExpression dated(QStringLiteral("^\\d{2}\\.\\d{2}\\.\\d{4} - \\d{2}:\\d{2} "));
    for (const UiWidget& w : listed)
        EXPECT_TRUE(dated.match(w.accessible).hasMatch()) << w.accessible.toStdString();
    QThread::msleep(1500);
    client.screenshot(QStringLiteral("import_flow_patient_screen"));

    // What the stand-in holds: two new examinations with their files, all
    // of the page's one category.
    const QJsonObject after = client.query(
        QStringLiteral("query { browseFolder(input: {patientId: \"1007\"}) { id folderName creationTimestamp filescount } }"));
    std::map<QString, QString> folderIds;
    for (const QJsonValue& v : array(after, "browseFolder")) {
        const QJsonObject f = v.toObject();
        folderIds[f.value(QStringLiteral("folderName")).toString()] = f.value(QStringLiteral("id")).toString();
        if (f.value(QStringLiteral("folderName")).toString() == title1->text) {
            EXPECT_EQ(f.value(QStringLiteral("filescount")).toInt(), 2);
        }
    }
    ASSERT_EQ(array(after, "browseFolder").size(), foldersBefore.size() + 2);
    ASSERT_TRUE(folderIds.count(title1->text) && folderIds.count(title2->text));
    QSet<QString> categories;
    auto filesOf = [&](const QString& folder) {
        const QJsonObject files = client.query(
            QStringLiteral("query f($folder: String!) { browseFile(input: {folder: $folder}) "
                           "{ fileName extension creationTimestamp category { name } } }"),
            QJsonObject{{QStringLiteral("folder"), folder}});
        QStringList names;
        for (const QJsonValue& v : array(files, "browseFile")) {
            const QJsonObject f = v.toObject();
            names << f.value(QStringLiteral("fileName")).toString() + QLatin1Char('.')
                         + f.value(QStringLiteral("extension")).toString();
            categories.insert(f.value(QStringLiteral("category")).toObject().value(QStringLiteral("name")).toString());
        }
        names.sort();
        return names;
    };
    EXPECT_EQ(filesOf(folderIds[title1->text]),
              (QStringList{QStringLiteral("Roentgen.dcm"), QStringLiteral("Seitenansicht_links.bmp")}));
    EXPECT_EQ(filesOf(folderIds[title2->text]),
              (QStringList{QStringLiteral("Befund.txt"), QStringLiteral("PanoramaAufnahme.jpg")}));
    EXPECT_EQ(categories.size(), 1) << QStringList(categories.values()).join(QLatin1Char(',')).toStdString();
    // The bytes it keeps are the picked files' own.
    const QJsonObject store = QJsonDocument::fromJson(readAll(client.demoDir() + QStringLiteral("/server/practice-server.json"))).object();
    const std::map<QString, QString> sourceOf = {
        {QStringLiteral("Roentgen.dcm"), QStringLiteral("Unterordner/Roentgen.dcm")},
        {QStringLiteral("Seitenansicht_links.bmp"), QStringLiteral("Seitenansicht.bmp")},
        {QStringLiteral("Befund.txt"), QStringLiteral("Befund.txt")},
        {QStringLiteral("PanoramaAufnahme.jpg"), QStringLiteral("Panorama Aufnahme.jpg")}};
    int compared = 0;
    for (const QJsonValue& v : store.value(QStringLiteral("files")).toArray()) {
        const QJsonObject f = v.toObject();
        const QString folder = f.value(QStringLiteral("folderId")).toString();
        if (folder != folderIds[title1->text] && folder != folderIds[title2->text])
            continue;
        const QString extension = f.value(QStringLiteral("extension")).toString();
        const QString name = f.value(QStringLiteral("fileName")).toString() + QLatin1Char('.') + extension;
        ASSERT_TRUE(sourceOf.count(name)) << name.toStdString();
        const QByteArray kept = storedContent(client.demoDir() + QStringLiteral("/server/Pelvane3/")
                                                  + f.value(QStringLiteral("stored")).toString(),
                                              extension, client.demoDir() + QStringLiteral("/stored-") + name);
        const QByteArray source = readAll(samples + QLatin1Char('/') + sourceOf.at(name));
        EXPECT_FALSE(source.isEmpty());
        EXPECT_TRUE(kept == source) << name.toStdString() << ": " << kept.size() << " bytes kept, " << source.size()
                                    << " picked";
        ++compared;
    }
    EXPECT_EQ(compared, 4);
    const QStringList fields = client.requestedFields();
    EXPECT_EQ(fields.count(QStringLiteral("addFolder")), 2);
    EXPECT_EQ(fields.count(QStringLiteral("addFile")), 4);

    // "Quell- Datei löschen" was off: the picked files stay.
    for (const QString& s : sources)
        EXPECT_TRUE(QFile::exists(samples + QLatin1Char('/') + s)) << s.toStdString();
    // No failure logged on the way.
    const QString flowLog = client.clientLog().mid(flowStart);
    EXPECT_FALSE(flowLog.contains(QStringLiteral("[ERROR]"))) << flowLog.toStdString();

    EXPECT_TRUE(client.closeAndEndSession()) << client.diagnostics();
}
