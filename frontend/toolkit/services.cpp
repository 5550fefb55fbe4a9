#include "toolkit/services.h"

#include "toolkit/message_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QStringList>

namespace nw {

QString QtFileFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const qsizetype paren = description.indexOf(QLatin1String(" ("));
        if (paren >= 0) description.truncate(paren);
        QStringList patterns;
        for (const QString& raw : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString pattern = raw.trimmed();
            if (pattern == QLatin1String("*.*")) {
                patterns << QStringLiteral("*");
                continue;
            }
            patterns << pattern;
            if (pattern.toUpper() != pattern) patterns << pattern.toUpper();
        }
        entries << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return entries.join(QStringLiteral(";;"));
}

namespace {

class QtMessages final : public MessageService {
public:
    MsgAnswer Show(const Message& message, QWidget* owner) override {
        MessageDialog box(message, owner ? owner : QApplication::activeWindow());
        box.exec();
        return box.Answer();
    }
};

class QtFileDialogs final : public FileDialogService {
public:
    std::optional<QString> Open(const FileDialogRequest& request, QWidget* owner) override {
        QFileDialog dialog(owner, request.title, request.initialDir);
        Prepare(dialog, request);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        return Run(dialog);
    }

    std::optional<QString> Save(const FileDialogRequest& request, QWidget* owner) override {
        QFileDialog dialog(owner, request.title, request.initialDir);
        Prepare(dialog, request);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
        return Run(dialog);
    }

private:
    static void Prepare(QFileDialog& dialog, const FileDialogRequest& request) {
        if (!request.filter.isEmpty()) dialog.setNameFilter(QtFileFilter(request.filter));
        if (!request.defaultExt.isEmpty()) dialog.setDefaultSuffix(request.defaultExt);
        if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
    }

    static std::optional<QString> Run(QFileDialog& dialog) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().front();
    }
};

class QtModalWindows final : public ModalService {
public:
    int ShowModal(QDialog& window) override { return window.exec(); }
};

QtMessages qtMessages;
QtFileDialogs qtFileDialogs;
QtModalWindows qtModalWindows;
MessageService* messages = &qtMessages;
FileDialogService* fileDialogs = &qtFileDialogs;
ModalService* modalWindows = &qtModalWindows;
std::function<void(int)> helpHandler;

template <typename T, typename D> T* Replace(T*& slot, T* service, D& fallback) {
    T* old = slot;
    slot = service ? service : &fallback;
    return old;
}

} // namespace

MessageService& Messages() { return *messages; }
FileDialogService& FileDialogs() { return *fileDialogs; }
ModalService& ModalWindows() { return *modalWindows; }
MessageService* InstallMessages(MessageService* service) { return Replace(messages, service, qtMessages); }
FileDialogService* InstallFileDialogs(FileDialogService* service) {
    return Replace(fileDialogs, service, qtFileDialogs);
}
ModalService* InstallModalWindows(ModalService* service) { return Replace(modalWindows, service, qtModalWindows); }

void SetHelpHandler(std::function<void(int)> handler) { helpHandler = std::move(handler); }
void RunHelp(int context) {
    if (helpHandler) helpHandler(context);
}

MsgAnswer MsgBox(const QString& text, MsgIcon icon, MsgButtons buttons, const QString& title, int helpContext,
                 QWidget* owner) {
    Message message;
    message.text = text;
    message.icon = icon;
    message.buttons = buttons;
    message.title = title;
    message.helpContext = helpContext;
    return Messages().Show(message, owner);
}

MsgAnswer MsgBox(const Message& message, QWidget* owner) { return Messages().Show(message, owner); }

} // namespace nw
