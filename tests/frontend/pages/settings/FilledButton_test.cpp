// The filled buttons of the settings cards against stock buttons under the
// style sheet that describes their look: the same sizes and pixels, at rest
// and under the mouse.
#include "frontend/pages/settings/FilledButton.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Runs the event loop three times, because handling one event can post the next: showing a window
// leads to layout, and layout leads to painting.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// A mouse move as the window system reports it: enter and leave follow.
void moveTo(QWidget* window, QPoint at)
{
    // The event goes to the QWindow and not to a widget, so that Qt itself finds the child under
    // the pointer and sends it enter and leave. windowHandle() is null until the window has been
    // shown, so show() must come first.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(window->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(window->windowHandle(), &move);
    settle();
}

// Both buttons go through the same setup, so a difference in size or pixels can only come from how
// FilledButton measures and paints itself.
void setUp(QPushButton* button, bool withIcon)
{
    button->setMinimumHeight(46);
    if (withIcon) {
        button->setIcon(Fonts::icon(QStringLiteral("save_as"), 22, Qt::white));
        button->setIconSize(QSize(22, 22));
    }
    button->setFont(Config::h6(QStringLiteral("OpenSans"), Qt::white, QFont::Bold).font);
}

TEST(FilledButton, MeasuresAndPaintsAsUnderItsSheetAtRestAndUnderTheMouse)
{
    struct Case {
        const char* text;
        int vertical;
        int horizontal;
        bool icon;
    };
    const std::vector<Case> cases = {
        {"verwalten", 8, 22, false},
        {"Kategorie hinzufügen", 8, 22, false},
        {"Konfiguration im Netzwerk speichern", 10, 26, true},
        {"Netzwerkkonfiguration laden", 10, 26, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QWidget window;
        window.resize(900, 100);
        auto* layout = new QHBoxLayout(&window);
        auto* painted = new FilledButton(QString::fromUtf8(c.text), c.vertical, c.horizontal);
        auto* reference = new QPushButton(QString::fromUtf8(c.text));
        setUp(painted, c.icon);
        setUp(reference, c.icon);
        // The two-string arg() fills %1 and %2 in one step, then each number takes the lowest
        // place left: %3 is the vertical padding and %4 the horizontal one, "8px 22px" in the
        // first case.
        reference->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                           " padding: %3px %4px; }"
                           "QPushButton:hover { background: %2; }")
                .arg(Config::primaryColor().name(), Config::primaryColor().lighter(125).name())
                .arg(c.vertical)
                .arg(c.horizontal));
        layout->addWidget(painted, 0, Qt::AlignLeft);
        layout->addWidget(reference, 0, Qt::AlignLeft);
        window.show();
        settle();
        EXPECT_EQ(painted->sizeHint(), reference->sizeHint());
        EXPECT_EQ(painted->minimumSizeHint(), reference->minimumSizeHint());
        // Stops the test on a mismatch, since pictures of different sizes could never be equal and
        // the comparisons below would say nothing more.
        ASSERT_EQ(painted->size(), reference->size());
        // As the button shows on its page: the page's ground in its corners.
        const auto look = [&](QWidget* button) { return window.grab(button->geometry()).toImage(); };
        EXPECT_EQ(look(painted), look(reference)) << "at rest";

        const QImage rest = look(painted);
        moveTo(&window, painted->geometry().center());
        ASSERT_TRUE(painted->underMouse());
        // Taken before the mouse moves on, as the painted button loses its hover look when the
        // pointer goes to the reference.
        const QImage paintedUnder = look(painted);
        moveTo(&window, reference->geometry().center());
        ASSERT_TRUE(reference->underMouse());
        // Without this check two buttons that both ignored the mouse would pass the comparison
        // below.
        EXPECT_NE(paintedUnder, rest) << "the ground lightens under the mouse";
        EXPECT_EQ(paintedUnder, look(reference)) << "under the mouse";
    }
}

} // namespace
