/*
 * Turns menu, toolbar and picture clicks into commands on the one project held in the Global
 * variables. Menu items call their handler directly and toolbar buttons go through
 * Toolbar1_ButtonClick, so both reach the same code. Commands that switch projects ask
 * CheckChanges first, then OpenProfile refreshes the title, the recent files and what is enabled.
 * The wizard and the editor leave their results in shared values such as AudioValid and
 * SettingsApplied, which the handlers read after the window closes. Form_Load prepares the
 * settings and first project, and Form_Unload writes the settings back.
 */
#include "shell/frm_main.h"

#include "core/procedures.h"
#include "core/project_file.h"
#include "core/startup.h"
#include "forms/conversion_windows.h"
#include "forms/media_windows.h"
#include "forms/project_editor.h"
#include "forms/registry.h"
#include "forms/wizard.h"
#include "nw_edition.h"
#include "outside/find_ts.h"
#include "outside/outside_tools.h"
#include "outside/window_services.h"
#include "shell/artwork.h"
#include "shell/frm_about.h"
#include "toolkit/placement.h"
#include "toolkit/services.h"
#include "toolkit/twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVersionNumber>

using namespace Global;

using forms::Forms;

namespace {

// Both sizes are in twips, 1440 to the inch, so the picture is 6.25 by 3.75 inches.
constexpr int kWidth = 9000;
constexpr int kPictureHeight = 5400;

const QString kProjectFilter = QStringLiteral("Projects (*.npr)|*.npr|All Files (*.*)|*.*");

// If the icon theme lacks the name, the style's own standard icon is used, so a button has a
// picture even without a theme.
QIcon ThemedIcon(const char* themeName, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(themeName), QApplication::style()->standardIcon(fallback));
}

// The picture drawn at the toolbar's full size: a picture that has no such
// size would be drawn smaller, and its caption would sit higher than the others.
QIcon AtSize(const QIcon& icon, const QSize& size) {
    // QIcon::pixmap may return a smaller picture than asked for but does not enlarge one, hence
    // the scaling below.
    QPixmap picture = icon.pixmap(size);
    if (picture.size() == size) return icon;
    if (picture.isNull()) return icon;
    // The proportions are kept and the rest stays transparent: 16 by 12 in a 24 by 24 canvas
    // becomes 24 by 18, drawn 3 pixels down.
    picture = picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap canvas(size);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.drawPixmap((size.width() - picture.width()) / 2, (size.height() - picture.height()) / 2, picture);
    // The painter must release the canvas before the icon copies it.
    painter.end();
    return QIcon(canvas);
}

} // namespace

