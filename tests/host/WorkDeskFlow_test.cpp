// The work desk as a new user tries it: the run command, a patient with ten
// pictures, all ten selected and "Workdesk": eight lie on the desk and two in
// the drawer; the grid is turned on, one image dragged and snapped, one zoomed
// with the wheel and all with the tools, the desk aligned; one image turned,
// mirrored, faded and greyed live from its panel, handed to the system's
// program (a fake xdg-open that keeps what it got), moved to the drawer and
// taken back; Escape returns to the patient screen with the selection kept.
#include "support/ClientSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

const QStringList kPictures = {QStringLiteral("Tisch_01"), QStringLiteral("Tisch_02"), QStringLiteral("Tisch_03"),
                               QStringLiteral("Tisch_04"), QStringLiteral("Tisch_05"), QStringLiteral("Tisch_06"),
                               QStringLiteral("Tisch_07"), QStringLiteral("Tisch_08"), QStringLiteral("Tisch_09"),
                               QStringLiteral("Tisch_10")};
// The colour of "Tisch_08" (the stand-in's work desk case), the top image.
const QColor kOrange(230, 110, 20);

bool near(const QColor& a, const QColor& b, int tolerance = 14)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

bool white(const QColor& c)
{
    return c.red() > 235 && c.green() > 235 && c.blue() > 235;
}

// How far a colour is from grey.
int chroma(const QColor& c)
{
    return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
}

// A desk coordinate (relative to the view) on the 50 px grid, within rounding.
bool onGrid(int v)
{
    const int r = ((v % 50) + 50) % 50;
    return r <= 1 || r >= 49;
}

