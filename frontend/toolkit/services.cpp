/*
 * Puts the program's questions to the user through Qt, behind one global pointer per kind of
 * service. The pointers start at static Qt objects, and the MsgBox shorthands and the accessors
 * read them at each call, so a replacement takes effect at once. The Qt message and file services
 * first look for a window on screen to open over, and for files also an existing folder and a
 * filter in Qt's form. They then block in exec() and hand back the answer. File dialogs pass
 * through PrepareFileDialog before they run, which also attaches the object that widens them as
 * they are shown.
 */
#include "toolkit/services.h"

#include "toolkit/message_dialog.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLayout>
#include <QLocale>
#include <QScreen>
#include <QStandardPaths>
#include <QStringList>
#include <QStyle>
#include <QTreeView>
#include <algorithm>

namespace nw {

QWidget* WindowOnScreen(QWidget* owner) {
    QWidget* window = owner ? owner->window() : nullptr;
    if (window && window->isVisible()) return window;
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return active;
    // The parent of a window may be a plain child widget, so each step tests the window that holds
    // it. With a null owner the loop has nothing to climb and the result is null.
    for (QWidget* above = window ? window->parentWidget() : nullptr; above; above = above->parentWidget())
        if (above->window()->isVisible()) return above->window();
    return nullptr;
}

QString ExistingFolder(const QString& folder) {
    if (!folder.isEmpty()) {
        // cleanPath also drops a trailing slash. With "/a/b/" the first path() below would give
        // "/a/b" again instead of the parent.
        QString path = QDir::cleanPath(QDir(folder).absolutePath());
        // With "/data/songs/new" where only "/data" exists, the path shrinks to "/data/songs",
        // then "/data", and the result is "/data/".
        while (!QFileInfo(path).isDir()) {
            const QString up = QFileInfo(path).path();
            // The parent of a root is the root itself. Without this stop a drive that does not
            // exist would keep the loop running forever.
            if (up == path) break;
            path = up;
        }
        // A walk that ends at the root found nothing useful, so it falls through to the music
        // folder; so does a request for the root itself.
        if (QFileInfo(path).isDir() && !QDir(path).isRoot())
            return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    }
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir()) return music + QLatin1Char('/');
    return QDir::homePath() + QLatin1Char('/');
}

std::vector<MsgAnswer> AnswersOf(MsgButtons buttons) {
    switch (buttons) {
    case MsgButtons::OK:
        return {MsgAnswer::OK};
    case MsgButtons::OKCancel:
        return {MsgAnswer::OK, MsgAnswer::Cancel};
    case MsgButtons::YesNo:
        return {MsgAnswer::Yes, MsgAnswer::No};
    case MsgButtons::YesNoCancel:
        return {MsgAnswer::Yes, MsgAnswer::No, MsgAnswer::Cancel};
    case MsgButtons::RetryCancel:
        return {MsgAnswer::Retry, MsgAnswer::Cancel};
    }
    // Reached only by a value outside the enumerators. The list is thus never empty, which
    // DefaultAnswer relies on when it takes front().
    return {MsgAnswer::OK};
}

// A YesNo box whose defaultButton is Cancel gets Yes: Cancel is not among its answers, so the
// first one counts.
MsgAnswer Message::DefaultAnswer() const {
    const std::vector<MsgAnswer> answers = AnswersOf(buttons);
    if (defaultButton && std::find(answers.begin(), answers.end(), *defaultButton) != answers.end())
        return *defaultButton;
    return answers.front();
}

