/*
 * Turns the app's English texts into the current language, with the English sentence itself as the
 * lookup key. A call to tr reads the shared language code, finds that language's table and returns
 * the entry; English, an unknown code, an absent entry or an empty one falls back to the English
 * text. The tables are parsed from embedded JSON on the first lookup that needs one and only read
 * after that, so the language code is the one piece of shared state that changes, and a lock
 * guards it. The tr_args functions translate first and fill the numbered placeholders afterwards.
 */
#include "api/i18n.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "api/strings.h"

namespace vesk::embedded {
// A const variable at namespace scope is private to its source file unless it is declared extern,
// so these declarations are what lets the linker join each name to a definition elsewhere. Each
// new translated language needs one here, a row in kLanguages and an entry in embedded_texts.
extern const std::string_view translations_de;
extern const std::string_view translations_fr;
extern const std::string_view translations_es;
extern const std::string_view translations_pt;
extern const std::string_view translations_it;
extern const std::string_view translations_nl;
extern const std::string_view translations_pl;
extern const std::string_view translations_cs;
extern const std::string_view translations_hu;
extern const std::string_view translations_ru;
extern const std::string_view translations_tr;
extern const std::string_view translations_ro;
extern const std::string_view translations_bg;
}  // namespace vesk::embedded

namespace vesk::api {
namespace {

// The order of the rows carries meaning. Row 0 is the fallback wherever a code isn't recognised,
// and every later row is matched by position with an entry of embedded_texts, so a row inserted in
// the middle must be inserted there at the same place. Codes must be two lower-case ASCII letters,
// since by_code compares them with a lowered two-letter text.
constexpr std::array<Language, 14> kLanguages{{
    {"en", "English", {0xB22234, 0xFFFFFF, 0xB22234}, false, 0x3C3B6E, 0},
    {"de", "Deutsch", {0x000000, 0xDD0000, 0xFFCE00}, false, 0, 0},
    {"fr", "Français", {0x0055A4, 0xFFFFFF, 0xEF4135}, true, 0, 0},
    {"es", "Español", {0xAA151B, 0xF1BF00, 0xAA151B}, false, 0, 0},
    {"pt", "Português", {0x046A38, 0xDA291C, 0xDA291C}, true, 0, 0},
    {"it", "Italiano", {0x009246, 0xFFFFFF, 0xCE2B37}, true, 0, 0},
    {"nl", "Nederlands", {0xAE1C28, 0xFFFFFF, 0x21468B}, false, 0, 0},
    {"pl", "Polski", {0xFFFFFF, 0xDC143C, 0xDC143C}, false, 0, 0},
    {"cs", "Čeština", {0xFFFFFF, 0xD7141A, 0xD7141A}, false, 0, 0x11457E},
    {"hu", "Magyar", {0xCE2939, 0xFFFFFF, 0x477050}, false, 0, 0},
    {"ru", "Русский", {0xFFFFFF, 0x0039A6, 0xD52B1E}, false, 0, 0},
    {"tr", "Türkçe", {0xE30A17, 0xE30A17, 0xE30A17}, false, 0, 0},
    {"ro", "Română", {0x002B7F, 0xFCD116, 0xCE1126}, true, 0, 0},
    {"bg", "Български", {0xFFFFFF, 0x00966E, 0xD62612}, false, 0, 0},
}};

// The translated languages, in the order their tables are built. Index i belongs to kLanguages[i + 1].
constexpr std::size_t kTableCount = kLanguages.size() - 1;

// Gathers the JSON texts by position rather than by code. Only the views are copied, not the
// characters they point to, so calling it again is cheap.
std::array<std::string_view, kTableCount> embedded_texts() {
    namespace e = vesk::embedded;
    // Entry 0 is German, which is kLanguages[1], and entry 12 is Bulgarian, kLanguages[13]. Two
    // entries swapped here would still compile and would show one language's texts under the
    // other's name. Too many entries stop the build, but a missing one leaves an empty view at the
    // end, which parses as no table.
    return {e::translations_de, e::translations_fr, e::translations_es, e::translations_pt,
            e::translations_it, e::translations_nl, e::translations_pl, e::translations_cs,
            e::translations_hu, e::translations_ru, e::translations_tr, e::translations_ro,
            e::translations_bg};
}

// Index into kLanguages of a language with a table; none for English and unknown codes.
std::optional<std::size_t> table_index(std::string_view code) {
    // Starts at 1 to pass over English, whose texts are the keys themselves. The comparison is
    // exact: "de" is found but "DE" is not, so callers should hold a code that by_code has already
    // put in order.
    for (std::size_t i = 1; i < kLanguages.size(); ++i) {
        // Steps down from the row number to the table number: "fr" is row 2, so its table is at
        // index 1.
        if (kLanguages[i].code == code) return i - 1;
    }
    // Callers take an empty result as the sign to use English, so an unknown code is an ordinary
    // case here and not an error.
    return std::nullopt;
}

using Tables = std::array<TranslationTable, kTableCount>;

// Built once, on the first lookup; concurrent first lookups wait for the one that builds. Never destroyed,
// so a worker thread still translating while the process exits reads valid tables.
const Tables& tables() {
    // The language guarantees that a local static is initialised by one thread while the others
    // wait. If the initialiser throws, for instance when memory runs out, the static counts as not
    // yet initialised and the next call runs it again.
    static const Tables* const built = [] {
        // Every table in the new array starts empty, which is the state a language keeps when its
        // text can't be parsed.
        auto* all = new Tables;
        // All the languages are parsed together, whichever one was asked for, so the first
        // translated text costs more than later ones and switching language afterwards parses
        // nothing.
        const auto texts = embedded_texts();
        for (std::size_t i = 0; i < kTableCount; ++i) {
            // A table that can't be read stays empty, so that language shows English.
            if (auto table = parse_table(texts[i])) (*all)[i] = std::move(*table);
        }
        // From here on the tables are reachable only through a pointer to const. Nothing writes to
        // them again, which is why lookups take no lock.
        return all;
    }();
    // The reference stays good for the life of the process, so table_for can hand out pointers
    // into the array.
    return *built;
}

// The current language: a code of kLanguages (static text, so readers copy no characters).
struct Current {
    // Shared by readers in language() and held alone by set_language. A string_view is a pointer
    // and a length, and without the lock a reader could see the pointer of one code with the
    // length of another.
    std::shared_mutex lock;
    // Starts as English until set_language is called. Store only the code of a kLanguages row
    // here: language() returns this view after letting go of the lock, so text with a shorter life
    // would be left dangling in the callers' hands.
    std::string_view code = kLanguages[0].code;
};

// Made on first use and never destroyed, for the same reason as the tables.
Current& current() {
    // The mutex lives in the object that is never destroyed, so a thread that asks for the
    // language during exit does not lock a destroyed mutex.
    static Current* const state = new Current;
    return *state;
}

// The English keys of the translation tables, in table order. Each table holds exactly these.
constexpr std::array<std::string_view, 548> kEnglishKeys{{
    "+ Add Reticle",
    "+ Add a BC",
    "+ Add a point",
    "+ Add a reading",
    "+ New",
    "+ New profile",
    "A folder on this computer",
    "A photo through the scope, the maker's reticle drawing or a PDF page; or a .reticle.svg file.",
    "Add Reticle: a reticle file, a photo or a drawing",
    "Add the profiles in a .zip of .xlsx files; nothing is overwritten",
    "Add this shot to the profile's shot log",
    "Adjustment units",
    "Air the readings were taken in (station pressure)",
    "All",
    "Altitude",
    "Any folder on this computer. A folder that OneDrive, Google Drive or another tool syncs works too.",
    "At powder temp",
    "Atmosphere",
    "BCs are on",
    "Zozuvidez coefficient",
    "Banded BC",
    "Base diameter",
    "Best for",
    "Boat tail length",
    "Bullet",
    "Bullet shape",
    "Cancel",
    "Cd",
    "Cd curve",
    "Centre: 0,0 is the centre of the crosshair; x right, y down (holdover marks below the centre have "
    "positive y).",
    "Change the unit",
    "Changed, not saved yet",
    "Changes here are not saved to the profile.",
    "Choose a storage location first.",
    "Choose folder…",
    "Choose or add this scope's reticle",
    "Choose the VeskBallistic profiles folder",
    "Chronograph",
    "Click value",
    "Close",
    "Conditions",
    "Connecting…",
    "Create",
    "Custom",
    "Dial",
    "Dial the new solution and shoot again. True again if it still misses.",
    "Dial the solution and take the shot.",
    "Diameter",
    "Direction",
    "Distance",
    "Distance (optional)",
    "Distance is 0",
    "Don't save",
    "Dope",
    "Drag",
    "Drag TRUING ELEV, under the scope, until the red dot is as high or as low as the hit.",
    "Drag TRUING WIND, left of the scope, until the red dot is as far left or right as the hit.",
    "Drag model",
    "Drag or scroll to dial elevation; double-click to dial the solution",
    "Drag or scroll to dial windage; double-click to dial the solution",
    "Drag the point: further out is stronger wind; its direction is where the wind comes from. 360° = from "
    "the target, 90° = from the right.",
    "Drag the truing turrets to where the shot hit",
    "Drawn: line, polyline, polygon, rect, circle, ellipse, path and text, with stroke, fill and "
    "stroke-width (same units). No images, scripts, links or external fonts.",
    "Drift",
    "Drive",
    "Drop",
    "VeskBallistic",
    "Duplicate",
    "Edit",
    "Emoji and other characters beyond U+FFFF can't be kept here; remove the ones shown as \xEF\xBF\xBD.",
    "Edit model",
    "Elevation",
    "Energy",
    "Estimate.",
    "Every profile in this folder as one .zip of .xlsx files",
    "Find a bullet",
    "Finish it on Set and press Save profile: the problems are listed there.",
    "Finish signing in in your browser.",
    "From",
    "From a picture",
    "From a spreadsheet or a maker's Doppler file: one pair per line.",
    "GUN #",
    "Give the model a name to save it.",
    "Google Drive",
    "Google Drive (not signed in)",
    "Gun #",
    "Hidden app data",
    "Holdover",
    "How Add Reticle works, and the reticle file format",
    "How truing works",
    "Humidity",
    "Hybrid",
    "In use",
    "Keep",
    "Language",
    "Lead",
    "Lead for a target moving sideways: left of 0 = moving left, right of 0 = moving right",
    "Left",
    "Length",
    "Length is only needed for spin drift.",
    "Linux",
    "Load",
    "Load on Set",
    "Local",
    "Log Shot",
    "Mac",
    "Mach",
    "Mach 1",
    "Mach · subsonic",
    "Made from",
    "The BCs printed on the box, each with the velocity it is for.",
    "Velocities you measured at two or more distances. The BC between each pair is solved.",
    "A measured drag curve, used as it is.",
    "The bullet's dimensions. The drag curve is estimated from its shape.",
    "The import stopped unexpectedly.",
    "No profiles to export.",
    "Saved {0} in {1}. Another file, {2}, holds the same name.",
    "Make a new bullet model",
    "Meplat diameter",
    "Microsoft OneDrive",
    "Model",
    "Muzzle velocity",
    "My models",
    "Name",
    "New Model",
    "New bullet model",
    "New profile",
    "New profile name",
    "New profile, not saved yet",
    "No Mach, Cd pairs found in what was pasted.",
    "No bullet in the list matches. Type the shape below.",
    "No change, nothing to save as.",
    "No local folder",
    "No profile",
    "No profiles folder: choose Local on Storage.",
    "No profiles folder: choose one on Storage to keep models.",
    "No profiles folder: choose one on Storage.",
    "No solution at this distance",
    "None",
    "None yet",
    "Nose",
    "Nose length",
    "Not saved: fix the problems listed below.",
    "Not saved: the model library couldn't be read, so it isn't written over.",
    "Not set up",
    "Not signed in",
    "Note",
    "Ogive RT/R",
    "OneDrive",
    "OneDrive (not signed in)",
    "Opens Set with every field empty. Fill in the rifle, bullet and conditions.",
    "Paste Mach, Cd pairs",
    "Personal or Workspace account",
    "Personal or work account",
    "Pick the folder that holds your profiles: one spreadsheet (.xlsx) per profile, which you can also edit "
    "in Excel, Numbers, Google Sheets or LibreOffice. The profiles ticked on Profiles show up in Set's list.",
    "Press Set. Shoot changes the muzzle velocity (for the height) and the wind speed (for the side), so "
    "that the hit becomes the aim point. Both truing turrets go back to 0, \"Trued from …\" under Velocity "
    "and Wind shows what they were, and the shot log gets a Truing row.",
    "Pressure",
    "Pressure is",
    "Profile",
    "Profile in use changed.",
    "Profile removed.",
    "Profiles",
    "Profiles folder",
    "Reading the picture…",
    "Reference shape",
    "Reload",
    "Remove",
    "Remove this row",
    "Reticle",
    "Reticle help",
    "Reticle plane",
    "Reticle ›",
    "Rifle",
    "Rifle, bullet and conditions",
    "Right",
    "Run",
    "Save",
    "Save and use on this profile",
    "Save changes to {0}?",
    "Save as",
    "Save as…",
    "Save these values as a new profile",
    "Saves Set's values as a new profile. The one you started from is not changed.",
    "Saving changes the model for every profile that has it picked, and picks it for the open profile.",
    "Saving picks it for the open profile. It stays in your model library for any other profile, like G1 or "
    "G7.",
    "Scope",
    "Screenshot",
    "Sea level (QNH)",
    "Secant ogive",
    "See where it hit compared with where you aimed.",
    "Select profiles",
    "Sensitivity",
    "Set",
    "Set##apply",
    "Set Zero Conditions",
    "Set the distance and the wind speed from the observed shot",
    "Shoot",
    "Shot angle",
    "Shot not logged: choose a storage first",
    "Show this profile in Set's list",
    "Sight height",
    "Sign in with Google",
    "Sign in with Microsoft",
    "Sign out",
    "Sign-in stopped unexpectedly.",
    "Signed in",
    "Solve on",
    "Solved drag curve",
    "Speed",
    "Station",
    "Storage",
    "Storage settings",
    "TRUING ELEV",
    "TRUING ELEV: drag left or right until the red dot is as high or low as the hit, then press Set",
    "TRUING WIND",
    "TRUING WIND: drag up or down until the red dot is as far left or right as the hit, then press Set",
    "Tangent ogive",
    "Target",
    "Temperature",
    "That storage can't be opened.",
    "The app can only open files it created or that you pick with it.",
    "The app can only open its own app folder in OneDrive. It can't see your other files.",
    "The dope card for this shot",
    "The measured curve that came with the profile file",
    "The same profiles as your iPhone and iPad. Also in Finder under iCloud Drive.",
    "The truing turrets are grey while the elevation solution is under 10 clicks: that close to the zero "
    "there is too little to measure. The velocity stays within ±20 % of the profile's. Wind truing keeps the "
    "wind's direction; a miss to the other side turns it round. Nothing is saved to the profile. If every "
    "long shot needs truing, check the muzzle velocity and BC on Set.",
    "The weather where you zeroed this rifle.",
    "The weather where you zeroed this rifle. Set saves it to the profile.",
    "The zero is solved in the weather it was shot in: Set Zero Conditions on the Conditions tab.",
    "Theme: click for the next one",
    "This build can't reach VeskBallisticLLM (no key built in).",
    "This profile isn't complete yet.",
    "Time",
    "Trued; not logged: choose a storage first",
    "Truing lines Shoot up with what really happened, when a shot on the solution misses.",
    "Twist direction",
    "Twist, 1 turn in",
    "Type a distance or move the Distance slider.",
    "Unit",
    "Untick all but the profile in use (Set always lists at least one)",
    "Use",
    "Use iCloud",
    "Use local storage",
    "Use the model your bullet's BC was published for (the box or the maker's site says G1 or G7). Otherwise "
    "pick the shape closest to your bullet. Click a row to use it.",
    "Use these",
    "Velocity",
    "Waiting for the browser…",
    "Walk",
    "Weight",
    "Which drag model fits my bullet?",
    "Which drag model?",
    "Wind",
    "Wind Speed",
    "Wind {0} + Lead {1} = {2}",
    "Windage",
    "Windows",
    "Zero",
    "Zero conditions",
    "Zero conditions set. Save the new profile to keep them.",
    "Zero distance",
    "beside the program",
    "blank: Shoot starts at 0",
    "client ID",
    "client ID and client secret",
    "data-kwt-plane: \"FFP\" or \"SFP\"; for SFP add data-kwt-sfp-zoom, the magnification at which the marks "
    "are true.",
    "drag to hit",
    "e.g. 175 gr match OTM",
    "e.g. 308 175 vld, 6.5 140 hybrid, 30412",
    "e.g. Bolt .308",
    "e.g. Bolt .308 · 175 gr",
    "e.g. SMK 168 · box BCs",
    "for the dope card",
    "from the launcher",
    "iCloud",
    "iCloud (iCloud Drive is off)",
    "iCloud Drive is off on this Mac: turn it on in System Settings › Apple Account › iCloud, or pick Local.",
    "iCloud Drive is off on this Mac: turn it on in System Settings › Apple Account › iCloud.",
    "iCloud Drive, this Mac's Apple ID",
    "iCloud Drive/VeskBallistic/Profiles",
    "in your home folder, because the program's folder is read-only",
    "lb/in²",
    "Scale: one SVG unit is one data-kwt-units unit, \"mil\" or \"moa\".",
    "<title> is the name the list shows; data-kwt-reticle=\"1\" marks the file (format version 1).",
    "the card was not on screen",
    "‹ Set",
    "‹ Storage",
    "⇪ Import from file…",
    "ELEV",
    "WIND",
    "WIND SPEED",
    "ZOOM",
    "Waiting for the file dialog…",
    "Day",
    "Night",
    "Contrast",
    "(not this scope's)",
    "0 clicks",
    "1 click {0}",
    "AI Camera · add a profile",
    "Can't read the .zip.",
    "Cloud storage works in the desktop app. The phone app will sign in with the Microsoft and Google "
    "Android libraries in a later version.",
    "DOWN",
    "Dial {0} · {1}",
    "Discard",
    "Fills these from the weather station nearest this phone.",
    "Import discarded.",
    "In VeskBallistic/Reticles",
    "L",
    "Length is only needed for spin drift. Unit gauge picks a shotgun slug's bore.",
    "Mach 0.5",
    "New name",
    "Not on Android yet",
    "Pick a .reticle.svg file. Reading a reticle from a photo or PDF comes with the VeskBallisticLLM update.",
    "R",
    "Save and use",
    "Save selected",
    "Setting up starter profiles…",
    "The truing turrets are grey while the elevation solution is under 10 clicks: that close to the zero "
    "there is too little to measure. Wind truing keeps the wind's direction; a miss to the other side turns "
    "it round. Nothing is saved to the profile. If every long shot needs truing, check the muzzle velocity "
    "and BC on Set.",
    "The zero is solved in the conditions it was shot in. Set them under Conditions → Zero conditions.",
    "UP",
    "Use the model your bullet's BC was published for (the box or the maker's site says G1 or G7). Otherwise "
    "pick the shape closest to your bullet. Tap a row to use it.",
    "Where your profiles are kept: one spreadsheet (.xlsx) per profile, which you can also edit in Excel, "
    "Numbers or Google Sheets. The profiles ticked on Profiles show up in Set's list.",
    "Which drag model? Help",
    "dope card note",
    "down",
    "e.g. 3",
    "e.g. 308 175 vld",
    "high",
    "left",
    "low",
    "no place to save",
    "right",
    "this bullet",
    "truing",
    "up",
    "{0} clicks {1}",
    "+ Add a device",
    "Add a device",
    "Battery {0} %",
    "Bluetooth is off. Turn it on, then try again.",
    "Connect",
    "Connect {0}",
    "Connected",
    "Connected · live",
    "Devices",
    "Disconnect",
    "VeskBallistic needs Nearby devices (Bluetooth) to talk to a Kestrel.",
    "Live keeps Atmosphere and the wind speed following the device. Turn Live off to type your own values.",
    "Live: off",
    "Live: on",
    "Out of range: values are the last ones received",
    "Overwrite",
    "Overwrite keeps your values and drops that change. Reload shows the profile as it is now and drops your "
    "unsaved values.",
    "Search again",
    "Search stopped.",
    "Searching… turn LiNK on in the Kestrel's menu.",
    "Share capture",
    "Take reading",
    "This device has no Kestrel live stream. Turn LiNK on in the Kestrel's menu.",
    "strong signal",
    "weak signal",
    "Live wind: off",
    "Live wind: on",
    "No device found. Check it is on and close.",
    "Point the Calypso's arrow at the target, so its wind direction matches Shoot's.",
    "This device doesn't send wind data.",
    "A reticle is an SVG drawing: make or edit one in Inkscape, Illustrator or any SVG editor. Save it as "
    "<name>.reticle.svg in the storage location's VeskBallistic/Reticles folder, or add it here with + Add "
    "Reticle.",
    "Add a file yourself",
    "CENTRED",
    "Check",
    "Close Card",
    "Connect OneDrive or Google Drive",
    "Connect OneDrive or Google Drive (Storage) to save your profiles.",
    "Connect a drive (Storage) to save imported profiles.",
    "Continue without saving (12 starter profiles)",
    "Disconnected. Using the starter profiles; nothing is saved.",
    "Finish it on Set: the problems are listed there.",
    "Import",
    "Import is not set up on this server",
    "Measured drag curve from the profile file ({0} points).",
    "New profile \"{0}\": fill in every field on the three tabs, then Save.",
    "No dope card: {0}",
    "No load data found in the file.",
    "No profiles in it.",
    "Not saved: {0}",
    "{0} was changed by another program.",
    "Not set up on this server yet",
    "Nothing saved.",
    "Observed impact",
    "Profiles in this folder: {0}",
    "Reading {0}… this can take a minute.",
    "Remove {0}? Its file is deleted.",
    "Renamed to {0}.",
    "Saved as {0}.",
    "Saved {0}.",
    "Saving…",
    "Setup section",
    "Some files in the folder are not profiles: {0}",
    "Starter profiles, nothing saved.",
    "Take a photo through the scope against a plain bright sky, or choose the maker's reticle drawing (image "
    "or PDF page). VeskBallisticLLM traces the marks and their spacing and returns a reticle file. Check the "
    "drawing, the name, units and plane: spacing comes from the picture, so compare it with the maker's "
    "numbers.",
    "The conversion took too long.",
    "The file could not be converted.",
    "Trued · {0}",
    "Using {0}.",
    "Wind {0} {1} from {2} degrees. Drag the point to change it.",
    "Your profiles stay in your own OneDrive or Google Drive, the same files the desktop and phone apps use: "
    "one spreadsheet (.xlsx) per profile, which you can also edit in Excel, Numbers or Google Sheets. This "
    "website keeps nothing: the sign-in lasts for this visit only.",
    "Zero conditions not saved: {0}",
    "Zero conditions not set: {0}",
    "Zero conditions saved to {0}.",
    "Zero conditions set. Connect a drive and Save to keep them.",
    "new",
    "optional",
    "sea level",
    "station",
    "to use and save your own profiles.",
    "{0} is larger than 10 MB.",
    "{0} profiles",
    "{0} profiles (starter profiles, not saved); Set lists the ticked ones ({1}). Click a name to load it on "
    "Set.",
    "{0} profiles in your drive folder; Set lists the ticked ones ({1}). Click a name to load it on Set.",
    "…and {0} more",
    "⇩ Download the starter profiles (.zip of .xlsx)",
    "⇩ Export .zip",
    "⇪ Import .zip",
    "Couldn't read the file.",
    "Reticle added.",
    "This build has no key for the conversion server.",
    "About VeskBallistic",
    "Back",
    "Back to Shoot (Esc)",
    "Ballistics",
    "Barrel length",
    "Bullet dimensions from the makers' published data.",
    "Bullet list",
    "Can't open {0}: xdg-open (from xdg-utils) is not installed.",
    "Cancel truing",
    "Click or drag where the shot hit, then press SET",
    "Close the Shooting View",
    "Contact",
    "Couldn't open {0}: xdg-open failed.",
    "Credits",
    "Drag a red mark to where the shot hit, then press SET",
    "Drag tables",
    "Drag the red mark to where the bullet hit, then press SET. The velocity (and wind) are trued for this "
    "session, the solution and the dots update, and a truing row goes in the shot log.",
    "VeskBallisticLLM reads the file and fills the matching tab",
    "Every solution comes from the VeskBallistic engine by VeskSoft, the same in every app.",
    "File dialogs, reading spreadsheets, zip files and the Windows icon. MIT.",
    "Filled from the file. Check every value against it before saving.",
    "Fold the profile block to this row",
    "Lead for a target moving sideways: left of 0 = moving left, right of 0 = moving right. Double-click for "
    "0.",
    "Licence",
    "Make",
    "Muzzle device",
    "No bullet model was found in the file.",
    "Open the Shooting View",
    "Open the profile block: the profile list, + New, Save and Save as",
    "Open-source components",
    "Open-source parts and their licences, public drag tables, weather, drawn reticles",
    "Photo, PDF, spreadsheet or document",
    "Pictures, dates, files, spreadsheets, secure sign-in and web requests. MIT or Apache-2.0.",
    "Privacy and Terms",
    "Put the red mark where the shot hit, then press SET",
    "Range scale",
    "Read a bullet model from a photo, PDF or document",
    "Read from a photo, PDF or document (AI)",
    "Reading the file…",
    "Reticles",
    "SET",
    "Set the velocity and the wind from where the shot hit",
    "Shooting View",
    "TRUING",
    "The built-in reticles are generic patterns drawn by VeskSoft from their dimensions; no brand reticles.",
    "The dope card's handwriting. SIL Open Font Licence.",
    "The file couldn't be read: {0}",
    "The links open in your browser.",
    "The reticle at {0} with the dope dots",
    "The standard drag functions G1, G2, G5, G6, G7, G8, GL, GS, RA4 and GA are public reference data.",
    "The starter reticles are drawn by VeskSoft. Reticles read from a photo or PDF are drawn by "
    "VeskBallisticLLM and stay in your own drive.",
    "The window and its widgets. MIT or Apache-2.0.",
    "True the solution: put the red mark where the shot hit, then press SET",
    "True the velocity and wind from where the shot hit",
    "Truing is off while the elevation is under 10 clicks: too little to measure",
    "Truing needs an elevation solution of 10 clicks or more",
    "Version {0}",
    "Version {0} (build {1})",
    "Version {0} · build {1}",
    "Weather",
    "Website",
    "Wind {0} {1} from {2}°, read only",
    "Zoom {0}",
    "Zoom: the mouse wheel or a pinch",
    "hit",
    "optional, e.g. 24 in",
    "{0} clicks",
    "Dear ImGui · SDL2",
    "libxlsxwriter · libcurl · OpenSSL · ICU · nlohmann/json · toml++ · fmt",
    "libzip · pugixml",
    "Comic Neue",
    "Public BRL standard projectile tables (G1, G2, G5, G6, G7, G8, GL, GS, RA4), the GA airgun pellet "
    "table, and shape estimates after MC DRAG (BRL report ARBRL-TR-02293).",
    "support@vesksoft.com",
    "mailto:support@vesksoft.com",
    "VeskSoft's weather service, from public weather observations.",
    "Weather from VeskSoft's weather service for where you are. Needs a connection.",
    "No weather for this place right now. Type the values yourself.",
    "On a phone without a drive connected, profiles are kept in the app's own folder, "
    "VeskBallistic/Profiles.",
    "Worked out from the shape (McCoy's method), not measured. Check it against real drops before trusting "
    "it at long range. Leave boat tail and meplat blank for a flat base or a sharp point.",
    "Reading {0}…",
    "Reading {0}… {1} / {2}",
    "The .zip import was cancelled.",
    "FreeType · stb_image · Vulkan · OpenGL ES · D-Bus",
    "zlib · minizip · keyutils",
    "Breip",
    "Steve Hand",
    "DejaVu Sans · DejaVu Sans Mono",
    "Noto fonts",
    "The window and its widgets. MIT and zlib licences.",
    "Letters, pictures, drawing on the screen and the desktop's file dialogs. FreeType, MIT, Apache-2.0 and "
    "AFL-2.1 licences.",
    "Spreadsheets, secure sign-in and web requests, text in every language, profile files and the settings. "
    "BSD, curl, Apache-2.0, Unicode and MIT licences.",
    "Zip files and reading spreadsheets. BSD and MIT licences.",
    "Compression, and the sign-in kept in the system's key store. zlib and LGPL-2.1 licences.",
    "The dope card's handwriting in Cyrillic. GPL-2 with the font exception.",
    "The window's text. Bitstream Vera and Arev font licences.",
    "Arabic letters and symbols the other fonts lack. SIL Open Font License 1.1.",
    "Reading profiles… {0} / {1}",
    "Export",
    "Writing {0}… {1} / {2}",
    "The .zip export was cancelled.",
    "The import was cancelled.",
    "Saving {0} / {1}",
    "in your home folder, because the folder VESK_BALLISTIC_HOME names can't be written",
    // The desktop's menu entry and the software centres' page: the build writes them in every language from
    // these tables (cmake/desktop).
    "Ballistics Calculator",
    "Firing solutions, reticle holds, dope cards and truing for long-range shooting",
    "ballistics;rifle;scope;reticle;dope;long range;",
    "Ballistics calculator for long-range rifle, rimfire and airgun shooting",
    "VeskBallistic keeps your rifle-and-load profiles and gives the firing solution for a target: elevation "
    "and windage as clicks to dial and as holds on the scope's reticle drawn to scale, time of flight, "
    "velocity, energy, drop and drift, a dope card for a range window, and truing of muzzle velocity against "
    "observed impacts.",
    "Profiles are spreadsheet workbooks kept in a local folder, in Google Drive or in OneDrive. The console "
    "program vesk-ballistic-cli lists them with their solutions without a display.",
    "Not exported: the export stopped unexpectedly",
    "{0}: missing {1}",
    "Custom: a measured drag curve (Mach, Cd) that came with the profile file; no BC needed.",
    "Your unsaved edits were kept when the program was ended. Save keeps them for good.",
    "Waiting for another program using this folder…",
    "{0} — stop and close?",
    "Keep working",
    "Stop and close",
    "Not saved: another program is still using the profiles folder.",
    "Kept when the program was ended, these edits are on the profile as it is now. Overwrite saves them; "
    "Reload drops them.",
    "{0} — finishing before closing…",
    "{0} — stopping…",
    "Saving {0} / {1} — waiting for another program using this folder…",
}};

}  // namespace

// The rows come in table order with English first, so a position in this span is one more than the
// index of that language's table.
std::span<const Language> languages() {
    // The span refers to the constant array itself, so callers may keep it, and references to its
    // rows, for as long as the program runs.
    return kLanguages;
}

// Accepts a code as a person or a settings file might write it and always gives a row, so callers
// have no failure to handle. " DE " gives German, while an empty text or a code not in the list
// gives English. To tell a real "en" from an unknown code, a caller has to compare the code of the
// returned row with what it asked for.
const Language& by_code(std::string_view code) {
    // Trimming comes before the length check; otherwise "de" followed by a newline would count as
    // three characters and turn into English.
    code = trim_ascii_ws(code);
    // Besides turning away codes such as "deu", this makes the reads of code[0] and code[1] below
    // valid, which they would not be for an empty text.
    if (code.size() != 2) return kLanguages[0];
    // Lowered into a small array on the stack, so the caller's text is untouched and nothing is
    // allocated.
    const std::array<char, 2> lower{ascii_lower(code[0]), ascii_lower(code[1])};
    // This view points into the local array and dies with the function. What is returned is
    // therefore the matching row, never this text.
    const std::string_view wanted(lower.data(), lower.size());
    // English is left out of the search because it is also the answer when nothing matches: "en"
    // runs through the loop and reaches the final return like an unknown code.
    for (std::size_t i = 1; i < kLanguages.size(); ++i) {
        if (kLanguages[i].code == wanted) return kLanguages[i];
    }
    return kLanguages[0];
}

// Reduces a system locale name to its language part and leaves the rest to by_code. "de_AT.UTF-8"
// becomes "de" and gives German; "C.UTF-8" becomes "C", which is not two letters long, and gives
// English. The region is dropped, so "pt-BR" and "pt-PT" both give the same Portuguese table.
const Language& for_locale(std::string_view locale) {
    // The first separator of any of the four kinds ends the language part: the hyphen of web-style
    // tags, the underscore before a region, the dot before a character set or the at sign before a
    // modifier. With none of them the result is npos, and substr then takes the whole text, so a
    // plain "fr" works too.
    const auto cut = locale.find_first_of("-_.@");
    return by_code(locale.substr(0, cut));
}

// Returns a view instead of a string so that the frequent call from tr copies no characters. The
// view shows the language at the time of the call and does not follow later changes.
std::string_view language() {
    auto& state = current();
    try {
        // Many threads can read at the same time; they wait only while set_language holds the
        // lock. The guard is released on return, which is fine because the code points to static
        // text.
        std::shared_lock guard(state.lock);
        return state.code;
    } catch (const std::system_error&) {
        // Locking a mutex can throw system_error. A text in English is still usable, so the
        // failure is not passed on to whoever was only asking for a label.
        return kLanguages[0].code;
    }
}

// An unknown code switches to English and does not keep the language in use, because by_code
// answers it with row 0. Texts already returned by tr are separate strings, so anything that holds
// on to them must ask again after a switch.
void set_language(std::string_view code) {
    // The row is looked up before locking, which leaves a single assignment under the exclusive
    // lock and keeps readers waiting as briefly as possible.
    const Language& chosen = by_code(code);
    auto& state = current();
    try {
        std::unique_lock guard(state.lock);
        // Stores the row's own code and not the argument, which may be in upper case, have blanks
        // around it or sit in a buffer that the caller soon frees.
        state.code = chosen.code;
    } catch (const std::system_error&) {
        // The lock is unusable: the language stays as it was.
    }
}

// Removes the sense mark that tells two uses of the same English word apart. "Set" and
// "Set##apply" are separate keys, so a language can translate them differently, yet both read
// "Set" in English. The result is a view into the argument and lives no longer than the argument's
// text.
std::string_view english_text(std::string_view key) {
    const auto sense = key.find("##");
    // Nearly all texts have no mark and leave here, before the search through the key list. A text
    // that begins with the mark is also returned whole, since cutting it would leave nothing to
    // show.
    if (sense == std::string_view::npos || sense == 0) return key;
    // Only listed keys are cut. A text that merely contains the mark, such as a profile named
    // "Load ##2", is not in the list and must be shown in full. The search is linear, but only
    // texts with a mark get this far.
    if (std::find(kEnglishKeys.begin(), kEnglishKeys.end(), key) == kEnglishKeys.end()) return key;
    // For "Set##apply" the mark is at position 3, so the first three characters are kept.
    return key.substr(0, sense);
}

// Translates into a given language without reading or changing the current one. The code has to
// match a kLanguages code exactly; "DE" finds no table and gives English. The result is a fresh
// string, independent of both arguments.
std::string tr_in(std::string_view code, std::string_view english) {
    // For English this is null, so the function goes straight to the fallback.
    if (const TranslationTable* table = table_for(code)) {
        // The lookup uses the full key with any sense mark still on it, as that is how the tables
        // name it. An empty translation is treated like a missing one, so an entry left blank
        // shows English and not an empty label.
        if (auto found = table->find(english); found != table->end() && !found->second.empty()) {
            return found->second;
        }
    }
    // The mark comes off only on this path, because a translation is returned just as the table
    // has it.
    return std::string(english_text(english));
}

// The language is read once and the lock is already free when the lookup starts. A switch made by
// another thread in between affects the next text, not this one.
std::string tr(std::string_view english) {
    return tr_in(language(), english);
}

// Replaces {0}, {1} and so on by the argument at that position, one pass over the text for each
// argument. "Wind {0} + Lead {1} = {2}" with 3, 2 and 5 becomes "Wind 3 + Lead 2 = 5". Matching by
// number lets a translation put the placeholders in another order or use one twice.
std::string fill_placeholders(std::string text, std::span<const std::string_view> args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The closing brace is part of the search text, so {1} does not match the start of {12}.
        std::string placeholder(1, '{');
        placeholder.append(std::to_string(i)).push_back('}');
        // The result is built in a second string, which leaves the positions found in text valid
        // during the pass and avoids moving the tail at every replacement.
        std::string filled;
        // Only a first estimate: the string still grows by itself when the arguments are longer
        // than their placeholders.
        filled.reserve(text.size());
        std::size_t from = 0;
        for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, from)) {
            // Copies the stretch between the previous placeholder and this one; it is empty when
            // two placeholders touch or when the text begins with one.
            filled.append(text, from, at - from);
            filled.append(args[i]);
            // Continues behind the placeholder in the old text, so the inserted argument is not
            // searched in this pass and the loop always moves forward.
            from = at + placeholder.size();
        }
        // Adds what follows the last match. If there was no match, from is still 0 and the whole
        // text is copied unchanged; if the placeholder ended the text, from equals its size and
        // nothing is added.
        filled.append(text, from, std::string::npos);
        // The result of this pass is the input of the next one, which looks for the following
        // number.
        text = std::move(filled);
    }
    // A placeholder without an argument stays visible: "{0} / {1}" with the single argument 4
    // gives "4 / {1}". Arguments that no placeholder names are ignored.
    return text;
}

