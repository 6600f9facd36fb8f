// The patient screen as a new user tries it with the run command: a patient
// found on the dashboard, its examinations by date and by category, images
// selected by click, menu and keys, deleted, shown again with
// Ctrl+Shift+Alt+L and restored, an image's properties, an examination
// redated, the name corrected; then GDT requests with an examination
// reference: one chooses its examination, one finds the pending silent DICOM
// examination, which is imported and followed until its images show.
#include "support/ClientSession.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString kPatient = QStringLiteral("1009");

class PatientFlowTest : public ClientSessionTest {
protected:
    // Accessible names of the shown widgets of a class, top to bottom, left to right.
    QStringList shownNames(const QString& className, const QString& objectName = {}) const
    {
        QStringList names;
        for (const UiWidget& w : client.shown(className)) {
            if (objectName.isEmpty() || w.name == objectName)
                names << w.label();
        }
        return names;
    }
    QStringList cards() const { return shownNames(QStringLiteral("ArchiveCard")); }
    QStringList rows() const { return shownNames(QStringLiteral("ExaminationListItem")); }
    bool cardsAre(const QStringList& expected, int ms = 20000) const
    {
        return waitUntil([&] { return cards() == expected; }, ms);
    }

    // The number on the selection board, or "" while it is not shown.
    QString selectionCount() const
    {
        const std::vector<UiWidget> list = client.widgets();
        for (const UiWidget& board : list) {
            if (board.name != QLatin1String("selectionBoard") || board.shown.isEmpty())
                continue;
            for (const UiWidget& w : list) {
                static const QRegularExpression number(QStringLiteral("^\\d+$"));
                if (w.className == QLatin1String("QLabel") && board.rect.contains(w.rect) && number.match(w.text).hasMatch())
                    return w.text;
            }
        }
        return {};
    }
    bool selectionCountIs(const QString& count) const
    {
        return waitUntil([&] { return selectionCount() == count; }, 20000);
    }

    std::optional<UiWidget> shown(const QString& className, const QString& label, int ms = 20000) const
    {
        return client.waitFor([&](const UiWidget& w) { return w.className == className && w.label() == label; }, ms);
    }
    bool clickCard(const QString& name, int button = 1) const
    {
        const auto card = shown(QStringLiteral("ArchiveCard"), name);
        return card && client.click(*card, button);
    }
    // Right-clicks `at` and clicks the floating menu's entry `entry`.
    bool menu(const QPoint& at, const QString& entry) const
    {
        if (!client.click(at, 3))
            return false;
        const auto item = client.waitFor(
            [&](const UiWidget& w) { return w.className == QLatin1String("QLabel") && w.text == entry; }, 30000);
        QThread::msleep(300);
        return item && client.click(*item);
    }
    bool cardMenu(const QString& name, const QString& entry) const
    {
        const auto card = shown(QStringLiteral("ArchiveCard"), name);
        return card && menu(card->centre(), entry);
    }
    // Opens a drop-down of the view-mode bar and picks `entry`.
    bool choose(const UiWidget& combo, const QString& entry) const
    {
        if (!client.click(combo))
            return false;
        const auto item = shown(QStringLiteral("QComboBoxListView::item"), entry, 30000);
        QThread::msleep(300);
        return item && client.click(*item);
    }
    std::optional<UiWidget> viewModeBox() const
    {
        return client.waitFor([&](const UiWidget& w) {
            return w.className == QLatin1String("QComboBox") && w.rect.x() < 200 && w.rect.y() < 200;
        });
    }