QString QtFileFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // Parts are taken in pairs, so a last description without patterns is dropped, and text
    // without any bar gives an empty filter.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        // Qt reads the patterns from the brackets, so the description's own are cut off before the
        // real list is appended.
        const qsizetype paren = description.indexOf(QLatin1String(" ("));
        if (paren >= 0) description.truncate(paren);
        QStringList patterns;
        for (const QString& raw : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString pattern = raw.trimmed();
            // Qt takes the dot literally: "*.*" would hide files that have no extension.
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

// Qt's own file dialog opens at about 620 pixels, which cuts the date column
// and leaves long file names a quarter of the window: the columns are sized to
// what they show, and the dialog, as it is shown (when its layout has placed
// the list), to hold them within the screen.
class FileDialogFitter final : public QObject {
  public:
    // The dialog is the parent and so deletes the fitter. The columns are measured once, here, and
    // their total waits in columns_ for the Show event.
    FileDialogFitter(QFileDialog& dialog, QTreeView& details)
        : QObject(&dialog), dialog_(dialog), details_(details) {
        const QFontMetrics metrics(dialog.font());
        const int padding = metrics.horizontalAdvance(QLatin1Char('M')) * 2;
        // A sample with two digits in day, month and hour, in the user's own short format, so that
        // real dates fit its width.
        const QString date =
            QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 58)), QLocale::ShortFormat);
        const int wanted[] = {
            metrics.averageCharWidth() * 50,                                            // name
            metrics.horizontalAdvance(QStringLiteral("999.9 MiB")) + padding,           // size
            metrics.horizontalAdvance(QStringLiteral("MIDI audio document")) + padding, // type
            metrics.horizontalAdvance(date) + padding,                                  // date modified
        };
        QHeaderView* header = details.header();
        for (int i = 0; i < header->count(); ++i) {
            // A column is at least as wide as its heading; any beyond the four known ones goes by
            // its heading alone.
            const int width = std::max(i < 4 ? wanted[i] : 0, header->sectionSizeHint(i) + padding / 2);
            // Column 0 is not resized because it is set to stretch below; its wanted width only
            // enters the total.
            if (i > 0) header->resizeSection(i, std::max(header->sectionSize(i), width));
            if (!header->isSectionHidden(i)) columns_ += i > 0 ? header->sectionSize(i) : width;
        }
        // The name column takes whatever the window gives beyond the others.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        minimumHeight_ = metrics.height() * 30;
        dialog.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &dialog_ && event->type() == QEvent::Show) {
            // Everything beside the columns: places, margins, the list's frame and scroll bar.
            const int around = dialog_.width() - details_.width() + 2 * details_.frameWidth() +
                               details_.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &details_);
            // A dialog 620 wide with a list of 450, a frame of 1 and a scroll bar of 16 has 188
            // around the columns; with columns of 700 it grows to 888.
            QSize size = dialog_.size().expandedTo(QSize(around + columns_, minimumHeight_));
            // The limit is nine tenths of the free screen area, but the last expandedTo keeps the
            // dialog from shrinking below the size it already has.
            if (const QScreen* screen = dialog_.screen())
                size = size.boundedTo(screen->availableGeometry().size() * 9 / 10).expandedTo(dialog_.size());
            dialog_.resize(size);
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QFileDialog& dialog_;
    QTreeView& details_;
    int columns_ = 0;
    int minimumHeight_ = 0;
};

class QtMessages final : public MessageService {
  public:
    MsgAnswer Show(const Message& message, QWidget* owner) override {
        MessageDialog box(message, WindowOnScreen(owner));
        box.exec();
        return box.Answer();
    }
};

class QtFileDialogs final : public FileDialogService {
  public:
    std::optional<QString> Open(const FileDialogRequest& request, QWidget* owner) override {
        QFileDialog dialog(WindowOnScreen(owner), request.title, ExistingFolder(request.initialDir));
        PrepareFileDialog(dialog, request);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        return Run(dialog);
    }

    std::optional<QString> Save(const FileDialogRequest& request, QWidget* owner) override {
        QFileDialog dialog(WindowOnScreen(owner), request.title, ExistingFolder(request.initialDir));
        PrepareFileDialog(dialog, request);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // Qt's option is the negative of the request's flag.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
        return Run(dialog);
    }

  private:
    // Both file modes used here allow a single file, so the first entry is the whole choice; the
    // empty check guards front().
    static std::optional<QString> Run(QFileDialog& dialog) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().front();
    }
};

} // namespace

void PrepareFileDialog(QFileDialog& dialog, const FileDialogRequest& request) {
    if (!request.filter.isEmpty()) dialog.setNameFilter(QtFileFilter(request.filter));
    if (!request.defaultExt.isEmpty()) dialog.setDefaultSuffix(request.defaultExt);
    if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
    // A native dialog has no list of Qt's: it sizes itself.
    auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    // The property marks a dialog that already has its fitter, so preparing it twice does not
    // install a second event filter.
    if (details && !dialog.property("nwFitted").toBool()) {
        dialog.setProperty("nwFitted", true);
        new FileDialogFitter(dialog, *details);
    }
}

namespace {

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

// Null puts the Qt service back. Nothing is deleted: the caller keeps ownership, must keep an
// installed service alive while it is in force, and can pass the returned pointer back to restore
// the former one.
template <typename T, typename D> T* Replace(T*& slot, T* service, D& fallback) {
    T* old = slot;
    slot = service ? service : &fallback;
    return old;
}

} // namespace

// The reference is to the service in force now; one that is kept does not follow a later Install
// call.
MessageService& Messages() {
    return *messages;
}
FileDialogService& FileDialogs() {
    return *fileDialogs;
}
ModalService& ModalWindows() {
    return *modalWindows;
}
MessageService* InstallMessages(MessageService* service) {
    return Replace(messages, service, qtMessages);
}
FileDialogService* InstallFileDialogs(FileDialogService* service) {
    return Replace(fileDialogs, service, qtFileDialogs);
}
ModalService* InstallModalWindows(ModalService* service) {
    return Replace(modalWindows, service, qtModalWindows);
}

void SetHelpHandler(std::function<void(int)> handler) {
    helpHandler = std::move(handler);
}
void RunHelp(int context) {
    // Calling an empty std::function throws, so help without a handler does nothing.
    if (helpHandler) helpHandler(context);
}

// helpButton and defaultButton keep their defaults: a helpContext above 0 brings a Help button,
// and Enter presses the first button.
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

MsgAnswer MsgBox(const Message& message, QWidget* owner) {
    return Messages().Show(message, owner);
}

} // namespace nw
