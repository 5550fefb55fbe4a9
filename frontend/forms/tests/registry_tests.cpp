// The form protocol (load, query-unload, unload, in one order, whichever way
// a form closes) and the registry that loads, returns and releases the one
// instance of each form.
#include "forms/form.h"
#include "forms/registry.h"
#include "toolkit/fakes.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using forms::Forms;
using forms::UnloadMode;

// What the form of these tests did, in order.
std::vector<std::string> journal;

// The words end up in the journal behind "query unload: ", so the expected journals below must
// spell them as they are here. A value outside the enumeration falls through the switch and gives
// "?".
const char* ModeName(UnloadMode mode) {
    switch (mode) {
    case UnloadMode::CloseBox:
        return "close box";
    case UnloadMode::Code:
        return "code";
    case UnloadMode::Escape:
        return "escape";
    case UnloadMode::Released:
        return "released";
    }
    return "?";
}

// The interface another form uses: a name box and an Apply procedure.
class NameEditor : public virtual forms::Form {
  public:
    // Made by the implementing form and owned by it as a Qt child, so the pointer is good only
    // while the form exists.
    QLineEdit* txtName = nullptr;
    virtual void cmdApply_Click() = 0;
};

QString appliedName; // the shared variable Apply writes

// Writes a journal entry for each protocol step, so a test can compare the whole sequence at once.
// The tests reach it by a dynamic_cast from the interface, because the registry knows it only as
// NameEditor.
class frmNameEditor final : public forms::Dialog, public NameEditor {
  public:
    explicit frmNameEditor(QWidget* parent = nullptr) : forms::Dialog(parent) {
        setObjectName(QStringLiteral("frmNameEditor"));
        txtName = new QLineEdit(this);
        // Connected before the form loads, so text set in Form_Load already runs the handler, and
        // FormLoading tells the two kinds of change apart. Qt emits textChanged only when the text
        // differs: setting the same text twice adds one entry.
        connect(txtName, &QLineEdit::textChanged, this,
                [this] { journal.push_back(FormLoading ? "change while loading" : "change"); });
    }
    // A form destroyed while loaded still goes through the unload steps. They must run here, since
    // once this destructor has ended the overrides below can no longer be reached. The result of
    // Unload is ignored: a cancel cannot stop a destruction.
    ~frmNameEditor() override {
        if (Loaded()) Unload(UnloadMode::Released);
        journal.push_back("destroyed");
    }

    void cmdApply_Click() override { appliedName = txtName->text(); }

    // The answers the two unload handlers give. They are read at every attempt, so a test can
    // refuse one unload and let the next one through on the same form.
    bool cancelQuery = false;
    bool cancelUnload = false;
    // Read once, in Form_Load, so it has to be set before the load, which means inside the bound
    // factory.
    bool unloadWhileLoading = false;

  protected:
    void Form_Load() override {
        journal.push_back(FormLoading ? "load (filling)" : "load");
        txtName->setText(QStringLiteral("first"));
        // Comes after the text is set, so the journal holds "change while loading" before "query
        // unload: code". An Unload without an argument reports the mode Code.
        if (unloadWhileLoading) Unload();
    }
    void Form_QueryUnload(bool& Cancel, UnloadMode mode) override {
        journal.push_back(std::string("query unload: ") + ModeName(mode));
        Cancel = cancelQuery;
    }
    void Form_Unload(bool& Cancel) override {
        journal.push_back("unload");
        Cancel = cancelUnload;
    }
};

// Another form's code, which drives the editor through its interface only.
class Driver {
  public:
    // Get gives null for a form that is not loaded, and the rename then does nothing: it does not
    // load the form itself. Setting the text runs the form's change handler before Apply copies
    // the text.
    void Rename(const QString& name) {
        NameEditor* editor = Forms().Get<NameEditor>();
        if (!editor) return;
        editor->txtName->setText(name);
        editor->cmdApply_Click();
    }
};

class FormsTest : public ::testing::Test {
  protected:
    // The application comes first because Qt needs one before any widget is made. The registry is
    // reset before the journal is cleared, since a form destroyed by the reset would write
    // "destroyed" into it.
    void SetUp() override {
        nw::TestApplication();
        Forms().Reset();
        journal.clear();
        appliedName.clear();
        Forms().Bind<NameEditor>([](QWidget* owner) { return new frmNameEditor(owner); });
    }
    // The registry outlives the single test, so a form left in it would carry over into the next
    // one.
    void TearDown() override { Forms().Reset(); }

    // Uses Instance, not Get, so it also finds a form that has unloaded but is not yet released.
    // Without an instance the cast of null gives null.
    static frmNameEditor* Editor() { return dynamic_cast<frmNameEditor*>(Forms().Instance<NameEditor>()); }
};

