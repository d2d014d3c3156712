// The bullet-model pop-up driven headless: its tabs, tables, paste box and bullet search, the save and
// what the application does with it, and reading a model from a file through a local conversion service.
#include "ui/model_popup.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "api/i18n.h"
#include "api/model_store.h"
#include "harness.h"
#include "tests/api/import/service.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"
#include "ui/model_popup_save.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using testing::Harness;

// The local service is built with this pair and reach() writes the same pair to the key file, so
// both ends agree.
constexpr const char* kKeyId = "test-key";
constexpr const char* kSecret = "test-secret-that-is-long-enough";

// Gives each test a fresh folder, a session opened in it and an application drawn without a real
// window. Tests change the draft directly or through drawn items, then look at the draft, the
// application's state and the store on disk.
class ModelPopupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Items are found by their English labels and messages are compared as English text, so
        // the language is set before anything is drawn.
        api::set_language("en");
        auto opened =
            Session::open_in(app_dir::Found{home_, app_dir::kFromLauncher}, "VeskBallisticTest-model");
        ASSERT_TRUE(opened.has_value());
        app_ = app::create(std::move(*opened), std::vector<std::string>{"p"}, h_.shell);
        // Tests dereference the store without asking again. A fatal failure here keeps the test's
        // body from running.
        ASSERT_TRUE(app_->session.store);
        // Tall enough that every tab's body shows without scrolling.
        h_.resize(ImVec2(1280, 1500));
    }
    // The environment belongs to the whole process: left set, these variables would point a later
    // test at a service that has ended. The application goes here too, before the harness and the
    // folder it was using.
    void TearDown() override {
        ::unsetenv("KWT_CONVERT_URL");
        ::unsetenv("KWT_CONVERT_KEY_FILE");
        app_.reset();
    }

    // A failed ASSERT in this helper, as in click() and reach(), leaves just the helper. The
    // calling test runs on, so it has to check whatever it dereferences next.
    void open() {
        app_->open_new_model();
        h_.frames(*app_, 3);
        ASSERT_TRUE(shows("bullet model pop-up"));
    }
    // The pop-up is drawn over the Set screen, whose labels may be the same: its items are the last ones.
    // A click may resize the dialog, which is centred: two more frames let it settle.
    void click(std::string_view label) {
        ASSERT_TRUE(h_.click_last(*app_, label)) << label;
        h_.frames(*app_, 2);
    }
    // The click gives the field the keyboard focus, and the characters then go to whichever item
    // holds it.
    void type(std::string_view label, std::string_view text) {
        click(label);
        h_.type_focused(*app_, text);
    }
    // Looks at items already drawn. After a change made straight in the application's state, a
    // frame has to be drawn before this can tell the difference.
    [[nodiscard]] bool shows(std::string_view label) const { return h_.find_last(label) != nullptr; }

    // The stream is a temporary that closes at the end of its statement, so the bytes are in the
    // file before the path is handed on. Binary mode keeps tabs and line ends as given.
    fs::path write(std::string_view name, std::string_view bytes) {
        const fs::path path = home_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Points the conversion client at the local service.
    void reach(const test::ConvertService& service) {
        // Called after SetUp has built the application, so the client has to look these variables
        // up later than that. TearDown removes them again.
        const fs::path key = write("convert.key", fmt::format("KEY_ID={}\nSECRET={}\n", kKeyId, kSecret));
        ASSERT_EQ(::setenv("KWT_CONVERT_URL", service.base().c_str(), 1), 0);
        ASSERT_EQ(::setenv("KWT_CONVERT_KEY_FILE", key.c_str(), 1), 0);
    }
    // A Cd curve that solves; the dialog then settles at its new size.
    void fill_cd_rows() {
        // Needs open() first, because the draft is dereferenced without a check. The rows hold
        // text, as if typed, and go in without passing through the input fields.
        app_->model_draft->tab = api::ModelTab::CdCurve;
        app_->model_draft->cd_rows = {{"0.5", "0.25"}, {"1.0", "0.40"}, {"2.0", "0.30"}};
        h_.frames(*app_, 3);
    }

    // Order matters: home_ refers to the path inside scratch_, so scratch_ is built before it and
    // destroyed after it.
    test::TempDir scratch_;
    const fs::path& home_ = scratch_.path();
    Harness h_;
    std::unique_ptr<App> app_;
};