class WorkDeskFlowTest : public ClientSessionTest {
protected:
    void SetUp() override
    {
        ClientSessionTest::SetUp();
        if (IsSkipped())
            return;
        // The system's opener: notes what it was given and keeps a copy, as
        // the client clears its folder of opened files when the image goes.
        bin = client.demoDir() + QStringLiteral("-bin");
        kept = client.demoDir() + QStringLiteral("-opened");
        ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(kept));
        QFile opener(bin + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >>'%1/opened.txt'\ncp \"${1#file://}\" '%1/' || exit 1\n")
                         .arg(kept)
                         .toUtf8());
        opener.close();
        opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment& env = client.environment();
        env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    }

    // The images lying on the desk, bottom to top.
    std::vector<UiWidget> deskImages() const { return client.all(QStringLiteral("WorkDeskView::item")); }
    std::optional<UiWidget> deskImage(const QString& caption) const
    {
        for (const UiWidget& w : deskImages())
            if (w.accessible == caption)
                return w;
        return std::nullopt;
    }
    QPoint viewOrigin() const
    {
        const auto view = client.waitFor([](const UiWidget& w) { return w.className == QLatin1String("WorkDeskView"); });
        return view ? view->rect.topLeft() : QPoint();
    }
    // Waits until the image's place has stopped changing (its glide ended).
    std::optional<UiWidget> settled(const QString& caption) const
    {
        std::optional<UiWidget> last;
        int same = 0;
        waitUntil(
            [&] {
                const auto now = deskImage(caption);
                same = now && last && now->rect == last->rect ? same + 1 : 0;
                last = now;
                return same >= 3;
            },
            20000);
        return last;
    }
    // Waits until no image on the desk moves any more.
    std::vector<UiWidget> settledDesk() const
    {
        std::vector<QRect> last;
        int same = 0;
        std::vector<UiWidget> now;
        waitUntil(
            [&] {
                now = deskImages();
                std::vector<QRect> rects;
                for (const UiWidget& w : now)
                    rects.push_back(w.rect);
                same = !rects.empty() && rects == last ? same + 1 : 0;
                last = rects;
                return same >= 3;
            },
            20000);
        return now;
    }
    // The widget `match` finds, scrolled with the wheel at `wheelAt` until
    // at least `height` of it shows; read once smooth scrolling has come to rest.
    std::optional<UiWidget> scrolledTo(const std::function<bool(const UiWidget&)>& match, const QPoint& wheelAt, int height) const
    {
        std::optional<UiWidget> found;
        for (int scroll = 0; scroll < 6; ++scroll) {
            int same = 0;
            found.reset();
            waitUntil([&] {
                std::optional<UiWidget> now;
                // Listed also while scrolled away (then nothing of it is shown).
                for (const UiWidget& w : client.widgets())
                    if (match(w))
                        now = w;
                same = now && found && now->rect == found->rect ? same + 1 : 0;
                found = now;
                return same >= 3;
            }, 20000);
            if (!found || found->shown.height() >= height)
                return found;
            client.click(wheelAt, 5, 5);
        }
        return found;
    }
    std::optional<UiWidget> byTip(const QString& tip) const
    {
        return client.waitFor([&](const UiWidget& w) { return w.tip == tip && w.enabled; });
    }
    std::optional<UiWidget> byName(const QString& name) const
    {
        return client.waitFor([&](const UiWidget& w) { return w.name == name; });
    }
    // Opens the panel of an image with a right click near its lower right
    // corner, so that the panel covers little of it.
    std::optional<UiWidget> openPanel(const QString& caption)
    {
        const auto image = settled(caption);
        if (!image)
            return std::nullopt;
        const QRect r = image->shown;
        client.click(QPoint(r.left() + r.width() * 4 / 5, r.top() + r.height() * 4 / 5), 3);
        const auto panel = client.waitFor([](const UiWidget& w) { return w.className == QLatin1String("WorkDeskContext"); });
        QThread::msleep(400); // its 150 ms fade
        return panel;
    }
    // A click beside the panel (its clear layer) closes it.
    bool closePanel()
    {
        const auto panel = client.waitFor([](const UiWidget& w) { return w.className == QLatin1String("WorkDeskContext"); }, 2000);
        if (!panel)
            return true;
        const QPoint origin = viewOrigin();
        const QPoint beside = panel->rect.left() > origin.x() + 300 ? origin + QPoint(20, 20)
                                                                     : QPoint(panel->rect.right() + 40, origin.y() + 20);
        client.click(beside);
        return waitUntil([&] { return client.all(QStringLiteral("WorkDeskContext")).empty(); }, 10000);
    }
    // The colour of an image in a screenshot at fractions of its place,
    // outside `avoid`.
    static std::optional<QColor> colourAt(const QImage& shot, const QRect& image, double fx, double fy, const QRect& avoid = {})
    {
        const QPoint p(image.left() + int(image.width() * fx), image.top() + int(image.height() * fy));
        if (avoid.adjusted(-4, -4, 4, 4).contains(p) || !shot.rect().contains(p))
            return std::nullopt;
        return QColor(shot.pixel(p));
    }
    // The first sample of the image's middle band not covered by `avoid`.
    static std::optional<QColor> middleColour(const QImage& shot, const QRect& image, const QRect& avoid = {})
    {
        for (double fy : {0.5, 0.4, 0.6, 0.7, 0.3})
            for (double fx : {0.5, 0.4, 0.3, 0.6, 0.2, 0.7})
                if (const auto c = colourAt(shot, image, fx, fy, avoid))
                    return c;
        return std::nullopt;
    }

    QString bin, kept;
};

} // namespace

