/*
 * Builds a centred column of icon, texts and close button once in the constructor; afterwards the
 * setters only exchange label texts. The labels exist for the whole life of the widget, so the
 * setters can be called at any time and in any order.
 */
#include "helpers/ModulePlaceholder.h"

#include "frontend/pages/ModuleEntry.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"
#include "helpers/PlainLabel.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// The label starts empty; the caller sets its name and text. Word wrap lets long module names and
// patient lines grow downwards instead of widening the page.
QLabel* wrappedLabel(const TextStyle& style, QWidget* parent)
{
    QLabel* label = plainLabel(QString(), style, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

} // namespace

ModulePlaceholder::ModulePlaceholder(const QString& module, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("modulePlaceholder"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(18);
    // This stretch and the equal one at the end share the spare height, which keeps the column in
    // the vertical middle.
    layout->addStretch(1);

    QLabel* icon = Fonts::iconLabel(QStringLiteral("construction"), 60, Config::primaryColor(), this);
    icon->setObjectName(QStringLiteral("icon"));
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    _module = wrappedLabel(Config::h1(QStringLiteral("OpenSans"), Config::primaryColor(), QFont::Bold), this);
    _module->setObjectName(QStringLiteral("module"));
    _module->setText(module);
    layout->addWidget(_module);

    _details = wrappedLabel(Config::h5(QStringLiteral("OpenSans"), Qt::black), this);
    _details->setObjectName(QStringLiteral("details"));
    // Hidden until setDetails() brings lines, as the layout gives a hidden label no room.
    _details->hide();
    layout->addWidget(_details);

    _patient = wrappedLabel(Config::h4(QStringLiteral("OpenSans"), Qt::black, QFont::Bold), this);
    _patient->setObjectName(QStringLiteral("patient"));
    layout->addWidget(_patient);

    _notAvailable = wrappedLabel(Config::h5(QStringLiteral("OpenSans"), QColor(0x61, 0x61, 0x61)), this);
    _notAvailable->setObjectName(QStringLiteral("notAvailable"));
    _notAvailable->setText(notAvailableText());
    layout->addWidget(_notAvailable);

    _close = new QPushButton(closeText(), this);
    _close->setObjectName(QStringLiteral("close"));
    _close->setCursor(Qt::PointingHandCursor);
    _close->setMinimumHeight(42);
    _close->setFont(Config::h6(QStringLiteral("OpenSans"), Qt::white, QFont::Bold).font);
    // Hover and pressed colours are derived from the primary colour, so a change in Config carries
    // over to all three states. The text colour comes from here; of the h6 style only the font is
    // used.
    _close->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; border: none; border-radius: 10px; padding: 8px 22px; }"
        "QPushButton:hover { background: %2; }"
        "QPushButton:pressed { background: %3; }")
        .arg(Config::primaryColor().name(), Config::primaryColor().lighter(125).name(),
             Config::primaryColor().darker(125).name()));
    // The check comes before the move, which empties the parameter. Without a callback the button
    // still shows, but a click does nothing.
    if (onClose)
        connect(_close, &QPushButton::clicked, this, [onClose = std::move(onClose)] { onClose(); });
    layout->addSpacing(10);
    layout->addWidget(_close, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    // Fills the patient line with the "no patient" text until a caller supplies one.
    setPatient(std::nullopt);
}

void ModulePlaceholder::setModule(const QString& module)
{
    _module->setText(module);
}

void ModulePlaceholder::setDetails(const QStringList& lines)
{
    // One line per entry; an empty list hides the label again.
    _details->setText(lines.join(QLatin1Char('\n')));
    _details->setVisible(!lines.isEmpty());
}

void ModulePlaceholder::setPatient(const std::optional<Patient>& patient)
{
    // The "Patient: " prefix belongs only to a real patient; noPatientText() stands alone.
    _patient->setText(patient ? QStringLiteral("Patient: ") + ModuleEntry::describePatient(*patient) : noPatientText());
}
