/*
 * Drives the settings window through its widgets and the model behind it, checking what is shown,
 * what is stored and what reaches the back end. Tests of the palette, folder and Pro Tools tabs
 * build the window over a shell or model harness; those of the session states and the engineer's
 * name use WorkspaceHarness with a scripted or an in-memory back end. Session work is queued, so
 * these tests settle once to finish start-up, sign in, and settle again before reading widgets.
 * Edits that Qt reports only for a real user are sent as key presses or by emitting the signal by
 * hand.
 */
#include "Tessaly/app/windows/SettingsWindow.hpp"

#include "Tessaly/app/testing/ShellHarness.hpp"
#include "Tessaly/app/windows/Style.hpp"
#include "Tessaly/model/AppComposition.hpp"
#include "core/testing/CloudBackend.hpp"
#include "platform/testing/FakeAuthService.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace SettingsWindowTests {

using KeloAPIKit::KeloBackend;
using KeloAPIKit::KeloError;
using KeloAPIKit::KeloTokens;
using KeloAPIKit::LoginOutcome;
using KeloAPIKit::UserProfile;
using TessalyApp::SettingsWindow;
using TessalyModel::AppModel;
using TessalyModel::AppSettings;

constexpr const char* demoEmail = "maren@halvorne.example";
constexpr const char* demoPassword = "kelo";
constexpr const char* demoCode = "424242";

/// The demo back end with a sign-in the test scripts: every service is the in-memory one but
/// the auth service, which answers as the test says, reaching the demo's own where told to.
struct ScriptedBackend {
    std::shared_ptr<TessalyCoreTest::CloudBackend> platform = std::make_shared<TessalyCoreTest::CloudBackend>(false);
    std::shared_ptr<KeloAPIKitTest::FakeAuthService> fake = std::make_shared<KeloAPIKitTest::FakeAuthService>();

    // The back end and the test hold the same fake, so handlers assigned after construction still
    // reach the session.
    ScriptedBackend() { platform->signIn = fake; }

    /// Signs in straight away with `profile` and no workspaces.
    void signsInAs(UserProfile profile) {
        // Whatever address and password come in are accepted. The account shown afterwards comes
        // from `onMe`, not from what was typed.
        fake->onLogin = [](const std::string&, const std::string&) {
            return LoginOutcome::authenticated(KeloTokens{"access", "refresh", 0});
        };
        // The profile is captured by value because the handler runs long after this call has
        // returned.
        fake->onMe = [profile] { return profile; };
        fake->onWorkspaces = [] { return std::vector<KeloAPIKit::Workspace>{}; };
    }
};

/// A model over `platform` under the settings window; the model's start-up work waits until
/// the test settles it.
struct WorkspaceHarness : TessalyModelTest::ModelHarness {
    // Declared before the window so that it is destroyed after it. The model belongs to the base
    // and goes last, so the window never outlives what it watches.
    Support::Published<std::string> hotkeyTrouble;
    std::unique_ptr<SettingsWindow> window;

    explicit WorkspaceHarness(std::shared_ptr<KeloBackend> platform) {
        // The order matters: make() builds the model over the back end set here, and the window
        // needs the finished model. The callback for a new hotkey is left empty because no test on
        // this harness picks one.
        backend = std::move(platform);
        make();
        window = std::make_unique<SettingsWindow>(*model, hotkeyTrouble, std::function<void()>{});
        window->show();
    }

    KeloAPIKit::KeloSession& session() { return *model->session(); }
    // Asks whether the widget would be seen once the window is, by looking at hidden flags from
    // the widget up to the window. A page of an unselected tab is hidden, so this suits the
    // workspace tab, which is the first and stays selected here.
    bool shows(const QWidget* widget) const { return widget->isVisibleTo(window.get()); }
    // Sends real key presses, so the window sees one edit per character and passes through each
    // shorter text on the way. The clear() before them is a change made by code, which QLineEdit
    // does not report as a user's edit.
    static void type(QLineEdit* field, const QString& text) {
        field->clear();
        QTest::keyClicks(field, text);
    }
};

/// The back end the application composes for TESSALY_BACKEND=memory.
std::shared_ptr<KeloBackend> composedMemoryBackend() {
    // Only one variable is answered and any other name counts as unset, so the environment of the
    // machine running the tests has no say in what is composed.
    return TessalyModel::AppComposition::backend(
        [](std::string_view name) -> std::optional<std::string> {
            if (name == "TESSALY_BACKEND") return "memory";
            return std::nullopt;
        },
        TessalyModel::MemorySettings());
}