frmMain::frmMain(const QString& settingsPath, QWidget* parent)
    : QMainWindow(parent), settings_(settingsPath) {
    UseWindowServices();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(AppTitle);
    // The window cannot change size, so the maximize button is taken away while the other title
    // bar buttons are asked for explicitly.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) &
                   ~Qt::WindowMaximizeButtonHint);

    // The menus come first because BuildToolbar ends by putting its pictures on the menu actions.
    BuildMenus();
    BuildToolbar();

    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setToolTip(QStringLiteral("Click here to create or edit a project"));
    Image->setFixedSize(nw::Twips(kWidth), nw::Twips(kPictureHeight));
    Image->setPixmap(WelcomePicture(Image->size()));
    Image->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal; eventFilter watches for the mouse instead.
    Image->installEventFilter(this);
    setCentralWidget(Image);

    lblStatus = new QLabel(QStringLiteral("Ready"), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    statusBar()->addWidget(lblStatus, 1);
    statusBar()->setSizeGripEnabled(false);

    // The window takes its size from its contents and follows them, so the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

frmMain::~frmMain() = default;

void frmMain::BuildMenus() {
    // `handler` is a command of this window; what it returns is not used here.
    auto item = [this](QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut,
                       auto handler) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (!shortcut.isEmpty()) a->setShortcut(shortcut);
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return a;
    };
    auto separator = [](QMenu* menu, const char* name) {
        QAction* s = menu->addSeparator();
        s->setObjectName(QString::fromLatin1(name));
        return s;
    };

    mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuNew = item(mnuFile, "mnuNew", QStringLiteral("&New Project Wizard..."),
                  QKeySequence(QStringLiteral("Ctrl+N")), &frmMain::mnuNew_Click);
    mnuOpen = item(mnuFile, "mnuOpen", QStringLiteral("&Open Project..."),
                   QKeySequence(QStringLiteral("Ctrl+O")), &frmMain::mnuOpen_Click);
    mnuSeparator1 = separator(mnuFile, "mnuSeparator1");
    mnuSave = item(mnuFile, "mnuSave", QStringLiteral("&Save Project"),
                   QKeySequence(QStringLiteral("Ctrl+S")), &frmMain::mnuSave_Click);
    mnuSaveAs = item(mnuFile, "mnuSaveAs", QStringLiteral("Save Project &As..."),
                     QKeySequence(QStringLiteral("Ctrl+A")), &frmMain::mnuSaveAs_Click);
    mnuSeparator6 = separator(mnuFile, "mnuSeparator6");
    mnuExit = item(mnuFile, "mnuExit", QStringLiteral("E&xit"), QKeySequence(QStringLiteral("Ctrl+F4")),
                   &frmMain::mnuExit_Click);
    // Slot 0 is the line above the recent files, so entry i sits in slot i and shows the number i.
    // Everything here stays hidden until ShowRecentFiles finds paths.
    mnuFileArray[0] = separator(mnuFile, "mnuFileArray0");
    mnuFileArray[0]->setVisible(false);
    for (int i = 1; i <= RecentFileList::kMax; ++i) {
        QAction* a = mnuFile->addAction(QStringLiteral("&%1").arg(i));
        a->setObjectName(QStringLiteral("mnuFileArray%1").arg(i));
        a->setVisible(false);
        // The number is captured, not a path, because the path behind an entry changes as the list
        // does; the handler looks it up at the click.
        connect(a, &QAction::triggered, this, [this, i] { mnuFileArray_Click(i); });
        mnuFileArray[static_cast<size_t>(i)] = a;
    }
    // Saving starts disabled here and in the toolbar table; EnableSave later switches all three
    // together.
    mnuSave->setEnabled(false);
    mnuSaveAs->setEnabled(false);

    mnuEdit = menuBar()->addMenu(QStringLiteral("&Edit"));
    mnuEdit->setObjectName(QStringLiteral("mnuEdit"));
    mnuProject = item(mnuEdit, "mnuProject", QStringLiteral("&Project..."), QKeySequence(Qt::Key_F4),
                      &frmMain::mnuProject_Click);
    // This item's enabled state also tells Image_Click whether to open the editor or the wizard.
    mnuProject->setEnabled(false);

    mnuTools = menuBar()->addMenu(QStringLiteral("&Tools"));
    mnuTools->setObjectName(QStringLiteral("mnuTools"));
    mnuRecognize = item(mnuTools, "mnuRecognize", QStringLiteral("&Convert"), QKeySequence(Qt::Key_F5),
                        &frmMain::mnuRecognize_Click);
    mnuRecognize->setEnabled(false);
    mnuPlayer = item(mnuTools, "mnuPlayer", QStringLiteral("S&yncPlay..."), {}, &frmMain::mnuPlayer_Click);
    mnuPlayer->setEnabled(false);
    mnuCustomize =
        item(mnuTools, "mnuCustomize", QStringLiteral("&Options..."), {}, &frmMain::mnuCustomize_Click);

    mnuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuTopics = item(mnuHelp, "mnuTopics", QStringLiteral("Notewrighter &Help Topics"),
                     QKeySequence(Qt::Key_F1), &frmMain::mnuTopics_Click);
    mnuHow = item(mnuHelp, "mnuHow", QStringLiteral("How &Do I..."), {}, &frmMain::mnuHow_Click);
    mnuProblems = item(mnuHelp, "mnuProblems", QStringLiteral("So&lutions to General Problems..."), {},
                       &frmMain::mnuProblems_Click);
    mnuSeparator8 = separator(mnuHelp, "mnuSeparator8");
    mnuWeb = item(mnuHelp, "mnuWeb", QStringLiteral("&Visit Web Site..."), {}, &frmMain::mnuWeb_Click);
    mnuUpdate =
        item(mnuHelp, "mnuUpdate", QStringLiteral("Check for &Updates..."), {}, &frmMain::mnuUpdate_Click);
    mnuTS = item(mnuHelp, "mnuTS", QStringLiteral("&Download Latest Tamberlo Studio..."), {},
                 &frmMain::mnuTS_Click);
    mnuSeparator7 = separator(mnuHelp, "mnuSeparator7");
    mnuAbout =
        item(mnuHelp, "mnuAbout", QStringLiteral("&About Notewrighter\u00AE"), {}, &frmMain::mnuAbout_Click);
}