TEST_F(ModelPopupTest, CancelEscapeAndAClickOutsideCloseWithoutSaving) {
    // The third way clicks near the window's top left corner, outside the centred pop-up. Each
    // pass opens the pop-up again, which also shows that the way before left nothing in the way.
    for (const auto& close : std::vector<std::function<void()>>{
             [&] { click("Cancel"); },
             [&] { h_.key(*app_, ImGuiKey_Escape); },
             [&] { h_.click_at(*app_, ImVec2(5, 5)); },
         }) {
        open();
        EXPECT_TRUE(shows("New bullet model"));
        // Planted text from an earlier read: closing must clear the read's state along with the
        // draft.
        app_->model_read.status = "old";
        close();
        EXPECT_FALSE(app_->model_draft.has_value());
        EXPECT_FALSE(app_->model_read.status.has_value());
        // Read back from the store and not from memory, so a model written by mistake would be
        // seen.
        EXPECT_EQ(api::read_models(*app_->session.store)->library.models.size(), 0u);
    }
}

TEST_F(ModelPopupTest, EachTabShowsItsInputsAndKeepsTheOthers) {
    open();
    // Set before the first tab is clicked and checked after each one, so a tab that rebuilds the
    // draft would be caught.
    app_->model_draft->weight_text = "175";
    struct Tab {
        const char* label;
        api::ModelTab tab;
        std::vector<std::string> shown;
    };
    // Labels such as "readings 1 1" give the table, the row and the column, counted from 0. A
    // blank draft therefore has at least two chronograph readings and one BC band, while its Cd
    // curve starts without points.
    const std::vector<Tab> tabs = {
        {"Chronograph",
         api::ModelTab::Chronograph,
         {"Temperature", "Pressure", "Humidity", "Altitude", "unit % RH", "readings 1 1", "+ Add a reading"}},
        {"Cd curve", api::ModelTab::CdCurve, {"Paste Mach, Cd pairs", "+ Add a point", "0 points"}},
        {"Bullet shape",
         api::ModelTab::Shape,
         {"Find a bullet", "Boat tail length", "Ogive RT/R", "Tangent ogive", "drag chart"}},
        {"Banded BC", api::ModelTab::BandedBc, {"G1", "G7", "unit gr", "unit in", "bands 0 0", "+ Add a BC"}},
    };
    for (const auto& tab : tabs) {
        click(tab.label);
        h_.frame(*app_);
        EXPECT_EQ(app_->model_draft->tab, tab.tab) << tab.label;
        for (const auto& label : tab.shown) EXPECT_TRUE(shows(label)) << tab.label << ": " << label;
        EXPECT_EQ(app_->model_draft->weight_text, "175");
    }
}

TEST_F(ModelPopupTest, SavingWithABlankNameListsEveryProblemWhileTheChartStillSolves) {
    open();
    // The curve itself is good, so the blank name is the one problem left for the save to list.
    fill_cd_rows();
    h_.frame(*app_);
    EXPECT_TRUE(shows("result line"));  // the live solve stands in a default name
    click("Save and use on this profile");
    ASSERT_TRUE(app_->model_draft.has_value());
    EXPECT_EQ(app_->model_draft->messages, std::vector<std::string>{"Give the model a name."});
    EXPECT_TRUE(shows("• Give the model a name."));
    // A problem with the inputs is told in the pop-up's own messages. The application's status
    // line must not show it as an error as well.
    EXPECT_FALSE(app_->status.has_value() && app_->status_is_error);
}

TEST_F(ModelPopupTest, PasteBoxTakesPairsOrSaysThereWereNone) {
    open();
    click("Cd curve");
    click("Paste Mach, Cd pairs");
    ASSERT_TRUE(app_->model_draft->paste_text.has_value());
    type("paste", "no numbers here");
    click("Use these");
    EXPECT_EQ(app_->model_draft->messages,
              std::vector<std::string>{"No Mach, Cd pairs found in what was pasted."});
    // The refused text stays in the box, so the user can correct it instead of pasting again, and
    // no row is made from it.
    EXPECT_EQ(app_->model_draft->paste_text, std::optional<std::string>("no numbers here"));
    EXPECT_TRUE(app_->model_draft->cd_rows.empty());

    // One line separates its pair with a tab and the other with a semicolon. Both are read, which
    // gives two rows and the note "2 points".
    app_->model_draft->paste_text = "0.5\t0.2\n0.9;0.3\n";
    click("Use these");
    EXPECT_TRUE(app_->model_draft->messages.empty());
    EXPECT_FALSE(app_->model_draft->paste_text.has_value());
    ASSERT_EQ(app_->model_draft->cd_rows.size(), 2u);
    h_.frame(*app_);
    EXPECT_TRUE(shows("2 points"));

    // Close leaves the paste box without using its text, so the two rows taken before must stay.
    click("Paste Mach, Cd pairs");
    click("Close");
    EXPECT_FALSE(app_->model_draft->paste_text.has_value());
    EXPECT_EQ(app_->model_draft->cd_rows.size(), 2u);
}

