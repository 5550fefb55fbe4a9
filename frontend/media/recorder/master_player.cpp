/*
 * Plays a master MIDI file through either a sink supplied by the caller or a MIDI output it opens
 * itself. Open reads the file, settles the sink and loads a player; Play and Stop then act on that
 * player, and Close tears everything down. Open and Play return 0 on success, and otherwise leave
 * a message in error_.
 */
#include "media/recorder/master_player.h"

#include "midiout/midiout.h"

namespace media {

namespace {

QString ReadErrorText(nw::smf::ReadError error) {
    switch (error) {
    case nw::smf::ReadError::cannot_open:
        return QStringLiteral("The master MIDI file cannot be opened.");
    case nw::smf::ReadError::not_midi:
        return QStringLiteral("Master file is not a valid MIDI file.");
    case nw::smf::ReadError::bad_format:
        return QStringLiteral("Only format 0 or format 1 MIDI files accepted.");
    case nw::smf::ReadError::smpte:
        return QStringLiteral("SMPTE format not supported.");
    case nw::smf::ReadError::too_large:
        return QStringLiteral("The master MIDI file is too large.");
    case nw::smf::ReadError::none:
        break;
    }
    return {};
}

} // namespace

SmfMasterPlayer::SmfMasterPlayer(int device, nw::Clock& clock) : device_(device), clock_(clock) {}

// The sink is borrowed, not owned, so it must outlive this object; device_ goes unused.
SmfMasterPlayer::SmfMasterPlayer(nw::smf::MidiSink& sink, nw::Clock& clock) : clock_(clock), sink_(&sink) {}

SmfMasterPlayer::~SmfMasterPlayer() {
    Close();
}

Long SmfMasterPlayer::Open(const QString& path) {
    // Releases the previous file and device first, so a failed Open leaves nothing loaded.
    Close();
    error_.clear();
    nw::smf::Sequence sequence;
    const nw::smf::ReadError read = nw::smf::read_file(path.toStdString(), sequence);
    if (read != nw::smf::ReadError::none) {
        error_ = ReadErrorText(read);
        return 1 + static_cast<Long>(read);
    }
    nw::smf::MidiSink* sink = sink_;
    if (sink == nullptr) {
        output_ = std::make_unique<nw::midiout::Output>();
        const int result = output_->open(device_);
        if (result != 0) {
            error_ = QStringLiteral("The MIDI output cannot be opened: %1")
                         .arg(QString::fromStdString(output_->last_error()));
            // The message is copied out before the output is dropped, and Close then finds no
            // output to shut.
            output_.reset();
            return result;
        }
        outputSink_ = std::make_unique<nw::smf::OutputSink>(*output_);
        sink = outputSink_.get();
    }
    player_ = std::make_unique<nw::smf::Player>(*sink, clock_);
    player_->load(std::move(sequence));
    return 0;
}

Long SmfMasterPlayer::Play() {
    if (!player_) {
        error_ = QStringLiteral("The master MIDI file is not open.");
        return 1;
    }
    player_->play();
    return 0;
}

void SmfMasterPlayer::Stop() {
    if (player_) player_->stop();
}

void SmfMasterPlayer::Close() {
    // Teardown reverses the building order, because the player uses the sink and the sink uses the
    // output. Repeated calls do nothing more.
    player_.reset(); // stops and silences what sounds
    outputSink_.reset();
    if (output_) {
        output_->reset();
        output_->close();
        output_.reset();
    }
}

} // namespace media
