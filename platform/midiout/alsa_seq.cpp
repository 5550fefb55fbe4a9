// MIDI output devices 1 and up: the writable ports of the ALSA sequencer.
#include "midiout/midiout.h"
#include "midiout/port.h"

#include <alsa/asoundlib.h>

#include <cerrno>

namespace nw::midiout {

namespace {

// Where a port is found, as a client and port number pair, with the name shown to users. Its place
// in the list from writable_ports() serves as the index for opening.
struct PortAddress {
    int client = 0;
    int port = 0;
    std::string name;
};

// The caller owns the handle and has to close it; nullptr means that the sequencer could not be
// opened.
snd_seq_t* open_sequencer(int mode) {
    quiet_alsa_errors();
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", mode, 0) < 0) return nullptr;
    snd_seq_set_client_name(seq, "Notewrighter");
    return seq;
}

// Every port other programs may write to, in client and port order, but the
// system client's.
std::vector<PortAddress> writable_ports(snd_seq_t* seq) {
    std::vector<PortAddress> ports;
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    const int self = snd_seq_client_id(seq);
    // -1 starts the walk ahead of the first client, and the port walk below starts the same way
    // for each client.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        if (id == SND_SEQ_CLIENT_SYSTEM || id == self) continue;
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(port);
            const unsigned wanted = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
            // Both bits are needed because the port is reached through a subscription, which
            // SUBS_WRITE permits. Ports marked NO_EXPORT are left out.
            if ((caps & wanted) != wanted || (caps & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
            ports.push_back({id, snd_seq_port_info_get_port(port), snd_seq_port_info_get_name(port)});
        }
    }
    return ports;
}

// Takes a negative ALSA status, which is an errno with its sign turned: -EBUSY becomes allocated.
// What is not listed becomes not_ready.
int result_of(int alsa_error) {
    switch (-alsa_error) {
    case EBUSY:
    case EPERM:
        return allocated;
    case ENOMEM:
        return no_memory;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return no_device;
    default:
        return not_ready;
    }
}

// Owns the sequencer handle and the encoder, and frees both when destroyed. port_ is this
// program's own port, which open_sequencer_port() has already connected to the target.
class SequencerPort final : public Port {
  public:
    SequencerPort(snd_seq_t* seq, int port, snd_midi_event_t* encoder)
        : seq_(seq), port_(port), encoder_(encoder) {}

    ~SequencerPort() override {
        snd_seq_drain_output(seq_);
        snd_midi_event_free(encoder_);
        snd_seq_close(seq_);
    }

    int send(const std::uint8_t* bytes, int length) override {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        // Drops what an earlier incomplete message may have left in the encoder, so it cannot run
        // into this one.
        snd_midi_event_reset_encode(encoder_);
        // The encoder returns how many bytes it took, so the bytes have to make up exactly one
        // event. A note-on cut to two bytes is taken in whole but leaves the type at NONE, and is
        // refused as well.
        if (snd_midi_event_encode(encoder_, bytes, length, &event) != length ||
            event.type == SND_SEQ_EVENT_NONE)
            return invalid_parameter;
        event.source.port = static_cast<unsigned char>(port_);
        // Addressed to the subscribers of the source port, so the event reaches the connected
        // target without naming it; direct delivery skips the queues.
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        const int status = snd_seq_event_output_direct(seq_, &event);
        return status < 0 ? result_of(status) : ok;
    }

    int reset() override {
        int result = ok;
        // Sustain (controller 64) goes off before all notes off (123), as a held pedal would keep
        // released notes sounding. A failed message does not stop the loop: the other channels
        // still get theirs, and the last failure is returned.
        for (std::uint8_t channel = 0; channel < 16; ++channel) {
            const std::uint8_t sustain_off[3] = {static_cast<std::uint8_t>(0xB0 | channel), 64, 0};
            const std::uint8_t notes_off[3] = {static_cast<std::uint8_t>(0xB0 | channel), 123, 0};
            for (const auto* message : {sustain_off, notes_off})
                if (int r = send(message, 3); r != ok) result = r;
        }
        return result;
    }

  private:
    snd_seq_t* seq_;
    int port_;
    snd_midi_event_t* encoder_;
};

} // namespace

// Gives the names in the order open_sequencer_port() counts in, so a position here is its index as
// long as the ports do not change. Without a sequencer the list is empty.
std::vector<std::string> sequencer_port_names() {
    std::vector<std::string> names;
    snd_seq_t* seq = open_sequencer(SND_SEQ_OPEN_OUTPUT);
    if (!seq) return names;
    for (auto& port : writable_ports(seq))
        names.push_back(std::move(port.name));
    snd_seq_close(seq);
    return names;
}

std::unique_ptr<Port> open_sequencer_port(int index, int& result, std::string& error) {
    snd_seq_t* seq = open_sequencer(SND_SEQ_OPEN_OUTPUT);
    // Without a sequencer the list is empty, so each index is refused below as a bad device.
    const auto ports = seq ? writable_ports(seq) : std::vector<PortAddress>{};
    if (index < 0 || index >= static_cast<int>(ports.size())) {
        if (seq) snd_seq_close(seq);
        result = bad_device_id;
        // Sequencer ports start at device 1, so index 0 is reported as device 1, the number the
        // user chose.
        error = "no MIDI output device " + std::to_string(index + 1);
        return nullptr;
    }
    const PortAddress& target = ports[static_cast<std::size_t>(index)];
    const int own = snd_seq_create_simple_port(
        seq, "Notewrighter output", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    snd_midi_event_t* encoder = nullptr;
    int status = own;
    // Each step runs only if those before it succeeded, so status keeps the first error. Closing
    // the sequencer then also removes the port and its connection.
    if (status >= 0) status = snd_seq_connect_to(seq, own, target.client, target.port);
    if (status >= 0) status = snd_midi_event_new(16, &encoder);
    if (status < 0) {
        snd_seq_close(seq);
        result = result_of(status);
        error = "the MIDI port " + target.name + " cannot be opened: " + snd_strerror(status);
        return nullptr;
    }
    snd_midi_event_no_status(encoder, 1); // every message carries its own status byte
    result = ok;
    // From here on the port object owns seq and encoder, and its destructor releases them.
    return std::make_unique<SequencerPort>(seq, own, encoder);
}

} // namespace nw::midiout
