// The work desk with 20 pictures of 4000 x 3000 (8 loaded onto the desk, 12
// brought from the drawer), offscreen, the pictures handed to the desk
// through the image loader's cache:
// - frame time (one pointer move plus the view's paint) over 300 moves
//   dragging one image across the others, and over 100 steps of the
//   saturation slider of its panel: median, 95th percentile, maximum
//   (goal: 95th percentile <= 16 ms);
// - five "Alle Bilder vergrößern" and five "Alle Bilder verkleinern", each
//   to its painted frame, against a plain QPainter drawing the same 20
//   pictures at the new sizes into a window-sized QImage (goal: 1.5 x).

#include "BenchSupport.h"

#include "backend/ImageLoader.h"
#include "backend/SelectedImageStorage.h"
#include "frontend/AppWindow.h"
#include "frontend/pages/examination/workdesk/WorkDesk.h"
#include "frontend/pages/examination/workdesk/WorkDeskContainer.h"
#include "frontend/pages/examination/workdesk/WorkDeskContext.h"
#include "frontend/pages/examination/workdesk/WorkDeskView.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

// Puts a finished container into the loader under a file's id. This program starts no server, so
// the pictures have to be there before the desk asks for them.
struct ImageLoaderTestAccess {
    static void store(ImageLoader& loader, const GraphQLNumber& id, const XJVContainer& container)
    {
        loader._store(id, container);
    }
};

namespace {

// The zoom comparison indexes pictures and scales up to this count, so all of them must be on the
// desk by then.
constexpr int Images = 20;
constexpr int Moves = 300;
constexpr int SliderSteps = 100;
constexpr int ZoomSteps = 5;

using Bench::percentile;
using Bench::spinUntil;

// `ms` must not be empty, since the maximum is dereferenced. percentile() takes its own copy, so
// the frame times may come in any order.
void report(const char* what, const std::vector<double>& ms)
{
    std::printf("%s: median %.2f ms, p95 %.2f ms, max %.2f ms over %zu frames (goal p95 <= 16 ms)\n", what,
                percentile(ms, 0.5), percentile(ms, 0.95), *std::max_element(ms.begin(), ms.end()), ms.size());
}

// The hue moves on by 47 degrees per seed and wraps at 360, so seed 8 gives 376 % 360 = 16; the
// far corner is 120 degrees further on. The ellipses shift by 10 pixels per seed.
QByteArray photo(int seed)
{
    QImage p(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&p);
    QLinearGradient g(0, 0, 4000, 3000);
    g.setColorAt(0, QColor::fromHsv((seed * 47) % 360, 180, 220));
    g.setColorAt(1, QColor::fromHsv((seed * 47 + 120) % 360, 200, 90));
    painter.fillRect(p.rect(), g);
    painter.setPen(QPen(Qt::white, 30));
    for (int i = 0; i < 12; ++i)
        painter.drawEllipse(QPoint(300 * i + seed * 10, 200 * i), 400, 300);
    // Painting is finished before the image is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    p.save(&buffer, "JPEG", 90);
    return bytes;
}

double elapsedMs(const QElapsedTimer& t)
{
    return Bench::ms(t.nsecsElapsed());
}

// Lets the scene hand its changes to the view and the window paint them.
void paintFrame()
{
    QApplication::processEvents();
    QApplication::processEvents();
}

// sendEvent runs the handler before it returns, so its work falls inside the caller's timed
// stretch. `button` is the one that changed and `buttons` those still held: a drag move passes
// NoButton with LeftButton, the release LeftButton with NoButton.
void sendMouse(QWidget* target, QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

} // namespace

// Loads the desk, then measures dragging, the slider and the zoom on that same desk, so each part
// leaves it in the state the next one needs. The goals are only printed; missing one does not
// change the exit code.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir work;
    // Files written by relative path land in the temporary folder, which is removed at the end.
    QDir::setCurrent(work.path());
    Fonts::load();
    // Switched off before the desk is made, so that transitions do not add to the frames being
    // timed.
    Config::instance().animations_activated = false;

