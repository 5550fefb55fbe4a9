// What the wizard's window files share: the width of a step's text and
// panels, the pictures on its steps, options and buttons, and laying out
// option buttons down a panel.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <initializer_list>

class QRadioButton;
class QWidget;

namespace wizard::detail {

// Width in twips of a step's text and of the panel below it.
inline constexpr int kTextWidth = 5760;

enum class Motif {
    Wave,
    Disc,
    Tape,
    Microphone,
    Notes,
    Chord,
    Metronome,
    Document,
    Check,
    Clock,
    Score,
    Speakers,
    Drum,
    Globe,
    Tap,
    Question
};

// The picture beside a step's text.
QPixmap StepPicture(int step, QSize size);
// The picture on an option button.
QIcon OptionIcon(Motif motif);
// The picture on a small button.
QIcon ButtonIcon(Motif motif);

// A control's own Enabled, whatever its window shows.
bool OwnEnabled(const QWidget* control);

// Stacks option buttons down a panel, each as high as its wrapped caption.
void StackOptions(QWidget* panel, std::initializer_list<QRadioButton*> options, int top = 0);

} // namespace wizard::detail