void frmMain::BuildToolbar() {
    Toolbar1 = addToolBar(QStringLiteral("Toolbar"));
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setFloatable(false);
    Toolbar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    Toolbar1->setContextMenuPolicy(Qt::PreventContextMenu);
    // Hides the toolbar's own show/hide action, so the user has no menu entry that makes the
    // toolbar vanish.
    Toolbar1->toggleViewAction()->setVisible(false);

    struct Spec {
        const char* key;
        const char* caption;
        const char* tip;
        const char* theme;
        QStyle::StandardPixmap fallback;
        bool enabled;
    };
    // The row order fixes the button numbers, counted from 1 with separators included: Save is 3,
    // Edit Project 5, Recognize 7, SyncPlay 8. A row inserted in the middle shifts the numbers
    // used in the rest of this class. A null key makes a separator, and the other keys must match
    // those in Toolbar1_ButtonClick.
    const Spec specs[] = {
        {"New", "New", "Start New Project Wizard", "document-new", QStyle::SP_FileIcon, true},
        {"Open", "Open", "Open Project", "document-open", QStyle::SP_DialogOpenButton, true},
        {"Save", "Save", "Save Project", "document-save", QStyle::SP_DialogSaveButton, false},
        {nullptr, nullptr, nullptr, nullptr, QStyle::SP_CustomBase, false},
        {"Edit Project", "Edit", "Edit Project Settings", "document-properties",
         QStyle::SP_FileDialogDetailedView, false},
        {nullptr, nullptr, nullptr, nullptr, QStyle::SP_CustomBase, false},
        {"Recognize", "Convert", "Convert Now", "media-playback-start", QStyle::SP_MediaPlay, false},
        {"SyncPlay", "SyncPlay", "Open SyncPlayer", "media-seek-forward", QStyle::SP_MediaVolume, false},
        {"Options", "Options", "Set Options", "preferences-system", QStyle::SP_FileDialogContentsView, true},
        {nullptr, nullptr, nullptr, nullptr, QStyle::SP_CustomBase, false},
        {"Help", "Help", "Help Topics", "help-contents", QStyle::SP_DialogHelpButton, true},
    };
    int position = 1;
    for (const Spec& spec : specs) {
        QAction* a = nullptr;
        if (!spec.key) {
            a = Toolbar1->addSeparator();
        } else {
            const QString key = QString::fromLatin1(spec.key);
            a = Toolbar1->addAction(AtSize(ThemedIcon(spec.theme, spec.fallback), Toolbar1->iconSize()),
                                    QString::fromLatin1(spec.caption));
            a->setData(key);
            a->setToolTip(QString::fromLatin1(spec.tip));
            a->setEnabled(spec.enabled);
            connect(a, &QAction::triggered, this, [this, key] { Toolbar1_ButtonClick(key); });
        }
        // Slot 0 stays unused, and a separator takes a number too.
        buttons_[static_cast<size_t>(position++)] = a;
    }

    // Menu bitmaps: the toolbar's pictures beside the matching menu items.
    mnuNew->setIcon(buttons_[1]->icon());
    mnuOpen->setIcon(buttons_[2]->icon());
    mnuSave->setIcon(buttons_[3]->icon());
    mnuProject->setIcon(buttons_[5]->icon());
    mnuRecognize->setIcon(buttons_[7]->icon());
    mnuPlayer->setIcon(buttons_[8]->icon());
    mnuCustomize->setIcon(buttons_[9]->icon());
    mnuTopics->setIcon(buttons_[11]->icon());
}

// ---- Loading ---------------------------------------------------------------