// Only the two values that decide the workspace text vary; the id and e-mail are fixed, and tests
// compare the signed-in address with this one.
UserProfile profile(std::optional<std::string> workspaceName, std::optional<std::string> teamId) {
    UserProfile user;
    user.userId = "u-1";
    user.email = "ines@studio.example";
    user.workspaceName = std::move(workspaceName);
    user.teamId = std::move(teamId);
    return user;
}

TEST(SettingsWindow, EachTabCarriesItsSymbolBesideItsName) {
    TessalyTest::ShellHarness harness;
    Support::Published<std::string> trouble;
    SettingsWindow window(harness.model(), trouble, [] {});
    // Stops the test on a wrong count, since the loop below uses the tab number as an index into a
    // list of four names.
    ASSERT_EQ(window.count(), 4);
    const QStringList names{"Workspace", "Pro Tools", "Folders", "Palette"};
    for (int tab = 0; tab < window.count(); ++tab) {
        EXPECT_EQ(window.tabText(tab), names[tab]);
        EXPECT_FALSE(window.tabIcon(tab).isNull()) << names[tab].toStdString();
    }
}

TEST(SettingsWindow, OpeningItChangesNothingAndEachEditActsOnce) {
    TessalyTest::ShellHarness harness;
    auto& settings = *harness.settings;
    int grabs = 0;
    Support::Published<std::string> trouble;
    SettingsWindow window(harness.model(), trouble, [&] { ++grabs; });
    window.show();
    // Visits each tab so that filling or showing a page would be caught if it wrote a setting or
    // grabbed the hotkey.
    for (int tab = 0; tab < window.count(); ++tab)
        window.setCurrentIndex(tab);
    EXPECT_EQ(grabs, 0);
    // An absent value differs from a stored default: the combo box already shows Alt+Space, yet
    // nothing may have been written for it.
    for (const auto key : {AppSettings::paletteHotkeyKey, AppSettings::defaultStemsFolderKey,
                           AppSettings::defaultDeliveryRootKey})
        EXPECT_EQ(settings.text(key), std::nullopt) << key;
    EXPECT_EQ(settings.flag(AppSettings::showDockIconKey), std::nullopt);
    EXPECT_EQ(window.hotkey()->currentText(), "Alt+Space");

    // QComboBox emits activated() for a user's choice, even of the item already current, and not
    // for setCurrentIndex(), so the tests emit it by hand. Index 0 is the hotkey in force, so no
    // new grab may follow.
    Q_EMIT window.hotkey()->activated(0); // the same choice again
    EXPECT_EQ(grabs, 0);
    window.hotkey()->setCurrentIndex(2);
    // Index 2 is offered as Ctrl+Space, while the model holds it as ⌃Space. One choice has to lead
    // to exactly one grab.
    Q_EMIT window.hotkey()->activated(2);
    EXPECT_EQ(grabs, 1);
    EXPECT_EQ(harness.model().paletteHotkey(), "⌃Space");

    // The stems folder is taken with each key, with no need to leave the field, unlike the
    // delivery root, which waits until editing is finished.
    QTest::keyClicks(window.stemsFolder(), "/stems");
    EXPECT_EQ(harness.model().defaultStemsFolder(), "/stems");
    EXPECT_EQ(settings.flag(AppSettings::showDockIconKey), std::nullopt);
}

TEST(SettingsWindow, ThePaletteTabNamesTheKeysAsThisDesktopDoesAndSaysWhenOneCannotBeHeld) {
    TessalyTest::ShellHarness harness;
    Support::Published<std::string> trouble{"Alt+Space is taken by another program"};
    // The callback acts as a grab that succeeds: it empties the trouble text, and the label has to
    // follow that without the window being rebuilt.
    SettingsWindow window(harness.model(), trouble, [&] { trouble = ""; });
    window.show();
    QStringList offered;
    for (int index = 0; index < window.hotkey()->count(); ++index)
        offered << window.hotkey()->itemText(index);
    EXPECT_EQ(offered, (QStringList{"Alt+Space", "Super+Shift+Space", "Ctrl+Space"}));
    // isVisible() is true only if all parents are shown too, so the palette tab, the last one, has
    // to be selected before the label is checked.
    window.setCurrentIndex(window.count() - 1);
    EXPECT_TRUE(window.hotkeyTrouble()->isVisible());
    EXPECT_EQ(window.hotkeyTrouble()->text(), "Alt+Space is taken by another program");

    window.hotkey()->setCurrentIndex(1);
    // Two spellings of one key meet here: the list offers Super+Shift+Space, and the setting keeps
    // ⌘⇧Space. Storing the offered text would change the form of the setting.
    Q_EMIT window.hotkey()->activated(1);
    EXPECT_EQ(harness.model().paletteHotkey(), "⌘⇧Space") << "stored by the setting's own text";
    EXPECT_FALSE(window.hotkeyTrouble()->isVisible());
}

