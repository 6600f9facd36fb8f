/*
 * Makes widgets in the shared look of the form as static functions that keep no state. The
 * builders return them without a parent, so the caller has to put them into a layout or delete
 * them. The same-category row is a switch row with fixed texts, and the rows and headers take
 * their text from the one plain label. A user's change leaves a switch row through its callback,
 * while a change by the program goes through setQuietly() and stays silent.
 */
#include "frontend/pages/importmanager/ImportFormParts.h"

#include "helpers/Fonts.h"
#include "helpers/ImportPreviewRules.h"
#include "helpers/PelvaneSwitch.h"
#include "helpers/PlainLabel.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

QWidget* ImportFormParts::card(QVBoxLayout*& layout)
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("importCard"));
    // The selector is the card's object name, so border and radius do not spread to the widgets
    // inside the card.
    card->setStyleSheet(QStringLiteral("#importCard { background: white; border: 1px solid #E4E1EC; border-radius: 15px; }"));
    // Handed out through the reference parameter but owned by the card: the caller fills it and
    // does not delete it.
    layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 15, 20, 15);
    layout->setSpacing(8);
    return card;
}

QLabel* ImportFormParts::header(const QString& text)
{
    QLabel* l = label(text, Config::h4(QStringLiteral("OpenSans"), Config::secondaryColor(), QFont::DemiBold));
    l->setContentsMargins(5, 15, 0, 5);
    return l;
}

QLabel* ImportFormParts::label(const QString& text, const TextStyle& style)
{
    return plainLabel(text, style);
}

QWidget* ImportFormParts::sameCategoryRow(const std::function<bool()>& sameCategory,
                                          std::function<void(bool)> onChanged, PelvaneSwitch** toggle)
{
    const bool same = sameCategory ? sameCategory() : true;
    // switchRow() tests its callback too, but this lambda counts as given even when `onChanged` is
    // empty, so the test is needed here as well.
    auto report = [onChanged = std::move(onChanged)](bool v) {
        if (onChanged)
            onChanged(v);
    };
    return switchRow(QStringLiteral("Kategorie übergreifend"), QStringLiteral("Jede Datei gehört der gleichen Kategorie an"),
                     same, std::move(report), toggle);
}

void ImportFormParts::setQuietly(PelvaneSwitch* toggle, bool on)
{
    if (toggle && toggle->isChecked() != on) {
        // Blocks toggled(), which would otherwise run the row's callback as if the user had
        // clicked.
        const QSignalBlocker block(toggle);
        toggle->setChecked(on);
    }
}

QWidget* ImportFormParts::switchRow(const QString& title, const QString& line, bool value,
                                    std::function<void(bool)> onChanged, PelvaneSwitch** toggle)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* sw = new PelvaneSwitch(value, 0.85, row);
    sw->setObjectName(title);
    layout->addWidget(sw, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(label(title, Config::h6(QStringLiteral("OpenSans"), Qt::black, QFont::DemiBold)));
    QLabel* explaining = label(line, Config::p(QStringLiteral("OpenSans"), QColor(0x61, 0x61, 0x61)));
    explaining->setWordWrap(true);
    texts->addWidget(explaining);
    layout->addLayout(texts, 1);
    // Connected after the switch got its start value, so that value is not reported. With the row
    // as context the connection ends with the row.
    QObject::connect(sw, &PelvaneSwitch::toggled, row, [onChanged](bool checked) {
        if (onChanged)
            onChanged(checked);
    });
    // The row owns the switch; the pointer is good only as long as the row lives.
    if (toggle)
        *toggle = sw;
    return row;
}

QWidget* ImportFormParts::row(const QString& text, QWidget* control)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The width is the measured text plus 12, but at least 120: a text of 130 gives 142, one of
    // 100 gives 120.
    QLabel* l = label(text, Config::p(QStringLiteral("OpenSans"), Qt::black, QFont::DemiBold));
    // As wide as the longest label of the form, so the controls line up.
    l->setFixedWidth(std::max(120, QFontMetrics(l->font()).horizontalAdvance(QStringLiteral("Befundkommentar")) + 12));
    layout->addWidget(l, 0, Qt::AlignVCenter);
    control->setMinimumWidth(60);
    layout->addWidget(control, 1);
    return row;
}

QPushButton* ImportFormParts::button(const QString& text, const QString& icon)
{
    auto* b = new QPushButton(text);
    b->setObjectName(text);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(45);
    b->setFont(Config::h6(QStringLiteral("OpenSans"), Qt::white, QFont::DemiBold).font);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                    " padding: 0 14px; } QPushButton:hover { background: %2; }")
                         .arg(Config::primaryColor().name(), Config::primaryColor().lighter(125).name()));
    if (!icon.isEmpty())
        b->setIcon(Fonts::icon(icon, 22, Qt::white));
    return b;
}

QString ImportFormParts::megabytes(qint64 bytes)
{
    return ImportPreviewRules::sizeText(bytes);
}
