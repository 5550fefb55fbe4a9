// Scripted stand-ins for the dialog services, for window tests: each one
// records what the window asked and answers from a script, never waiting on
// the user. Installing one replaces the Qt service until it is destroyed.
#pragma once

#include "toolkit/services.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <vector>

class QApplication;

namespace nw {

// The application object of a test program (offscreen), made on first use.
QApplication& TestApplication();

class ScriptedMessages final : public MessageService {
  public:
    ScriptedMessages();
    ~ScriptedMessages() override;

    // The answers of the next boxes, in order. A box without a scripted
    // answer gets its default button's answer, as if Enter were pressed;
    // Shown() keeps each box's default button for the tests to check.
    void Answer(MsgAnswer answer) { answers_.push_back(answer); }
    // Runs for each box before it is answered (to press Help, for example).
    void OnShow(std::function<void(const Message&)> hook) { hook_ = std::move(hook); }

    const std::vector<Message>& Shown() const { return shown_; }
    void Clear() { shown_.clear(); }

    MsgAnswer Show(const Message& message, QWidget* owner) override;

  private:
    std::deque<MsgAnswer> answers_;
    std::vector<Message> shown_;
    std::function<void(const Message&)> hook_;
    MessageService* previous_;
};

class ScriptedFileDialogs final : public FileDialogService {
  public:
    struct Asked {
        bool save;
        FileDialogRequest request;
    };

    ScriptedFileDialogs();
    ~ScriptedFileDialogs() override;

    void Choose(const QString& path) { answers_.push_back({true, path}); }
    void Cancel() { answers_.push_back({false, QString()}); }
    const std::vector<Asked>& Asks() const { return asked_; }

    // A dialog without a scripted answer is cancelled.
    std::optional<QString> Open(const FileDialogRequest& request, QWidget* owner) override;
    std::optional<QString> Save(const FileDialogRequest& request, QWidget* owner) override;

  private:
    std::optional<QString> Next(bool save, const FileDialogRequest& request);

    struct Answer {
        bool chosen;
        QString path;
    };
    std::deque<Answer> answers_;
    std::vector<Asked> asked_;
    FileDialogService* previous_;
};

class ScriptedModalWindows final : public ModalService {
  public:
    using Script = std::function<int(QDialog&)>;

    ScriptedModalWindows();
    ~ScriptedModalWindows() override;

    // What happens to a window of this object name while it is "shown"; its
    // result is the script's. Windows without a script close at once, rejected.
    void On(const QString& objectName, Script script) { scripts_[objectName] = std::move(script); }
    // Object names of the windows shown, in order.
    const QStringList& Shown() const { return shown_; }

    int ShowModal(QDialog& window) override;

  private:
    std::map<QString, Script> scripts_;
    QStringList shown_;
    ModalService* previous_;
};

} // namespace nw