    std::printf("making %d pictures of 4000 x 3000 ...\n", Images);
    QList<ExaminationFile> files;
    std::vector<QImage> decoded;
    for (int i = 0; i < Images; ++i) {
        const GraphQLNumber id(qint64(900001 + i));
        const QByteArray bytes = photo(i);
        // The container and the ExaminationFile below must carry the same id, or the desk would
        // not find its picture in the loader.
        ImageLoaderTestAccess::store(ImageLoader::instance(), id,
                                     XJVContainer(0, QStringLiteral("Bild%1").arg(i), QStringLiteral("jpg"), bytes));
        files << ExaminationFile(id, GraphQLNumber(qint64(5001)), QStringLiteral("2026-01-01T10:00:00"),
                                 QStringLiteral("Bild%1").arg(i), QStringLiteral("jpg"), QString(), QString(),
                                 QStringLiteral("Foto"), true);
        QImage full;
        full.loadFromData(bytes);
        // Copies for the plain painter only. 1440 x 1080 has the 4:3 shape of 4000 x 3000, so
        // ignoring the aspect ratio distorts nothing.
        decoded.push_back(full.scaled(1440, 1080, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }

    QWidget window;
    window.resize(1420, 720);
    AppWindow::setMainWindow(&window);
    auto* layout = new QVBoxLayout(&window);
    // Without margins the desk gets the whole window, the size that the plain painter's frame also
    // takes.
    layout->setContentsMargins(0, 0, 0, 0);
    QElapsedTimer loadTimer;
    // Started before the desk is constructed, so the load time includes building it and showing
    // the window.
    loadTimer.start();
    auto* desk = new WorkDesk(files, Patient(), [] {}, &window);
    layout->addWidget(desk);
    window.show();
    desk->startLoading();
    spinUntil([&] { return desk->loadingFinished(); });
    const double loadMs = elapsedMs(loadTimer);
    // A copy of the drawer's ids, taken before the loop moves pictures out; its size is also
    // printed afterwards.
    const QList<int> stored = desk->state().storedIds();
    for (int id : stored)
        desk->moveToWorkdesk(id);
    // A graphics view receives its mouse events on the viewport, so that is where the drag has to
    // be sent.
    QWidget* viewport = desk->view()->viewport();
    paintFrame();
    std::printf("desk: %lld on the desk after moving %lld from the drawer; loading the first 8 and decoding took %.0f ms\n",
                qlonglong(desk->state().deskIds().size()), qlonglong(stored.size()), loadMs);

    // The desk at rest, as before a user's first drag.
    Bench::pause(500);

    // --- dragging image 0 across the others
    WorkDeskContainer* item = desk->container(0);
    // Ten units inside the image's top left corner, turned into the viewport coordinates that
    // mouse events use.
    const QPoint start = desk->view()->mapFromScene(item->sceneBoundingRect().topLeft() + QPointF(10, 10));
    sendMouse(viewport, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    std::vector<double> dragMs;
    for (int i = 1; i <= Moves; ++i) {
        // Each move goes 3 pixels right and 2 down, with the height wrapping at 400: move 199 is
        // at (597, 398), move 200 at (600, 0) and move 300 at (900, 200).
        const QPoint at = start + QPoint(i * 3, (i * 2) % 400);
        QElapsedTimer t;
        t.start();
        sendMouse(viewport, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
        paintFrame();
        dragMs.push_back(elapsedMs(t));
    }
    sendMouse(viewport, QEvent::MouseButtonRelease, start + QPoint(Moves * 3, 0), Qt::LeftButton, Qt::NoButton);
    paintFrame();
    report("drag, move + paint", dragMs);
    // The starting point is fixed text; only the end is read from the item. A different first
    // position on the desk means changing it here.
    std::printf("  the dragged image moved from (75, 50) to (%.0f, %.0f)\n",
                item->pos().x(), item->pos().y());

    // --- the saturation slider of its panel
    AnimatedDialog::setInstantTransitions(true);
    item->openPanel(QPoint(400, 200));
    QApplication::processEvents();
    WorkDeskContext* panel = item->panel();
    // panel() can be null, and the slider below is reached through it.
    if (!panel) {
        std::fprintf(stderr, "the panel did not open\n");
        return 1;
    }
    QSlider* saturation = panel->slider(WorkDeskContext::Slider::Saturation);
    std::vector<double> slideMs;
    for (int i = 1; i <= SliderSteps; ++i) {
        QElapsedTimer t;
        t.start();
        // Runs from -1470 through 0 at step 50 to 1500. Each step asks for a new value, because
        // QSlider emits nothing when set to the one it already has.
        saturation->setValue(-1500 + i * 30);
        paintFrame();
        slideMs.push_back(elapsedMs(t));
    }
    report("saturation slider, value + paint", slideMs);
    // The zoom below compares unadjusted pictures with the plain painter's.
    saturation->setValue(0);
    paintFrame();
    // Closed so that the panel is not painted along with the zoom frames.
    item->closePanel();
    QApplication::processEvents();

    // --- desk-wide zoom against a plain painter
    std::vector<double> deskZoomMs, plainZoomMs;
    // Draws the pictures at the desk's present scales and returns the milliseconds. The image is
    // allocated before the clock starts.
    auto plainFrame = [&](const std::vector<qreal>& scales) {
        QImage frame(window.size(), QImage::Format_ARGB32_Premultiplied);
        QElapsedTimer t;
        t.start();
        QPainter p(&frame);
        // A new QImage has undefined contents, so the background has to be filled first.
        p.fillRect(frame.rect(), Qt::white);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int i = 0; i < Images; ++i) {
            // The scale divides: 1.5 makes 1440 x 1080 into 960 x 720, and a larger scale gives a
            // smaller picture. Picture 3 is drawn at (300, 125).
            const QSizeF s(decoded[size_t(i)].width() / scales[size_t(i)], decoded[size_t(i)].height() / scales[size_t(i)]);
            p.drawImage(QRectF(QPointF(75 + 75 * i, 50 + 25 * i), s), decoded[size_t(i)]);
        }
        p.end();
        return elapsedMs(t);
    };
    // The scales come in the order of deskIds(), and plainFrame pairs them with the pictures by
    // position. It reads one for each of the 20, so the list may not be shorter.
    auto scalesNow = [&] {
        std::vector<qreal> s;
        for (int id : desk->state().deskIds())
            s.push_back(desk->container(id)->state()->scale());
        return s;
    };
    // All steps in come first, then the same number out, giving ten pairs of times.
    for (int round = 0; round < 2; ++round) {
        QToolButton* button = round == 0 ? desk->zoomInButton() : desk->zoomOutButton();
        for (int i = 0; i < ZoomSteps; ++i) {
            QElapsedTimer t;
            t.start();
            // click() runs the connected slots before it returns, so the time covers the rescaling
            // as well as the paint.
            button->click();
            paintFrame();
            deskZoomMs.push_back(elapsedMs(t));
            // Taken right after the desk's own frame, so both draw the sizes that this step has
            // just set.
            plainZoomMs.push_back(plainFrame(scalesNow()));
        }
    }
    // Sums let slow steps weigh by their full length: desk times of 30 and 10 ms against plain
    // ones of 20 and 20 give 40 / 40 = 1.0.
    double deskSum = 0, plainSum = 0;
    for (double v : deskZoomMs)
        deskSum += v;
    for (double v : plainZoomMs)
        plainSum += v;
    std::printf("zoom all, %d steps in and %d out: desk median %.1f ms (max %.1f), plain QPainter median %.1f ms; "
                "ratio of sums %.2f (goal <= 1.5)\n",
                ZoomSteps, ZoomSteps, percentile(deskZoomMs, 0.5),
                *std::max_element(deskZoomMs.begin(), deskZoomMs.end()), percentile(plainZoomMs, 0.5),
                deskSum / plainSum);
    // Deleting the child takes it out of its parent, so `window` does not delete it again when it
    // goes out of scope.
    delete desk;
    return 0;
}
