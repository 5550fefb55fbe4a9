// What the ensemble and drum kit editors lay out alike: the read-only name of
// the file being edited with its Open and Save buttons, and the dialog buttons.
#pragma once

#include <QString>

class QLineEdit;
class QPushButton;
class QToolButton;

namespace nw {
class FormLayout;
}

namespace Ensembles {

struct FileRow {
    QLineEdit* name = nullptr;
    QToolButton* load = nullptr;
    QToolButton* saveAs = nullptr;
};

// `what` names the file in the tips: "ensemble" or "drum kit".
FileRow SetUpFileRow(const nw::FormLayout& layout, const char* nameBox, const QString& what);

struct DialogButtons {
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* apply = nullptr;
    QPushButton* help = nullptr;
};

// OK is the default button; Apply waits for a change.
DialogButtons SetUpDialogButtons(const nw::FormLayout& layout);

} // namespace Ensembles
