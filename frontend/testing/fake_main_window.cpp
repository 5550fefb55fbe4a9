#include "testing/fake_main_window.h"

#include "forms/registry.h"
#include "toolkit/services.h"

FakeMainWindow::FakeMainWindow() : project_(std::make_unique<QAction>()) {
    for (auto& button : buttons_)
        button = std::make_unique<QAction>();
    // The inherited pointer only refers to the action; project_ owns it.
    mnuProject = project_.get();
}

FakeMainWindow::~FakeMainWindow() = default;

FakeMainWindow& FakeMainWindow::BindAndLoad() {
    forms::Forms().Bind<forms::frmMain>([](QWidget*) { return new FakeMainWindow(); });
    return *dynamic_cast<FakeMainWindow*>(forms::Forms().Load<forms::frmMain>());
}

bool FakeMainWindow::mnuSaveAs_Click() {
    ++savesAs;
    // The main window asks for the file name; a test scripts the answer.
    nw::FileDialogRequest request;
    request.title = QStringLiteral("Save Project As");
    // A cancelled dialog gives no name and so returns false.
    return nw::FileDialogs().Save(request, nullptr).has_value();
}

void FakeMainWindow::Form_Unload(bool&) {
    ++unloads;
}
