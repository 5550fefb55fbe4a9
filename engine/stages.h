// The stage entry points that the driver, the request reader and the end of
// a pass call, in one include.
#pragma once

#include "audio_input.h"
#include "chord_namer.h"
#include "filter_bank.h"
#include "instrument_templates.h"
#include "live_input.h"
#include "midi_merge.h"
#include "midi_writer.h"
#include "note_picker.h"
#include "note_tracker.h"
#include "single_key.h"
#include "tempo_detector.h"
