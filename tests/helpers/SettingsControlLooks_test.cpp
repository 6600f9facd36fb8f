// The painted controls of the settings rows against stock Qt controls under
// the style sheet that describes their look: the same sizes and the same
// pixels. And the wrapping row label, whose remembered heights follow every
// change that a height depends on.
#include "helpers/Config.h"
#include "helpers/SettingsDropdown.h"
#include "helpers/SettingsTextField.h"
#include "helpers/WrapLabel.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Renders onto white with only DrawChildren set, so the window background is left out and
// transparent parts show the same white for both controls. The widget need not be shown, but it
// must have its final size.
QImage shot(QWidget* w)
{
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Pixels that differ, leaving out squares of `corner` at the four corners.
int differing(const QImage& a, const QImage& b, int corner = 0)
{
    // -1 can never equal the expected 0, so pictures of different sizes fail the comparison
    // instead of being read out of range.
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            // With a width of 209 and a corner of 4, columns 0 to 3 and 205 to 208 are left out,
            // but only in the top and bottom four rows. A corner of 0 excludes nothing.
            const bool inCorner = (x < corner || x >= a.width() - corner) && (y < corner || y >= a.height() - corner);
            if (!inCorner && a.pixel(x, y) != b.pixel(x, y))
                ++n;
        }
    return n;
}

QFont boldBody()
{
    // Works on a copy, so the shared configuration font does not turn bold.
    QFont bold = Config::p().font;
    bold.setBold(true);
    return bold;
}

// A stock drop-down set up as a settings drop-down, drawn by the sheet.
std::unique_ptr<QComboBox> sheetDropdown(const QStringList& items, const QString& value)
{
    auto box = std::make_unique<QComboBox>();
    box->setFixedHeight(SettingsDropdown::kHeight);
    box->setFrame(false);
    box->setFont(boldBody());
    for (const QString& item : items) {
        box->addItem(item);
        // count() - 1 is the item just added; font and colour are set per entry in addition to
        // those of the box.
        box->setItemData(box->count() - 1, boldBody(), Qt::FontRole);
        box->setItemData(box->count() - 1, Config::primaryColor(), Qt::ForegroundRole);
    }
    // A value that is not in the list gives -1 from findText, which leaves the box without a
    // current item. The cases with no category and with an unlisted value depend on this.
    box->setCurrentIndex(box->findText(value, Qt::MatchExactly));
    box->setStyleSheet(QStringLiteral("QComboBox { color: %1; background: transparent; border: none; padding: 0px 4px; }"
                                      " QComboBox:focus { outline: none; }")
                           .arg(Config::primaryColor().name()));
    return box;
}

// Numbered from 1, so "Kategorie 12" is among the forty and is a real selection.
QStringList categories(int n)
{
    QStringList names;
    for (int i = 1; i <= n; ++i)
        names << QStringLiteral("Kategorie %1").arg(i);
    return names;
}