TEST_F(ModelPopupTest, PasteBoxKeepsTheTabsOfSpreadsheetCells) {
    open();
    click("Cd curve");
    click("Paste Mach, Cd pairs");
    ASSERT_TRUE(app_->model_draft->paste_text.has_value());
    // Typed, and pasted from the clipboard as a spreadsheet copies its cells.
    type("paste", "0.5\t0.119\n");
    // These cells use a decimal comma in one line and a decimal point in the other. The tab
    // between them is what tells the two numbers of a pair apart, so the box must not drop it or
    // turn it into blanks.
    ImGui::SetClipboardText("0,9\t0,2\n1.2\t0.31\n");
    ImGuiIO& io = ImGui::GetIO();
    // Ctrl is held just for the V key. Left down, it would make later keys and clicks count as
    // shortcuts.
    io.KeyCtrl = true;
    h_.key(*app_, ImGuiKey_V);
    io.KeyCtrl = false;
    h_.frame(*app_);
    // The box keeps the text exactly, with decimal commas and tabs, and the pasted lines follow
    // the typed one.
    EXPECT_EQ(app_->model_draft->paste_text, std::optional<std::string>("0.5\t0.119\n0,9\t0,2\n1.2\t0.31\n"));
    click("Use these");
    EXPECT_TRUE(app_->model_draft->messages.empty());
    // Using the text turns it into rows with decimal points: "0,9" and "0,2" become "0.9" and
    // "0.2".
    EXPECT_EQ(app_->model_draft->cd_rows,
              (std::vector<api::TextRow>{{"0.5", "0.119"}, {"0.9", "0.2"}, {"1.2", "0.31"}}));
}

TEST_F(ModelPopupTest, RowsAreAddedAndRemovedAndCountedInTheNote) {
    open();
    click("Cd curve");
    click("+ Add a point");
    ASSERT_EQ(app_->model_draft->cd_rows.size(), 1u);
    h_.frame(*app_);
    // The note counts points with values, not rows: the new row is still blank, so one row gives
    // "0 points".
    EXPECT_TRUE(shows("0 points"));
    type("points 0 0", "0.8");
    // The numbers in the label "points 0 0" match the indexes of the stored text: row 0, column 0,
    // which is the Mach value.
    EXPECT_EQ(app_->model_draft->cd_rows[0][0], "0.8");
    h_.frame(*app_);
    EXPECT_TRUE(shows("1 point"));
    // The number at the end is the row to remove. With its one row gone, the table is empty again
    // and can still be added to.
    click("points remove 0");
    EXPECT_TRUE(app_->model_draft->cd_rows.empty());
    h_.frame(*app_);
    EXPECT_TRUE(shows("+ Add a point"));
    EXPECT_FALSE(shows("points 0 0"));
}

TEST_F(ModelPopupTest, AUnitClickRewritesTheTextsAfterTheFrame) {
    open();
    app_->model_draft->weight_text = "175";
    h_.frame(*app_);
    click("unit gr");
    // One click switches grains to grams, and the text already typed is converted with it: 175 gr
    // is about 11.34 g, shown as "11.3". The quantity stays the same and only its writing changes.
    EXPECT_EQ(app_->model_draft->display_units.weight, api::MassUnit::g);
    EXPECT_EQ(app_->model_draft->weight_text, "11.3");
    h_.frame(*app_);
    EXPECT_TRUE(shows("unit g"));
}

TEST_F(ModelPopupTest, PickingAFoundBulletFillsTheShapeAndEmptiesTheSearch) {
    open();
    click("Bullet shape");
    type("Find a bullet", "308 175");
    h_.frame(*app_);
    // The same search is run directly to learn the title the list should offer, so the test
    // doesn't depend on a fixed entry of the bullet data.
    const auto found = api::search("308 175", 6);
    ASSERT_FALSE(found.empty());
    click(found.front().title());
    // Emptying the search text is what closes the list of results, checked below by the title no
    // longer being drawn. The filled length shows that the bullet's measures reached the form.
    EXPECT_TRUE(app_->model_draft->find_text.empty());
    EXPECT_TRUE(app_->model_draft->filled_from.has_value());
    EXPECT_FALSE(app_->model_draft->length_text.empty());
    h_.frame(*app_);
    EXPECT_FALSE(shows(found.front().title()));

    // A search for text that fits no title must not bring back the earlier results.
    type("Find a bullet", "zzzz");
    h_.frame(*app_);
    EXPECT_FALSE(shows(found.front().title()));
}

