// A horizontal slider that also shows a selected stretch of its scale as a
// band (SelStart, SelLength). A press anywhere on it takes the thumb there and
// drags it; MouseDown and MouseUp carry the keyboard modifiers, so a window
// can tell a plain drag from a Shift drag.
#pragma once

#include <QSlider>

namespace nw {

class RangeSlider : public QSlider {
    Q_OBJECT
  public:
    explicit RangeSlider(QWidget* parent = nullptr);

    int SelStart() const { return selStart_; }
    int SelLength() const { return selLength_; }
    void SetSelStart(int start);
    void SetSelLength(int length);

    // Where the band lies, in the slider's pixels (empty for a zero-length band).
    QRect SelectionBandRect() const;
    // The scale value under a point of the slider.
    int ValueAt(const QPoint& point) const;

  signals:
    // MouseDown runs before the thumb moves to the pressed point.
    void MouseDown(Qt::KeyboardModifiers modifiers);
    void MouseUp(Qt::KeyboardModifiers modifiers);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // Where the scale runs, in the slider's pixels: the thumb's centre travels
    // `span` pixels from `origin`; `middle` is the groove's centre line.
    struct Track {
        int origin;
        int span;
        int middle;
        bool upsideDown;
    };
    Track TrackOf() const;
    int PixelOf(const Track& track, int value) const;

    int selStart_ = 0;
    int selLength_ = 0;
    bool dragging_ = false;
};

} // namespace nw