TEST(SettingsControlLooks, DropdownMeasuresAndPaintsAsUnderItsSheet)
{
    struct Case {
        const char* what;
        QStringList items;
        QString value;
        bool enabled;
    };
    // Besides plain lists, the cases cover an empty list, a value missing from its list, and the
    // disabled look both with and without a selection.
    const std::vector<Case> cases = {
        {"modes", {QStringLiteral("Automatisiert"), QStringLiteral("Nachfragen"), QStringLiteral("Manuell")},
         QStringLiteral("Nachfragen"), true},
        {"formats", {QStringLiteral("TIFF"), QStringLiteral("PNG"), QStringLiteral("JPG")}, QStringLiteral("TIFF"), true},
        {"forty categories", categories(40), QStringLiteral("Kategorie 12"), true},
        {"no category", {}, QString(), false},
        {"value not in the list", {QStringLiteral("Röntgen"), QStringLiteral("Foto")}, QStringLiteral("Dokument"), true},
        {"disabled", {QStringLiteral("Röntgen"), QStringLiteral("Foto")}, QStringLiteral("Foto"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsDropdown painted(c.items, {}, c.value);
        auto reference = sheetDropdown(c.items, c.value);
        painted.setEnabled(c.enabled);
        reference->setEnabled(c.enabled);
        EXPECT_EQ(painted.sizeHint(), reference->sizeHint());
        EXPECT_EQ(painted.minimumSizeHint(), reference->minimumSizeHint());
        // The preferred width leaves no spare room, while 260 is the same for all cases; together
        // they show whether text and arrow keep their places when the width changes.
        for (int width : {reference->sizeHint().width(), 260}) {
            painted.resize(width, SettingsDropdown::kHeight);
            reference->resize(width, SettingsDropdown::kHeight);
            EXPECT_EQ(differing(shot(&painted), shot(reference.get())), 0) << "width " << width;
        }
    }
}

TEST(SettingsControlLooks, DropdownLooksTheSameOnceItsListHasOpened)
{
    const QStringList items = {QStringLiteral("Automatisiert"), QStringLiteral("Nachfragen"), QStringLiteral("Manuell")};
    SettingsDropdown dropdown(items, {}, QStringLiteral("Manuell"));
    dropdown.resize(dropdown.sizeHint().width(), SettingsDropdown::kHeight);
    dropdown.show();
    QApplication::processEvents();
    // Size and picture are taken before the list first opens, as the state that must survive the
    // opening.
    const QSize before = dropdown.sizeHint();
    const QImage closed = shot(&dropdown);
    dropdown.showPopup();
    QApplication::processEvents();
    dropdown.hidePopup();
    QApplication::processEvents();
    // Once the list has been open the control carries a style sheet, and neither its size nor a
    // single pixel may differ from before.
    EXPECT_FALSE(dropdown.styleSheet().isEmpty());
    EXPECT_EQ(dropdown.sizeHint(), before);
    EXPECT_EQ(differing(shot(&dropdown), closed), 0);
}

TEST(SettingsControlLooks, TextFieldMeasuresAndPaintsAsUnderItsSheet)
{
    // The empty text brings the placeholder into the comparison, which the other two hide.
    for (const QString& text : {QString(), QStringLiteral("PVT2MD.gdt"), QStringLiteral("ein sehr langer Dateiname.gdt")}) {
        SCOPED_TRACE(text.toStdString());
        SettingsTextField painted(nullptr, std::nullopt, QStringLiteral("Hinweis"), {});
        painted.setText(text);
        QLineEdit reference;
        reference.setFixedHeight(SettingsTextField::kHeight);
        reference.setFont(Config::p().font);
        reference.setPlaceholderText(QStringLiteral("Hinweis"));
        reference.setText(text);
        reference.setStyleSheet(QStringLiteral("QLineEdit { background-color: white; border: 1px solid #212121;"
                                               " border-radius: 4px; padding: 0px 12px; }"));
        // The sheet names no text colours, so they come from this palette: black for the text and
        // the primary colour at half strength for the placeholder.
        QPalette pal = reference.palette();
        QColor hint = Config::primaryColor();
        hint.setAlphaF(0.5);
        pal.setColor(QPalette::PlaceholderText, hint);
        pal.setColor(QPalette::Text, Qt::black);
        reference.setPalette(pal);
        // Only the width hint is compared; the height is fixed at kHeight in the reference.
        EXPECT_EQ(painted.sizeHint().width(), reference.sizeHint().width());
        painted.resize(209, SettingsTextField::kHeight);
        reference.resize(209, SettingsTextField::kHeight);
        // The frame and the text in place; the rounding of the corners is
        // smoothed a little differently.
        EXPECT_EQ(differing(shot(&painted), shot(&reference), 4), 0);
    }
}

// A label set up as `label`, made afresh: what the height must be.
int freshHeight(const WrapLabel& label, int width)
{
    // A new label has no remembered heights, so its answer is always measured. Every property that
    // affects the height has to be copied here; one left out would make the expectation wrong once
    // a test changes it.
    QLabel fresh;
    fresh.setTextFormat(label.textFormat());
    fresh.setWordWrap(label.wordWrap());
    fresh.setFont(label.font());
    fresh.setMargin(label.margin());
    fresh.setIndent(label.indent());
    fresh.setContentsMargins(label.contentsMargins());
    fresh.setText(label.text());
    return fresh.heightForWidth(width);
}

TEST(SettingsControlLooks, WrapLabelHeightsFollowWhatTheyDependOn)
{
    WrapLabel label;
    label.setFont(Config::p().font);
    label.setText(QStringLiteral("Patient Namensauflösung"));
    const std::vector<int> widths = {40, 90, 160, 400};
    // Asks for all widths twice: the first round shows that a change dropped outdated heights, the
    // second that the remembered ones equal the measured ones.
    const auto check = [&](const char* after) {
        SCOPED_TRACE(after);
        for (int round = 0; round < 2; ++round) // measured, then remembered
            for (int w : widths)
                EXPECT_EQ(label.heightForWidth(w), freshHeight(label, w)) << "width " << w;
    };
    check("the first text");
    // The changes add up on the same label, so their order matters: the margin, the indent and the
    // contents margins still apply when wrapping is switched off and on again.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"a longer text", [&] { label.setText(QStringLiteral("Überprüfung des Patientennamen bei jedem GDT Aufruf")); }},
        {"a larger font", [&] { QFont f = label.font(); f.setPointSize(f.pointSize() + 6); label.setFont(f); }},
        {"a margin", [&] { label.setMargin(9); }},
        {"an indent", [&] { label.setIndent(30); }},
        {"contents margins", [&] { label.setContentsMargins(20, 3, 20, 3); }},
        {"no wrapping", [&] { label.setWordWrap(false); }},
        {"wrapping again", [&] { label.setWordWrap(true); }},
        {"a short text", [&] { label.setText(QStringLiteral("DICOM")); }},
    };
    // Each check leaves heights remembered for all four widths, so the next change always meets
    // filled entries that it has to invalidate.
    for (const auto& [what, change] : changes) {
        change();
        check(what);
    }
}

} // namespace
