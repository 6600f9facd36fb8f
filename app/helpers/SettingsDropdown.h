#pragma once

#include <QComboBox>

#include <functional>

// The drop-down of a settings row: 50 high, no frame and no ground, the shown
// entry and its entries bold in the brand colour. Choosing an entry reports it; while the menu is open, the
// entry under the pointer becomes the remembered value, which a tap on the
// row beside the drop-down reports (see SettingsUtil::dropdown). The mouse
// wheel never changes the entry: it scrolls the page the row stands in, so
// scrolling past a drop-down cannot choose another value unnoticed.
class SettingsDropdown : public QComboBox {
    Q_OBJECT
public:
    SettingsDropdown(const QStringList& items, std::function<void(const QString&)> onChanged,
                     const QString& value, QWidget* parent = nullptr);

    const QString& rememberedValue() const { return _remembered; }

    static constexpr int kHeight = 50;
    static constexpr int kPadding = 4;
    static constexpr int kArrowWidth = 16;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void showPopup() override;
    // The sheet the drop-down takes when its list first opens.
    static QString styleSheetText();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool _building = true;
    bool _shown = false;
    mutable QSize _sizeHint;
    std::function<void(const QString&)> _onChanged;
    QString _remembered;
};
