#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// A building block of the settings frame: a header pill (150 wide, at least
// 50 high, the title white and bold on the brand colour) or a titled card
// (the title centred and bold above a white card with rounded corners and a
// faint shadow, 200 to 700 wide, at least 150 high, 25 around and inside it,
// holding the content).
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    // A header pill.
    explicit SettingsSection(const QString& title, QWidget* parent = nullptr);
    // A header (content ignored) or a card holding `content`.
    SettingsSection(const QString& title, bool isHeader, QWidget* content, QWidget* parent = nullptr);

    const QString& title() const { return _title; }
    bool isHeader() const { return _isHeader; }
    QWidget* content() const { return _content; }
    // The white card of a card section; nullptr for a header.
    QWidget* card() const { return _card; }
    QLabel* titleLabel() const { return _titleLabel; }

    static constexpr int kPillWidth = 150;
    static constexpr int kPillMinHeight = 50;
    static constexpr int kCardMinWidth = 200;
    static constexpr int kCardMaxWidth = 700;
    static constexpr int kCardMinHeight = 150;
    static constexpr int kSpace = 25;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _title;
    bool _isHeader;
    QWidget* _content = nullptr;
    QWidget* _card = nullptr;
    QLabel* _titleLabel = nullptr;
};