    // What the stand-in holds.
    QJsonArray folders() const
    {
        return client
            .query(QStringLiteral("query f($p: String!) { browseFolder(input: {patientId: $p}) { id folderName "
                                  "creationTimestamp filescount } }"),
                   {{QStringLiteral("p"), kPatient}})
            .value(QStringLiteral("browseFolder"))
            .toArray();
    }
    QJsonObject folderNamed(const QString& name) const
    {
        for (const QJsonValue& v : folders()) {
            if (v.toObject().value(QStringLiteral("folderName")).toString() == name)
                return v.toObject();
        }
        return {};
    }
    QJsonArray files(const QString& folderId) const
    {
        return client
            .query(QStringLiteral("query f($f: String!) { browseFile(input: {folder: $f}) { id fileName isVisible } }"),
                   {{QStringLiteral("f"), folderId}})
            .value(QStringLiteral("browseFile"))
            .toArray();
    }
    // The stored visibility of one file of an examination; absent file: nullopt.
    std::optional<bool> visible(const QString& folderId, const QString& fileName) const
    {
        for (const QJsonValue& v : files(folderId)) {
            if (v.toObject().value(QStringLiteral("fileName")).toString() == fileName)
                return v.toObject().value(QStringLiteral("isVisible")).toBool();
        }
        return std::nullopt;
    }
    QString storedLastName() const
    {
        return client
            .query(QStringLiteral("query p($id: Long!) { readPatient(id: $id) { lastname } }"),
                   {{QStringLiteral("id"), kPatient.toLongLong()}})
            .value(QStringLiteral("readPatient"))
            .toObject()
            .value(QStringLiteral("lastname"))
            .toString();
    }

    // A request of the practice management system for the patient, naming a
    // treatment day (DDMMYYYY) and time (HHMMSS), as the run command's
    // --gdt-request writes it (ANSI charset), written under another name first.
    bool dropGdtRequest(const QString& day, const QString& time) const
    {
        auto line = [](const char* field, const QString& content) {
            const QByteArray bytes = content.toLatin1();
            return QByteArray::number(bytes.size() + 9).rightJustified(3, '0') + field + bytes + "\r\n";
        };
        const QByteArray data = line("8000", QStringLiteral("6301")) + line("8100", QStringLiteral("00000"))
            + line("9206", QStringLiteral("3")) + line("3000", kPatient) + line("3101", QStringLiteral("Löwe"))
            + line("3102", QStringLiteral("Hans-Jörg")) + line("3103", QStringLiteral("14021970"))
            + line("3110", QStringLiteral("1")) + line("6200", day) + line("6201", time);
        const QString folder = client.demoDir() + QStringLiteral("/home/GDT");
        QDir().mkpath(folder);
        QFile part(folder + QStringLiteral("/.PVT2MD.gdt.part"));
        if (!part.open(QIODevice::WriteOnly) || part.write(data) != data.size())
            return false;
        part.close();
        return QFile::rename(part.fileName(), folder + QStringLiteral("/PVT2MD.gdt"));
    }
    // Away and back: the window manager gives the window the focus again.
    bool switchAwayAndBack() const
    {
        client.tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("windowminimize")});
        QThread::msleep(700);
        return client.tool(QStringLiteral("wmctrl"), {QStringLiteral("-a"), QStringLiteral("Pelvane")});
    }
    int logCount(const QString& text) const { return client.clientLog().count(text); }

};

} // namespace