TEST_F(ModelPopupTest, ASavedModelIsStoredPickedAndTheStoredProfileSaved) {
    // The save also writes the profile shown on Set, so one that is already stored has to be
    // there.
    ASSERT_TRUE(app_->shown_id.has_value());
    open();
    fill_cd_rows();
    app_->model_draft->name_text = "Doppler 175";
    h_.frame(*app_);
    click("Save and use on this profile");
    EXPECT_FALSE(app_->model_draft.has_value());
    // The result is checked in three places: the library in memory, the form on Set, and the files
    // read back from the store. A save that reached just one of them would fail here.
    ASSERT_NE(app_->models.get("Doppler 175"), nullptr);
    EXPECT_EQ(app_->form.drag_choice, api::DragChoice::Custom);
    EXPECT_EQ(app_->form.custom_model, "Doppler 175");
    const auto stored = api::read_models(*app_->session.store);
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->library.get("Doppler 175"), nullptr);
    EXPECT_FALSE(app_->status_is_error) << app_->status.value_or("");
    EXPECT_EQ(app_->status, fmt::format("Saved model Doppler 175 and picked it for {}.", app_->form.name));
    // The stored profile was saved with the model picked.
    const auto listed = app_->session.store->list();
    ASSERT_TRUE(listed);
    // Looks up the profile shown on Set in a listing read after the save, so this is the file's
    // content and not the form's.
    const auto* shown = listed->in_use(app_->shown_id);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->profile.bullet.drag_model.model, std::optional<std::string>("Doppler 175"));

    // The same name again is refused inside the pop-up, and nothing changes.
    open();
    // Names are compared without regard to letter case or blanks at the ends, so "doppler 175 "
    // meets "Doppler 175". The message quotes the typed name with its blank removed.
    fill_cd_rows();
    app_->model_draft->name_text = "doppler 175 ";
    click("Save and use on this profile");
    ASSERT_TRUE(app_->model_draft.has_value());
    EXPECT_EQ(app_->model_draft->messages,
              std::vector<std::string>{"A model named \"doppler 175\" already exists."});
}

TEST_F(ModelPopupTest, AnUnreadableLibraryOrNoStoreKeepsThePopupOpen) {
    struct Case {
        const char* what;
        std::function<void(App&)> arrange;
        const char* status;
    };
    const std::vector<Case> cases = {
        {"library unreadable", [](App& app) { app.models_unreadable = true; },
         "Not saved: the model library couldn't be read, so it isn't written over."},
        {"no store", [](App& app) { app.session.store.reset(); },
         "No profiles folder: choose one on Storage to keep models."},
    };
    // Each case spoils the application in its own way, so it starts from a new one. SetUp is
    // called by hand for that and replaces app_; the folder stays the same.
    for (const auto& c : cases) {
        SetUp();
        open();
        fill_cd_rows();
        app_->model_draft->name_text = "Kept";
        // Spoiled after the pop-up is open and filled, so the save is the step that meets the
        // trouble.
        c.arrange(*app_);
        // Saves without a click, giving the solved model directly. The result of solve() is
        // dereferenced, so the rows and the name have to be in place first. The application is
        // passed twice because it fills two of the function's parameters.
        model_popup::save_model(app_->model_draft, app_->model_read, *app_, *app_,
                                *app_->model_draft->solve());
        // The draft stays, so what was typed isn't lost and can be saved once the cause is gone.
        EXPECT_TRUE(app_->model_draft.has_value()) << c.what;
        EXPECT_TRUE(app_->status_is_error) << c.what;
        EXPECT_EQ(app_->status, c.status) << c.what;
        EXPECT_EQ(app_->models.get("Kept"), nullptr) << c.what;
    }
}

TEST_F(ModelPopupTest, AFailedSaveIsToldInsideThePopupAboveItsButtons) {
    open();
    fill_cd_rows();
    app_->model_draft->name_text = "Kept";
    // The store goes after the pop-up has opened, so opening works as usual and the save alone
    // fails.
    app_->session.store.reset();
    h_.frames(*app_, 3);
    click("Save and use on this profile");
    ASSERT_TRUE(app_->model_draft.has_value());
    h_.frames(*app_, 2);
    const auto* error = h_.find_last("modal error");
    ASSERT_NE(error, nullptr);
    const auto* popup = h_.find_last("bullet model pop-up");
    const auto* save = h_.find_last("Save and use on this profile");
    ASSERT_NE(popup, nullptr);
    ASSERT_NE(save, nullptr);
    // Screen y grows downwards: the error starts below the pop-up's top edge and ends above the
    // Save button. Together with the x checks this keeps it within the pop-up, where the user is
    // looking, and not behind it.
    EXPECT_GE(error->min.y, popup->min.y);
    EXPECT_LE(error->max.y, save->min.y);
    EXPECT_GE(error->min.x, popup->min.x);
    EXPECT_LE(error->max.x, popup->max.x);
    EXPECT_EQ(app_->modal_error->text, "No profiles folder: choose one on Storage to keep models.");

    // Closed, the pop-up takes its error with it: opened again, it shows none.
    click("Cancel");
    EXPECT_FALSE(app_->model_draft.has_value());
    EXPECT_FALSE(app_->modal_error.has_value());
    open();
    EXPECT_FALSE(shows("modal error"));
}

