/*
 * Builds a small dialog that asks whether tapped beats should be extended to either end of the
 * audio, and sketches the answer as three coloured bars. Check boxes and bars are two ways into
 * the same state: both change model_, and Recolour paints the outer bars from it. Form_Load clears
 * the dialog and the answers held by the project editor form. OK then copies the model's answers
 * there, while Cancel closes without writing, so the zeros set at load remain.
 */
#include "project_editor/frm_tapper.h"

#include "forms/registry.h"
#include "outside/outside_tools.h"
#include "toolkit/layout_table.h"
#include "toolkit/twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>

namespace project_editor {

namespace {

using K = nw::ControlKind;

constexpr int kHelpTopic = 137;

const nw::ControlRow kRows[] = {
    {K::Label, "lblHeader",
     "For best results, we recommend that you tap during the entire portion of the audio file you want "
     "converted.  However, Notewrighter can extend your tapping to the beginning and/or ending of the audio "
     "file if the tempo remains constant.",
     120, 120, 5310, 870},
    {K::CheckBox, "chkStart", "Extend tapping to the &BEGINNING of the audio file", 240, 1110, 5190, 300},
    {K::CheckBox, "chkEnd", "Extend tapping to the &END of the audio file", 240, 1470, 5190, 300},
    {K::Label, "imgLeftArrow", "\u25C0", 240, 1890, 240, 240},
    {K::PictureButton, "picStart", "", 480, 1950, 1500, 120},
    {K::PictureButton, "picMiddle", "", 1980, 1950, 1500, 120},
    {K::PictureButton, "picEnd", "", 3480, 1950, 1500, 120},
    {K::Label, "imgRightArrow", "\u25B6", 4980, 1890, 240, 240},
    {K::Button, "cmdOK", "&OK", 1560, 2400, 1215, 375},
    {K::Button, "cmdCancel", "&Cancel", 2880, 2400, 1215, 375},
    {K::Button, "cmdHelp", "&Help", 4200, 2400, 1215, 375},
};

// The colour is also kept as a property on the button, because ColourOf reads it back from there
// instead of parsing the style sheet.
void Paint(QToolButton* bar, const QColor& colour) {
    bar->setAutoFillBackground(true);
    bar->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background-color: %1; }").arg(colour.name()));
    bar->setProperty("barColour", colour);
}

// Looks the form up afresh at each call; callers test the result for null before they write to it.
forms::frmProperties* Editor() {
    return forms::Forms().Get<forms::frmProperties>();
}

} // namespace

frmTapper::frmTapper(QWidget* owner) : forms::Dialog(owner) {
    setObjectName(QStringLiteral("frmTapper"));
    setWindowTitle(QStringLiteral("Tap Extender"));
    setFixedSize(nw::Twips(5670), nw::Twips(2940));
    layout_ = std::make_unique<nw::FormLayout>(this, kRows);
    const nw::FormLayout& l = *layout_;
    auto* header = l.Get<QLabel>(QStringLiteral("lblHeader"));
    header->setWordWrap(true);
    header->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The explanation takes the lines its font needs; what lies below it moves down with it.
    const int extra = header->heightForWidth(header->width()) - header->height();
    // Controls move before the header is resized, because its old bottom edge decides which of
    // them lie below it. The window then grows by the same amount, so the gap under the buttons
    // stays as laid out.
    if (extra > 0) {
        for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (control != header && control->y() >= header->geometry().bottom())
                control->move(control->x(), control->y() + extra);
        header->resize(header->width(), header->height() + extra);
        setFixedSize(width(), height() + extra);
    }
    // The names must match those in kRows, and the types the control kinds given there.
    chkStart = l.Get<QCheckBox>(QStringLiteral("chkStart"));
    chkEnd = l.Get<QCheckBox>(QStringLiteral("chkEnd"));
    picStart = l.Get<QToolButton>(QStringLiteral("picStart"));
    picMiddle = l.Get<QToolButton>(QStringLiteral("picMiddle"));
    picEnd = l.Get<QToolButton>(QStringLiteral("picEnd"));
    cmdOK = l.Get<QPushButton>(QStringLiteral("cmdOK"));
    cmdCancel = l.Get<QPushButton>(QStringLiteral("cmdCancel"));
    cmdHelp = l.Get<QPushButton>(QStringLiteral("cmdHelp"));
    // The middle bar stands for the tapped part, which is there whatever the answers, so it takes
    // no clicks and Recolour leaves it alone.
    picMiddle->setEnabled(false);
    Paint(picMiddle, BarColour(TapExtender::BarColour::Active));

    // The model must change first, since Recolour reads the bar states from it.
    connect(chkStart, &QCheckBox::toggled, this, [this](bool on) {
        model_.SetStart(on);
        Recolour();
    });
    connect(chkEnd, &QCheckBox::toggled, this, [this](bool on) {
        model_.SetEnd(on);
        Recolour();
    });
    // The click flips the model, then brings the box into line. With the box clear, the model
    // becomes true and setChecked(true) fires toggled, whose handler stores the same value again
    // and repaints. That is why no Recolour is needed here.
    connect(picStart, &QToolButton::clicked, this, [this] {
        model_.ClickStartBar();
        chkStart->setChecked(model_.chkStart);
    });
    connect(picEnd, &QToolButton::clicked, this, [this] {
        model_.ClickEndBar();
        chkEnd->setChecked(model_.chkEnd);
    });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(cmdHelp, &QPushButton::clicked, this, [] { Global::ShowHelpTopic(kHelpTopic); });
    cmdOK->setDefault(true);
}

frmTapper::~frmTapper() = default;

QColor frmTapper::BarColour(TapExtender::BarColour colour) {
    const QPalette palette = QApplication::palette();
    return colour == TapExtender::BarColour::Active ? palette.color(QPalette::Active, QPalette::Highlight)
                                                    : palette.color(QPalette::Disabled, QPalette::Mid);
}

QColor frmTapper::ColourOf(const QToolButton* bar) const {
    return bar->property("barColour").value<QColor>();
}

void frmTapper::Recolour() {
    Paint(picStart, BarColour(model_.StartBar()));
    Paint(picEnd, BarColour(model_.EndBar()));
}

// Zeroing the editor's answers here is what makes a cancelled dialog count as "no" to both
// questions.
void frmTapper::Form_Load() {
    if (auto* editor = Editor()) {
        editor->ExtendStart = 0;
        editor->ExtendEnd = 0;
    }
    model_ = TapExtender{};
    chkStart->setChecked(false);
    chkEnd->setChecked(false);
    // setChecked(false) emits nothing when a box is already clear, as on the first load, so the
    // bars must be painted explicitly.
    Recolour();
}

// The answers are stored and CloseResult is set before Unload, so both are in place when the
// closing begins.
void frmTapper::cmdOK_Click() {
    if (auto* editor = Editor()) {
        editor->ExtendStart = model_.ExtendStart();
        editor->ExtendEnd = model_.ExtendEnd();
    }
    CloseResult = QDialog::Accepted;
    Unload(forms::UnloadMode::Code);
}

void frmTapper::cmdCancel_Click() {
    CloseResult = QDialog::Rejected;
    Unload(forms::UnloadMode::Code);
}

} // namespace project_editor
