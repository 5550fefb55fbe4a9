// Converting again from the results window: "Modify project settings" and
// "Adjust These Settings" open the project editor, whose changes convert at
// once; a second results window then shows while the first one's step is
// still running. Closing the second window, whichever way, must leave the
// first one's step, its opener and the program whole.
#include "testing/conversion_test_support.h"

#include "conversion/conversion_driver.h"
#include "conversion/frm_results.h"
#include "core/global_state.h"
#include "shell/frm_main.h"
#include "shell/tests/main_window_support.h"
#include "testing/stand_ins.h"

#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>

using namespace Global;

namespace {

// A progress window whose engine run has finished.
class ProgressFinished : public forms::frmStatus {
  public:
    Outcome Result() const override { return Outcome::Finished; }
    float LastReport() const override { return 100000.0f; }
    bool ProgramClosing() const override { return false; }
};

class ConvertingAgain : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        project = WriteProject(Root() + QStringLiteral("Sugarplum Fairy.npr"),
                               {Root() + QStringLiteral("Sugarplum Fairy.wav")});
        WriteMelodyWav(Root() + QStringLiteral("Sugarplum Fairy.wav"), {72, 74}, 0.25);
        QFile midi(Root() + QStringLiteral("Sugarplum Fairy.mid"));
        ASSERT_TRUE(midi.open(QIODevice::WriteOnly)); // a MIDI file from an earlier conversion

        forms::Forms().Provide<forms::Conversion>(&ProgramConversion());
        forms::Forms().Bind<forms::frmResults>([](QWidget* owner) { return new frmResults(owner); });
        progress = BindStandIn<forms::frmStatus, ProgressFinished>();
        editor = BindStandIn<forms::frmProperties, ProjectEditorNoOps>();
        // The editor started with the project is left by Escape; later ones
        // tick Entire Range and press OK.
        editor->onShow = [this] {
            AudioValid = -1;
            SettingsApplied = editor->shows > 1 ? -1 : 0;
        };
        CommandFile = project;
    }

    std::shared_ptr<StandInScript> progress, editor;
    QString project;
};

} // namespace

TEST_F(ConvertingAgain, ASecondResultsWindowClosesWithoutHarmOnEitherPathAndEveryWayOfClosing) {
    using Step = std::function<void(frmResults&)>;
    const struct {
        const char* name;
        Step step;
    } paths[] = {
        {"Modify project settings (Alt+M)", [](frmResults& w) { w.optAction[3]->click(); }},
        {"Adjust These Settings (Alt+A)", [](frmResults& w) { w.cmdAdjust->click(); }},
    };
    const struct {
        const char* name;
        Step close;
    } closings[] = {
        {"Escape", [](frmResults& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"Close", [](frmResults& w) { w.cmdClose->click(); }},
        {"the close box", [](frmResults& w) { w.close(); }},
    };
    for (const auto& path : paths) {
        for (const auto& closing : closings) {
            const std::string name = std::string(path.name) + ", second window closed by " + closing.name;
            int shown = 0;
            bool firstStillOpenAfterItsStep = true;
            modal->On(QStringLiteral("frmResults"), [&](QDialog& window) {
                auto& results = dynamic_cast<frmResults&>(window);
                if (++shown == 1) {
                    path.step(results);
                    // The registry's word only: the window itself is the program's to read.
                    firstStillOpenAfterItsStep = forms::Forms().Get<forms::frmResults>() != nullptr;
                    return int(QDialog::Rejected);
                }
                closing.close(results);
                return results.result();
            });
            *progress = StandInScript{};
            editor->shows = 0;
            messages->Clear();
            auto main = LoadMainWindow(SettingsPath());
            ASSERT_TRUE(main) << name;
            ASSERT_EQ(editor->shows, 1) << name << ": the project opens in the editor";

            // Convert (F5), then the next step in its results, Yes to
            // "Convert now?" and to the replace question.
            for (int i = 0; i < 3; ++i)
                messages->Answer(nw::MsgAnswer::Yes);
            main->mnuRecognize_Click();

            EXPECT_EQ(shown, 2) << name;
            EXPECT_EQ(progress->shows, 2) << name << ": converted twice";
            EXPECT_EQ(editor->shows, 2) << name;
            EXPECT_FALSE(firstStillOpenAfterItsStep) << name << ": the first window gave way";
            EXPECT_EQ(ResultsAction, 0) << name << ": no step chosen in the second window";
            EXPECT_EQ(forms::Forms().Instance<forms::frmResults>(), nullptr) << name << ": both released";
            ASSERT_EQ(messages->Shown().size(), 3u) << name;
            EXPECT_EQ(
                messages->Shown()[1].text,
                QStringLiteral("You will need to regenerate the MIDI file for your Project Editor changes "
                               "to take effect.  Convert now?"))
                << name;
            EXPECT_TRUE(main->Loaded()) << name << ": the program goes on";
        }
    }
}
