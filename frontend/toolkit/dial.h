// The half-circle dial of the tempo, speed and metronome gauges. The window
// computes where the needle's free end lies (in its own twips) and hands it
// over; the dial draws its face and the needle from its hub to that point.
#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

namespace nw {

class GaugeDial : public QWidget {
    Q_OBJECT
  public:
    explicit GaugeDial(QWidget* parent = nullptr);

    // The dial's place in the window, in twips; it also sets the geometry.
    void SetTwipsGeometry(int left, int top, int width, int height);
    // The dial's centre as the needle procedures take it (window twips, whole numbers).
    int CenterX() const;
    int CenterY() const;
    // The needle's pivot: 60 twips above the centre.
    QPoint Hub() const { return {CenterX(), CenterY() - 60}; }

    void SetNeedleEnd(int x, int y);
    QPoint NeedleEnd() const { return needleEnd_; }

    // Words at the left end, the top and the right end of the scale.
    void SetScaleLabels(const QString& left, const QString& middle, const QString& right);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPointF ToPixels(QPoint twips) const;

    int left_ = 0;
    int top_ = 0;
    int width_ = 1200;
    int height_ = 800;
    QPoint needleEnd_;
    QString labels_[3];
};

} // namespace nw