using Journal = std::vector<std::string>;

TEST_F(FormsTest, NothingLoadsUntilAskedAndLoadRunsOnceWhileFilling) {
    EXPECT_TRUE(Forms().Bound<NameEditor>());
    EXPECT_EQ(Forms().Get<NameEditor>(), nullptr);
    EXPECT_TRUE(journal.empty()) << "binding makes no form";

    NameEditor* editor = Forms().Load<NameEditor>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->Loaded());
    EXPECT_EQ(Forms().Load<NameEditor>(), editor) << "the one instance";
    EXPECT_EQ(Forms().Get<NameEditor>(), editor);
    // One "load" entry after two Load calls shows that the second call returned the existing form
    // without running Form_Load again.
    EXPECT_EQ(journal, (Journal{"load (filling)", "change while loading"}));
    EXPECT_FALSE(editor->FormLoading);
}

TEST_F(FormsTest, AFormLoadedHiddenIsDrivenByAnotherObjectAndUnloaded) {
    Forms().Load<NameEditor>();
    Driver driver;
    driver.Rename(QStringLiteral("Piano and Organ"));
    EXPECT_EQ(appliedName, QStringLiteral("Piano and Organ"));
    EXPECT_TRUE(Editor()->isHidden()) << "driven without being shown";
    EXPECT_EQ(journal.back(), "change") << "a change by code runs its handler, outside loading";

    journal.clear();
    Forms().Release<NameEditor>();
    // Releasing a loaded form runs both unload handlers before the destructor's entry. "destroyed"
    // appears at once, so the object is gone when Release returns here.
    EXPECT_EQ(journal, (Journal{"query unload: released", "unload", "destroyed"}));
    EXPECT_EQ(Forms().Instance<NameEditor>(), nullptr);
    driver.Rename(QStringLiteral("gone"));
    EXPECT_EQ(appliedName, QStringLiteral("Piano and Organ")) << "a form not loaded is null";
}

// Runs three ways of closing, each with the cancel in the first or in the second handler, which
// makes six passes. Each pass tries a refused close and then an accepted one on the same form.
TEST_F(FormsTest, EveryWayOfClosingAsksQueryUnloadFirstAndACancelKeepsTheForm) {
    struct Case {
        const char* name;
        UnloadMode mode;
    };
    const Case cases[] = {
        {"code", UnloadMode::Code}, {"escape", UnloadMode::Escape}, {"close box", UnloadMode::CloseBox}};
    for (const Case& c : cases) {
        for (const bool cancelInQuery : {true, false}) {
            // Lets the form of the previous pass go before the journal is cleared, so its
            // "destroyed" entry stays out of this pass.
            Forms().Release<NameEditor>();
            Forms().Load<NameEditor>();
            frmNameEditor* editor = Editor();
            editor->show();
            editor->cancelQuery = cancelInQuery;
            // Exactly one handler refuses in each pass. If the query refuses, Form_Unload must not
            // run at all: for Escape the journal is then just "query unload: escape". Otherwise
            // "unload" follows and refuses.
            editor->cancelUnload = !cancelInQuery;
            journal.clear();
            switch (c.mode) {
            case UnloadMode::Code:
                editor->Unload();
                break;
            case UnloadMode::Escape:
                QTest::keyClick(editor, Qt::Key_Escape);
                break;
            default:
                editor->close();
                break;
            }
            const Journal expected = cancelInQuery
                                         ? Journal{std::string("query unload: ") + c.name}
                                         : Journal{std::string("query unload: ") + c.name, "unload"};
            EXPECT_EQ(journal, expected) << c.name;
            EXPECT_TRUE(editor->Loaded()) << c.name;
            EXPECT_TRUE(editor->isVisible()) << c.name << ": a cancelled unload keeps the window";

            // With both refusals withdrawn, the same window must close, so a cancelled attempt
            // leaves nothing behind that blocks a later one.
            editor->cancelQuery = editor->cancelUnload = false;
            journal.clear();
            switch (c.mode) {
            case UnloadMode::Code:
                EXPECT_TRUE(editor->Unload());
                break;
            case UnloadMode::Escape:
                QTest::keyClick(editor, Qt::Key_Escape);
                break;
            default:
                editor->close();
                break;
            }
            EXPECT_EQ(journal, (Journal{std::string("query unload: ") + c.name, "unload"})) << c.name;
            EXPECT_FALSE(editor->Loaded()) << c.name;
            EXPECT_FALSE(editor->isVisible()) << c.name;
            EXPECT_EQ(Forms().Get<NameEditor>(), nullptr) << c.name;
            EXPECT_EQ(Forms().Instance<NameEditor>(), editor)
                << c.name << ": kept for its opener until released";
        }
    }
}

