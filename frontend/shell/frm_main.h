// The main window: the front end's only modeless window and the root of
// every other one. Its menus and toolbar start every command; it keeps the
// recent-file list and the per-user settings, opens and saves projects, and
// shows the status text that the conversion windows write.
#pragma once

#include "core/global_state.h"
#include "forms/main_window.h"
#include "shell/user_settings.h"

#include <QMainWindow>
#include <array>

class QLabel;
class QMenu;
class QToolBar;

class frmMain : public QMainWindow, public forms::frmMain {
    Q_OBJECT
  public:
    explicit frmMain(const QString& settingsPath = Global::UserSettings::DefaultPath(),
                     QWidget* parent = nullptr);
    ~frmMain() override;

    QWidget* Window() override { return this; }

    // ---- Menus (designed names) ----
    QMenu* mnuFile;
    QAction* mnuNew;
    QAction* mnuOpen;
    QAction* mnuSeparator1;
    QAction* mnuSave;
    QAction* mnuSaveAs;
    QAction* mnuSeparator6;
    QAction* mnuExit;
    std::array<QAction*, 7> mnuFileArray{}; // 0 the separator, 1..6 the recent projects
    QMenu* mnuEdit;
    QMenu* mnuTools;
    QAction* mnuRecognize;
    QAction* mnuPlayer;
    QAction* mnuCustomize;
    QMenu* mnuHelp;
    QAction* mnuTopics;
    QAction* mnuHow;
    QAction* mnuProblems;
    QAction* mnuSeparator8;
    QAction* mnuWeb;
    QAction* mnuUpdate;
    QAction* mnuTS;
    QAction* mnuSeparator7;
    QAction* mnuAbout;

    QToolBar* Toolbar1;
    QLabel* Image;
    QLabel* lblStatus;

    // Toolbar buttons by position 1..11 (4, 6 and 10 are separators).
    QAction* Button(int position) const override { return buttons_.at(position); }

    // ---- Public procedures ----
    // The one-time offer of the outside MIDI editor, made while loading.
    void TSLinkAndInstall();
    // Clears Taps when audio file i is missing; SyncPlay follows whether it is named.
    void CheckEditFiles(int i) override;
    // Convert follows AudioValid.
    void CheckRecognize() override;
    // -1 when the user cancelled (or the save he asked for did not happen): the caller stops.
    Global::Flag CheckChanges();
    // Puts ProjectFile on top of the recent-file list.
    void UpdateMenu();
    // Opens a project ("" a new one) and brings caption, menus and buttons up to date.
    void OpenProfile(const QString& ProfileName);
    // Saves the open project; on success disables the Save commands. False when not saved.
    bool SaveProfile();
    // Save and Save As, enabled by the Project Editor's Apply, disabled by opening and saving.
    void EnableSave(bool enabled) override;

    QString StatusText() const override;
    void SetStatusText(const QString& text) override;
    QString Caption() const override { return windowTitle(); }
    void SetCaption(const QString& text) override { setWindowTitle(text); }
    void BringToFront() override;

    // ---- Commands ----
    void mnuNew_Click() override;
    void mnuOpen_Click();
    bool mnuSave_Click();
    bool mnuSaveAs_Click() override;
    void mnuExit_Click();
    void mnuFileArray_Click(int index);
    void mnuProject_Click() override;
    void mnuRecognize_Click() override;
    void mnuPlayer_Click() override;
    void mnuCustomize_Click() override;
    void mnuTopics_Click();
    void mnuHow_Click();
    void mnuProblems_Click();
    void mnuWeb_Click();
    void mnuUpdate_Click();
    void mnuTS_Click();
    void mnuAbout_Click();
    void Image_Click();
    void Toolbar1_ButtonClick(const QString& key);

    const Global::RecentFileList& RecentFiles() const { return recent_; }
    Global::UserSettings& Settings() { return settings_; }

  protected:
    // Skins the window, shows the splash, reads the settings and opens the
    // project of the command line (or a new one through the wizard).
    void Form_Load() override;
    // Asks about unsaved changes; a cancel keeps the program.
    void Form_QueryUnload(bool& Cancel, forms::UnloadMode mode) override;
    // Stores the settings and removes the temporary audio file.
    void Form_Unload(bool& Cancel) override;
    // Closes the window and ends the program.
    void CloseWindow() override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildMenus();
    void BuildToolbar();
    // Lets events run until the window system has put the window on screen.
    void WaitUntilPlaced();
    void ShowRecentFiles();
    void AfterOpening(const QString& previousProject);
    QString ProposedName() const;

    Global::UserSettings settings_;
    Global::RecentFileList recent_;
    std::array<QAction*, 12> buttons_{};
};
