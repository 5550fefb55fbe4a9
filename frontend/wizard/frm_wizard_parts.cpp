/*
 * Draws the wizard's pictures in code and arranges its option buttons. StepPicture, OptionIcon and
 * ButtonIcon differ in size and colours but share one path: Picture paints a rounded gradient
 * frame, then has DrawMotif draw a white line figure inside it. The pictures are painted anew at
 * each call and nothing is cached. StackOptions is separate from the drawing and places buttons by
 * the height each one reports for the panel's width.
 */
#include "wizard/frm_wizard_parts.h"

#include "toolkit/twips.h"
#include "wizard/step_engine.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace wizard::detail {

namespace {

// In twips, like the top argument of StackOptions, which converts both to pixels.
constexpr int kOptionGap = 90;

// Draws in fractions of u, the shorter side, around the centre, so a figure keeps its proportions
// in an oblong area; the wave and the staff lines stretch over the width instead. The pen is at
// least 1.5 wide: a 32 pixel icon leaves about 22 for the figure, and 22 / 22 = 1 would be too
// thin. Above 33 the line grows with the picture.
void DrawMotif(QPainter& p, Motif motif, const QRectF& r) {
    const double w = r.width(), h = r.height();
    const QPointF c = r.center();
    const double u = std::min(w, h);
    QPen pen(QColor(255, 255, 255), std::max(1.5, u / 22));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Draws a filled oval tilted by 20 degrees with its right end up. Save and restore confine the
    // brush, the shift and the rotation to the head, so the stems drawn afterwards use the normal
    // coordinates.
    const auto noteHead = [&](QPointF at, double size) {
        p.save();
        p.setBrush(Qt::white);
        p.translate(at);
        p.rotate(-20);
        p.drawEllipse(QRectF(-size * 0.6, -size * 0.42, size * 1.2, size * 0.84));
        p.restore();
    };
    switch (motif) {
    case Motif::Wave: {
        QPainterPath path(QPointF(r.left() + w * 0.1, c.y()));
        for (int i = 0; i <= 80; ++i) {
            const double x = r.left() + w * (0.1 + 0.8 * i / 80.0);
            // Rises from 0 at both ends to 1 at i = 40, so the wave fades out at the sides. The
            // inner sine runs to 80 * 0.55 = 44 radians, about seven full swings.
            const double envelope = std::sin(3.14159265 * i / 80.0);
            path.lineTo(x, c.y() - std::sin(i * 0.55) * h * 0.32 * envelope);
        }
        p.drawPath(path);
        break;
    }
    case Motif::Disc:
        p.drawEllipse(c, u * 0.38, u * 0.38);
        p.drawEllipse(c, u * 0.1, u * 0.1);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: this
        // one starts at 30 degrees and spans 60, giving a glint at the upper right.
        p.drawArc(QRectF(c.x() - u * 0.27, c.y() - u * 0.27, u * 0.54, u * 0.54), 30 * 16, 60 * 16);
        break;
    case Motif::Tape:
        p.drawRoundedRect(QRectF(c.x() - u * 0.42, c.y() - u * 0.27, u * 0.84, u * 0.54), u * 0.05, u * 0.05);
        p.drawEllipse(QPointF(c.x() - u * 0.18, c.y() - u * 0.04), u * 0.09, u * 0.09);
        p.drawEllipse(QPointF(c.x() + u * 0.18, c.y() - u * 0.04), u * 0.09, u * 0.09);
        p.drawLine(QPointF(c.x() - u * 0.25, c.y() + u * 0.2), QPointF(c.x() + u * 0.25, c.y() + u * 0.2));
        break;
    case Motif::Microphone:
        p.drawRoundedRect(QRectF(c.x() - u * 0.12, c.y() - u * 0.4, u * 0.24, u * 0.46), u * 0.12, u * 0.12);
        p.drawArc(QRectF(c.x() - u * 0.22, c.y() - u * 0.22, u * 0.44, u * 0.4), 200 * 16, 140 * 16);
        p.drawLine(QPointF(c.x(), c.y() + u * 0.18), QPointF(c.x(), c.y() + u * 0.36));
        p.drawLine(QPointF(c.x() - u * 0.14, c.y() + u * 0.36), QPointF(c.x() + u * 0.14, c.y() + u * 0.36));
        break;
    case Motif::Notes:
        noteHead(QPointF(c.x() - u * 0.15, c.y() + u * 0.22), u * 0.2);
        // The head reaches 0.6 * 0.2 = 0.12 to the right of its centre at -0.15, that is to -0.03,
        // so a stem at -0.04 touches it.
        p.drawLine(QPointF(c.x() - u * 0.04, c.y() + u * 0.2), QPointF(c.x() - u * 0.04, c.y() - u * 0.35));
        p.drawLine(QPointF(c.x() - u * 0.04, c.y() - u * 0.35), QPointF(c.x() + u * 0.2, c.y() - u * 0.2));
        break;
    case Motif::Chord:
        // Two beamed notes.
        for (const double side : {-1.0, 1.0}) {
            // The right-hand note sits 0.08 higher, head and stem alike. The stems end up at x =
            // -0.16 and 0.24 with tops at -0.32 and -0.4, which are exactly the end points of the
            // beam drawn below; move one and the other must follow.
            const QPointF head(c.x() + side * u * 0.2 - u * 0.06,
                               c.y() + u * 0.26 - (side > 0 ? u * 0.08 : 0));
            noteHead(head, u * 0.18);
            p.drawLine(QPointF(head.x() + u * 0.1, head.y() - u * 0.02),
                       QPointF(head.x() + u * 0.1, c.y() - u * 0.32 - (side > 0 ? u * 0.08 : 0)));
        }
        {
            QPen beam = pen;
            beam.setWidthF(pen.widthF() * 2.2);
            p.setPen(beam);
            p.drawLine(QPointF(c.x() - u * 0.16, c.y() - u * 0.32),
                       QPointF(c.x() + u * 0.24, c.y() - u * 0.4));
            p.setPen(pen);
        }
        break;
    case Motif::Metronome: {
        QPainterPath body;
        body.moveTo(c.x() - u * 0.3, c.y() + u * 0.38);
        body.lineTo(c.x() - u * 0.12, c.y() - u * 0.38);
        body.lineTo(c.x() + u * 0.12, c.y() - u * 0.38);
        body.lineTo(c.x() + u * 0.3, c.y() + u * 0.38);
        body.closeSubpath();
        p.drawPath(body);
        p.drawLine(QPointF(c.x(), c.y() + u * 0.25), QPointF(c.x() + u * 0.2, c.y() - u * 0.3));
        break;
    }
    case Motif::Document:
        p.drawRect(QRectF(c.x() - u * 0.28, c.y() - u * 0.38, u * 0.56, u * 0.76));
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(c.x() - u * 0.18, c.y() - u * 0.2 + i * u * 0.13),
                       QPointF(c.x() + u * 0.18, c.y() - u * 0.2 + i * u * 0.13));
        break;
    case Motif::Check: {
        QPainterPath tick;
        tick.moveTo(c.x() - u * 0.3, c.y());
        tick.lineTo(c.x() - u * 0.08, c.y() + u * 0.24);
        tick.lineTo(c.x() + u * 0.32, c.y() - u * 0.28);
        QPen thick = pen;
        thick.setWidthF(pen.widthF() * 2);
        p.setPen(thick);
        p.drawPath(tick);
        p.setPen(pen);
        break;
    }
    case Motif::Clock:
        p.drawEllipse(c, u * 0.38, u * 0.38);
        p.drawLine(c, QPointF(c.x(), c.y() - u * 0.26));
        p.drawLine(c, QPointF(c.x() + u * 0.18, c.y() + u * 0.08));
        break;
    case Motif::Score:
        for (int i = 0; i < 5; ++i)
            p.drawLine(QPointF(r.left() + w * 0.12, c.y() - u * 0.24 + i * u * 0.12),
                       QPointF(r.right() - w * 0.12, c.y() - u * 0.24 + i * u * 0.12));
        // The staff lines lie 0.12 apart from -0.24 to 0.24, so heads at 0.06 and -0.06 fall in
        // the spaces just below and above the middle line.
        noteHead(QPointF(c.x() - u * 0.15, c.y() + u * 0.06), u * 0.13);
        noteHead(QPointF(c.x() + u * 0.15, c.y() - u * 0.06), u * 0.13);
        break;
    case Motif::Speakers:
        for (const double side : {-1.0, 1.0}) {
            const QRectF box(c.x() + side * u * 0.24 - u * 0.13, c.y() - u * 0.26, u * 0.26, u * 0.52);
            p.drawRect(box);
            p.drawEllipse(QPointF(box.center().x(), box.center().y() + u * 0.08), u * 0.07, u * 0.07);
            p.drawEllipse(QPointF(box.center().x(), box.center().y() - u * 0.13), u * 0.04, u * 0.04);
        }
        break;
    case Motif::Drum:
        p.drawEllipse(QRectF(c.x() - u * 0.35, c.y() - u * 0.25, u * 0.7, u * 0.2));
        p.drawLine(QPointF(c.x() - u * 0.35, c.y() - u * 0.15), QPointF(c.x() - u * 0.35, c.y() + u * 0.2));
        p.drawLine(QPointF(c.x() + u * 0.35, c.y() - u * 0.15), QPointF(c.x() + u * 0.35, c.y() + u * 0.2));
        // The lower half of an ellipse whose middle is at 0.2, where the two side lines end, so
        // that it closes the drum's body.
        p.drawArc(QRectF(c.x() - u * 0.35, c.y() + u * 0.1, u * 0.7, u * 0.2), 180 * 16, 180 * 16);
        p.drawLine(QPointF(c.x() - u * 0.1, c.y() - u * 0.25), QPointF(c.x() - u * 0.3, c.y() - u * 0.42));
        break;
    case Motif::Globe:
        p.drawEllipse(c, u * 0.38, u * 0.38);
        p.drawEllipse(c, u * 0.16, u * 0.38);
        p.drawLine(QPointF(c.x() - u * 0.38, c.y()), QPointF(c.x() + u * 0.38, c.y()));
        break;
    case Motif::Tap:
        p.setBrush(Qt::white);
        p.drawEllipse(c, u * 0.22, u * 0.22);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, u * 0.38, u * 0.38);
        break;
    case Motif::Question: {
        QFont font = p.font();
        // Sized in pixels, so the question mark scales with the picture and not with the screen's
        // resolution.
        font.setPixelSize(static_cast<int>(u * 0.7));
        font.setBold(true);
        p.setFont(font);
        p.drawText(r, Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    }
}

// A framed picture with a soft gradient behind the motif.
QPixmap Picture(Motif motif, QSize size, QColor top, QColor bottom) {
    QPixmap pixmap(size);
    // A new pixmap's contents are undefined, and the corners outside the rounded frame are not
    // painted over, so they have to be cleared first.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel puts the frame's line, 1 wide, on the middle of the outermost pixels, so it
    // stays sharp and is not cut off.
    const QRectF area(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
    QLinearGradient fill(area.topLeft(), area.bottomRight());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setBrush(fill);
    p.setPen(QPen(bottom.darker(130), 1));
    const double radius = std::min(size.width(), size.height()) * 0.12;
    p.drawRoundedRect(area, radius, radius);
    // Keeps the figure clear of the frame: at 32 pixels the inset is 4.48 on each side.
    const double inset = std::min(size.width(), size.height()) * 0.14;
    DrawMotif(p, motif, area.adjusted(inset, inset, -inset, -inset));
    return pixmap;
}

} // namespace

QPixmap StepPicture(int step, QSize size) {
    // Indexed directly by step number, so step must lie between 0 and kLastStep; it is not
    // checked. A surplus entry does not compile, but a missing one would silently become the
    // enumerator with value 0, so a new step needs its motif at the right place.
    static const Motif motifs[kLastStep + 1] = {
        Motif::Notes,    Motif::Wave,  Motif::Metronome, Motif::Microphone, Motif::Document,
        Motif::Chord,    Motif::Notes, Motif::Chord,     Motif::Chord,      Motif::Metronome,
        Motif::Clock,    Motif::Score, Motif::Check,     Motif::Disc,       Motif::Clock,
        Motif::Question, Motif::Notes, Motif::Score,     Motif::Speakers};
    return Picture(motifs[step], size, QColor(86, 142, 205), QColor(28, 62, 120));
}

QIcon OptionIcon(Motif motif) {
    // The 32 pixels match the icon size that WrappedOption sets, and the 24 in ButtonIcon match
    // MakePictureButton, so the pictures need no scaling there.
    return QIcon(Picture(motif, QSize(32, 32), QColor(96, 168, 118), QColor(32, 96, 60)));
}

QIcon ButtonIcon(Motif motif) {
    return QIcon(Picture(motif, QSize(24, 24), QColor(110, 140, 190), QColor(40, 70, 130)));
}

// A control's own Enabled, whatever its window shows.
bool OwnEnabled(const QWidget* control) {
    // A null control counts as not enabled.
    return control && !control->testAttribute(Qt::WA_Disabled);
}

// Stacks option buttons down a panel, each as high as its wrapped caption.
void StackOptions(QWidget* panel, std::initializer_list<QRadioButton*> options, int top) {
    const int width = nw::Twips(kTextWidth);
    int y = nw::Twips(top);
    for (QRadioButton* option : options) {
        // Needs buttons that override heightForWidth, as WrappedOption does; a plain QRadioButton
        // answers -1. The result is fixed here, so a caption or font changed later needs a new
        // call.
        const int height = option->heightForWidth(width);
        option->setGeometry(0, y, width, height);
        // If the gap comes to 6 pixels, heights of 36 and 52 from a top of 0 put the second button
        // at 42 and end the panel at 100, since the gap is also added after the last button.
        y += height + nw::Twips(kOptionGap);
    }
    panel->resize(width, y);
}

} // namespace wizard::detail