TEST_F(ModelPopupTest, ARenamedLibraryModelIsRenamedInTheProfilesThatPickIt) {
    open();
    fill_cd_rows();
    app_->model_draft->name_text = "SMK 168";
    click("Save and use on this profile");
    ASSERT_FALSE(app_->model_draft.has_value()) << app_->status.value_or("");
    // Lists the store anew at each call, so it tells what the profile's file holds. It gives no
    // value when the listing fails or the profile isn't in it. The name is returned as a copy,
    // because the listing ends with the call.
    const auto picked = [&] {
        const auto listed = app_->session.store->list();
        const auto* shown = listed ? listed->in_use(app_->shown_id) : nullptr;
        return shown != nullptr ? shown->profile.bullet.drag_model.model : std::nullopt;
    };
    ASSERT_EQ(picked(), std::optional<std::string>("SMK 168"));

    struct Case {
        const char* name;
        std::optional<std::string> picked_after;
    };
    // The same name in other letter case with a blank after it is no rename; a new name is.
    for (const auto& c : std::vector<Case>{{"smk 168 ", "smk 168"}, {"SMK 168 B", "SMK 168 B"}}) {
        // Looked up again in each pass, since a save may change the library this pointer looks
        // into. The lookup ignores letter case: the first pass finds "SMK 168", the second finds
        // the "smk 168" that the first one stored.
        const api::BulletModel* model = app_->models.get("smk 168");
        ASSERT_NE(model, nullptr) << c.name;
        // Setting a draft made from a stored model opens the pop-up for editing. The draft
        // remembers which model it came from, so saving replaces that model.
        app_->model_draft = api::ModelDraft::from_model(*model, app_->form.units);
        h_.frames(*app_, 3);
        EXPECT_TRUE(shows("Edit model"));
        app_->model_draft->name_text = c.name;
        h_.frames(*app_, 2);
        click("Save and use on this profile");
        ASSERT_FALSE(app_->model_draft.has_value()) << c.name << ": " << app_->status.value_or("");
        // The profile's pick follows the stored spelling: "smk 168 " is picked as "smk 168", and
        // then "SMK 168 B" takes its place.
        EXPECT_EQ(picked(), c.picked_after) << c.name;
        // Still one model after each save: it was replaced, and no second one was added under the
        // new name.
        EXPECT_EQ(app_->models.models.size(), 1u) << c.name;
    }
}

TEST_F(ModelPopupTest, ThePopupsUnitsGoToTheSetFormEvenWhenTheSaveFails) {
    open();
    fill_cd_rows();
    app_->model_draft->name_text = "Metric";
    // Starts from the draft's own units and changes two of them, so the comparison below also
    // covers the ones left as they were.
    api::DisplayUnits metric = app_->model_draft->display_units;
    metric.weight = api::MassUnit::g;
    metric.length = api::LenUnit::mm;
    app_->model_draft->display_units = metric;
    app_->models_unreadable = true;
    // The unreadable library makes this save fail. The chosen units must still reach both the form
    // and the application, while the draft stays open.
    model_popup::save_model(app_->model_draft, app_->model_read, *app_, *app_, *app_->model_draft->solve());
    EXPECT_TRUE(app_->model_draft.has_value());
    EXPECT_EQ(app_->form.units, metric);
    EXPECT_EQ(app_->units, metric);
}

// ---- Reading a model from a file ------------------------------------------------------------------------

ReadResult banded_reply(std::string name) {
    // Mass is in kilograms and diameter in metres. A band here gives the velocity first and then
    // the BC, while the form's row starts with the BC: {800, 0.3} shows "0.3" in column 0.
    api::BandedBc banded{"G7", 0.0113, 0.00782, {{800, 0.3}}};
    // The three parts are the complete models, the partial ones and the warnings.
    return ReadResult{{{std::move(name), banded}}, {}, {}};
}

