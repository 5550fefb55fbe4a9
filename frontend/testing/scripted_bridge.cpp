#include "testing/scripted_bridge.h"

#include "status_line.h"

#include <cstring>

StatusRecord Status(float progress) {
    StatusRecord record = nw::bridge::start_status();
    record.progress = progress;
    return record;
}

StatusRecord LiveStatus(float level, int note, float finePitch, const char* chord) {
    StatusRecord record{};
    record.progress = level;
    record.lowest_note = 128;
    record.highest_note = -1;
    record.key_signature = 8;
    record.tempo = 120;
    record.resolution = -1;
    record.current_note = note;
    record.fine_pitch = finePitch;
    record.reference_pitch = 440;
    std::strncpy(record.chord_name, chord, sizeof record.chord_name - 1);
    return record;
}

ScriptedBridge::ScriptedBridge() : previous_(Global::InstallBridge(this)) {}

ScriptedBridge::~ScriptedBridge() {
    Global::InstallBridge(previous_);
}

void ScriptedBridge::Reset() {
    available = true;
    beginResult = NW_BRIDGE_OK;
    begun.clear();
    commands.clear();
    cancels = 0;
    refused = 0;
    running = false;
    answers_.clear();
}

std::int32_t ScriptedBridge::BeginConvert(const QString& request) {
    begun << request;
    running = beginResult == NW_BRIDGE_OK;
    return beginResult;
}

std::int32_t ScriptedBridge::CancelConvert() {
    ++cancels;
    return Command(QStringLiteral("1"));
}

std::int32_t ScriptedBridge::Command(const QString& command) {
    if (!running) {
        ++refused;
        return NW_BRIDGE_NOT_RUNNING;
    }
    commands << command;
    return NW_BRIDGE_OK;
}

std::int32_t ScriptedBridge::GetStatus(StatusRecord& record) {
    if (!running) return NW_BRIDGE_NOT_RUNNING;
    if (answers_.empty()) return NW_BRIDGE_NO_STATUS;
    const Answer answer = answers_.front();
    answers_.pop_front();
    if (answer.result == NW_BRIDGE_NOT_RUNNING) running = false;
    if (answer.result != NW_BRIDGE_OK) return answer.result;
    record = answer.record;
    // As the bridge does: an end report ends the run.
    if (record.progress < 0 || static_cast<long>(record.progress) == NW_BRIDGE_PROGRESS_DONE) running = false;
    return NW_BRIDGE_OK;
}
