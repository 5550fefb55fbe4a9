/*
 * Fetches the controls the editors have in common from a window's layout, gives them their fixed
 * properties and hands them back as plain pointers. The button names are fixed here, so a layout
 * must use cmdLoad, cmdSaveAs, cmdOK, cmdCancel, cmdApply and cmdHelp; just the name box may be
 * called something else. No click is connected: that is left to the caller.
 */
#include "ensembles/file_row.h"

#include "toolkit/focus.h"
#include "toolkit/layout_table.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace Ensembles {

namespace {

// "drum kit" -> "Drum Kit"
QString Titled(const QString& words) {
    QStringList parts = words.split(QLatin1Char(' '));
    // Doubled spaces split into empty parts; they are skipped, since part[0] needs a character,
    // and join puts the spaces back.
    for (QString& part : parts)
        if (!part.isEmpty()) part[0] = part[0].toUpper();
    return parts.join(QLatin1Char(' '));
}

} // namespace

FileRow SetUpFileRow(const nw::FormLayout& layout, const char* nameBox, const QString& what) {
    FileRow row;
    row.name = layout.Get<QLineEdit>(nameBox);
    row.name->setReadOnly(true);
    // Locked, but it takes the focus and then shows its whole text selected.
    nw::WatchFocus(row.name, [box = row.name] { nw::SelectAllDeferred(box); }, {});
    row.name->setToolTip(QStringLiteral("Click a button to open or save the %1.").arg(what));
    row.load = layout.Get<QToolButton>("cmdLoad");
    row.load->setToolTip(QStringLiteral("Open ") + Titled(what));
    row.load->setIcon(row.load->style()->standardIcon(QStyle::SP_DialogOpenButton));
    row.saveAs = layout.Get<QToolButton>("cmdSaveAs");
    row.saveAs->setToolTip(QStringLiteral("Save ") + Titled(what));
    row.saveAs->setIcon(row.saveAs->style()->standardIcon(QStyle::SP_DialogSaveButton));
    for (QToolButton* b : {row.load, row.saveAs})
        b->setIconSize(QSize(24, 24));
    return row;
}

DialogButtons SetUpDialogButtons(const nw::FormLayout& layout) {
    DialogButtons buttons;
    buttons.ok = layout.Get<QPushButton>("cmdOK");
    buttons.cancel = layout.Get<QPushButton>("cmdCancel");
    buttons.apply = layout.Get<QPushButton>("cmdApply");
    buttons.help = layout.Get<QPushButton>("cmdHelp");
    buttons.ok->setDefault(true);
    buttons.apply->setEnabled(false);
    return buttons;
}

} // namespace Ensembles