TEST(ModelRead, TheReplyFillsTheFormFromItsFirstModel) {
    const api::DisplayUnits units;
    struct Case {
        const char* what;
        std::string name_text;
        std::optional<std::string> editing;
        std::string name_after;
    };
    const std::vector<Case> cases = {
        {"a blank name takes the model's", "", std::nullopt, "From file"},
        {"spaces count as blank", "   ", std::nullopt, "From file"},
        {"a typed name is kept", "Mine", std::nullopt, "Mine"},
        {"the library model being edited stays the one replaced", "SMK 168", "SMK 168", "SMK 168"},
    };
    for (const auto& c : cases) {
        api::ModelDraft draft = api::ModelDraft::blank(units);
        // Starts on another tab than the reply's model needs, so the check below proves that the
        // fill switches tabs.
        draft.tab = api::ModelTab::CdCurve;
        draft.name_text = c.name_text;
        draft.editing_name = c.editing;
        ModelRead read;
        ReadResult reply = banded_reply("From file");
        // A second complete model of another kind: were it used, the tab would be the Cd curve and
        // not Banded BC.
        reply.models.push_back({"Second", api::CdCurve{{{0.5, 0.2}, {1, 0.3}}}});
        reply.warnings = {"BC read from a photo"};
        model_popup::apply_read(draft, read, reply);
        EXPECT_EQ(draft.name_text, c.name_after) << c.what;
        // The name being edited decides which library model a save replaces, so filling from a
        // file must leave it as it was.
        EXPECT_EQ(draft.editing_name, c.editing) << c.what;
        EXPECT_EQ(draft.tab, api::ModelTab::BandedBc) << c.what;
        ASSERT_EQ(draft.bc_rows.size(), 1u) << c.what;
        EXPECT_EQ(draft.bc_rows[0][0], "0.3") << c.what;
        EXPECT_FALSE(read.status.has_value());
        EXPECT_EQ(read.messages, (std::vector<std::string>{
                                     "Filled from the file. Check every value against it before saving.",
                                     "BC read from a photo"}))
            << c.what;
    }
}

TEST(ModelRead, PartialOrEmptyRepliesLeaveTheFormAlone) {
    api::ModelDraft draft = api::ModelDraft::blank(api::DisplayUnits{});
    draft.name_text = "Untouched";
    const api::ModelDraft before = draft;

    ModelRead read;
    // Text from an earlier read must be replaced by the new messages, not added to.
    read.messages = {"from an earlier read"};
    // Both models are partial, so nothing can be filled in. Each gives one line with its name and
    // the missing inputs joined by commas.
    model_popup::apply_read(draft, read,
                            ReadResult{{}, {{"Half", {"diameter", "bands"}}, {"Other", {"inputs"}}}, {}});
    EXPECT_EQ(draft.name_text, before.name_text);
    EXPECT_EQ(draft.bc_rows, before.bc_rows);
    EXPECT_FALSE(read.status.has_value());
    EXPECT_EQ(read.messages,
              (std::vector<std::string>{"Half: missing diameter, bands", "Other: missing inputs"}));

    // A reply with neither complete nor partial models is told as a status, and the list of
    // messages stays empty.
    ModelRead none;
    model_popup::apply_read(draft, none, ReadResult{});
    EXPECT_EQ(none.status, std::optional<std::string>("No bullet model was found in the file."));
    EXPECT_TRUE(none.messages.empty());
}

TEST(ModelRead, AnswersAreTakenWithoutWaiting) {
    testing::Harness h;  // a toolkit context for the translations' sake
    api::ModelDraft draft = api::ModelDraft::blank(api::DisplayUnits{});
    struct Case {
        const char* what;
        std::function<void(std::promise<ReadAnswer>&)> answer;
        std::optional<std::string> status;
    };
    // A service failure gets a sentence put before its reason, while a file failure already
    // carries its full text. The last case replaces the promise, which breaks the old one: getting
    // the answer then throws, and that must end the read without a status.
    const std::vector<Case> cases = {
        {"a failed conversion",
         [](auto& p) {
             p.set_value(std::unexpected(ReadFailure{ReadFailure::Kind::Service, "timed out"}));
         },
         "The file couldn't be read: timed out"},
        {"a file the worker couldn't read",
         [](auto& p) {
             p.set_value(std::unexpected(
                 ReadFailure{ReadFailure::Kind::File, "Couldn't read /x: Permission denied"}));
         },
         "Couldn't read /x: Permission denied"},
        {"a worker that ended without answering", [](auto& p) { p = std::promise<ReadAnswer>(); },
         std::nullopt},
    };
    for (const auto& c : cases) {
        ModelRead read;
        std::promise<ReadAnswer> channel;
        read.pending = channel.get_future();
        // True means the read is still running. The call must return at once here, since the
        // promise is answered later on this same thread and waiting would hang the test.
        EXPECT_TRUE(model_popup::take_read(draft, read)) << c.what;  // nothing yet
        EXPECT_TRUE(read.pending.has_value());
        c.answer(channel);
        EXPECT_FALSE(model_popup::take_read(draft, read)) << c.what;
        EXPECT_FALSE(read.pending.has_value()) << c.what;
        EXPECT_EQ(read.status, c.status) << c.what;
        EXPECT_TRUE(read.messages.empty()) << c.what;
    }
}

