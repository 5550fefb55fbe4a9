// The Tap Extender: after a tempo tapping it asks whether the tapped beats go
// back to the beginning and on to the end of the audio file, and leaves the
// answers in the project editor's ExtendStart and ExtendEnd.
#pragma once

#include "forms/form.h"
#include "forms/project_editor.h"
#include "project_editor/tempo_tapping.h"

#include <QColor>
#include <memory>

class QCheckBox;
class QPushButton;
class QToolButton;

namespace nw {
class FormLayout;
}

namespace project_editor {

class frmTapper final : public forms::Dialog, public forms::frmTapper {
  public:
    explicit frmTapper(QWidget* owner = nullptr);
    ~frmTapper() override;

    QWidget* Window() override { return this; }

    QCheckBox* chkStart = nullptr;
    QCheckBox* chkEnd = nullptr;
    QToolButton* picStart = nullptr;
    QToolButton* picMiddle = nullptr;
    QToolButton* picEnd = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdHelp = nullptr;

    // The colour a bar shows.
    static QColor BarColour(TapExtender::BarColour colour);
    QColor ColourOf(const QToolButton* bar) const;

    void cmdOK_Click();
    void cmdCancel_Click();

  protected:
    void Form_Load() override;

  private:
    void Recolour();

    std::unique_ptr<nw::FormLayout> layout_;
    TapExtender model_;
};

} // namespace project_editor
