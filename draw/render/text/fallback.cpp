/*
 * Builds, script by script, the ordered list of families a font collection tries when a run's font
 * lacks a character. The script table pairs each code with sample text, and `fall_back_to` walks
 * the collection's scripts, which are this table unless the collection overrides them. For a
 * script without fallbacks it asks the system through `system_fallback`, then adds the caller's
 * families behind. Each finished list goes back to the collection in one call, so the collection's
 * own state is the only thing changed.
 */
#include "draw/render/text/fallback.hpp"

#include <algorithm>

#include "draw/render/text/system_fonts.hpp"

namespace draw {

namespace {

// Each Unicode 15 script with a letter of it (ICU's sample character where it has one).
constexpr ScriptSample SCRIPTS[] = {
    {"Adlm", U"\U0001E909"}, {"Aghb", U"\U00010537"}, {"Ahom", U"\U00011717"},
    {"Arab", U"\U00000628"}, {"Armi", U"\U00010840"}, {"Armn", U"\U00000531"},
    {"Avst", U"\U00010B00"}, {"Bali", U"\U00001B05"}, {"Bamu", U"\U0000A6A0"},
    {"Bass", U"\U00016AE6"}, {"Batk", U"\U00001BC0"}, {"Beng", U"\U00000995"},
    {"Bhks", U"\U00011C0E"}, {"Bopo", U"\U00003105"}, {"Brah", U"\U00011005"},
    {"Brai", U"\U0000280E"}, {"Bugi", U"\U00001A00"}, {"Buhd", U"\U00001743"},
    {"Cakm", U"\U00011103"}, {"Cans", U"\U000014C0"}, {"Cari", U"\U000102A0"},
    {"Cham", U"\U0000AA00"}, {"Cher", U"\U000013C4"}, {"Chrs", U"\U00010FBF"},
    {"Copt", U"\U000003E2"}, {"Cpmn", U"\U00012FE5"}, {"Cprt", U"\U00010800"},
    {"Cyrl", U"\U0000042F"}, {"Deva", U"\U00000905"}, {"Diak", U"\U0001190C"},
    {"Dogr", U"\U0001180B"}, {"Dsrt", U"\U00010414"}, {"Dupl", U"\U0001BC20"},
    {"Egyp", U"\U00013153"}, {"Elba", U"\U00010500"}, {"Elym", U"\U00010FF1"},
    {"Ethi", U"\U000012A0"}, {"Geor", U"\U000010D3"}, {"Glag", U"\U00002C00"},
    {"Gong", U"\U00011D71"}, {"Gonm", U"\U00011D10"}, {"Goth", U"\U00010330"},
    {"Gran", U"\U00011315"}, {"Grek", U"\U000003A9"}, {"Gujr", U"\U00000A95"},
    {"Guru", U"\U00000A15"}, {"Hang", U"\U0000AC00"}, {"Hani", U"\U00005B57"},
    {"Hano", U"\U00001723"}, {"Hatr", U"\U000108F4"}, {"Hebr", U"\U000005D0"},
    {"Hira", U"\U0000304B"}, {"Hluw", U"\U00014400"}, {"Hmng", U"\U00016B1C"},
    {"Hmnp", U"\U0001E108"}, {"Hung", U"\U00010CA1"}, {"Ital", U"\U00010300"},
    {"Java", U"\U0000A984"}, {"Kali", U"\U0000A90A"}, {"Kana", U"\U000030AB"},
    {"Kawi", U"\U00011F1B"}, {"Khar", U"\U00010A00"}, {"Khmr", U"\U00001780"},
    {"Khoj", U"\U00011208"}, {"Kits", U"\U00018C65"}, {"Knda", U"\U00000C95"},
    {"Kthi", U"\U00011083"}, {"Lana", U"\U00001A20"}, {"Laoo", U"\U00000EA5"},
    {"Latn", U"\U0000004C"}, {"Lepc", U"\U00001C00"}, {"Limb", U"\U00001900"},
    {"Lina", U"\U00010647"}, {"Linb", U"\U00010000"}, {"Lisu", U"\U0000A4D0"},
    {"Lyci", U"\U00010280"}, {"Lydi", U"\U00010920"}, {"Mahj", U"\U00011152"},
    {"Maka", U"\U00011EE5"}, {"Mand", U"\U00000840"}, {"Mani", U"\U00010AD8"},
    {"Marc", U"\U00011C72"}, {"Medf", U"\U00016E40"}, {"Mend", U"\U0001E802"},
    {"Merc", U"\U000109A0"}, {"Mero", U"\U00010980"}, {"Mlym", U"\U00000D15"},
    {"Modi", U"\U0001160E"}, {"Mong", U"\U00001826"}, {"Mroo", U"\U00016A4F"},
    {"Mtei", U"\U0000ABC0"}, {"Mult", U"\U0001128F"}, {"Mymr", U"\U00001000"},
    {"Nagm", U"\U0001E4E6"}, {"Nand", U"\U000119CE"}, {"Narb", U"\U00010A95"},
    {"Nbat", U"\U00010896"}, {"Newa", U"\U00011412"}, {"Nkoo", U"\U000007CA"},
    {"Nshu", U"\U0001B1C4"}, {"Ogam", U"\U0000168F"}, {"Olck", U"\U00001C5A"},
    {"Orkh", U"\U00010C00"}, {"Orya", U"\U00000B15"}, {"Osge", U"\U000104B5"},
    {"Osma", U"\U00010480"}, {"Ougr", U"\U00010F7C"}, {"Palm", U"\U00010873"},
    {"Pauc", U"\U00011AC0"}, {"Perm", U"\U0001036B"}, {"Phag", U"\U0000A840"},
    {"Phli", U"\U00010B60"}, {"Phlp", U"\U00010B8F"}, {"Phnx", U"\U00010900"},
    {"Plrd", U"\U00016F00"}, {"Prti", U"\U00010B40"}, {"Rjng", U"\U0000A930"},
    {"Rohg", U"\U00010D12"}, {"Runr", U"\U000016A0"}, {"Samr", U"\U00000800"},
    {"Sarb", U"\U00010A60"}, {"Saur", U"\U0000A882"}, {"Sgnw", U"\U0001D850"},
    {"Shaw", U"\U00010450"}, {"Shrd", U"\U00011183"}, {"Sidd", U"\U0001158E"},
    {"Sind", U"\U000112BE"}, {"Sinh", U"\U00000D85"}, {"Sogd", U"\U00010F42"},
    {"Sogo", U"\U00010F19"}, {"Sora", U"\U000110D0"}, {"Soyo", U"\U00011A5C"},
    {"Sund", U"\U00001B83"}, {"Sylo", U"\U0000A800"}, {"Syrc", U"\U00000710"},
    {"Tagb", U"\U00001763"}, {"Takr", U"\U00011680"}, {"Tale", U"\U00001950"},
    {"Talu", U"\U00001980"}, {"Taml", U"\U00000B95"}, {"Tang", U"\U00018229"},
    {"Tavt", U"\U0000AA80"}, {"Telu", U"\U00000C15"}, {"Tfng", U"\U00002D30"},
    {"Tglg", U"\U00001703"}, {"Thaa", U"\U0000078C"}, {"Thai", U"\U00000E17"},
    {"Tibt", U"\U00000F40"}, {"Tirh", U"\U00011484"}, {"Tnsa", U"\U00016ABC"},
    {"Toto", U"\U0001E290"}, {"Ugar", U"\U00010380"}, {"Vaii", U"\U0000A549"},
    {"Vith", U"\U00010582"}, {"Wara", U"\U000118B4"}, {"Wcho", U"\U0001E2E1"},
    {"Xpeo", U"\U000103A0"}, {"Xsux", U"\U00012000"}, {"Yezi", U"\U00010E88"},
    {"Yiii", U"\U0000A288"}, {"Zanb", U"\U00011A0B"},
    {"Zyyy", U"@"}, {"Zinh", U"\u0308"}, {"Zzzz", U""},
};

}  // namespace

// The span views a constant table with static storage, so callers may keep it for the life of the
// program.
std::span<const ScriptSample> fallback_scripts() {
    return SCRIPTS;
}

// The default asks the system fonts with both the code and the sample text; it is virtual, so a
// collection can answer from elsewhere. It does not check that the collection holds the family,
// which is left to the caller.
std::optional<std::string> FontCollection::system_fallback(const ScriptSample& script) const {
    return render::text::system_script_family(script.script, script.sample);
}

// With families Tahoma and SimSun, both known, a script that already has SimSun ends as SimSun,
// Tahoma; one that has nothing and whose system family is Meiryo, also known, ends as Meiryo,
// Tahoma, SimSun.
void fall_back_to(FontCollection& collection, std::span<const std::string_view> families) {
    for (const ScriptSample& script : collection.scripts()) {
        // A local copy to edit; the collection sees no change until `set_fallbacks` below.
        std::vector<std::string> list = collection.fallbacks(script.script);
        // The system is asked only when the script has no fallbacks at all, so an existing choice
        // keeps its place at the front and gets no system family added to it.
        if (list.empty()) {
            // The test for a value comes first, since `*system` may be read only when the system
            // named a family. A family the collection does not know is dropped, as it could not
            // supply a font.
            if (auto system = collection.system_fallback(script);
                system && collection.knows(*system)) {
                list.push_back(std::move(*system));
            }
        }
        // Appending in the caller's order makes that order the priority among the new families.
        for (std::string_view family : families) {
            // The search covers what this loop has added too, so a name repeated in `families`, or
            // equal to the system's family, is entered once. Names are compared exactly, letter
            // case included.
            if (collection.knows(family) && std::find(list.begin(), list.end(), family) == list.end()) {
                list.emplace_back(family);
            }
        }
        // Called for every script, even when nothing was added or the list is still empty.
        collection.set_fallbacks(script.script, std::move(list));
    }
}

}  // namespace draw