TEST_F(PatientFlowTest, ExaminationsImagesNameAndGdtReferencesAsANewUserTriesThem)
{
    ASSERT_TRUE(client.start({}, QStringLiteral("--seed-patient-cases"))) << client.diagnostics();
    ASSERT_TRUE(client.logHas(QStringLiteral("[Application]: Pelvane Server online"), 30000)) << client.diagnostics();

    // The dashboard: the patient is found by its id.
    const auto search = client.waitFor(
        [](const UiWidget& w) { return w.placeholder == QLatin1String("ID des Patienten eingeben..."); }, 30000);
    ASSERT_TRUE(search) << client.diagnostics();
    ASSERT_TRUE(client.click(*search));
    ASSERT_TRUE(client.type(kPatient));
    ASSERT_TRUE(client.clickLabel(QStringLiteral("Löwe, Hans-Jörg #1009"))) << client.diagnostics();

    // Its examinations, newest first; the one whose images are all deleted is
    // left out. The images of the newest: same time, names in natural order.
    ASSERT_TRUE(shown(QStringLiteral("QLabel"), QStringLiteral("Löwe, Hans-Jörg"))) << client.diagnostics();
    const QStringList firstRows{QStringLiteral("01.04.2025 - 10:00 Serie"), QStringLiteral("01.03.2025 - 10:00 Kontrolle"),
                                QStringLiteral("01.02.2025 - 10:00 Kontrolle")};
    EXPECT_TRUE(waitUntil([&] { return rows() == firstRows; }, 20000)) << rows().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(cardsAre({QStringLiteral("img1"), QStringLiteral("img2"), QStringLiteral("img10")}))
        << cards().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(client.logHas(QStringLiteral("XjvTool finished processing"), 20000)) << client.diagnostics();
    QThread::msleep(1500);
    client.screenshot(QStringLiteral("patient_flow_list"));

    // By category: one heading per examination, the two of one title apart.
    auto mode = viewModeBox();
    ASSERT_TRUE(mode);
    ASSERT_TRUE(choose(*mode, QStringLiteral("Nach Kategorie")));
    ASSERT_TRUE(shown(QStringLiteral("QWidget"), QStringLiteral("Foto"))) << client.diagnostics();
    ASSERT_TRUE(waitUntil([&] { return cards().contains(QStringLiteral("Kontrolle_A")); }, 20000));
    QStringList headings;
    for (const UiWidget& w : client.widgets()) {
        if (w.name == QLatin1String("categoryHeading"))
            headings << w.text;
    }
    EXPECT_EQ(headings.join(QLatin1Char('|')).toStdString(), "Alle gelöscht|Kontrolle|Kontrolle|Serie");
    QThread::msleep(1000);
    client.screenshot(QStringLiteral("patient_flow_categories"));
    mode = viewModeBox();
    ASSERT_TRUE(mode);
    ASSERT_TRUE(choose(*mode, QStringLiteral("Alle Untersuchungen")));
    ASSERT_TRUE(cardsAre({QStringLiteral("img1"), QStringLiteral("img2"), QStringLiteral("img10")}));

    // Selected by a click, by the image menu and by Ctrl+A.
    ASSERT_TRUE(clickCard(QStringLiteral("img1")));
    EXPECT_TRUE(selectionCountIs(QStringLiteral("1")));
    ASSERT_TRUE(cardMenu(QStringLiteral("img2"), QStringLiteral("Auswählen")));
    EXPECT_TRUE(selectionCountIs(QStringLiteral("2")));
    QThread::msleep(500);
    ASSERT_TRUE(client.key(QStringLiteral("ctrl+a")));
    EXPECT_TRUE(selectionCountIs(QStringLiteral("3")));
    QThread::msleep(800);
    client.screenshot(QStringLiteral("patient_flow_selected"));
    ASSERT_TRUE(clickCard(QStringLiteral("img1")));
    EXPECT_TRUE(selectionCountIs(QStringLiteral("2")));
    ASSERT_TRUE(clickCard(QStringLiteral("img2")));
    EXPECT_TRUE(selectionCountIs(QStringLiteral("1")));

    // Deleted with the Delete key and the revision-safe dialog.
    const QString serie = folderNamed(QStringLiteral("Serie")).value(QStringLiteral("id")).toString();
    ASSERT_FALSE(serie.isEmpty());
    ASSERT_TRUE(client.key(QStringLiteral("Delete")));
    ASSERT_TRUE(shown(QStringLiteral("QLabel"), QStringLiteral("STRG + SHIFT + ALT + L"))) << client.diagnostics();
    QThread::msleep(500);
    ASSERT_TRUE(client.clickLabel(QStringLiteral("Wirklich löschen")));
    EXPECT_TRUE(cardsAre({QStringLiteral("img1"), QStringLiteral("img2")})) << cards().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(waitUntil([&] { return visible(serie, QStringLiteral("img10")) == false; }, 20000));
    EXPECT_EQ(visible(serie, QStringLiteral("img1")), true);
    EXPECT_EQ(selectionCount(), QString());

    // Ctrl+Shift+Alt+L shows deleted images and the empty examination; the
    // deleted image is restored from its menu.
    QThread::msleep(800);
    ASSERT_TRUE(client.key(QStringLiteral("ctrl+shift+alt+l")));
    EXPECT_TRUE(shown(QStringLiteral("QLabel"), QStringLiteral("Gelöschte Elemente werden angezeigt")));
    EXPECT_TRUE(shown(QStringLiteral("ExaminationListItem"), QStringLiteral("15.01.2025 - 09:00 Alle gelöscht")));
    ASSERT_TRUE(cardsAre({QStringLiteral("img1"), QStringLiteral("img2"), QStringLiteral("img10")}));
    QThread::msleep(1000);
    client.screenshot(QStringLiteral("patient_flow_deleted_shown"));
    ASSERT_TRUE(cardMenu(QStringLiteral("img10"), QStringLiteral("Wiederherstellen")));
    EXPECT_TRUE(waitUntil([&] { return visible(serie, QStringLiteral("img10")) == true; }, 20000));
    EXPECT_TRUE(cardsAre({QStringLiteral("img1"), QStringLiteral("img2"), QStringLiteral("img10")}));

    // The properties of the image with the long comment.
    QThread::msleep(800);
    ASSERT_TRUE(cardMenu(QStringLiteral("img1"), QStringLiteral("Eigenschaften")));
    ASSERT_TRUE(client.waitFor([](const UiWidget& w) { return w.name == QLatin1String("examinationItem"); }));
    EXPECT_TRUE(shown(QStringLiteral("QLabel"), QStringLiteral("img1")));
    EXPECT_TRUE(shown(QStringLiteral("QLabel"), QStringLiteral("png")));
    QThread::msleep(1500);
    client.screenshot(QStringLiteral("patient_flow_properties"));
    ASSERT_TRUE(client.clickLabel(QStringLiteral("Zurück")));
    ASSERT_TRUE(waitUntil([&] { return !client.waitFor([](const UiWidget& w) { return w.name == QLatin1String("examinationItem"); }, 0); },
                          30000));

    // The newest examination redated through its row menu: day, then time.
    QThread::msleep(500);
    const auto row = shown(QStringLiteral("ExaminationListItem"), QStringLiteral("01.04.2025 - 10:00 Serie"));
    ASSERT_TRUE(row);
    ASSERT_TRUE(menu(row->rect.topLeft() + QPoint(60, 40), QStringLiteral("Datum ändern")));
    ASSERT_TRUE(shown(QStringLiteral("QLabel"), QStringLiteral("Datum auswählen"))) << client.diagnostics();
    QThread::msleep(800);
    ASSERT_TRUE(client.click(*shown(QStringLiteral("QCalendarView::item"), QStringLiteral("15"))));
    ASSERT_TRUE(client.clickLabel(QStringLiteral("OK")));
    const auto time = client.waitFor([](const UiWidget& w) { return w.name == QLatin1String("timePickerField"); });
    ASSERT_TRUE(time) << client.diagnostics();
    QThread::msleep(800);
    // The hours selected with a double click, the minutes after Tab.
    ASSERT_TRUE(client.click(time->rect.topLeft() + QPoint(time->rect.width() / 2 - 20, time->rect.height() / 2), 1, 2));
    ASSERT_TRUE(client.type(QStringLiteral("09")));
    ASSERT_TRUE(client.key(QStringLiteral("Tab")));
    ASSERT_TRUE(client.type(QStringLiteral("30")));
    EXPECT_TRUE(waitUntil([&] { return client.waitFor([](const UiWidget& w) { return w.name == QLatin1String("timePickerField") && w.text == QLatin1String("09:30"); }, 0).has_value(); }, 30000));
    ASSERT_TRUE(client.clickLabel(QStringLiteral("OK")));
    const QDate day(QDate::currentDate().year(), QDate::currentDate().month(), 15);
    const QString redated = day.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" - 09:30 Serie");
    EXPECT_TRUE(shown(QStringLiteral("ExaminationListItem"), redated)) << rows().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(waitUntil([&] {
        return folderNamed(QStringLiteral("Serie")).value(QStringLiteral("creationTimestamp")).toString().startsWith(
            day.toString(Qt::ISODate) + QStringLiteral("T09:30"));
    }, 20000)) << folderNamed(QStringLiteral("Serie")).value(QStringLiteral("creationTimestamp")).toString().toStdString();
    EXPECT_TRUE(cardsAre({QStringLiteral("img1"), QStringLiteral("img2"), QStringLiteral("img10")}));

    // The name corrected: more than three characters are refused, one is taken.
    QThread::msleep(800);
    client.screenshot(QStringLiteral("patient_flow_redated"));
    const auto pencil = client.waitFor([](const UiWidget& w) { return w.tip == QStringLiteral("Anzeigenamen ändern"); });
    ASSERT_TRUE(pencil) << client.diagnostics();
    // Typed into the last name field (plain letters only: xdotool's typing of
    // umlauts is not reliable on a loaded display): `keys` first, then `text`.
    auto editLastName = [&](const QString& keys, const QString& text, const QString& expected) {
        const auto field = shown(QStringLiteral("SettingsTextField"), QStringLiteral("Löwe"));
        if (!field)
            return false;
        QThread::msleep(500);
        return client.click(*field) && client.key(keys) && client.type(text)
            && shown(QStringLiteral("SettingsTextField"), expected, 30000) && client.clickLabel(QStringLiteral("OK"));
    };
    ASSERT_TRUE(client.click(*pencil));
    ASSERT_TRUE(editLastName(QStringLiteral("ctrl+a"), QStringLiteral("Loewe"), QStringLiteral("Loewe"))) << client.diagnostics();
    ASSERT_TRUE(shown(QStringLiteral("QLabel"), QStringLiteral("Name konnte nicht geändert werden!")));
    QThread::msleep(800);
    ASSERT_TRUE(client.clickLabel(QStringLiteral("Zurück zum Editieren")));
    ASSERT_TRUE(editLastName(QStringLiteral("End"), QStringLiteral("n"), QStringLiteral("Löwen"))) << client.diagnostics();
    EXPECT_TRUE(shown(QStringLiteral("QLabel"), QStringLiteral("Löwen, Hans-Jörg"))) << client.diagnostics();
    EXPECT_TRUE(waitUntil([&] { return storedLastName() == QStringLiteral("Löwen"); }, 20000));
    // Through the work desk and back with Escape: the screen opens anew, with
    // the new name and the selection kept.
    QThread::msleep(800);
    ASSERT_TRUE(clickCard(QStringLiteral("img2")));
    ASSERT_TRUE(selectionCountIs(QStringLiteral("1")));
    ASSERT_TRUE(client.clickLabel(QStringLiteral("Workdesk")));
    ASSERT_TRUE(waitUntil([&] { return cards().isEmpty(); }, 20000));
    QThread::msleep(1000);
    ASSERT_TRUE(client.key(QStringLiteral("Escape")));
    EXPECT_TRUE(client.logHas(QStringLiteral("Closing WorkDesk"), 20000));
    EXPECT_TRUE(cardsAre({QStringLiteral("img1"), QStringLiteral("img2"), QStringLiteral("img10")}));
    EXPECT_TRUE(shown(QStringLiteral("QLabel"), QStringLiteral("Löwen, Hans-Jörg"))) << client.diagnostics();
    EXPECT_TRUE(selectionCountIs(QStringLiteral("1")));
    // The recent patients know the new name.
    QThread::msleep(800);
    const auto close = client.waitFor([](const UiWidget& w) { return w.name == QLatin1String("patientHeaderClose"); });
    ASSERT_TRUE(close && client.click(*close));
    ASSERT_TRUE(client.clickLabel(QStringLiteral("Zuletzt verwendete Patienten")));
    EXPECT_TRUE(shown(QStringLiteral("PatientCard"), QStringLiteral("Löwen, Hans-Jörg #1009"))) << client.diagnostics();

    // A GDT request with the reference of the older "Kontrolle": the patient
    // opens with that examination chosen, and the request's name is applied.
    ASSERT_TRUE(dropGdtRequest(QStringLiteral("01022025"), QStringLiteral("100000")));
    ASSERT_TRUE(switchAwayAndBack());
    ASSERT_TRUE(client.logHas(QStringLiteral("Opening patient #1009"), 20000)) << client.diagnostics();
    EXPECT_TRUE(client.logHas(QStringLiteral("[ExaminationView]: found examination"), 20000));
    EXPECT_TRUE(cardsAre({QStringLiteral("Kontrolle_A")})) << cards().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(shown(QStringLiteral("QLabel"), QStringLiteral("Löwe, Hans-Jörg"))) << client.diagnostics();
    EXPECT_TRUE(waitUntil([&] { return storedLastName() == QStringLiteral("Löwe"); }, 20000));
    QThread::msleep(1500);
    client.screenshot(QStringLiteral("patient_flow_gdt_examination"));

    // A GDT request with the reference of the pending silent DICOM job: the
    // import is offered, confirmed and followed until its images show.
    client.control(QStringLiteral("/control"), R"({"pendingImageMs": 4000})");
    ASSERT_TRUE(dropGdtRequest(QStringLiteral("01052025"), QStringLiteral("103000")));
    ASSERT_TRUE(switchAwayAndBack());
    ASSERT_TRUE(shown(QStringLiteral("QLabel"), QStringLiteral("Untersuchung ist noch nicht beendet"), 30000))
        << client.diagnostics();
    EXPECT_TRUE(client.logHas(QStringLiteral("found a pending examination on device #0"), 20000));
    QThread::msleep(1000);
    client.screenshot(QStringLiteral("patient_flow_pending_offer"));
    ASSERT_TRUE(client.clickLabel(QStringLiteral("Untersuchung abschließen")));
    // The progress panel, its title and the new examination on top, seen at once.
    bool panel = false, title = false, top = false;
    EXPECT_TRUE(waitUntil([&] {
        panel = title = top = false;
        for (const UiWidget& w : client.widgets()) {
            if (w.shown.isEmpty())
                continue;
            panel = panel || (w.text.startsWith(QLatin1String("Fortschritt: ")) && w.text.endsWith(QLatin1String(" / 3")));
            title = title || w.text == QLatin1String("Untersuchung wird fertiggestellt...");
            top = top || w.label() == QLatin1String("01.05.2025 - 10:30 DICOM Sensor");
        }
        return panel && title && top;
    }, 30000)) << panel << title << top << rows().join(QLatin1Char('|')).toStdString();
    client.screenshot(QStringLiteral("patient_flow_pending_progress"));
    EXPECT_TRUE(cardsAre({QStringLiteral("DICOM_1"), QStringLiteral("DICOM_2"), QStringLiteral("DICOM_3")}, 30000))
        << cards().join(QLatin1Char('|')).toStdString() << client.diagnostics();
    EXPECT_TRUE(client.logHas(QStringLiteral("Finished importing newly created examination"), 20000));
    const QJsonObject imported = folderNamed(QStringLiteral("DICOM Sensor"));
    EXPECT_EQ(files(imported.value(QStringLiteral("id")).toString()).size(), 3);
    QThread::msleep(1500);
    client.screenshot(QStringLiteral("patient_flow_pending_done"));

    EXPECT_FALSE(client.clientLog().contains(QStringLiteral("[SEVERE]"))) << client.diagnostics();
    EXPECT_TRUE(client.closeAndEndSession()) << client.diagnostics();
}
