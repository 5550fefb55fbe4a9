#include "toolkit/fakes.h"

#include <QApplication>
#include <QDialog>

namespace nw {

QApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "nw-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qApp ? nullptr : new QApplication(argc, argv);
    return app ? *app : *static_cast<QApplication*>(QCoreApplication::instance());
}

ScriptedMessages::ScriptedMessages() : previous_(InstallMessages(this)) {}
ScriptedMessages::~ScriptedMessages() {
    InstallMessages(previous_);
}

MsgAnswer ScriptedMessages::Show(const Message& message, QWidget*) {
    shown_.push_back(message);
    if (hook_) hook_(message);
    if (answers_.empty()) return message.DefaultAnswer();
    const MsgAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
}

ScriptedFileDialogs::ScriptedFileDialogs() : previous_(InstallFileDialogs(this)) {}
ScriptedFileDialogs::~ScriptedFileDialogs() {
    InstallFileDialogs(previous_);
}

std::optional<QString> ScriptedFileDialogs::Next(bool save, const FileDialogRequest& request) {
    asked_.push_back({save, request});
    if (answers_.empty()) return std::nullopt;
    const Answer answer = answers_.front();
    answers_.pop_front();
    if (!answer.chosen) return std::nullopt;
    return answer.path;
}

std::optional<QString> ScriptedFileDialogs::Open(const FileDialogRequest& request, QWidget*) {
    return Next(false, request);
}
std::optional<QString> ScriptedFileDialogs::Save(const FileDialogRequest& request, QWidget*) {
    return Next(true, request);
}

ScriptedModalWindows::ScriptedModalWindows() : previous_(InstallModalWindows(this)) {}
ScriptedModalWindows::~ScriptedModalWindows() {
    InstallModalWindows(previous_);
}

int ScriptedModalWindows::ShowModal(QDialog& window) {
    shown_ << window.objectName();
    const auto it = scripts_.find(window.objectName());
    const int result = it != scripts_.end() ? it->second(window) : QDialog::Rejected;
    window.setResult(result);
    return result;
}

} // namespace nw
