#pragma once

#include <QFrame>

#include <cstdint>

// A small colour panel that the operator clicks to choose a colour.
class ColorSwatch : public QFrame {
    Q_OBJECT
public:
    explicit ColorSwatch(QWidget* parent = nullptr);
    void SetColor(std::uint32_t bgr);
    std::uint32_t Color() const { return color_; }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::uint32_t color_ = 0;
};