void frmMain::Form_Load() {
    // The look: the style sheet of the program folder; the window keeps its frame.
    QFile styleSheet(ExePath + QStringLiteral("notewrighter.qss"));
    // Without a readable style sheet the window keeps its default look.
    if (styleSheet.open(QIODevice::ReadOnly)) setStyleSheet(QString::fromUtf8(styleSheet.readAll()));

    // The flag is set only around the splash, because frmAbout::Form_Load reads it. Left set, the
    // About box opened later from the Help menu would be cut short and close itself after four
    // seconds.
    ShowingSplash = -1;
    {
        frmAbout splash(this);
        splash.ShowModal();
    }
    ShowingSplash = 0;

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The window needs its final size before it is centred. The area used leaves out panels
        // and task bars, unlike the splash, which centres on the whole screen.
        adjustSize();
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    show();
    WaitUntilPlaced();

    // Before the settings are read: an editor found here is this run's MIDI editor.
    TSLinkAndInstall();
    settings_.StoreSamplesIfEmpty();
    recent_ = settings_.ReadRecentFiles();
    ShowRecentFiles();
    settings_.ReadPreferences();
    FindDefaultTools();

    WizardMode = 0;
    // Cleared so that an empty name after OpenProfile shows that the project from the command line
    // did not open.
    ProjectFile.clear();
    if (!CommandFile.isEmpty()) {
        OpenProfile(CommandFile);
        if (ProjectFile.isEmpty()) {
            // The named project could not be opened: work on a new one.
            OpenProfile(QString());
            return;
        }
        // A project named on the command line goes straight to the editor, without the help page
        // and the wizard of a plain start.
        Button(5)->setEnabled(true);
        mnuProject->setEnabled(true);
        mnuProject_Click();
        return;
    }
    OpenProfile(QString());
    mnuTopics_Click();
    mnuNew_Click();
}

void frmMain::WaitUntilPlaced() {
    // The window system frames and places a new window after show() returns;
    // a question asked before then would open where the window is not yet.
    // A window system that never reports it (a window kept off screen) does
    // not hold the start-up for long.
    QCoreApplication::processEvents();
    if (!nw::IsPlacedOnScreen(this)) {
        // The window is looked at every 10 milliseconds for at most about two seconds; then
        // start-up goes on regardless.
        const QDeadlineTimer deadline(2000);
        QEventLoop waiting;
        QTimer look;
        look.setInterval(10);
        connect(&look, &QTimer::timeout, &waiting, [&] {
            if (nw::IsPlacedOnScreen(this) || deadline.hasExpired()) waiting.quit();
        });
        look.start();
        // Clicks and keys are held back so that no command starts while the window is still
        // loading. Qt keeps them, and the processEvents call below delivers them.
        waiting.exec(QEventLoop::ExcludeUserInputEvents);
        QCoreApplication::processEvents();
    }
}

// ---- Public procedures -----------------------------------------------------

void frmMain::TSLinkAndInstall() {
    Global::TSLinkAndInstall(settings_.Store(), this, [this] { setWindowTitle(AppTitle); });
}

// Updates SyncPlay for audio file i, where the lists count from 1 and slot 0 is not a file. A
// listed file that is missing on disk still leaves SyncPlay enabled, but its taps are dropped.
// With no files, or i beyond the list, both happen: the taps go and SyncPlay is disabled.
void frmMain::CheckEditFiles(int i) {
    const bool listed = NumFiles != 0 && i >= 1 && i < AudioFiles.size() && !AudioFiles[i].isEmpty();
    if (!listed || !QFileInfo::exists(AudioFiles[i])) Taps.clear();
    Button(8)->setEnabled(listed);
    mnuPlayer->setEnabled(listed);
}

// Callers read the menu item's enabled state afterwards as the answer to whether the project can
// convert, so this has to run first.
void frmMain::CheckRecognize() {
    const bool valid = AudioValid != 0;
    Button(7)->setEnabled(valid);
    mnuRecognize->setEnabled(valid);
}

// Returns nonzero when the caller must stop. Saying No, or having no changes, lets it go on with
// nothing written.
Flag frmMain::CheckChanges() {
    if (ProjectChanged == 0) return 0;
    const QString question =
        ProjectFile.isEmpty() ? QStringLiteral("Save project changes?")
                              : QStringLiteral("The file '") + ProjectFile +
                                    QStringLiteral("' has been changed.  Do you want to save these changes?");
    switch (nw::MsgBox(question, nw::MsgIcon::Question, nw::MsgButtons::YesNoCancel, AppTitle, 0, this)) {
    case nw::MsgAnswer::Yes:
        // A save that was cancelled or failed keeps the caller from going on.
        return mnuSave_Click() ? Flag{0} : Flag{-1};
    case nw::MsgAnswer::No:
        return 0;
    // Cancel, and any answer other than Yes or No, keeps the current project.
    default:
        return -1;
    }
}