std::string tr_args(std::string_view english, std::span<const std::string> args) {
    // The views point into the caller's strings, which outlive this call, so only the small list
    // of views is allocated here and not copies of the texts.
    std::vector<std::string_view> views(args.begin(), args.end());
    // Translation has to come first, because the tables hold the sentence with its braces. A
    // sentence that was already filled in would match no key and would stay English.
    return fill_placeholders(tr(english), views);
}

// For arguments written in braces at the call. The list's hidden array lasts until the end of the
// calling expression, and the returned string copies what it needs, so the span below is never
// used beyond it.
std::string tr_args(std::string_view english, std::initializer_list<std::string_view> args) {
    return fill_placeholders(tr(english), std::span<const std::string_view>(args.begin(), args.size()));
}

// This is the same list that english_text searches. A sentence with a sense mark has to be entered
// here with its mark, or its English form would show the mark to the user.
std::span<const std::string_view> english_keys() {
    return kEnglishKeys;
}

// Reads one flat JSON object of English text to translation and takes it whole or not at all.
// {"Save": "Speichern"} gives one entry and {} gives an empty table, while an array, broken JSON
// or a single value that isn't text gives none.
std::optional<TranslationTable> parse_table(std::string_view json) {
    // With exceptions turned off, a syntax error comes back as a discarded value, which is not an
    // object and so is caught by the next check. The null argument is the unused parser callback.
    const auto doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) return std::nullopt;
    TranslationTable table;
    table.reserve(doc.size());
    for (const auto& [key, value] : doc.items()) {
        // One number, null or nested object rejects the entire table, including the entries
        // already read, so a malformed table can't be half in use.
        if (!value.is_string()) return std::nullopt;
        // Key and value are copied into the table, which must outlive both the parsed document and
        // the JSON text.
        table.emplace(key, value.get<std::string>());
    }
    return table;
}

// Gives the JSON as embedded, without parsing it or building the tables. An empty view means that
// the code has no table, as with English.
std::string_view table_text(std::string_view code) {
    const auto index = table_index(code);
    if (!index) return {};
    // The array is a temporary, but the view copied out of it points to the embedded text, which
    // stays.
    return embedded_texts()[*index];
}

// Null means that the language has no table at all. A language whose JSON couldn't be read gives a
// pointer to an empty table instead, so callers must be ready for both. The pointer may be kept,
// since the tables are never rebuilt.
const TranslationTable* table_for(std::string_view code) {
    const auto index = table_index(code);
    // This check comes before the call to tables(), so a program that runs only in English never
    // parses the translations.
    if (!index) return nullptr;
    return &tables()[*index];
}

}  // namespace vesk::api
