#pragma once

#include <QMovie>
#include <QVariantAnimation>
#include <QWidget>

// The client's loading animation: the packaged animated picture
// "images/whiteLoading.gif", 75 by 75 unless given a smaller box. Without the
// picture it draws a turning arc in the primary colour instead.
class PelvaneLoadingIndicator : public QWidget {
    Q_OBJECT
public:
    explicit PelvaneLoadingIndicator(QWidget* parent = nullptr, int side = kSide);

    static constexpr int kSide = 75;
    static QString picturePath(); // "images/whiteLoading.gif" in the assets

    bool usesPicture() const { return _movie != nullptr; }
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QMovie* _movie = nullptr;
    QVariantAnimation _spin;
    qreal _angle = 0.0;
};