TEST(SettingsWindow, SpeaksOfNoDockAndNoToolThisDesktopLacks) {
    TessalyTest::ShellHarness harness;
    Support::Published<std::string> trouble;
    SettingsWindow window(harness.model(), trouble, {});
    EXPECT_TRUE(window.findChildren<QCheckBox*>().isEmpty()) << "nothing here shows or hides a dock icon";
    // findChildren() searches all levels below the window, so labels on tabs that were never
    // selected are checked as well.
    for (const auto* label : window.findChildren<QLabel*>()) {
        SCOPED_TRACE(label->text().toStdString());
        for (const char* foreign : {"Dock", "SoundFlow", "Shortcut", "⌘", "⌥", "⌃"})
            EXPECT_FALSE(label->text().contains(foreign));
    }
}

TEST(SettingsWindow, TheProToolsTabFollowsTheConnection) {
    TessalyTest::ShellHarness harness;
    Support::Published<std::string> trouble;
    SettingsWindow window(harness.model(), trouble, {});
    EXPECT_EQ(window.status()->text(), "not connected");
    EXPECT_EQ(window.session()->text(), "—");
    // The label is read straight after the assignment with nothing settled in between, so the
    // window has to follow the model's state at once.
    harness.model().ptsl = AppModel::PTSLState{.error = "cannot reach 127.0.0.1:31416"};
    EXPECT_EQ(window.status()->text(), "cannot reach 127.0.0.1:31416");
    harness.connect({"Print Bus", "Stems Bus"});
    EXPECT_EQ(window.status()->text(), "connected · PTSL 2025.10.0");
    EXPECT_EQ(window.session()->text(), "Nightdrive");
    EXPECT_EQ(window.buses()->text(), "Print Bus, Stems Bus");
}

TEST(SettingsWindow, ARelativeDeliveryRootIsMadeWholeAndSaysSo) {
    TessalyTest::ShellHarness harness;
    Support::Published<std::string> trouble;
    SettingsWindow window(harness.model(), trouble, {});
    window.show();
    auto* field = window.deliveryRoot();
    field->clear();
    QTest::keyClicks(field, "Deliveries/Mira");
    // keyClicks() neither presses Return nor moves the focus, so editing is not finished yet and
    // the half-typed path must not be in the model.
    EXPECT_NE(harness.model().defaultDeliveryRoot(), "Deliveries/Mira") << "nothing taken while typing";
    // Finishing the edit resolves a relative path against the harness's home folder:
    // Deliveries/Mira becomes the home path followed by /Deliveries/Mira. Model, field and note
    // must all give that same result.
    Q_EMIT field->editingFinished();
    const std::string whole = (harness.home / "Deliveries" / "Mira").string();
    EXPECT_EQ(harness.model().defaultDeliveryRoot(), whole);
    EXPECT_EQ(field->text().toStdString(), whole);
    // isHidden() reads the note's own flag. The folders tab is not selected, so isVisible() would
    // be false whether or not the note was called for.
    EXPECT_FALSE(window.deliveryRootNote()->isHidden());
    EXPECT_EQ(window.deliveryRootNote()->text().toStdString(),
              "\"Deliveries/Mira\" is not a whole path: taken as " + whole);

    // An absolute path is taken as it stands, and the note left by the earlier relative one has to
    // go.
    field->setText("/srv/out");
    Q_EMIT field->editingFinished();
    EXPECT_EQ(harness.model().defaultDeliveryRoot(), "/srv/out");
    EXPECT_TRUE(window.deliveryRootNote()->isHidden());
}

