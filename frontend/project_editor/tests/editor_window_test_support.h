// What the project editor's window tests share: a shell in which the user sees
// the whole editor (advanced level, playback and notation in use, American note
// names, no wizard), and, for tests that type numbers, the C locale while the
// test runs.
#pragma once

#include "core/global_state.h"
#include "testing/shell_test_support.h"

#include <QLocale>

namespace editortest {

class EditorWindowTest : public ShellTest {
  protected:
    enum class Locale { System, C };
    explicit EditorWindowTest(Locale locale = Locale::System) : locale_(locale) {}

    void SetUp() override {
        ShellTest::SetUp();
        Global::UserLevel = 1;
        Global::UsagePlayback = 1;
        Global::UsageNotate = 1;
        Global::BritishNames = 0;
        Global::WizardMode = 0;
        if (locale_ == Locale::C) QLocale::setDefault(QLocale::c());
    }
    void TearDown() override {
        if (locale_ == Locale::C) QLocale::setDefault(QLocale::system());
        ShellTest::TearDown();
    }

  private:
    Locale locale_;
};

} // namespace editortest
