// The master MIDI file playing along with the recorder: read with our
// Standard MIDI File reader and played by our player on a MIDI output,
// paced by the clock interface.
#pragma once

#include "media/recorder/recorder.h"
#include "nw_clock.h"
#include "smf/player.h"

#include <memory>

namespace nw::midiout {
class Output;
}

namespace media {

using Global::Long;

class SmfMasterPlayer final : public recorder::MasterPlayer {
  public:
    // Plays on the MIDI output device `device` (opened at Open, closed at Close).
    explicit SmfMasterPlayer(int device, nw::Clock& clock = nw::system_clock());
    // Plays into `sink` (tests).
    SmfMasterPlayer(nw::smf::MidiSink& sink, nw::Clock& clock);
    ~SmfMasterPlayer() override;

    Long Open(const QString& path) override;
    Long Play() override;
    void Stop() override;
    void Close() override;
    QString ErrorText() const override { return error_; }

    bool IsOpen() const { return player_ != nullptr; }

  private:
    int device_ = -1;
    nw::Clock& clock_;
    nw::smf::MidiSink* sink_ = nullptr;
    std::unique_ptr<nw::midiout::Output> output_;
    std::unique_ptr<nw::smf::OutputSink> outputSink_;
    std::unique_ptr<nw::smf::Player> player_;
    QString error_;
};

} // namespace media