TEST(SettingsWindow, TheProToolsTabNamesTheAddressInUse) {
    TessalyModelTest::ModelHarness harness;
    // The environment has to be filled in before make() builds the model, which takes the port
    // from it.
    harness.environment = {{"TESSALY_PTSL", "fake"}, {"TESSALY_PTSL_PORT", "40123"}};
    Support::Published<std::string> trouble;
    SettingsWindow window(harness.make(), trouble, {});
    QStringList texts;
    for (const auto* label : window.findChildren<QLabel*>())
        texts << label->text();
    // The labels are joined so that both checks cover all of them: the chosen port must appear in
    // one, and 31416 in none.
    EXPECT_TRUE(texts.join("\n").contains("PTSL on 127.0.0.1:40123)")) << texts.join("\n").toStdString();
    EXPECT_FALSE(texts.join("\n").contains("31416"));
}

// The parts of the workspace tab that take each other's place. One is shown at a time, and the
// test below checks that the widgets of the other three are hidden.
enum class Block { signIn, code, claim, signedIn };

TEST(SettingsWindow, TheWorkspaceTabShowsTheBlockOfTheSessionState) {
    // One session state and what the tab must show for it. Rows are filled by position, so the
    // order of the fields has to match the table.
    struct Case {
        const char* name;
        bool started;       ///< the stored session was checked (false: still restoring)
        std::function<LoginOutcome()> login; ///< empty: no sign-in
        // The status of a failed attempt to save the tokens; empty when saving is not made to
        // fail.
        std::optional<std::int32_t> saveFailure;
        Block block;
        const char* detail; ///< the claim text, or the e-mail signed in
        std::optional<QString> error;
        std::optional<QString> warning;
    };
    const auto tokens = [] { return LoginOutcome::authenticated(KeloTokens{"access", "refresh", 0}); };
    // An unfinished restore and a signed-out session look alike, and both kinds of failed sign-in
    // return to the same fields with different texts. In the last row saving fails with -25308:
    // the account is still signed in, and only the warning is added.
    const Case cases[] = {
        {"restoring at launch", false, {}, {}, Block::signIn, "", {}, {}},
        {"signed out", true, {}, {}, Block::signIn, "", {}, {}},
        {"authenticator code wanted", true, [] { return LoginOutcome::mfaRequired("mfa-1"); }, {}, Block::code, "", {}, {}},
        {"claim on the web first", true, [] { return LoginOutcome::mustClaim("/claim/u-1"); }, {}, Block::claim,
         "Claim this account on the web first: /claim/u-1", {}, {}},
        {"signed in", true, tokens, {}, Block::signedIn, "ines@studio.example", {}, {}},
        {"refused", true, []() -> LoginOutcome { throw KeloError::rejected(429, "rate_limited"); }, {}, Block::signIn, "",
         "Too many attempts. Wait 15 minutes, or reset your password.", {}},
        {"server unreachable", true, []() -> LoginOutcome { throw KeloError::offline(); }, {}, Block::signIn, "",
         "You're offline.", {}},
        {"signed in, tokens not kept", true, tokens, -25308, Block::signedIn, "ines@studio.example", {},
         "Couldn't save your session to the keychain — you'll be asked to sign in again. (OSStatus -25308)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBackend scripted;
        // Has to come before the next line, which replaces only the login handler; the profile and
        // the empty workspace list set here stay in use.
        scripted.signsInAs(profile("Studio B", "ws-b"));
        // Capturing the row by reference is sound because the table outlives the back end made in
        // each pass.
        if (c.login) scripted.fake->onLogin = [&c](const std::string&, const std::string&) { return c.login(); };
        if (c.saveFailure) scripted.fake->lastSave = KeloAPIKit::CredentialSaveResult::failed(*c.saveFailure);
        WorkspaceHarness harness(scripted.platform);
        // Without this the start-up work stays queued and the session is still restoring, which is
        // what the first row needs.
        if (c.started) harness.settle();
        if (c.login) {
            // Signs in through the session and not the button, so the window has to follow a state
            // it did not bring about itself.
            harness.session().signIn("ines@studio.example", "secret");
            harness.settle();
        }
        const SettingsWindow& window = *harness.window;

        // Comparing with the expected block checks both ways at once: the widget is shown in its
        // own state and hidden in all the others.
        EXPECT_EQ(harness.shows(window.code()), c.block == Block::code);
        EXPECT_EQ(harness.shows(window.verify()), c.block == Block::code);
        EXPECT_EQ(harness.shows(window.claimText()), c.block == Block::claim);
        EXPECT_EQ(harness.shows(window.cancelClaim()), c.block == Block::claim);
        for (const QWidget* widget : std::initializer_list<const QWidget*>{
                 window.signedInAs(), window.workspace(), window.engineerName(), window.signOut()})
            EXPECT_EQ(harness.shows(widget), c.block == Block::signedIn);
        for (const QWidget* widget :
             std::initializer_list<const QWidget*>{window.email(), window.password(), window.signIn()})
            EXPECT_EQ(harness.shows(widget), c.block == Block::signIn);
        // Holds in all rows, even where the button is hidden: with no attempt under way, it must
        // not be left disabled.
        EXPECT_TRUE(window.signIn()->isEnabled());
        if (c.block == Block::claim) {
            EXPECT_EQ(window.claimText()->text(), c.detail);
        }
        if (c.block == Block::signedIn) {
            EXPECT_EQ(window.signedInAs()->text(), c.detail);
        }

        // A claim's refusal is kept too, but only the sign-in fields show an error.
        EXPECT_EQ(harness.shows(window.signInError()), c.error.has_value());
        if (c.error) {
            EXPECT_EQ(window.signInError()->text(), *c.error);
        }
        EXPECT_EQ(window.signInError()->property("textColour").toString(), TessalyApp::Style::red);
        EXPECT_EQ(harness.shows(window.credentialWarning()), c.warning.has_value());
        // The text is compared even when the label is hidden, so a row without a warning needs an
        // empty text and not just a hidden one.
        EXPECT_EQ(window.credentialWarning()->text(), c.warning.value_or(""));
        EXPECT_EQ(window.credentialWarning()->property("textColour").toString(), TessalyApp::Style::orange);
    }
}

TEST(SettingsWindow, TheWorkspaceValueFallsBackToTheTeamIdThenADash) {
    struct Case {
        const char* name;
        std::optional<std::string> workspaceName, teamId;
        const char* shown;
    };
    // The first row has both values, which proves that the name wins over the id; the others take
    // away one value at a time.
    const Case cases[] = {{"named workspace", "Studio B", "ws-b", "Studio B"},
                          {"team id only", std::nullopt, "ws-b", "ws-b"},
                          {"neither", std::nullopt, std::nullopt, "—"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBackend scripted;
        scripted.signsInAs(profile(c.workspaceName, c.teamId));
        WorkspaceHarness harness(scripted.platform);
        harness.settle();
        harness.session().signIn("ines@studio.example", "secret");
        harness.settle();
        EXPECT_EQ(harness.window->workspace()->text(), c.shown);
    }
}

TEST(SettingsWindow, SignsInWithTheDemoAccountAndOutAgain) {
    WorkspaceHarness harness(composedMemoryBackend());
    harness.settle();
    SettingsWindow& window = *harness.window;
    EXPECT_EQ(window.password()->echoMode(), QLineEdit::Password);

    WorkspaceHarness::type(window.email(), demoEmail);
    WorkspaceHarness::type(window.password(), "not it");
    window.signIn()->click();
    // The click only queues the attempt, so the busy state can be seen here, before settle() lets
    // the answer in.
    EXPECT_FALSE(window.signIn()->isEnabled()); // busy until the back end answers
    harness.settle();
    EXPECT_TRUE(window.signIn()->isEnabled());
    EXPECT_TRUE(harness.shows(window.signIn()));
    EXPECT_TRUE(harness.shows(window.signInError()));
    EXPECT_EQ(window.signInError()->text(), "That email and password don't match.");
    EXPECT_EQ(harness.model->cloud(), nullptr);
    EXPECT_EQ(window.password()->text(), "") << "a password is not kept past its attempt";
    EXPECT_EQ(window.email()->text(), demoEmail);

    // Blanks pasted along with the address are no part of it.
    WorkspaceHarness::type(window.email(), QString(" ") + demoEmail + " ");
    WorkspaceHarness::type(window.password(), demoPassword);
    window.signIn()->click();
    harness.settle();
    EXPECT_TRUE(harness.shows(window.signOut()));
    EXPECT_FALSE(harness.shows(window.signInError()));
    EXPECT_EQ(window.signedInAs()->text(), demoEmail);
    EXPECT_EQ(window.workspace()->text(), "Halvorne");
    EXPECT_EQ(window.password()->text(), "");
    // A workspace back end exists only while signed in: it was null after the refused attempt and
    // is null again after signing out.
    ASSERT_NE(harness.model->cloud(), nullptr);
    EXPECT_EQ(harness.model->cloudError.get(), std::nullopt);

    // The name is stored with each key; the workspace folder takes it at the next connect.
    QTest::keyClicks(window.engineerName(), "Maren");
    EXPECT_EQ(harness.settings->text(AppSettings::engineerNameKey), "Maren");

    window.signOut()->click();
    harness.settle();
    EXPECT_TRUE(harness.shows(window.signIn()));
    EXPECT_FALSE(harness.shows(window.signOut()));
    EXPECT_EQ(harness.model->cloud(), nullptr);
    EXPECT_TRUE(harness.session().state().is<KeloAPIKit::SessionState::SignedOut>());
    // The address stays for the next sign-in; the password does not.
    EXPECT_EQ(window.email()->text(), QString(" ") + demoEmail + " ");
    EXPECT_EQ(window.password()->text(), "");
}

TEST(SettingsWindow, SaysWhenTheSignInIsKeptInAFile) {
    ScriptedBackend scripted;
    scripted.signsInAs(profile("Studio B", "ws-b"));
    // Saving works here, but into a file. The window tells of that in the same label it uses for a
    // failed save.
    scripted.fake->keptInFile = "/home/ines/.local/share/Tessaly/keychain/app.halvorne.Tessaly@auth_tokens";
    WorkspaceHarness harness(scripted.platform);
    harness.settle();
    harness.session().signIn("ines@studio.example", "secret");
    harness.settle();
    const SettingsWindow& window = *harness.window;
    ASSERT_TRUE(harness.shows(window.signOut()));
    EXPECT_TRUE(harness.shows(window.credentialWarning()));
    // The text is the session's fixed warning followed directly by the path, so the user can see
    // which file holds the sign-in.
    EXPECT_EQ(window.credentialWarning()->text().toStdString(),
              std::string(KeloAPIKit::KeloSession::keptInFileWarning) + scripted.fake->keptInFile->string());
}

TEST(SettingsWindow, TheNameIsStoredWithoutBlanksAtItsEndsAndABlankOneIsRefused) {
    WorkspaceHarness harness(composedMemoryBackend());
    harness.settle();
    harness.session().signIn(demoEmail, demoPassword);
    harness.settle();
    SettingsWindow& window = *harness.window;
    ASSERT_TRUE(harness.shows(window.engineerName()));
    EXPECT_FALSE(harness.shows(window.engineerNameError()));

    // Each key stores the text without its outer blanks. Writing that back into the field while
    // typing would eat the blank after "Mix" before "Room" could follow, and give "MixRoomB".
    WorkspaceHarness::type(window.engineerName(), "Mix Room B ");
    EXPECT_EQ(harness.settings->text(AppSettings::engineerNameKey), "Mix Room B");
    EXPECT_EQ(window.engineerName()->text(), "Mix Room B ") << "left alone while typing";
    // Return makes QLineEdit report that editing is finished, and only then is the field brought
    // in line with the stored name.
    QTest::keyClick(window.engineerName(), Qt::Key_Return);
    EXPECT_EQ(window.engineerName()->text(), "Mix Room B") << "shown as stored once typed";

    // type() first empties the field by code. The old name is still stored afterwards, so that
    // must not count as the user clearing it; only the three blanks typed next are judged, and
    // refused.
    WorkspaceHarness::type(window.engineerName(), "   ");
    EXPECT_TRUE(harness.shows(window.engineerNameError()));
    EXPECT_EQ(window.engineerNameError()->text(),
              "Your name cannot be only spaces: type a name, or clear the field to use your account's name.");
    EXPECT_EQ(harness.settings->text(AppSettings::engineerNameKey), "Mix Room B") << "a blank name is not stored";
    QTest::keyClick(window.engineerName(), Qt::Key_Return);
    EXPECT_EQ(window.engineerName()->text(), "   ") << "the refused text stays to be mended";

    // One Backspace for each blank. The first two leave a text that is still blank; the third
    // leaves an empty one, which is accepted and stored, because clearing by key is a user's edit.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(window.engineerName(), Qt::Key_Backspace);
    EXPECT_FALSE(harness.shows(window.engineerNameError()));
    EXPECT_EQ(harness.settings->text(AppSettings::engineerNameKey), "") << "cleared: the account's name is used";
}

TEST(SettingsWindow, AnAccountWithAnAuthenticatorAsksForTheCodeBeforeSigningIn) {
    ScriptedBackend scripted;
    // The password is taken and the code is checked by the demo's own sign-in.
    scripted.fake->onLogin = [](const std::string&, const std::string&) { return LoginOutcome::mfaRequired("mfa-7"); };
    const auto demo = scripted.platform->memory.auth();
    // The token made up above is handed on unchanged, and the demo's sign-in accepts or refuses
    // the code. The session therefore gets a real refusal first and a real success after it.
    scripted.fake->onVerifyTOTP = [demo](const std::string& token, const std::string& code) {
        return demo->verifyTOTP(token, code);
    };
    // The profile and workspaces have to come from the same demo sign-in that checked the code, so
    // that the account shown is the demo's.
    scripted.fake->onMe = [demo] { return demo->me(); };
    scripted.fake->onWorkspaces = [demo] { return demo->workspaces(); };
    WorkspaceHarness harness(scripted.platform);
    harness.settle();
    SettingsWindow& window = *harness.window;

    WorkspaceHarness::type(window.email(), demoEmail);
    WorkspaceHarness::type(window.password(), demoPassword);
    window.signIn()->click();
    harness.settle();
    EXPECT_TRUE(harness.shows(window.code()));
    EXPECT_FALSE(harness.shows(window.email()));
    // Being asked for a code is a step of signing in and not a failure, so no error may be
    // recorded, and there is no workspace back end yet.
    EXPECT_EQ(harness.session().lastError(), std::nullopt);
    EXPECT_EQ(harness.model->cloud(), nullptr);

    // A wrong code keeps the code field; its error waits for the sign-in fields.
    WorkspaceHarness::type(window.code(), "000000");
    window.verify()->click();
    harness.settle();
    EXPECT_TRUE(harness.shows(window.code()));
    EXPECT_FALSE(harness.shows(window.signInError()));
    // The refusal is recorded in the session even though the hidden sign-in fields do not show it.
    EXPECT_EQ(harness.session().lastError(), KeloError::rejected(401, "invalid_code"));

    WorkspaceHarness::type(window.code(), demoCode);
    window.verify()->click();
    harness.settle();
    EXPECT_TRUE(harness.shows(window.signOut()));
    EXPECT_EQ(window.signedInAs()->text(), demoEmail);
    EXPECT_NE(harness.model->cloud(), nullptr);
    // The exact list shows that a wrong code does not send the password again, and that the
    // profile and workspaces are fetched only once a code has been accepted.
    EXPECT_EQ((std::vector<std::string>{"login " + std::string(demoEmail) + " kelo", "verifyTOTP mfa-7 000000",
                                        "verifyTOTP mfa-7 424242", "me", "workspaces"}),
              scripted.fake->serverCalls());
}

TEST(SettingsWindow, CancellingAClaimReturnsToTheSignInFields) {
    ScriptedBackend scripted;
    // No other handler is set, because a sign-in that ends in a claim does not get as far as the
    // profile.
    scripted.fake->onLogin = [](const std::string&, const std::string&) { return LoginOutcome::mustClaim("/claim"); };
    WorkspaceHarness harness(scripted.platform);
    harness.settle();
    SettingsWindow& window = *harness.window;
    WorkspaceHarness::type(window.email(), "ines@studio.example");
    // The password field is still empty, and the attempt goes to the back end all the same.
    window.signIn()->click();
    harness.settle();
    ASSERT_TRUE(harness.shows(window.cancelClaim()));
    // The claim leaves an error in the session. Without one, the later check that no error is
    // shown after cancelling would prove nothing.
    ASSERT_NE(harness.session().lastError(), std::nullopt);

    // Nothing is settled after this click: cancelling needs no answer from the back end, so the
    // sign-in fields return at once with the address still in place.
    window.cancelClaim()->click();
    EXPECT_TRUE(harness.shows(window.signIn()));
    EXPECT_FALSE(harness.shows(window.cancelClaim()));
    EXPECT_FALSE(harness.shows(window.signInError()));
    EXPECT_EQ(window.email()->text(), "ines@studio.example");
}

} // namespace SettingsWindowTests