void frmMain::UpdateMenu() {
    // A new project has no name yet and does not enter the list.
    if (ProjectFile.isEmpty()) return;
    recent_.Put(ProjectFile);
    ShowRecentFiles();
}

void frmMain::ShowRecentFiles() {
    mnuFileArray[0]->setVisible(recent_.Count() > 0);
    for (int i = 1; i <= RecentFileList::kMax; ++i) {
        QAction* entry = mnuFileArray[static_cast<size_t>(i)];
        const bool used = i <= recent_.Count();
        entry->setVisible(used);
        const QString path = used ? recent_.Paths()[i - 1] : QString();
        entry->setText(QStringLiteral("&%1 ").arg(i) + CheckAmpersand(path));
        // The plain path is kept as data because the visible text carries a number and has been
        // through CheckAmpersand. Unused entries get an empty path.
        entry->setData(path);
    }
}

void frmMain::OpenProfile(const QString& ProfileName) {
    // The Global prefix is needed: the member of the same name hides the function, and without the
    // prefix this would call itself.
    const OpenResult result = Global::OpenProfile(ProfileName);
    // A failed open leaves the title, the menus and the save state as they were.
    if (result == OpenResult::Failed) return;
    if (result == OpenResult::Opened) {
        setWindowTitle(AppTitle + QStringLiteral(" - ") + FileTitleOf(ProjectFile));
        UpdateMenu();
    } else {
        // Any result other than Opened or Failed is an unnamed project, so the title is the bare
        // program name.
        setWindowTitle(AppTitle);
    }
    if (NumFiles != 0) CheckEditFiles(1);
    CheckRecognize();
    // A project just opened has no changes to save.
    EnableSave(false);
}

bool frmMain::SaveProfile() {
    if (!Global::SaveProfile(false)) return false;
    EnableSave(false);
    return true;
}

// Both menu items and the toolbar button change together, so they cannot disagree.
void frmMain::EnableSave(bool enabled) {
    mnuSave->setEnabled(enabled);
    mnuSaveAs->setEnabled(enabled);
    Button(3)->setEnabled(enabled);
}

QString frmMain::StatusText() const {
    return lblStatus->text();
}
void frmMain::SetStatusText(const QString& text) {
    lblStatus->setText(text);
}

void frmMain::BringToFront() {
    raise();
    activateWindow();
}

// ---- Commands ----------------------------------------------------------------

void frmMain::mnuNew_Click() {
    // This comes before OpenProfile, which would replace the unsaved project.
    if (CheckChanges()) return;
    OpenProfile(QString());
    if (!Forms().Bound<forms::frmWizard>())
        return; // without a wizard (a test that binds none) the new project stays as it is
    // The mode is on while the wizard is shown, and it is set again below only if a conversion
    // follows directly.
    WizardMode = -1;
    Forms().Show<forms::frmWizard>(this);
    Forms().Release<forms::frmWizard>();
    BringToFront();
    CheckEditFiles(1);
    CheckRecognize();
    // Both are required: a project that can convert and a wizard that ended with its settings
    // applied. Otherwise the window just returns to the front.
    if (mnuRecognize->isEnabled() && SettingsApplied) {
        WizardMode = -1; // the wizard's project converts without the replace question
        mnuRecognize_Click();
    }
}

// Drops the folder that the file dialog already starts in: with LastProjectDir "/songs/",
// "/songs/a.npr" becomes "a.npr". A project elsewhere keeps its full path.
QString frmMain::ProposedName() const {
    if (!LastProjectDir.isEmpty() && ProjectFile.startsWith(LastProjectDir))
        return ProjectFile.mid(LastProjectDir.size());
    return ProjectFile;
}

