/*
 * Builds a window's controls from a table in one pass. The constructor takes each row through
 * SplitName, Container and Make, then records the control in controls_ under its name and index.
 * Container looks parents up in that same map, so the order of the rows matters: a parent comes
 * before its contents, and a label directly before the control it serves. A malformed row throws
 * out of the constructor, and the controls built before it stay children of their parents.
 */
#include "toolkit/layout_table.h"

#include "toolkit/dial.h"
#include "toolkit/key_rule.h"
#include "toolkit/numeric_box.h"
#include "toolkit/range_slider.h"
#include "toolkit/sliders.h"
#include "toolkit/tab_control.h"
#include "toolkit/time_box.h"
#include "toolkit/transport_bar.h"
#include "toolkit/twips.h"
#include "toolkit/up_down.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QToolButton>

namespace nw {

namespace {

// Being noreturn, it lets Container end in a call to it without returning a value.
[[noreturn]] void Malformed(const QString& what) {
    throw std::invalid_argument(what.toStdString());
}

// Splitting an empty string would give one empty entry, so a list or tab control without a caption
// is handled apart and gets none.
QStringList Entries(const QString& caption) {
    return caption.isEmpty() ? QStringList() : caption.split(QLatin1Char('|'));
}

} // namespace

std::pair<QString, int> FormLayout::SplitName(const QString& name) {
    // At most four digits are taken, so toInt cannot overflow; "x(12345)" matches neither pattern
    // and throws.
    static const QRegularExpression element(QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*)\\((\\d{1,4})\\)$"));
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (const QRegularExpressionMatch m = element.match(name); m.hasMatch())
        return {m.captured(1), m.captured(2).toInt()};
    if (!plain.match(name).hasMatch()) Malformed(QStringLiteral("not a control name: \"%1\"").arg(name));
    // An index of -1 marks a single control. No element can have it, as the pattern takes no minus
    // sign.
    return {name, -1};
}

FormLayout::FormLayout(QWidget* form, std::span<const ControlRow> rows) : form_(form) {
    QLabel* waitingForBuddy = nullptr;
    for (const ControlRow& row : rows) {
        const auto key = SplitName(QString::fromUtf8(row.name));
        // Keys sort by name, then index, and -1 comes before any element, so the search below
        // starts at the first control of this name. Once "opt(0)" is built, "opt(1)" is accepted,
        // while "opt" or a second "opt(0)" throws.
        const bool isArray = key.second >= 0;
        // A name is either one control or a control array, never both.
        for (auto it = controls_.lower_bound({key.first, -1});
             it != controls_.end() && it->first.first == key.first; ++it)
            if (it->first == key || (it->first.second >= 0) != isArray)
                Malformed(QStringLiteral("control \"%1\" is built twice").arg(QString::fromUtf8(row.name)));
        QWidget* parent = Container(QString::fromUtf8(row.container ? row.container : ""));
        QWidget* control = Make(row, parent);
        control->setObjectName(key.first);
        if (isArray) control->setProperty("nwIndex", key.second);
        // Recorded only after its parent was looked up, so a row cannot name itself as its
        // container.
        controls_[key] = control;
        if (waitingForBuddy) waitingForBuddy->setBuddy(control);
        auto* label = row.kind == ControlKind::Label ? qobject_cast<QLabel*>(control) : nullptr;
        // Set anew on each row, so a label waits for the next row only. The kind is checked
        // because a Picture is a QLabel too.
        waitingForBuddy = label && !AccessKeyOf(label->text()).isNull() ? label : nullptr;
    }
}

// The name of a control array alone finds nothing: without an index the search is for -1, which no
// element has.
QWidget* FormLayout::Find(const QString& name, int index) const {
    const auto it = controls_.find({name, index});
    return it == controls_.end() ? nullptr : it->second;
}

QWidget* FormLayout::Container(const QString& container) const {
    if (container.isEmpty()) return form_;
    const auto [name, index] = SplitName(container);
    // A control array element is tried before a tab page. The two cannot compete, since the
    // constructor refuses a name used both for a single control and for an array.
    if (QWidget* control = Find(name, index)) return control;
    // "tabProperties(0)": page 0 of the tab control tabProperties.
    if (index >= 0)
        if (auto* tabs = qobject_cast<nw::TabControl*>(Find(name)))
            if (QWidget* page = tabs->Page(index)) return page;
    Malformed(QStringLiteral("container \"%1\" is not built before its controls").arg(container));
}

QWidget* FormLayout::Make(const ControlRow& row, QWidget* parent) const {
    const QString caption = QString::fromUtf8(row.caption ? row.caption : "");
    // A square control counts as wide and so becomes horizontal.
    const bool wide = row.width >= row.height;
    QWidget* control = nullptr;
    switch (row.kind) {
    case ControlKind::Label:
        control = new QLabel(caption, parent);
        break;
    case ControlKind::Button: {
        auto* button = new QPushButton(caption, parent);
        // In a QDialog push buttons start out as auto-default, and Enter would then press one.
        button->setAutoDefault(false);
        control = button;
        break;
    }
    case ControlKind::CheckBox:
        control = new QCheckBox(caption, parent);
        break;
    case ControlKind::Option:
        control = new QRadioButton(caption, parent);
        break;
    case ControlKind::TextBox:
        control = new QLineEdit(caption, parent);
        break;
    case ControlKind::NumericBox: {
        auto* box = new NumericBox(parent);
        box->setText(caption);
        control = box;
        break;
    }
    case ControlKind::TimeBox: {
        auto* box = new TimeBox(parent);
        // With no caption the box keeps the text it was created with.
        if (!caption.isEmpty()) box->SetText(caption);
        control = box;
        break;
    }
    case ControlKind::ComboBox:
    case ControlKind::EditCombo: {
        auto* list = new QComboBox(parent);
        list->setEditable(row.kind == ControlKind::EditCombo);
        list->addItems(Entries(caption));
        control = list;
        break;
    }
    case ControlKind::ListBox: {
        auto* list = new QListWidget(parent);
        list->addItems(Entries(caption));
        control = list;
        break;
    }
    case ControlKind::Frame:
        control = new QGroupBox(caption, parent);
        break;
    case ControlKind::Panel: {
        auto* panel = new QFrame(parent);
        panel->setFrameShape(QFrame::NoFrame);
        control = panel;
        break;
    }
    case ControlKind::Slider:
        control = new QSlider(wide ? Qt::Horizontal : Qt::Vertical, parent);
        break;
    case ControlKind::NegatedSlider:
        control = new NegatedSlider(wide ? Qt::Horizontal : Qt::Vertical, parent);
        break;
    case ControlKind::RangeSlider:
        control = new RangeSlider(parent);
        break;
    case ControlKind::UpDown:
        control = new UpDown(wide ? Qt::Horizontal : Qt::Vertical, parent);
        break;
    case ControlKind::ProgressBar:
        control = new QProgressBar(parent);
        break;
    case ControlKind::PictureButton: {
        auto* button = new QToolButton(parent);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        control = button;
        break;
    }
    case ControlKind::Picture:
        control = new QLabel(parent);
        break;
    case ControlKind::ScrollBar:
        control = new QScrollBar(wide ? Qt::Horizontal : Qt::Vertical, parent);
        break;
    case ControlKind::Dial: {
        auto* dial = new GaugeDial(parent);
        dial->SetTwipsGeometry(row.left, row.top, row.width, row.height);
        // Returns early because the dial has already taken its place from the row; PlaceTwips
        // below is for the other kinds.
        return dial;
    }
    case ControlKind::TabControl: {
        auto* tabs = new nw::TabControl(parent);
        // The pages are made along with the control, because later rows may name them as
        // containers.
        for (const QString& tab : Entries(caption))
            tabs->AddTab(tab);
        control = tabs;
        break;
    }
    case ControlKind::TransportBar:
        control = new nw::TransportBar(parent);
        break;
    }
    // The switch has no default, so a kind outside the enum leaves the pointer null and is
    // reported here, before PlaceTwips would be given it.
    if (!control)
        Malformed(QStringLiteral("unknown kind of control for \"%1\"").arg(QString::fromUtf8(row.name)));
    PlaceTwips(control, row.left, row.top, row.width, row.height);
    return control;
}

} // namespace nw
