// A stand-in for the main window, bound through the forms registry: it
// records what the other windows asked of it (status texts, caption, the
// commands they ran) and has no window of its own.
#pragma once

#include "forms/main_window.h"

#include <QAction>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

class FakeMainWindow final : public forms::frmMain {
  public:
    FakeMainWindow();
    ~FakeMainWindow() override;

    // Binds a fresh stand-in in the registry and loads it; the registry owns it.
    static FakeMainWindow& BindAndLoad();

    QWidget* Window() override { return nullptr; }
    QAction* Button(int position) const override { return buttons_.at(static_cast<size_t>(position)).get(); }

    void mnuNew_Click() override { ++newProjects; }
    void mnuRecognize_Click() override { ++conversions; }
    void mnuPlayer_Click() override { ++players; }
    void mnuProject_Click() override {
        ++projectEditors;
        if (onProject) onProject();
    }
    void mnuCustomize_Click() override { ++options; }
    bool mnuSaveAs_Click() override;
    void CheckEditFiles(int i) override { checkedFiles << i; }
    void CheckRecognize() override {}
    void EnableSave(bool enabled) override { saveEnabled = enabled; }
    QString StatusText() const override { return statusTexts.isEmpty() ? QString() : statusTexts.back(); }
    void SetStatusText(const QString& text) override { statusTexts << text; }
    QString Caption() const override { return caption; }
    void SetCaption(const QString& text) override { caption = text; }
    void BringToFront() override { ++broughtToFront; }

    // What was asked.
    QStringList statusTexts;
    QString caption;
    bool saveEnabled = false;
    int newProjects = 0, conversions = 0, players = 0, projectEditors = 0, options = 0, savesAs = 0;
    int broughtToFront = 0, unloads = 0;
    QList<int> checkedFiles;
    std::function<void()> onProject; // runs inside mnuProject_Click

  protected:
    void Form_Unload(bool& Cancel) override;

  private:
    std::array<std::unique_ptr<QAction>, 12> buttons_;
    std::unique_ptr<QAction> project_;
};
