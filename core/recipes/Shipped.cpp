/*
 * Builds the starting data in code: spec rows, session recipes and print lists. A compact table is
 * turned into spec rows, while small helper functions fill the fields that the recipes and
 * versions have in common. The pieces refer to each other by plain text: a role names a folder
 * path, a group names role identifiers, and a print version names a bus and the id of a spec row.
 * Nothing here checks these links, so a rename has to be made at both ends.
 */
#include "core/recipes/Shipped.hpp"

#include <fmt/core.h>

namespace TessalyCore {
namespace {

// Stored in the row exactly as written; the braces are placeholders of the pattern and are not
// filled in here.
constexpr const char* limiterOffPattern = "{artist} - {title} - {version} - {rate}k{bits} - NO LIMITER";

// One table line of seededRows(), kept to literals and numbers so that a row can be written as a
// flat list. The values are positional, and the four optionals come as loudness, tolerance, true
// peak, headroom: "-14, 1, -1, none" means -14 LUFS, a tolerance of 1 LU, a true peak limit of -1
// dBTP and no headroom figure.
struct Seed {
    const char* id;
    const char* target;
    const char* kind;
    std::int64_t sampleRate;
    std::optional<double> lufs, tolerance, truePeak, headroom;
    bool limiterOff;
    const char* verified;
    const char* source;
    const char* notes;
};

const std::vector<SpecRow>& seededRows() {
    // The lambda fills an ordinary vector and hands it over as the constant one. Initialising a
    // local static is guarded by the language, so threads that arrive during the first call wait
    // for it to finish.
    static const std::vector<SpecRow> rows = [] {
        // Stands for a figure the row does not set. Writing 0 instead would be a real level: the
        // mastering rows leave loudness, tolerance and true peak unset and give only a headroom of
        // -3.
        const std::optional<double> none;
        // Table order becomes row order. The ids "streaming-general", "mastering-general" and
        // "stems-general" are used by printLists() as the spec of its versions, so they must not
        // change alone. Long notes are adjacent literals that the language joins without a
        // separator, so the space at the end of a piece has to stay.
        const Seed seeds[] = {
            {"streaming-general", "Streaming (general)", "platform", 48000, -14, 1, -1, none, false,
             "2026-09-26", "https://support.spotify.com/artists/article/loudness-normalization/",
             "Spotify's normalization level and its ceiling for a \u221214 master; the common streaming "
             "target. "
             "Louder than \u221214: keep TP \u2264 \u22122 (Spotify)."},
            {"spotify", "Spotify", "platform", 48000, -14, 1, -1, none, false, "2026-09-26",
             "https://support.spotify.com/artists/article/loudness-normalization/",
             "\"We adjust tracks to -14 dB LUFS\"; \"keep it below -1dB TP\"; louder than \u221214 \u2192 TP "
             "below "
             "\u22122; Loud \u221211 / Normal \u221214 / Quiet \u221219."},
            {"apple-digital-masters", "Apple Music (Apple Digital Masters)", "platform", 96000, none, none,
             -1, none, false, "2026-09-26",
             "https://www.apple.com/apple-music/apple-digital-masters/docs/apple-digital-masters.pdf",
             "\"The deliverable \u2026 is the original 24 bit PCM file\" at the highest native rate; \"leave "
             "at least "
             "1 dB of headroom\"; no LUFS target published (Sound Check). Rate: deliver the session's native "
             "rate "
             "\u2014 96 k is a placeholder."},
            {"youtube", "YouTube (music delivery)", "platform", 48000, none, none, -1, none, false,
             "2026-09-26", "https://support.google.com/youtube/answer/6039860",
             "Delivery spec: FLAC / Linear PCM, \"48kHz recommended\", \"24-bit recommended, 16-bit "
             "acceptable\"; no "
             "loudness target on the spec page (normalization exists but is not published there)."},
            {"amazon-music", "Amazon Music", "platform", 48000, none, none, -1, none, false, "",
             "https://artists.amazonmusic.com/frequently-asked-questions",
             "UNVERIFIED 2026-09-26: the artist FAQ answered 404; no published number recorded. Check before "
             "use."},
            {"tidal", "TIDAL", "platform", 48000, none, none, -1, none, false, "",
             "https://support.tidal.com/hc/en-us/articles/loudness-normalization",
             "UNVERIFIED 2026-09-26: the support page refused the fetch (403); no published number recorded. "
             "Check before use."},
            {"ebu-r128", "EBU R 128 (broadcast, Europe)", "broadcast", 48000, -23, 1, -1, none, false,
             "2026-09-26", "https://tech.ebu.ch/docs/r/r128.pdf",
             "R 128 v5 (Nov 2023): Programme Loudness \u221223.0 LUFS, \u00B11.0 LU where the target is not "
             "practical (\u00B10.2 LU in QC); Maximum True Peak \u22121 dBTP."},
            {"atsc-a85", "ATSC A/85 (US television)", "broadcast", 48000, -24, 2, -2, none, false,
             "2026-09-26", "https://www.atsc.org/wp-content/uploads/2026/07/A85-2026-07.pdf",
             "A/85:2026-07 (8 July 2026): Target Loudness \u221224 LKFS; true peak kept below \u22122 dBTP."},
            {"mastering-general", "Mastering hand-off (general)", "mastering", 48000, none, none, none, -3,
             true, "2026-09-26", "",
             "The limiter-off master at the session rate, 24-bit (32-float if the engineer asks), peaks "
             "\u2264 \u22123 "
             "dBTP. Replace with each engineer's own row."},
            {"engineer-one", "Engineer One (mastering)", "mastering", 48000, none, none, none, -3, true, "",
             "",
             "Fee about $150 per song (studio notes, 2026-08-09). Delivery preferences not recorded yet: "
             "ask, then "
             "fill in this row."},
            {"engineer-two", "Engineer Two (mastering)", "mastering", 48000, none, none, none, -3, true, "",
             "",
             "Fee about $275 per song (studio notes, 2026-08-09). Delivery preferences not recorded yet: "
             "ask, then "
             "fill in this row."},
            {"stems-general", "Stems (general)", "sync", 48000, none, none, -1, none, false, "2026-09-26", "",
             "One file per bus at the master's rate and length; no loudness target, peaks under the master's "
             "ceiling."},
            {"tv-sync", "TV / sync deliverables", "sync", 48000, -14, 1.5, -1, none, false, "2026-09-26", "",
             "Master \u00B7 Instrumental \u00B7 TV mix (lead vocal down) \u00B7 stems, all the same length "
             "as the "
             "master. Loudness follows the master's row unless the licensee says otherwise."},
        };
        std::vector<SpecRow> out;
        for (const Seed& seed : seeds) {
            SpecRow row;
            row.id = seed.id;
            row.target = seed.target;
            row.kind = seed.kind;
            row.sampleRate = seed.sampleRate;
            row.integratedLUFS = seed.lufs;
            row.toleranceLU = seed.tolerance;
            row.truePeakMaxDBTP = seed.truePeak;
            row.headroomDBTP = seed.headroom;
            // `limiterOff` is not copied as a flag; its one effect is this pattern, which goes to
            // the general mastering row and the two engineer rows.
            if (seed.limiterOff) row.namingPattern = limiterOffPattern;
            row.notes = seed.notes;
            row.sourceURL = seed.source;
            row.lastVerified = seed.verified;
            out.push_back(std::move(row));
        }
        return out;
    }();
    return rows;
}

// Without a `track` argument the role sets no track name, as with "kick"; "lead-vocal" passes
// "Lead Vocal".
RoleRule role(std::string name, std::vector<std::string> match, std::string folder,
              std::optional<std::string> track = std::nullopt) {
    return {std::move(name), std::move(match), std::move(folder), std::move(track)};
}

// `bus` has no default although it may be absent, so each call has to say so openly: "Drums/Toms"
// passes std::nullopt. `path`, `bus` and `aux` all accept text, so the compiler would not notice a
// swap.
FolderSpec folder(std::string path, std::optional<std::string> bus,
                  std::optional<std::string> aux = std::nullopt,
                  std::optional<std::int64_t> color = std::nullopt) {
    return {std::move(path), std::move(bus), std::move(aux), color};
}

// Fills in what the shipped recipes share: 48000 Hz, 24 bits, no template and no mutes. The
// markers file and print busses repeat the defaults of SessionRecipe::parse(), so a change to one
// should be carried to the other.
SessionRecipe recipe(std::string name, std::vector<RoleRule> roles, std::vector<FolderSpec> folders,
                     std::vector<MultiMicGroup> groups) {
    return {std::move(name),
            48000,
            24,
            std::nullopt,
            std::move(roles),
            std::move(folders),
            std::move(groups),
            {},
            "markers.txt",
            {"Print Bus", "Print Bus - Unlimited"}};
}

// Makes an enabled version with a single bus; one that prints several busses must have `sources`
// set afterwards. The literal true is `enabled` and stands right before `limiterOff`, so two
// booleans are adjacent and their order matters.
PrintVersion version(std::string name, std::string source, std::vector<std::string> mutes, std::string spec,
                     bool limiterOff, std::string notes) {
    return {std::move(name), std::move(source), std::nullopt, std::move(mutes), std::move(spec), true,
            limiterOff,      std::move(notes)};
}

} // namespace

// Only the title depends on the engineer; the rows are the same for everyone.
SpecSheet Shipped::starterSpecSheet(std::string_view engineer) {
    return {fmt::format("Spec Sheet \u2014 {}", engineer), seededRows(), ""};
}

const std::vector<SessionRecipe>& Shipped::recipes() {
    // Within a recipe the names have to line up. In "Band" the group "Gtrs" lists gtr-1, gtr-2 and
    // gtr-3, which are role identifiers and not the track names "Gtr Mic 1" to "Gtr Mic 3", and
    // its folder is the path "Gtrs" from the folder list. "Drums/Toms" likewise appears both as
    // the folder of the role "toms" and as a path of its own.
    static const std::vector<SessionRecipe> recipes = {
        recipe("Band",
               {role("kick", {"kick", "bd"}, "Drums"), role("snare", {"snare", "sn"}, "Drums"),
                role("toms", {"tom", "floor", "rack"}, "Drums/Toms"),
                role("overheads", {"oh", "overhead"}, "Drums"), role("room", {"room"}, "Drums"),
                role("bass", {"bass", "di"}, "Bass"),
                role("gtr-1", {"gtr 1", "gtr l", "guitar l"}, "Gtrs", "Gtr Mic 1"),
                role("gtr-2", {"gtr 2", "gtr c", "guitar c"}, "Gtrs", "Gtr Mic 2"),
                role("gtr-3", {"gtr 3", "gtr r", "guitar r"}, "Gtrs", "Gtr Mic 3"),
                role("keys", {"keys", "piano", "organ"}, "Keys"),
                role("lead-vocal", {"lead", "ld vox", "lv"}, "Vocals", "Lead Vocal"),
                role("bvs", {"bv", "bgv", "harm"}, "Vocals", "BVs")},
               {folder("Drums", "Drums Bus", "Drum Verb", 2),
                folder("Drums/Toms", std::nullopt, std::nullopt, 2),
                folder("Bass", "Bass Bus", std::nullopt, 4), folder("Gtrs", "Gtrs Bus", std::nullopt, 5),
                folder("Keys", "Keys Bus", std::nullopt, 6), folder("Vocals", "Vocals Bus", "Vox Verb", 9)},
               {{"Gtrs", "Gtrs", "Gtr VCA", {"gtr-1", "gtr-2", "gtr-3"}}}),
        recipe("Singer-songwriter",
               {role("gtr", {"gtr", "guitar", "acoustic"}, "Gtrs"), role("keys", {"piano", "keys"}, "Keys"),
                role("lead-vocal", {"lead", "vox", "vocal"}, "Vocals", "Lead Vocal"),
                role("bvs", {"bv", "harm"}, "Vocals", "BVs"), role("bass", {"bass"}, "Bass"),
                role("perc", {"perc", "shaker", "tamb"}, "Perc")},
               {folder("Gtrs", "Gtrs Bus"), folder("Keys", "Keys Bus"), folder("Bass", "Bass Bus"),
                folder("Vocals", "Vocals Bus", "Vox Verb"), folder("Perc", "Perc Bus")},
               {}),
        recipe("Electronic",
               {role("kick", {"kick", "bd"}, "Drums"), role("snare", {"snare", "clap"}, "Drums"),
                role("hihat", {"hat", "hh"}, "Drums"), role("perc", {"perc", "top", "loop"}, "Drums/Perc"),
                role("bass", {"bass", "sub", "808"}, "Bass"),
                role("synth", {"synth", "lead", "pad", "arp", "pluck"}, "Synths"),
                role("vocal", {"vox", "vocal"}, "Vocals"),
                role("fx", {"fx", "riser", "impact", "sweep"}, "FX")},
               {folder("Drums", "Drums Bus"), folder("Drums/Perc", std::nullopt), folder("Bass", "Bass Bus"),
                folder("Synths", "Synths Bus"), folder("Vocals", "Vocals Bus", "Vox Verb"),
                folder("FX", "FX Bus")},
               {}),
    };
    return recipes;
}

const std::vector<PrintList>& Shipped::printLists() {
    static const std::vector<PrintList> lists = [] {
        // Built ahead of the lists because version() takes one bus only. `source` repeats the
        // first entry of `sources`, the same value PrintVersion::fromYAML() would choose if it
        // were missing.
        PrintVersion stems = version("Stems", "Drums Bus", {}, "stems-general", false, "one file per bus");
        // These are the busses of the "Band" folders. As the list is not empty, allSources()
        // returns these five and ignores `source`.
        stems.sources =
            std::vector<std::string>{"Drums Bus", "Bass Bus", "Gtrs Bus", "Keys Bus", "Vocals Bus"};
        // Versions print in the order given. The limiter-off ones differ in three places that
        // belong together: the bus "Print Bus - Unlimited", the spec "mastering-general" and the
        // flag. Mutes tell the vocal versions apart: "Instrumental" mutes "Vocals", the name of
        // the vocal folder, while "TV Mix" mutes only the track "Lead Vocal", so the backing
        // vocals remain.
        return std::vector<PrintList>{
            {"Single",
             {version("Master", "Print Bus", {}, "streaming-general", false, "limiter on"),
              version("Master - No Limiter", "Print Bus - Unlimited", {}, "mastering-general", true,
                      "for mastering: the unlimited bus taps before the limiter aux")},
             std::nullopt,
             ""},
            {"Sync / licensing pair",
             {version("Master", "Print Bus", {}, "streaming-general", false, ""),
              version("Instrumental", "Print Bus", {"Vocals"}, "streaming-general", false,
                      "vocal folder muted \u2014 they request both for licensing")},
             std::nullopt,
             ""},
            {"Full delivery",
             {version("Master", "Print Bus", {}, "streaming-general", false, ""),
              version("Master - No Limiter", "Print Bus - Unlimited", {}, "mastering-general", true, ""),
              version("Instrumental", "Print Bus", {"Vocals"}, "streaming-general", false, ""),
              version("TV Mix", "Print Bus", {"Lead Vocal"}, "streaming-general", false,
                      "lead vocal muted, BVs stay"),
              stems},
             std::nullopt,
             ""},
        };
    }();
    // The reference points to a static object, so it stays valid for callers until the program
    // shuts down.
    return lists;
}

} // namespace TessalyCore
