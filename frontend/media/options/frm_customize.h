// The Options dialog: the four outside tools, the user level, the MIDI file
// usage, the note names, the speaker buttons' note, the live audio input with
// its level lamp, the MIDI output with its test note and the built-in
// synthesizer's soundfont. The rules live in
// options::OptionsModel; this window binds its controls to it.
#pragma once

#include "forms/media_windows.h"
#include "media/options/options_model.h"
#include "nw_clock.h"
#include "toolkit/form_timer.h"
#include "toolkit/layout_table.h"

#include <QColor>
#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QToolButton;

namespace media {

// The input level lamp: a small filled circle.
class LevelLamp final : public QWidget {
    Q_OBJECT
  public:
    explicit LevelLamp(QWidget* parent = nullptr);
    QColor FillColor() const { return fill_; }
    void SetFillColor(const QColor& fill);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor fill_;
};

class frmCustomize final : public forms::Dialog, public forms::frmCustomize {
    Q_OBJECT
  public:
    // The program's dialog: the machine's devices, the capture level, the shared MIDI output.
    explicit frmCustomize(QWidget* parent = nullptr);
    // Tests hand in their devices and clock.
    frmCustomize(const media::DeviceCatalog& devices, media::LevelSource& level, media::MidiSink& midi,
                 nw::Clock& clock, QWidget* parent = nullptr);
    ~frmCustomize() override;

    QLineEdit* txtWave;
    QLineEdit* txtMidi;
    QLineEdit* txtCDPlayer;
    QLineEdit* txtMixer;
    QToolButton* cmdWave;
    QToolButton* cmdMidi;
    QToolButton* cmdCDPlayer;
    QToolButton* cmdMixer;
    QLineEdit* txtSoundfont;
    QToolButton* cmdSoundfont;
    std::array<QRadioButton*, 2> optUserLevel{};
    QCheckBox* chkPlayEdit;
    QCheckBox* chkTranscribe;
    std::array<QRadioButton*, 2> optBritish{};
    QSlider* sldDur;
    QSlider* sldVel;
    QComboBox* cboWaveDevice;
    QComboBox* cboMidiDevice;
    QToolButton* cmdDevice;
    QToolButton* cmdsndTest;
    LevelLamp* shpAudio;
    QLabel* lblWait;
    QPushButton* cmdHelp;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
    QPushButton* cmdApply;
    // The lamp's readings and the test note's end, on the clock's time line.
    nw::ClockPoller tmrLevel;
    nw::ClockPoller tmrMidi;

    void cmdMidi_Click() override;
    void cmdOK_Click() override;
    void cmdWave_Click();
    void cmdCDPlayer_Click();
    void cmdMixer_Click();
    void cmdSoundfont_Click();
    void cmdApply_Click();
    void cmdCancel_Click();
    void cmdHelp_Click();
    void cmdDevice_Click();
    void cmdsndTest_Click();
    void tmrLevel_Timer();
    void tmrMidi_Timer();

    const options::OptionsModel& Model() const { return model_; }
    const nw::FormLayout& Layout() const { return *layout_; }

    // A modal show runs the level test; a hidden load does not.
    void ShowModal() override;

  protected:
    void Form_Load() override;
    void Form_Unload(bool& Cancel) override;

  private:
    struct Owned;
    frmCustomize(std::unique_ptr<Owned> owned, QWidget* parent);
    void Build();
    void BindToolBox(options::Tool tool, QLineEdit* box);
    void BindSoundfontBox();
    void Browse(options::Tool tool, QLineEdit* box);
    void BrowseWith(const options::ToolBrowse& setup, QLineEdit* box);
    // Every control's value into the model, which enables Apply.
    void Changed();
    void ShowDevices();
    QString StoredTool(options::Tool tool) const;

    std::unique_ptr<Owned> owned_;
    options::OptionsModel model_;
    std::unique_ptr<nw::FormLayout> layout_;
    bool showing_ = false;
};

} // namespace media