TEST(ModelRead, ContentTypesByExtension) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"a.JPG", "image/jpeg"},
        {"b.jpeg", "image/jpeg"},
        {"c.Pdf", "application/pdf"},
        {"d.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"e.tsv", "text/tab-separated-values"},
        {"f.txt", "text/plain"},
        {"g.svg", "application/octet-stream"},
        {"no-extension", "application/octet-stream"},
    };
    // Letter case in the extension doesn't matter. A file without one, or with one that isn't
    // known, such as "svg", gets the general binary type.
    for (const auto& [name, type] : cases) EXPECT_EQ(model_popup::content_type(name), type) << name;
    const auto extensions = model_popup::read_extensions();
    // The file dialog's filter is expected to offer the same number of extensions, checked in the
    // test that reads through the service.
    ASSERT_EQ(extensions.size(), 16u);
    EXPECT_EQ(extensions.front(), "jpg");
    EXPECT_EQ(extensions.back(), "txt");
}

TEST_F(ModelPopupTest, AReadThroughTheServiceMergesIntoTheForm) {
    test::ConvertService service(kKeyId, kSecret);
    // The first reply answers the upload with a job's name, and the list after it answers the
    // questions about that job. Here the first of those already says "done", with one complete
    // model and one partial.
    service.script({200, R"({"job_id":"m1"})"}, {{200, R"({"status":"done","bullet_models":[
                        {"name":"Box BCs","inputs":{"kind":"banded_bc","reference":"g7","mass_kg":0.0113,
                         "diameter_m":0.00782,"bands":[{"bc":0.243,"velocity_mps":800},{"bc":0.236,"velocity_mps":600}]}}],
                        "partial_models":[{"name":"Flyer","missing":["diameter"]}]})"}});
    reach(service);
    const fs::path file = write("Box Label.CSV", "bc,velocity\n0.243,2625\n");
    open();
    app_->model_draft->tab = api::ModelTab::CdCurve;
    h_.frames(*app_, 3);
    // The dialog's answer has to be queued before the click, because the click asks for it at
    // once.
    h_.shell.dialogs.answers.push_back(std::optional<fs::path>(file));
    click("Read from a photo, PDF or document (AI)");
    ASSERT_EQ(h_.shell.dialogs.asked.size(), 1u);
    const auto& asked = h_.shell.dialogs.asked.front();
    EXPECT_EQ(asked.title, "Read a bullet model from a photo, PDF or document");
    ASSERT_EQ(asked.filters.size(), 1u);
    EXPECT_EQ(asked.filters[0].name, "Photo, PDF, spreadsheet or document");
    EXPECT_EQ(asked.filters[0].extensions.size(), 16u);

    ASSERT_TRUE(app_->model_read.pending.has_value());
    h_.frame(*app_);
    EXPECT_TRUE(shows("Reading the file…"));
    EXPECT_FALSE(h_.shell.timed_repaints.empty());
    // No input arrives when the worker answers, so the window asks to be drawn again after 300 ms
    // and looks for the answer then.
    EXPECT_EQ(h_.shell.timed_repaints.back(), std::chrono::milliseconds(300));

    // Waiting doesn't take the answer out of the future. The next frame does that, and it fills
    // the form.
    app_->model_read.pending->wait();  // the worker's answer, however long the machine takes
    h_.frame(*app_);
    EXPECT_FALSE(app_->model_read.pending.has_value());
    ASSERT_TRUE(app_->model_draft.has_value());
    EXPECT_EQ(app_->model_draft->name_text, "Box BCs");
    // A model read from a file is a new one, so saving it must not replace a model of the library.
    EXPECT_FALSE(app_->model_draft->editing_name.has_value());
    EXPECT_EQ(app_->model_draft->tab, api::ModelTab::BandedBc);
    EXPECT_EQ(app_->model_draft->bc_rows.size(), 2u);
    // The complete model fills the form, and the partial one is told after the general reminder.
    EXPECT_EQ(app_->model_read.messages,
              (std::vector<std::string>{"Filled from the file. Check every value against it before saving.",
                                        "Flyer: missing diameter"}));
    h_.frame(*app_);
    EXPECT_TRUE(shows("Read from a photo, PDF or document (AI)"));

    const auto uploads = service.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].path, "/api/v1/bullet-model");
    // The name is sent as it is on disk, with its blank and capitals. The content type comes from
    // the extension whatever its case, so ".CSV" gives "text/csv".
    EXPECT_EQ(uploads[0].file_name, "Box Label.CSV");
    EXPECT_EQ(uploads[0].content_type, "text/csv");
    EXPECT_EQ(uploads[0].content, "bc,velocity\n0.243,2625\n");
    EXPECT_TRUE(service.bad_requests().empty());
}