TEST_F(WorkDeskFlowTest, TenSelectedImagesOnTheDeskMovedTurnedColouredOpenedAndBackToThePatient)
{
    ASSERT_TRUE(client.start({}, QStringLiteral("--seed-workdesk-case"))) << client.diagnostics();
    ASSERT_TRUE(client.logHas(QStringLiteral("[Application]: Pelvane Server online"), 30000)) << client.diagnostics();

    // --- a patient: found by number on the home screen
    const auto search = client.waitFor([](const UiWidget& w) { return w.placeholder == QLatin1String("ID des Patienten eingeben..."); });
    ASSERT_TRUE(search);
    ASSERT_TRUE(client.click(*search));
    ASSERT_TRUE(client.type(QStringLiteral("1010")));
    ASSERT_TRUE(client.clickLabel(QStringLiteral("Düsterhöft, Maximilian #1010"), 30000)) << client.diagnostics();
    ASSERT_TRUE(client.waitForLabel(QStringLiteral("20.05.2025 - 09:30 Lichttisch"), 30000)) << client.diagnostics();

    // --- ten images selected, one click each; the grid scrolls for the last ones
    for (const QString& name : kPictures) {
        const auto grid = client.waitFor([](const UiWidget& w) { return w.name == QLatin1String("archiveGridCanvas"); });
        ASSERT_TRUE(grid);
        const auto card = scrolledTo([&](const UiWidget& w) { return w.className == QLatin1String("ArchiveCard") && w.accessible == name; },
                                     grid->shown.center(), 120);
        ASSERT_TRUE(card) << name.toStdString();
        ASSERT_GE(card->shown.height(), 120) << name.toStdString();
        ASSERT_TRUE(client.click(QPoint(card->shown.center().x(), card->shown.top() + 60)));
        QThread::msleep(250);
    }
    QThread::msleep(800);
    client.screenshot(QStringLiteral("workdesk_flow_selected"));
    ASSERT_TRUE(client.waitFor([](const UiWidget& w) { return w.className == QLatin1String("QLabel") && w.text == QLatin1String("10"); }))
        << "the selection board counts ten";

    // --- "Workdesk": eight on the desk, two in the drawer
    const auto open = client.waitFor([](const UiWidget& w) { return w.className == QLatin1String("QPushButton") && w.text == QLatin1String("Workdesk"); });
    ASSERT_TRUE(open);
    ASSERT_TRUE(client.click(*open));
    ASSERT_TRUE(client.logHas(QStringLiteral("Loading 10 files onto the work desk"), 20000)) << client.diagnostics();
    ASSERT_TRUE(client.waitForLabel(QStringLiteral("Bildspeicher (2)"), 30000)) << client.diagnostics();
    ASSERT_TRUE(waitUntil([&] { return deskImages().size() == 8; }, 30000)) << deskImages().size();
    std::vector<UiWidget> desk = settledDesk();
    ASSERT_EQ(desk.size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(desk[i].accessible, QStringLiteral("Bild %1").arg(i + 1));
    EXPECT_TRUE(client.waitForLabel(QStringLiteral("Workdesk")));
    const QPoint origin = viewOrigin();
    // The start places: 75 + 75 n, 50 + 25 n.
    EXPECT_EQ(desk[0].rect.topLeft() - origin, QPoint(75, 50));
    EXPECT_EQ(desk[3].rect.topLeft() - origin, QPoint(300, 125));
    {
        const QImage shot = client.screenshot(QStringLiteral("workdesk_flow_desk"));
        const QRect top = desk[7].rect;
        const auto middle = colourAt(shot, top, 0.5, 0.5);
        ASSERT_TRUE(middle);
        EXPECT_TRUE(near(*middle, kOrange)) << middle->name().toStdString();
        const auto corner = colourAt(shot, top, 0.06, 0.08);
        ASSERT_TRUE(corner);
        EXPECT_TRUE(white(*corner)) << corner->name().toStdString();
    }

    // --- the grid on: every image snaps to it
    const auto gridOn = byTip(QStringLiteral("Raster anheften"));
    ASSERT_TRUE(gridOn);
    ASSERT_TRUE(client.click(*gridOn));
    ASSERT_TRUE(byTip(QStringLiteral("Raster abheften")));
    desk = settledDesk();
    for (const UiWidget& w : desk) {
        EXPECT_TRUE(onGrid(w.rect.x() - origin.x()) && onGrid(w.rect.y() - origin.y()))
            << w.accessible.toStdString() << " at " << w.rect.x() - origin.x() << "," << w.rect.y() - origin.y();
    }

    // --- drag the top image: it follows the pointer with the blue frame and snaps on release
    {
        const auto before = settled(QStringLiteral("Bild 8"));
        ASSERT_TRUE(before);
        const QPoint from = before->shown.center();
        const QPoint delta(137, 58);
        QStringList press{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                          QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("mousedown"), QStringLiteral("1")};
        for (int i = 1; i <= 10; ++i) {
            const QPoint p = from + delta * i / 10;
            press << QStringLiteral("sleep") << QStringLiteral("0.04") << QStringLiteral("mousemove") << QString::number(p.x())
                  << QString::number(p.y());
        }
        ASSERT_TRUE(client.tool(QStringLiteral("xdotool"), press));
        QThread::msleep(700);
        client.screenshot(QStringLiteral("workdesk_flow_drag_frame"));
        ASSERT_TRUE(client.tool(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")}));
        QThread::msleep(500);
        const auto after = settled(QStringLiteral("Bild 8"));
        ASSERT_TRUE(after);
        const QPoint moved = after->rect.topLeft() - origin;
        EXPECT_TRUE(onGrid(moved.x()) && onGrid(moved.y())) << moved.x() << "," << moved.y();
        const QPoint was = before->rect.topLeft() - origin;
        // 137 and 58 further, to the nearest grid point.
        EXPECT_LE(std::abs(moved.x() - (was.x() + 150)), 1) << moved.x() << " from " << was.x();
        EXPECT_LE(std::abs(moved.y() - (was.y() + 50)), 1) << moved.y() << " from " << was.y();
    }

    // --- zoom one with the wheel, then all with the tools
    {
        const auto before = settled(QStringLiteral("Bild 8"));
        ASSERT_TRUE(before);
        ASSERT_TRUE(client.click(before->shown.center(), 4));
        ASSERT_TRUE(waitUntil([&] {
            const auto now = deskImage(QStringLiteral("Bild 8"));
            return now && now->rect.width() > before->rect.width() + 20;
        }, 20000)) << "the wheel makes the image bigger";
        const auto other = deskImage(QStringLiteral("Bild 1"));
        ASSERT_TRUE(other);
        EXPECT_EQ(other->rect.size(), desk[0].rect.size()) << "the others keep their size";

        const std::vector<UiWidget> small = settledDesk();
        const auto zoomIn = byTip(QStringLiteral("Alle Bilder vergrößern"));
        ASSERT_TRUE(zoomIn);
        ASSERT_TRUE(client.click(*zoomIn));
        ASSERT_TRUE(waitUntil([&] {
            const auto now = deskImages();
            if (now.size() != small.size())
                return false;
            for (size_t i = 0; i < now.size(); ++i)
                if (now[i].rect.width() <= small[i].rect.width())
                    return false;
            return true;
        }, 20000)) << "every image grows";
        client.screenshot(QStringLiteral("workdesk_flow_zoomed_in"));
        const auto zoomOut = byTip(QStringLiteral("Alle Bilder verkleinern"));
        ASSERT_TRUE(zoomOut);
        ASSERT_TRUE(client.click(*zoomOut));
        ASSERT_TRUE(waitUntil([&] {
            const auto now = deskImages();
            if (now.size() != small.size())
                return false;
            for (size_t i = 0; i < now.size(); ++i)
                if (std::abs(now[i].rect.width() - small[i].rect.width()) > 1)
                    return false;
            return true;
        }, 20000)) << "and shrinks back";
    }

    // --- align: every image in a cell of its own
    {
        const auto align = byTip(QStringLiteral("Bilder ausrichten"));
        ASSERT_TRUE(align);
        ASSERT_TRUE(client.click(*align));
        QThread::msleep(600);
        desk = settledDesk();
        ASSERT_EQ(desk.size(), 8u);
        const auto view = client.waitFor([](const UiWidget& w) { return w.className == QLatin1String("WorkDeskView"); });
        ASSERT_TRUE(view);
        // Three columns and three rows (eight images), each image centred in
        // its cell: one centre line per column and per row.
        QList<int> columns, rows;
        auto addLine = [](QList<int>& lines, int v) {
            for (int line : lines)
                if (std::abs(line - v) <= 1)
                    return;
            lines.append(v);
        };
        for (const UiWidget& w : desk) {
            addLine(columns, w.rect.center().x());
            addLine(rows, w.rect.center().y());
        }
        EXPECT_EQ(columns.size(), 3);
        EXPECT_EQ(rows.size(), 3);
        EXPECT_EQ(desk[0].rect.topLeft() - view->rect.topLeft(), QPoint(10, 10)) << "the first cell starts at (10, 10)";
        for (size_t i = 0; i < desk.size(); ++i) {
            for (size_t j = i + 1; j < desk.size(); ++j)
                EXPECT_FALSE(desk[i].rect.adjusted(1, 1, -1, -1).intersects(desk[j].rect.adjusted(1, 1, -1, -1)))
                    << desk[i].accessible.toStdString() << " over " << desk[j].accessible.toStdString();
        }
        client.screenshot(QStringLiteral("workdesk_flow_aligned"));
    }

    // --- turn: a quarter clockwise stands the picture up, its white corner at the top right
    {
        const auto wide = settled(QStringLiteral("Bild 8"));
        ASSERT_TRUE(wide);
        ASSERT_TRUE(openPanel(QStringLiteral("Bild 8")));
        client.screenshot(QStringLiteral("workdesk_flow_panel"));
        const auto turn = byTip(QStringLiteral("Drehen im Uhrzeigersinn"));
        ASSERT_TRUE(turn);
        ASSERT_TRUE(client.click(*turn));
        ASSERT_TRUE(waitUntil([&] {
            const auto now = deskImage(QStringLiteral("Bild 8"));
            return now && now->rect.height() > now->rect.width();
        }, 20000)) << "turned upright";
        ASSERT_TRUE(closePanel());
        const auto upright = settled(QStringLiteral("Bild 8"));
        ASSERT_TRUE(upright);
        QThread::msleep(300);
        const QImage shot = client.screenshot(QStringLiteral("workdesk_flow_turned"));
        const auto topRight = colourAt(shot, upright->rect, 0.92, 0.06);
        const auto topLeft = colourAt(shot, upright->rect, 0.08, 0.06);
        ASSERT_TRUE(topRight && topLeft);
        EXPECT_TRUE(white(*topRight)) << topRight->name().toStdString();
        EXPECT_TRUE(near(*topLeft, kOrange)) << topLeft->name().toStdString();
    }

    // --- mirror: left and right change places, the white corner back at the top left
    {
        ASSERT_TRUE(openPanel(QStringLiteral("Bild 8")));
        const auto mirror = byTip(QStringLiteral("Horizontal spiegeln"));
        ASSERT_TRUE(mirror);
        ASSERT_TRUE(client.click(*mirror));
        QThread::msleep(500);
        ASSERT_TRUE(closePanel());
        const auto image = settled(QStringLiteral("Bild 8"));
        ASSERT_TRUE(image);
        EXPECT_GT(image->rect.height(), image->rect.width()) << "still upright";
        QThread::msleep(300);
        const QImage shot = client.screenshot(QStringLiteral("workdesk_flow_mirrored"));
        const auto topRight = colourAt(shot, image->rect, 0.92, 0.06);
        const auto topLeft = colourAt(shot, image->rect, 0.08, 0.06);
        ASSERT_TRUE(topRight && topLeft);
        EXPECT_TRUE(white(*topLeft)) << topLeft->name().toStdString();
        EXPECT_TRUE(near(*topRight, kOrange)) << topRight->name().toStdString();
    }

    // --- opacity and saturation change the picture live, while the sliders move
    {
        const auto panel = openPanel(QStringLiteral("Bild 8"));
        ASSERT_TRUE(panel);
        const auto image = deskImage(QStringLiteral("Bild 8"));
        ASSERT_TRUE(image);
        const QRect avoid = panel->rect;
        const auto untouched = middleColour(client.screenshot(QStringLiteral("workdesk_flow_panel_open")), image->shown, avoid);
        ASSERT_TRUE(untouched) << "the panel covers the whole image";
        EXPECT_TRUE(near(*untouched, kOrange)) << untouched->name().toStdString();

        // The opacity slider's handle is at its right end (1.0); halfway down.
        const auto opacity = byName(QStringLiteral("opacity"));
        ASSERT_TRUE(opacity);
        ASSERT_EQ(opacity->accessible, QStringLiteral("Deckkraft"));
        const QRect o = opacity->rect;
        ASSERT_TRUE(client.drag(QPoint(o.right() - 5, o.center().y()), QPoint(o.left() + o.width() / 3, o.center().y())));
        QThread::msleep(400);
        const auto faded = middleColour(client.screenshot(QStringLiteral("workdesk_flow_faded")), image->shown, avoid);
        ASSERT_TRUE(faded);
        EXPECT_FALSE(near(*faded, kOrange, 30)) << faded->name().toStdString();
        EXPECT_LT(chroma(*faded), chroma(*untouched)) << faded->name().toStdString();

        // The saturation slider's handle is in its middle (0); to the left end (grey).
        const auto saturation = byName(QStringLiteral("colorize"));
        ASSERT_TRUE(saturation);
        ASSERT_EQ(saturation->accessible, QStringLiteral("Sättigung"));
        // Held halfway first: the picture follows the slider while it moves.
        const QRect s = saturation->rect;
        const int y = s.center().y();
        ASSERT_TRUE(client.tool(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QString::number(s.center().x()), QString::number(y),
                                 QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("mousedown"), QStringLiteral("1"),
                                 QStringLiteral("sleep"), QStringLiteral("0.05"), QStringLiteral("mousemove"),
                                 QString::number(s.center().x() - s.width() / 12), QString::number(y), QStringLiteral("sleep"),
                                 QStringLiteral("0.05"), QStringLiteral("mousemove"),
                                 QString::number(s.center().x() - s.width() / 6), QString::number(y)}));
        QThread::msleep(500);
        const auto half = middleColour(client.screenshot(QStringLiteral("workdesk_flow_half_grey")), image->shown, avoid);
        ASSERT_TRUE(client.tool(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QString::number(s.left() - 40), QString::number(y),
                                 QStringLiteral("sleep"), QStringLiteral("0.1"), QStringLiteral("mouseup"), QStringLiteral("1")}));
        QThread::msleep(400);
        const auto grey = middleColour(client.screenshot(QStringLiteral("workdesk_flow_grey")), image->shown, avoid);
        ASSERT_TRUE(half && grey);
        EXPECT_LE(chroma(*grey), 12) << grey->name().toStdString();
        EXPECT_LT(chroma(*half), chroma(*faded)) << "while the slider is held " << half->name().toStdString();
        EXPECT_GT(chroma(*half), chroma(*grey) + 10) << "halfway is not yet grey " << half->name().toStdString();
    }

    // --- open it externally: the system's program gets a copy in the client's own folder
    {
        const auto external = byTip(QStringLiteral("Extern öffnen"));
        ASSERT_TRUE(external);
        ASSERT_TRUE(client.click(*external));
        const QString record = kept + QStringLiteral("/opened.txt");
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(record); }, 20000)) << client.diagnostics();
        QFile f(record);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QStringList handed = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(handed.size(), 1) << handed.join(QLatin1Char(' ')).toStdString();
        // A file URL or a path.
        const QUrl url(handed.first());
        const QFileInfo file(url.isLocalFile() ? url.toLocalFile() : handed.first());
        SCOPED_TRACE("handed over: " + handed.first().toStdString());
        EXPECT_EQ(file.absolutePath().toStdString(), QDir(client.appDir()).filePath(QStringLiteral("data/external")).toStdString());
        EXPECT_EQ(file.suffix(), QStringLiteral("png"));
        EXPECT_TRUE(file.exists()) << "the file handed over is there while the image lies on the desk";
        EXPECT_FALSE(file.absoluteFilePath().startsWith(client.demoDir() + QStringLiteral("/server")));
        // What the program got: the picture as it lies, turned and mirrored,
        // without the on-screen opacity and saturation.
        QImage opened(kept + QLatin1Char('/') + file.fileName(), "PNG");
        ASSERT_FALSE(opened.isNull());
        EXPECT_EQ(opened.size(), QSize(480, 640));
        EXPECT_TRUE(white(opened.pixelColor(10, 10))) << opened.pixelColor(10, 10).name().toStdString();
        EXPECT_TRUE(near(opened.pixelColor(470, 10), kOrange, 2)) << opened.pixelColor(470, 10).name().toStdString();
        EXPECT_TRUE(near(opened.pixelColor(240, 320), kOrange, 2));
    }

    // --- into the drawer from the panel, and back with a tap: afresh
    {
        ASSERT_TRUE(client.waitFor([](const UiWidget& w) { return w.className == QLatin1String("WorkDeskContext"); }, 3000)
                    || openPanel(QStringLiteral("Bild 8")));
        const auto store = byTip(QStringLiteral("In Bildspeicher verschieben"));
        ASSERT_TRUE(store);
        ASSERT_TRUE(client.click(*store));
        ASSERT_TRUE(client.waitForLabel(QStringLiteral("Bildspeicher (3)"), 20000));
        ASSERT_TRUE(waitUntil([&] { return deskImages().size() == 7 && !deskImage(QStringLiteral("Bild 8")); }, 20000));
        ASSERT_TRUE(closePanel());
        ASSERT_TRUE(client.clickLabel(QStringLiteral("Bildspeicher (3)")));
        ASSERT_TRUE(client.waitForLabel(QStringLiteral("3 Bilder gespeichert"), 20000));
        QThread::msleep(600); // the drawer's slide
        client.screenshot(QStringLiteral("workdesk_flow_drawer"));
        const auto list = client.waitFor([](const UiWidget& w) { return w.name == QLatin1String("WorkDeskDrawerPanel"); });
        ASSERT_TRUE(list);
        // Bild 9 and 10 first, the stored one last.
        const auto again = scrolledTo([](const UiWidget& w) { return w.name == QLatin1String("Bild 8"); },
                                      list->shown.center() + QPoint(0, 100), 120);
        ASSERT_TRUE(again && again->shown.height() >= 120);
        ASSERT_TRUE(client.click(*again));
        ASSERT_TRUE(client.waitForLabel(QStringLiteral("Bildspeicher (2)"), 20000));
        ASSERT_TRUE(waitUntil([&] { return deskImages().size() == 8; }, 20000));
        desk = settledDesk();
        ASSERT_EQ(desk.size(), 8u);
        EXPECT_EQ(desk.back().accessible, QStringLiteral("Bild 8")) << "back on top";
        EXPECT_GT(desk.back().rect.width(), desk.back().rect.height()) << "afresh: not turned";
        QThread::msleep(400);
        const QImage shot = client.screenshot(QStringLiteral("workdesk_flow_back_from_drawer"));
        const auto middle = colourAt(shot, desk.back().rect, 0.5, 0.5);
        ASSERT_TRUE(middle);
        EXPECT_TRUE(near(*middle, kOrange)) << "afresh: its colours back " << middle->name().toStdString();
    }

    // --- Escape: the patient screen again, the ten still selected
    ASSERT_TRUE(client.key(QStringLiteral("Escape")));
    ASSERT_TRUE(client.logHas(QStringLiteral("Leaving the work desk"), 20000)) << client.diagnostics();
    ASSERT_TRUE(waitUntil([&] { return client.all(QStringLiteral("WorkDesk")).empty(); }, 20000));
    ASSERT_TRUE(client.waitForLabel(QStringLiteral("Tisch_01"), 20000));
    EXPECT_TRUE(client.waitFor([](const UiWidget& w) { return w.className == QLatin1String("QLabel") && w.text == QLatin1String("10"); }))
        << "the selection is kept";
    EXPECT_TRUE(client.waitFor([](const UiWidget& w) { return w.className == QLatin1String("QPushButton") && w.text == QLatin1String("Workdesk"); }));
    QThread::msleep(800);
    client.screenshot(QStringLiteral("workdesk_flow_patient_again"));

    // The desk only read: nothing was written to the server, the patient's
    // ten files are as they were.
    const QStringList fields = client.requestedFields();
    for (const char* write : {"addFile", "updateFile", "deleteFile", "moveFile", "addFolder"})
        EXPECT_FALSE(fields.contains(QLatin1String(write))) << write;
    EXPECT_FALSE(client.clientLog().contains(QStringLiteral("[SEVERE]"))) << client.clientLog().toStdString();

    EXPECT_TRUE(client.closeAndEndSession()) << client.diagnostics();
}