void frmMain::mnuOpen_Click() {
    nw::FileDialogRequest request;
    request.title = QStringLiteral("Open Project");
    request.filter = kProjectFilter;
    request.fileName = ProposedName();
    request.initialDir = LastProjectDir;
    request.fileMustExist = true;
    request.hideReadOnly = true;
    // The file is chosen before the question about changes, so cancelling the dialog asks nothing.
    const std::optional<QString> chosen = nw::FileDialogs().Open(request, this);
    if (!chosen) return;
    if (CheckChanges()) return;
    // Taken after CheckChanges, since saving there under a new name changes ProjectFile, and
    // before OpenProfile, which changes it again. AfterOpening needs the name in between.
    const QString previous = ProjectFile;
    OpenProfile(*chosen);
    AfterOpening(previous);
}

void frmMain::AfterOpening(const QString& previousProject) {
    // An unchanged name means no other project was opened, so neither the editor nor a conversion
    // starts.
    if (ProjectFile == previousProject) return;
    Button(5)->setEnabled(true);
    mnuProject->setEnabled(true);
    // A project without audio converts live.
    if (NumFiles != 0)
        mnuProject_Click();
    else
        mnuRecognize_Click();
}

// The result tells CheckChanges whether it may go on. A project without a name has to go through
// Save As.
bool frmMain::mnuSave_Click() {
    if (ProjectFile.isEmpty()) return mnuSaveAs_Click();
    return SaveProfile();
}

bool frmMain::mnuSaveAs_Click() {
    nw::FileDialogRequest request;
    request.title = QStringLiteral("Save Project As");
    request.filter = kProjectFilter;
    // An unnamed project takes its proposed name from the first audio file, which is in slot 1;
    // without audio the name is left empty.
    if (ProjectFile.isEmpty())
        request.fileName = NumFiles > 0 && AudioFiles.size() > 1
                               ? FileTitleOf(AudioFiles[1]) + QStringLiteral(".npr")
                               : QString();
    else
        request.fileName = ProposedName();
    request.initialDir = LastProjectDir;
    request.defaultExt = QStringLiteral("npr");
    request.overwritePrompt = true;
    request.pathMustExist = true;
    request.hideReadOnly = true;
    const std::optional<QString> chosen = nw::FileDialogs().Save(request, this);
    if (!chosen) return false;

    const QString previous = ProjectFile;
    // SaveProfile takes no name, so ProjectFile has to hold the new one before the call.
    ProjectFile = *chosen;
    if (!SaveProfile()) {
        // The project keeps its old name; nothing was written under the new one.
        ProjectFile = previous;
        return false;
    }
    setWindowTitle(AppTitle + QStringLiteral(" - ") + FileTitleOf(ProjectFile));
    UpdateMenu();
    // Read back the project just written.
    const QString saved = ProjectFile;
    // The empty name sets up a new project first, and the saved file is then read over it.
    OpenProfile(QString());
    OpenProfile(saved);
    return true;
}

void frmMain::mnuExit_Click() {
    Unload();
}

void frmMain::mnuFileArray_Click(int index) {
    if (index < 1 || index > recent_.Count()) return;
    // The path is copied before CheckChanges, because a save made there can rewrite the list and
    // put another path behind this entry.
    const QString path = mnuFileArray[static_cast<size_t>(index)]->data().toString();
    // Picking the project already open does nothing, not even ask about changes.
    if (path == ProjectFile) return;
    if (CheckChanges()) return;
    const QString previous = ProjectFile;
    OpenProfile(path);
    AfterOpening(previous);
}

// Shows the editor and offers a conversion when it closes. The enabled states are refreshed first,
// since the editor may have changed the audio files.
void frmMain::mnuProject_Click() {
    if (!Forms().Bound<forms::frmProperties>()) return;
    Forms().Show<forms::frmProperties>(this);
    Forms().Release<forms::frmProperties>();
    BringToFront();
    CheckEditFiles(1);
    CheckRecognize();
    if (!mnuRecognize->isEnabled() || !SettingsApplied) return;
    // Live input has no MIDI file to regenerate, so it starts without the question.
    if (NumFiles == 0) {
        mnuRecognize_Click();
        return;
    }
    if (nw::MsgBox(
            QStringLiteral("You will need to regenerate the MIDI file for your Project Editor changes to "
                           "take effect.  Convert now?"),
            nw::MsgIcon::Question, nw::MsgButtons::YesNo, QStringLiteral("Converter"), 0,
            this) == nw::MsgAnswer::Yes) {
        // A results window still open gives way to the new conversion.
        if (forms::frmResults* results = Forms().Get<forms::frmResults>()) results->Unload();
        mnuRecognize_Click();
    }
}

