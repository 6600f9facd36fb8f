/*
 * Builds either a coloured title pill or a title above a white card; one constructor does the work
 * for both. The header path returns early, so _card and _content stay null there, and paintEvent
 * takes the null card as the sign to paint no shadow. The section paints the shadow itself because
 * Qt paints a parent before its children, which puts the card on top of it.
 */
#include "frontend/pages/settings/SettingsSection.h"

#include "helpers/CardShadow.h"
#include "helpers/Config.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <utility>

namespace {
// The rounded, filled background of the pill and of the card.
class RoundedBox : public QWidget {
public:
    RoundedBox(QColor color, qreal radius, QWidget* parent = nullptr)
        : QWidget(parent), _color(std::move(color)), _radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The corners outside the path stay unpainted, so the parent shows through them, with the
        // card's shadow where there is one.
        path.addRoundedRect(QRectF(rect()), _radius, _radius);
        p.fillPath(path, _color);
    }

private:
    QColor _color;
    qreal _radius;
};
} // namespace

SettingsSection::SettingsSection(const QString& title, QWidget* parent) : SettingsSection(title, true, nullptr, parent)
{
}

SettingsSection::SettingsSection(const QString& title, bool isHeader, QWidget* content, QWidget* parent)
    : QWidget(parent), _title(title), _isHeader(isHeader)
{
    setObjectName(isHeader ? QStringLiteral("settingsHeader") : QStringLiteral("settingsCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _titleLabel = new QLabel(this);
    _titleLabel->setTextFormat(Qt::PlainText);
    _titleLabel->setText(title);
    _titleLabel->setAlignment(Qt::AlignCenter);

    if (isHeader) {
        auto* pill = new RoundedBox(Config::primaryColor(), 25, this);
        pill->setObjectName(QStringLiteral("pill"));
        pill->setFixedWidth(kPillWidth);
        pill->setMinimumHeight(kPillMinHeight);
        auto* pillLayout = new QVBoxLayout(pill);
        pillLayout->setContentsMargins(10, 5, 10, 5);
        _titleLabel->setParent(pill);
        // Only the font of the text style is used here; the white of the title comes from the
        // palette below.
        _titleLabel->setFont(Config::h6(QStringLiteral("OpenSans"), Qt::white, QFont::Bold).font);
        QPalette pal = _titleLabel->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        _titleLabel->setPalette(pal);
        // Margins of 10 on both sides leave 130 of the 150 for the text. A longer title wraps, and
        // the pill may grow past its minimum height.
        _titleLabel->setWordWrap(true);
        pillLayout->addWidget(_titleLabel);
        layout->addWidget(pill, 0, Qt::AlignCenter);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        return;
    }

    layout->setContentsMargins(kSpace, kSpace, kSpace, kSpace);
    layout->setSpacing(10);
    _titleLabel->setFont(Config::h5(QStringLiteral("OpenSans"), Qt::black, QFont::Bold).font);
    layout->addWidget(_titleLabel);
    _card = new RoundedBox(Qt::white, 15, this);
    _card->setObjectName(QStringLiteral("card"));
    _card->setMinimumSize(kCardMinWidth, kCardMinHeight);
    _card->setMaximumWidth(kCardMaxWidth);
    auto* cardLayout = new QVBoxLayout(_card);
    cardLayout->setContentsMargins(kSpace, kSpace, kSpace, kSpace);
    if (content) {
        _content = content;
        cardLayout->addWidget(content);
    }
    // Takes the spare height below the content, so the content stays at the top of a tall card.
    cardLayout->addStretch(1);
    _card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Centred, as wide as the space allows up to its greatest width.
    auto* centre = new QHBoxLayout;
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addStretch(0);
    // In a section 1000 wide, 950 remain inside the margins: the card takes its 700 and the two
    // stretches share the other 250. At 600 the card takes all of the 550.
    centre->addWidget(_card, 1);
    centre->addStretch(0);
    layout->addLayout(centre, 1);
}

void SettingsSection::paintEvent(QPaintEvent*)
{
    // The card's faint shadow, painted here behind it (it falls into the 25
    // around the card).
    if (!_card || !_card->isVisible())
        return;
    QPainter p(this);
    // The card is a direct child, though a nested layout places it, so its geometry is already in
    // this widget's coordinates. The radius repeats the 15 given to the card's RoundedBox; change
    // both together.
    CardShadow::paint(p, QRectF(_card->geometry()), {.radius = 15, .blur = 18, .offset = {0, 2}, .color = QColor(0, 0, 0, 40)});
}