TEST_F(ModelPopupTest, FilesAreCheckedBeforeAnythingIsReadOrSent) {
    test::ConvertService service(kKeyId, kSecret);
    // With a service and a key in place, a refusal below comes from the file check and not from a
    // missing key.
    reach(service);
    const fs::path large = home_ / "scan.pdf";
    {
        std::ofstream(large).put('x');
        // One byte over the limit is the smallest size that must be refused.
        fs::resize_file(large, api::import::kMaxUploadBytes + 1);  // sparse: nothing to read in a hurry
    }
    const fs::path missing = home_ / "gone.png";
    struct Case {
        fs::path path;
        std::string status;
    };
    // The third path is the test's own folder, which exists but can't be read as a file.
    const std::vector<Case> cases = {
        {large, "The file couldn't be read: The file is larger than 10 MB."},
        {missing, fmt::format("Couldn't read {}: No such file or directory", missing.string())},
        {home_, fmt::format("Couldn't read {}: Is a directory", home_.string())},
    };
    for (const auto& c : cases) {
        ModelRead read;
        // Old messages must go even when the new read is refused, or they would stand beside a
        // status they don't belong to.
        read.messages = {"earlier"};
        model_popup::begin_read(read, c.path, {});
        EXPECT_FALSE(read.pending.has_value()) << c.path;
        EXPECT_EQ(read.status, c.status);
        EXPECT_TRUE(read.messages.empty());
    }
    // None of the three refused files reached the service.
    EXPECT_TRUE(service.uploads().empty());
}

TEST_F(ModelPopupTest, WithoutAKeyTheReadSaysSo) {
    // With a key available the read would start, and the message expected below wouldn't appear.
    if (api::import::ConvertServer::configured()) GTEST_SKIP() << "this build has a key built in";
    ModelRead read;
    model_popup::begin_read(read, write("a.txt", "x"), {});
    EXPECT_FALSE(read.pending.has_value());
    EXPECT_EQ(read.status,
              std::optional<std::string>("This build can't reach VeskBallisticLLM (no key built in)."));
}

TEST_F(ModelPopupTest, ADialogThatCantBeShownSaysSoAndACancelChangesNothing) {
    open();
    app_->model_read.messages = {"kept"};
    click("Read from a photo, PDF or document (AI)");  // nothing queued: cancelled
    EXPECT_EQ(app_->model_read.messages, std::vector<std::string>{"kept"});
    EXPECT_FALSE(app_->model_read.pending.has_value());

    // An error as the answer means the dialog couldn't be shown, and its text becomes the status.
    // A cancel, in contrast, leaves the earlier messages in place.
    h_.shell.dialogs.answers.push_back(std::unexpected(std::string("No file dialog is available.")));
    click("Read from a photo, PDF or document (AI)");
    EXPECT_EQ(app_->model_read.status, std::optional<std::string>("No file dialog is available."));
}

// Closing the pop-up drops a running read; the worker finishes on its own, its answer is lost, and it
// touches nothing the pop-up owned.
TEST_F(ModelPopupTest, ClosingDropsTheRunningRead) {
    test::ConvertService service(kKeyId, kSecret);
    service.script({200, R"({"job_id":"slow"})"},
                   {{200, R"({"status":"done","bullet_models":[{"name":"Late","inputs":{"kind":"cd_curve",
                        "points":[{"mach":0.5,"cd":0.2},{"mach":1,"cd":0.3}]}}]})"}});
    reach(service);
    open();
    app_->model_draft->name_text = "Mine";

    // Shared with the worker's callback, which holds its own reference, so the lock and the flag
    // stay alive for as long as either side needs them.
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool woken = false;
    };
    auto done = std::make_shared<Done>();
    // The callback runs on the worker's thread. Setting the flag under the lock, before the
    // notice, keeps the waiting test from missing it.
    model_popup::begin_read(app_->model_read, write("t.txt", "Mach Cd"), [done] {
        std::lock_guard lock(done->mutex);
        done->woken = true;
        done->changed.notify_all();
    });
    ASSERT_TRUE(app_->model_read.pending.has_value());
    click("Cancel");
    EXPECT_FALSE(app_->model_draft.has_value());
    // Cancel lets go of the future without waiting for the worker, so closing isn't held up by a
    // slow service.
    EXPECT_FALSE(app_->model_read.pending.has_value());

    {
        std::unique_lock lock(done->mutex);
        // The flag is checked before sleeping, so a worker that finished before this point doesn't
        // leave the test waiting.
        done->changed.wait(lock, [&] { return done->woken; });
    }
    // The upload did take place, so the worker ran on after the pop-up had closed.
    EXPECT_EQ(service.uploads().size(), 1u);
    // The new pop-up must be blank: neither "Late" from the lost answer nor "Mine" from the
    // cancelled draft may turn up in it.
    open();
    h_.frames(*app_, 2);
    EXPECT_FALSE(app_->model_read.status.has_value());
    EXPECT_TRUE(app_->model_read.messages.empty());
    EXPECT_FALSE(shows("read status"));
    EXPECT_TRUE(app_->model_draft->name_text.empty());
}

}  // namespace
}  // namespace vesk::ui
