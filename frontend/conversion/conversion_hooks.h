// The windows of other parts of the front end that a conversion opens: the
// decoder windows, the live window and the Options dialog's choice of the
// MIDI editor. The part that builds each window sets its hook in
// InstallWindowHooks (app_windows.cpp); while a hook is empty the conversion
// says that this build cannot do that step yet.
#pragma once

#include "core/global_state.h"

#include <functional>

namespace Global {

struct ConversionHooks {
    // With SourceAudioFile (the compressed file) and DecodedWaveFile
    // (TempWaveFile()) set: shows the decoder window that the source's extension
    // chooses (".MP3", ".WMA", ".AAC", anything else AIFF), modally, and
    // returns AudioReady (-1 decoded, 0 failed or cancelled; the window has
    // told the user why).
    std::function<Long()> RunDecoderWindow;
    // With the live request written at TempProfile: shows the live window
    // modally; it runs the live conversion and deletes the request as it closes.
    std::function<void()> ShowLiveWindow;
    // The Options dialog's MIDI editor choice: loads the dialog hidden, runs
    // its cmdMidi_Click and cmdOK_Click, and releases it.
    std::function<void()> ChooseMidiEditor;
};

ConversionHooks& ConversionWindows();

} // namespace Global
