// The services through which windows ask the user: message boxes, file
// dialogs and modal windows. The program uses the Qt ones; tests install
// scripted fakes (fakes.h), so no test ever waits on a dialog.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QDialog;
class QFileDialog;
class QWidget;

namespace nw {

// ---- Message boxes ---------------------------------------------------------
enum class MsgIcon { None, Stop, Question, Exclamation, Information };
enum class MsgButtons { OK, OKCancel, YesNo, YesNoCancel, RetryCancel };
// The answers keep the classic message box's numbers.
enum class MsgAnswer { OK = 1, Cancel = 2, Retry = 4, Yes = 6, No = 7 };

struct Message {
    QString text;
    QString title;
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::OK;
    // The help topic of the box; with helpButton the box has a Help button
    // that opens the topic and leaves the box open.
    int helpContext = 0;
    bool helpButton = true;
    // The button that Enter presses and that has the focus when the box opens;
    // without one (or with one the box lacks), its first button.
    std::optional<MsgAnswer> defaultButton;

    bool HasHelpButton() const { return helpContext > 0 && helpButton; }
    MsgAnswer DefaultAnswer() const;
};

// The answers of a box's buttons, left to right.
std::vector<MsgAnswer> AnswersOf(MsgButtons buttons);

// The window a box or dialog asked for by `owner` opens over: the owner's
// window while it is on screen, else the active window (a hidden window that
// another one drives asks over the window the user is looking at), else the
// nearest window on screen above the owner; null when none is.
QWidget* WindowOnScreen(QWidget* owner);

// The folder a file dialog opens in: `folder` when it exists, else its nearest
// existing parent below the root, else the user's music folder when it
// exists, else the home folder.
QString ExistingFolder(const QString& folder);

class MessageService {
  public:
    virtual ~MessageService() = default;
    virtual MsgAnswer Show(const Message& message, QWidget* owner) = 0;
};

// ---- File dialogs ----------------------------------------------------------
struct FileDialogRequest {
    QString title;
    // Pairs of description and patterns, "Projects (*.npr)|*.npr|All Files (*.*)|*.*".
    QString filter;
    QString initialDir;
    QString fileName;
    // Without the dot: "npr".
    QString defaultExt;
    bool fileMustExist = false;
    bool pathMustExist = false;
    bool overwritePrompt = false;
    bool hideReadOnly = false;
};

class FileDialogService {
  public:
    virtual ~FileDialogService() = default;
    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<QString> Open(const FileDialogRequest& request, QWidget* owner) = 0;
    virtual std::optional<QString> Save(const FileDialogRequest& request, QWidget* owner) = 0;
};

// The filter in Qt's form: "Projects (*.npr);;All Files (*)". Extension
// patterns match in either letter case.
QString QtFileFilter(const QString& filter);

// Sets up Qt's file dialog for a request: filter, default extension, proposed
// name, and a size at which its detail columns (name, size, type, date) show
// whole; a native dialog sizes itself.
void PrepareFileDialog(QFileDialog& dialog, const FileDialogRequest& request);

// ---- Modal windows ---------------------------------------------------------
class ModalService {
  public:
    virtual ~ModalService() = default;
    // Shows the window modally and returns its result when it has closed.
    virtual int ShowModal(QDialog& window) = 0;
};

// ---- The services in force -------------------------------------------------
// The Qt services until a test installs others; Install... returns the one replaced.
MessageService& Messages();
FileDialogService& FileDialogs();
ModalService& ModalWindows();
MessageService* InstallMessages(MessageService* service);
FileDialogService* InstallFileDialogs(FileDialogService* service);
ModalService* InstallModalWindows(ModalService* service);

// What a message box's Help button runs: the program sets its help viewer.
void SetHelpHandler(std::function<void(int context)> handler);
void RunHelp(int context);

// Shorthand for the common call.
MsgAnswer MsgBox(const QString& text, MsgIcon icon, MsgButtons buttons, const QString& title,
                 int helpContext = 0, QWidget* owner = nullptr);
MsgAnswer MsgBox(const Message& message, QWidget* owner = nullptr);

} // namespace nw