// The wizard, the editor and opening a live project also come through here. Without a registered
// Conversion service the command does nothing.
void frmMain::mnuRecognize_Click() {
    if (forms::Conversion* conversion = Forms().Service<forms::Conversion>()) conversion->ConvertProject();
}

void frmMain::mnuPlayer_Click() {
    // Show is reached only when a window is bound to this type, and Release follows once Show
    // returns.
    if (!Forms().Bound<forms::frmPlayer>()) return;
    Forms().Show<forms::frmPlayer>(this);
    Forms().Release<forms::frmPlayer>();
}

void frmMain::mnuCustomize_Click() {
    if (!Forms().Bound<forms::frmCustomize>()) return;
    Forms().Show<forms::frmCustomize>(this);
    Forms().Release<forms::frmCustomize>();
    BringToFront();
}

void frmMain::mnuTopics_Click() {
    ShowHelpContents();
}
void frmMain::mnuHow_Click() {
    ShowHelpTopic(116);
}
void frmMain::mnuProblems_Click() {
    ShowHelpTopic(173);
}
void frmMain::mnuWeb_Click() {
    OpenWebPage(WebSite);
}

void frmMain::mnuUpdate_Click() {
    // Only the first two version numbers enter the page name, with nothing between them: 2.3 asks
    // for version23.html.
    const QVersionNumber version = QVersionNumber::fromString(QStringLiteral(NW_VERSION));
    OpenWebPage(WebSite +
                QStringLiteral("version%1%2.html").arg(version.majorVersion()).arg(version.minorVersion()));
}

void frmMain::mnuTS_Click() {
    OpenWebPage(TSDownloadPage());
}

// The inner block destroys the dialog before the main window is brought forward.
void frmMain::mnuAbout_Click() {
    {
        frmAbout about(this);
        about.ShowModal();
    }
    BringToFront();
}

// The picture opens the editor once a project has been opened, and until then starts the wizard.
void frmMain::Image_Click() {
    if (mnuProject->isEnabled())
        mnuProject_Click();
    else
        mnuNew_Click();
}

// Compares the key stored with the button, not its caption: the button labelled Convert has the
// key Recognize. An unknown key does nothing.
void frmMain::Toolbar1_ButtonClick(const QString& key) {
    if (key == QLatin1String("New"))
        mnuNew_Click();
    else if (key == QLatin1String("Open"))
        mnuOpen_Click();
    else if (key == QLatin1String("Save"))
        mnuSave_Click();
    else if (key == QLatin1String("Edit Project"))
        mnuProject_Click();
    else if (key == QLatin1String("Recognize"))
        mnuRecognize_Click();
    else if (key == QLatin1String("Options"))
        mnuCustomize_Click();
    else if (key == QLatin1String("SyncPlay"))
        mnuPlayer_Click();
    else if (key == QLatin1String("Help"))
        mnuTopics_Click();
}

// ---- Closing -----------------------------------------------------------------

void frmMain::Form_QueryUnload(bool& Cancel, forms::UnloadMode) {
    // Cancel is only ever raised here, so a refusal already set by the caller stays.
    if (CheckChanges()) Cancel = true;
}

// Saves the recent files and preferences to the settings before Sync writes them out. The last
// line removes the decoded audio that PrepareFile may have left; if there is none, remove simply
// returns false.
void frmMain::Form_Unload(bool&) {
    settings_.WriteRecentFiles(recent_);
    settings_.WritePreferences();
    settings_.Sync();
    QFile::remove(TempWaveFile());
}

void frmMain::CloseWindow() {
    // close() runs closeEvent before it returns, so the question about changes comes before the
    // event loop is told to end.
    close();
    QCoreApplication::quit();
}

// A window that is no longer loaded closes without a second question. Otherwise a refused Unload
// keeps it open.
void frmMain::closeEvent(QCloseEvent* event) {
    if (!Loaded() || Unload(forms::UnloadMode::CloseBox))
        event->accept();
    else
        event->ignore();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    // The release counts as the click, and returning true keeps the label from handling it as
    // well.
    if (watched == Image && event->type() == QEvent::MouseButtonRelease) {
        Image_Click();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