// Escape presses the form's cancel button: it does what a click does, and
// nothing while the button is greyed; the close box still asks the form.
TEST_F(FormsTest, EscapeDoesWhatTheCancelButtonDoesAndNothingWhileItIsGreyed) {
    struct Case {
        const char* name;
        bool enabled;
        bool closeBox;
        Journal expected;
        bool staysLoaded;
    };
    // With a cancel button set, Escape is journalled as "code", not "escape": the key clicks the
    // button, and the button's handler calls Unload. With the button greyed the expected journal
    // is empty, while the close box bypasses the button and unloads the form.
    const Case cases[] = {
        {"escape, button enabled", true, false, {"click", "query unload: code", "unload"}, false},
        {"escape, button greyed", false, false, {}, true},
        {"close box, button greyed", false, true, {"query unload: close box", "unload"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Forms().Release<NameEditor>();
        frmNameEditor* editor = dynamic_cast<frmNameEditor*>(Forms().Load<NameEditor>());
        ASSERT_NE(editor, nullptr);
        auto* cmdClose = new QPushButton(QStringLiteral("&Close"), editor);
        QObject::connect(cmdClose, &QPushButton::clicked, editor, [editor] {
            journal.push_back("click");
            editor->Unload();
        });
        editor->SetCancelButton(cmdClose);
        cmdClose->setEnabled(c.enabled);
        editor->show();
        // Drops the entries of the load, so only what the key or the close box causes is compared.
        journal.clear();
        if (c.closeBox)
            editor->close();
        else
            QTest::keyClick(editor, Qt::Key_Escape);
        EXPECT_EQ(journal, c.expected);
        EXPECT_EQ(editor->Loaded(), c.staysLoaded);
        EXPECT_EQ(editor->isVisible(), c.staysLoaded);
    }
}

// The script stands in for the user while Show runs the window modally. It types, applies and
// presses Escape, and Show then returns the form unloaded but still alive, so its controls can be
// read until Release.
TEST_F(FormsTest, AModalShowEndsWhenTheFormUnloadsAndTheOpenerReleasesIt) {
    nw::ScriptedModalWindows modal;
    modal.On(QStringLiteral("frmNameEditor"), [](QDialog& window) {
        auto& editor = dynamic_cast<frmNameEditor&>(window);
        editor.txtName->setText(QStringLiteral("typed"));
        editor.cmdApply_Click();
        QTest::keyClick(&editor, Qt::Key_Escape);
        return editor.result();
    });
    NameEditor* shown = Forms().Show<NameEditor>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(modal.Shown(), QStringList{QStringLiteral("frmNameEditor")});
    EXPECT_FALSE(shown->Loaded());
    EXPECT_EQ(shown->txtName->text(), QStringLiteral("typed")) << "the opener reads the form after it closed";
    Forms().Release<NameEditor>();
    EXPECT_EQ(journal.back(), "destroyed");
    EXPECT_EQ(appliedName, QStringLiteral("typed"));
}

TEST_F(FormsTest, AFormThatUnloadsWhileLoadingIsNeverShown) {
    nw::ScriptedModalWindows modal;
    // Replaces the binding made in SetUp. The flag is set inside the factory because Show loads
    // the form before the test gets a pointer to it.
    Forms().Bind<NameEditor>([](QWidget* owner) {
        auto* editor = new frmNameEditor(owner);
        editor->unloadWhileLoading = true;
        return editor;
    });
    NameEditor* editor = Forms().Show<NameEditor>();
    ASSERT_NE(editor, nullptr);
    // Show still returns the instance, so a caller has to ask Loaded to learn that the window
    // closed itself during its load.
    EXPECT_FALSE(editor->Loaded());
    EXPECT_TRUE(modal.Shown().isEmpty());
    EXPECT_EQ(journal, (Journal{"load (filling)", "change while loading", "query unload: code", "unload"}));

    // Loading again makes a fresh form.
    journal.clear();
    // The old form has already unloaded, so its destructor skips Unload and the journal gets
    // "destroyed" alone.
    Forms().Bind<NameEditor>([](QWidget* owner) { return new frmNameEditor(owner); });
    EXPECT_EQ(journal, (Journal{"destroyed"})) << "a new binding lets the old instance go";
    EXPECT_NE(Forms().Load<NameEditor>(), nullptr);
}

TEST_F(FormsTest, AFormLoadedAgainWhileItsHandlerRunsIsReplacedButNeverDestroyedUnderIt) {
    // The first window's handler closes it and shows the form again (as the
    // results window's steps may convert again and show new results); the
    // handler then goes on with its own controls, and its opener reads it.
    nw::ScriptedModalWindows modal;
    // The script is entered a second time from within its first run, as the first window shows the
    // second. The counter picks the branch: 1 for the outer window, 2 for the nested one.
    int shows = 0;
    // Valid only until the script releases the second form. After that it dangles and must not be
    // read.
    frmNameEditor* second = nullptr;
    modal.On(QStringLiteral("frmNameEditor"), [&](QDialog& window) {
        auto& editor = dynamic_cast<frmNameEditor&>(window);
        if (++shows == 1) {
            // The form has to be unloaded before the next Show, because a form that is still
            // loaded is the one instance and would be returned again.
            editor.Unload();
            second = dynamic_cast<frmNameEditor*>(Forms().Show<NameEditor>());
            EXPECT_NE(second, &editor) << "a fresh instance";
            EXPECT_FALSE(second->Replaced());
            EXPECT_TRUE(editor.Replaced()) << "the handler can tell";
            // Releases the second form and leaves the first, which is still in use by the Show
            // that runs this script.
            Forms().Release<NameEditor>();
            EXPECT_EQ(journal.back(), "destroyed") << "the second one, whose show has ended";
            journal.clear();
            editor.txtName->setText(QStringLiteral("after")); // still alive under its handler
            editor.cmdApply_Click();
        } else {
            editor.txtName->setText(QStringLiteral("second"));
            QTest::keyClick(&editor, Qt::Key_Escape);
        }
        return editor.result();
    });
    // Returns the first form although a second one has come and gone meanwhile: the opener gets
    // the window it opened.
    NameEditor* first = Forms().Show<NameEditor>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(shows, 2);
    EXPECT_EQ(appliedName, QStringLiteral("after"));
    EXPECT_TRUE(first->Replaced()) << "its opener finds out";
    EXPECT_EQ(first->txtName->text(), QStringLiteral("after")) << "and may still read it";
    EXPECT_EQ(Forms().Instance<NameEditor>(), nullptr);
    EXPECT_EQ(journal, (Journal{"change"})) << "not destroyed while its opener reads it";

    // No current instance is left by now, yet Release is still needed, as it is what destroys the
    // replaced form.
    Forms().Release<NameEditor>();
    EXPECT_EQ(journal, (Journal{"change", "destroyed"})) << "the opener's release lets it go";
}

TEST_F(FormsTest, AFormReleasedByItsOwnHandlerLivesUntilTheHandlerEnds) {
    frmNameEditor* editor = dynamic_cast<frmNameEditor*>(Forms().Load<NameEditor>());
    ASSERT_NE(editor, nullptr);
    {
        // Marks the form as in use for this scope, as a running handler would.
        const forms::Use handler(*editor);
        // The form unloads and leaves the registry, but its destruction waits because it is in
        // use. Destroying it here would leave the lines below working on freed memory.
        Forms().Release<NameEditor>();
        EXPECT_EQ(journal.back(), "unload") << "unloaded, not destroyed";
        EXPECT_FALSE(editor->Loaded());
        EXPECT_TRUE(editor->Replaced());
        Forms().Load<NameEditor>(); // loaded again: a fresh instance beside it
        EXPECT_NE(Editor(), editor);
        Forms().Release<NameEditor>();
        editor->txtName->setText(QStringLiteral("still here"));
    }
    // Setting the text above added a "change" entry, which is dropped here. As "destroyed" is
    // still expected below, the end of the scope alone does not destroy the form: the next Release
    // does.
    journal.clear();
    Forms().Release<NameEditor>();
    EXPECT_EQ(journal, (Journal{"destroyed"})) << "released once its handler has ended";
}

TEST_F(FormsTest, AFormDestroyedWithItsOwnerIsForgottenAndUnboundFormsAreNull) {
    auto owner = std::make_unique<QWidget>();
    Forms().Load<NameEditor>(owner.get());
    EXPECT_EQ(Editor()->parentWidget(), owner.get());
    // Qt deletes the form as a child of its owner, without a Release. The registry must notice
    // this, or it would hand out a dangling pointer.
    owner.reset();
    EXPECT_EQ(Forms().Instance<NameEditor>(), nullptr);
    EXPECT_EQ(Forms().Get<NameEditor>(), nullptr);

    // Without a binding there is no factory, and both Load and Show answer null instead of
    // failing.
    Forms().Unbind<NameEditor>();
    EXPECT_FALSE(Forms().Bound<NameEditor>());
    EXPECT_EQ(Forms().Load<NameEditor>(), nullptr);
    EXPECT_EQ(Forms().Show<NameEditor>(), nullptr);
}

} // namespace
