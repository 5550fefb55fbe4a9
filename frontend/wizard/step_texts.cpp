/*
 * Supplies the fixed English wording shown in the project wizard. A caller passes a step number
 * plus the choices that can alter the wording, and gets back one finished string; nothing is
 * stored, so the same arguments give the same text. Most steps have one text, while steps 3, 7, 12
 * and 16 pick between two according to the source, the instruments or the drums flag. The numbers
 * identify steps and do not give their order: one walk tested in step_engine_tests.cpp is 1, 4,
 * 15, 16, 18, 14, 11, 12.
 */
#include "wizard/step_texts.h"

namespace wizard {

// The wording points ahead to step 17: with this source chosen, Next leads from step 1 to 17,
// whose text opens with "Score Builder". Keep the two names the same.
QString RecordDirectCaption() {
    // The compiler joins neighbouring literals with nothing between them, so the space that
    // separates two words has to sit inside one of the quotes. This holds for the texts below too,
    // where a piece may be a single word.
    return QStringLiteral("Record directly into Notewrighter while playing or singing. Select this for Score "
                          "Builder.");
}

// A plain lookup without side effects. Each case ends in a return, so no break is needed; a new
// case that did not return would fall through into the text of the next one. Arguments that a step
// does not use are ignored, so callers can pass their current values for any step.
QString StepText(int step, Source source, Instruments instruments, bool drumsOnly) {
    switch (step) {
    case 1:
        // The text states the number of options, so it has to change together with the list of
        // sources.
        return QStringLiteral(
            "This wizard will ask you a series of questions to help guide Notewrighter to "
            "produce the best results. Select one of the five options below to indicate where "
            "your original audio will come from.");
    case 2:
        // The tempo and beats set here drive the metronome. With a master file chosen, the tested
        // walk goes from 17 straight to 3 and this text is not shown.
        return QStringLiteral(
            "Before recording, indicate the Tempo (in beats per minute) and number of Beats Per "
            "Measure to match the music you will be playing or singing. The metronome will help "
            "you stay in perfect time. To try out your settings, click the Test button.");
    case 3:
        // Two kinds of source share the recorder step. Recording directly has a metronome and a
        // one measure lead-in, which the text must announce.
        if (source == Source::RecordDirect)
            return QStringLiteral(
                "Before recording, set the proper recording volume by playing your instrument or singing and "
                "observing the meter on the right.  The bar should be green most of the time.  Adjust the "
                "recording level as needed by clicking on the Recording Level button and adjusting the "
                "sliders. "
                "Click on the round Record button to begin recording. The metronome will begin clicking and "
                "give "
                "you a one measure lead-in. Click the square Stop button when you are finished. Click the "
                "Save "
                "button and select a name for your audio file.");
        // Any other source gets this text, for example Tape, which goes from step 1 to step 3. It
        // speaks of playing back existing music, so it leaves out the metronome and mentions the
        // CD player.
        return QStringLiteral(
            "If you are recording from a CD, click on the CD Player button to select the desired track and "
            "position. Before recording, set the proper recording volume by playing the music and observing "
            "the "
            "meter on the right.  The bar should be green most of the time.  Adjust the recording level as "
            "needed "
            "by clicking on the Recording Level button and adjusting the sliders. When you are ready, click "
            "on "
            "the round Record button to begin recording. Click the square Stop button when you are finished. "
            "Click the Save button and select a name for your audio file.");
    case 4:
        // The warning about several files matches the step order: with two files and known
        // instruments, the tested walk runs 7, 18, 11 and leaves out step 14, where notation
        // timing is offered.
        return QStringLiteral("Click on the folder button to specify which audio file(s) you want converted, "
                              "one at a time. Only "
                              "specify more than one file if they all contain the same instruments and you "
                              "do not intend to use the "
                              "MIDI for notation. You can delete a file by selecting it and pressing the Del "
                              "key. You can listen to "
                              "a file by selecting it and clicking the wave button.");
    case 5:
        // The answer chooses the branch: Single leads to steps 6 and 8, Multiple to the ensemble
        // in step 7.
        return QStringLiteral(
            "Specify whether there is a single type of instrument or several different instruments in the "
            "audio.  "
            "For example, if the audio includes one or more guitars, choose Single. However, if it includes "
            "a "
            "guitar and a piano, choose Multiple. Singing counts as one instrument. (Audio containing only a "
            "single type of instrument produces the best conversion results.)");
    case 6:
        return QStringLiteral(
            "Select the instrument played in the original audio. You can click the speaker button to get an "
            "idea "
            "of what the instrument sounds like.  For singing, select 52 or 53. If desired, you can also "
            "specify "
            "a different instrument sound patch you want to hear when the MIDI file is played back.");
    case 7:
        // Step 7 serves two purposes. Drum recognition picks a drum kit here, and StepTitle
        // changes the title for the same value, so text and title must be switched by the same
        // test.
        if (instruments == Instruments::DrumRecognition)
            return QStringLiteral("Click the folder button to select an existing drum kit that best "
                                  "resembles the set of drums in "
                                  "your original audio. You can also click the globe button to create or "
                                  "edit your own drum kit.");
        // Covers the remaining instrument values, including a walk that arrives straight from step
        // 4 because the instrument list is not available.
        return QStringLiteral(
            "Click the folder button to select an existing ensemble that best resembles the set of "
            "instruments in "
            "your original audio. You can also click the globe button to create or edit your own ensemble.");
    case 8:
        // The count is of notes sounding together, not of instruments: one guitar strumming six
        // strings counts as 6.
        return QStringLiteral("Specify the most number of notes played at the same time in the audio. For "
                              "example, a solo voice "
                              "would be 1, but a barbershop quartet would be 4, because it contains 4 "
                              "voices. A guitar strumming "
                              "chords would be 6, because there are 6 strings on a guitar, each sounding a "
                              "single note at a time.");
    case 9:
        // In the tested walks this step follows 14 when notation timing is chosen and tempo
        // detection is off. Next refuses to go on if no tempo was tapped, so the text has to
        // explain the Space Bar.
        return QStringLiteral("Click the arrow Play button to start playing the audio file, then use the "
                              "Space Bar to begin tapping "
                              "along in the beat of the music starting on the first downbeat of the portion "
                              "you want converted. Tap "
                              "at a steady pace as if you were tapping your foot or clapping your hands in "
                              "time with the music. "
                              "Click the square Stop button when you are finished. For best accuracy, you "
                              "should tap the entire "
                              "portion you want converted.");
    case 10:
        return QStringLiteral(
            "Indicate the number of notes that can occur for each beat based on the tempo you entered in the "
            "previous step.  If the music contains one note to a beat, select Quarter notes.  If the music "
            "contains two notes to a beat, select Eighth notes, and so on. You will usually want to set this "
            "value "
            "to either Eighth or Sixteenth. If you don't know the timing resolution or none of this makes "
            "sense to "
            "you, accept the default setting of Auto Detect.");
    case 11:
        return QStringLiteral("Notewrighter has selected filename(s) and location(s) for the MIDI file(s) it "
                              "is about to create, "
                              "based on the name(s) and location(s) of the original audio file(s).  If you "
                              "would like to change any "
                              "of them, select a file and click on the folder button.");
    case 12:
        // Real time mode has no file to convert, so Finish opens a control panel instead of
        // generating a MIDI file, and the text has to promise the right result.
        if (source == Source::RealTime)
            return QStringLiteral(
                "Congratulations! Notewrighter is now ready to convert your live audio to MIDI in near "
                "real-time. "
                "If you want, you may adjust some advanced settings now by clicking the button below to open "
                "the "
                "Project Editor. Upon clicking Finish to close this Wizard, Notewrighter will open the Real "
                "Time "
                "Control Panel. Thereafter, you can open the Project Editor from the main window to adjust "
                "your "
                "settings and open the Real Time Control Panel again. The most common settings you may want "
                "to "
                "adjust include Output Threshold, Polyphony, and Pitch Range. At any point you can save your "
                "project settings.");
        return QStringLiteral(
            "Congratulations! Notewrighter is now ready to convert your audio file to a MIDI file.  If you "
            "want, "
            "you may adjust some advanced settings now by clicking the button below to open the Project "
            "Editor. "
            "Upon clicking Finish to close this Wizard, Notewrighter will generate your MIDI file.");
    case 13:
        // Takes the place of step 4 when the source is an audio CD. Next can start the transfer
        // itself if it has not been made yet.
        return QStringLiteral("Insert an audio CD into your computer's primary CD drive. Select the track "
                              "you want converted, then "
                              "click the Transfer Track button. Once the track is saved as an audio file, "
                              "click the Next button to "
                              "continue to the next step.");
    case 14:
        return QStringLiteral(
            "Specify either the easy or notation timing setting, depending on how you intend to "
            "use the generated MIDI file.");
    case 15:
        return QStringLiteral(
            "Indicate whether or not you know what instruments comprise the original audio.");
    case 16:
        // The flag comes from the caller and is not derived from `instruments`, so it must be up
        // to date when step 16 is shown.
        if (drumsOnly) return QStringLiteral("Please specify what sound you want to hear at each beat.");
        // The single track described here is the same one that the user is asked to confirm when
        // leaving step 15 with unknown instruments.
        return QStringLiteral("Since you do not know which instruments comprise your original audio, all the "
                              "notes played by all "
                              "the instruments will be assigned to a single MIDI track. Please specify what "
                              "instrument should play "
                              "all the notes.");
    case 17:
        return QStringLiteral("Score Builder - If you want to build a score one track at a time, select an "
                              "existing Master MIDI File "
                              "below. Notewrighter will play this MIDI while you record a new track. Once "
                              "Notewrighter converts your "
                              "recording to MIDI, it will add your new track to the existing tracks in the "
                              "Master MIDI File. If this "
                              "is your first or only track, leave the Master MIDI File as <NONE>.");
    case 18:
        // Shown for stereo audio without a master file; the tested walks skip it for mono audio or
        // when a master file is set.
        return QStringLiteral(
            "In stereo recordings, Notewrighter can process notes differently depending on where "
            "they are mixed in the stereo image.");
    default:
        // A number outside 1 to 18 gives a null string, which also counts as empty, rather than an
        // error.
        return QString();
    }
}

} // namespace wizard
