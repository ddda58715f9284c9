/*
 * Builds a fixed list of site styles, in which a style carries descriptive texts and, as needed,
 * an accent colour, CSS custom properties and font stacks. One builder function fills the list
 * from top to bottom: it starts a style from its texts, adds the look, then moves it to the end of
 * the list, so source order is catalogue order. Small helpers spread one radius over several
 * properties and read fonts back out of a finished property table. The result sits in a
 * function-local static, so callers share one read-only list.
 */
#include "platform/memory/MemoryStyleCatalogue.hpp"

#include <map>
#include <string>

namespace KeloAPIKit {

namespace {

using Tokens = std::map<std::string, std::string>;

// The stacks that are written in more than one place of the catalogue.
constexpr const char* keloStack = R"('Kelo Display', -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif)";
// Raw string literals, because the stacks hold double-quoted family names. The same constant goes
// into the style's tokens and its fonts, which keeps the two in step.
constexpr const char* novusDisplay =
    R"("Didot", "Bodoni MT", "Playfair Display", "Hoefler Text", Garamond, "Times New Roman", serif)";
constexpr const char* novusBody = R"("Helvetica Neue", "Inter", system-ui, -apple-system, sans-serif)";
constexpr const char* studioBody = R"(-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, Oxygen, sans-serif)";
constexpr const char* monoStack = "'JetBrains Mono', monospace";
constexpr const char* playfairStack = "'Playfair Display', Georgia, serif";
constexpr const char* fontsHost = "https://fonts.googleapis.com";

// Every radius token of a look with one radius throughout.
void setRadii(Tokens& tokens, const std::string& radius) {
    // Writes by operator[], so it replaces a radius that is already there. A look with one
    // differing corner must therefore set that corner after this call, not before.
    for (const char* name : {"--ws-radius-card", "--ws-radius-btn", "--ws-radius-chip", "--ws-radius-img",
                             "--ws-radius-prose", "--ws-control-radius"})
        tokens[name] = radius;
}

// Made once: the renaissance entry reads its fonts back from it.
const Tokens& renaissanceTokens() {
    // Handed out by reference and const, so the style's token map has to be a copy of it; the
    // table itself stays as written for later lookups.
    static const Tokens tokens{
        {"--ws-radius-card", "4px"},
        {"--ws-radius-btn", "3px"},
        {"--ws-radius-chip", "3px"},
        {"--ws-radius-img", "3px"},
        {"--ws-radius-prose", "3px"},
        {"--ws-control-radius", "3px"},
        {"--ws-border-w", "1px"},
        {"--ws-border-style", "solid"},
        {"--ws-shadow", "0 1px 0 rgba(120, 90, 40, 0.12)"},
        {"--ws-shadow-hover", "0 10px 28px rgba(120, 90, 40, 0.20)"},
        {"--ws-bg-texture", "repeating-linear-gradient(0deg, rgba(120, 90, 40, 0.022) 0 1px, transparent 1px 3px)"},
        {"--ws-hero-bg", "linear-gradient(135deg, color-mix(in srgb, var(--accent) 65%, #5a4220), #241a0b)"},
        {"--ws-font-display", R"("EB Garamond", Garamond, "Hoefler Text", Palatino, "Times New Roman", serif)"},
        {"--ws-font-body", R"("Palatino Linotype", "Book Antiqua", Palatino, Georgia, serif)"},
        {"--ws-heading-weight", "600"},
        {"--ws-heading-tracking", "0.005em"},
        {"--ws-divider", "3px double color-mix(in srgb, var(--accent) 45%, var(--border))"},
    };
    return tokens;
}

// A missing name gives nullopt rather than an error, and the lookup adds nothing to the table.
std::optional<std::string> token(const Tokens& tokens, const std::string& name) {
    const auto found = tokens.find(name);
    if (found == tokens.end()) return std::nullopt;
    return found->second;
}

// Fills just the texts and tags. Accent, tokens and fonts keep their defaults until the caller
// sets them, so a look that leaves one alone has it empty. The strings are taken by value and
// moved, which spares a second copy.
StyleEntry entry(std::string key, std::string label, std::string origin, std::string description,
                 std::string previewDoc, std::vector<std::string> tags) {
    StyleEntry style;
    style.key = std::move(key);
    style.label = std::move(label);
    style.origin = std::move(origin);
    style.description = std::move(description);
    style.previewDoc = std::move(previewDoc);
    style.tags = std::move(tags);
    return style;
}

// Every block ends by moving its style into the list. The local variable is spent after that, so
// any further edit to a style belongs before its push_back.
std::vector<StyleEntry> makeCatalogue() {
    std::vector<StyleEntry> styles;

    StyleEntry kelo = entry("kelo", "Kelo", "builtin",
                            "The Kelo base look: frosted 22%-surface card glass over a light sky, iOS-rounded "
                            "18/16/12 corners, pill CTAs, and the Kelo Display face.",
                            "# Kelo\n\nFrosted glass over a summer sky \u2014 rounded cards, pill buttons, crisp type.",
                            {"kelo", "frosted-glass", "ios-rounded", "pill-cta", "light"});
    // No tokens are set for this look: beyond its texts it carries an accent and fonts alone.
    kelo.accent = "#2563eb";
    // The same stack serves display and body. The third member is the stylesheet address to load
    // fonts from, and nullopt means there is none.
    kelo.fonts = StyleFonts{keloStack, keloStack, std::nullopt};
    styles.push_back(std::move(kelo));

    StyleEntry comic = entry("comic", "Comic", "builtin",
                             "The dramatic second voice: tight radii, comic-thick borders, hard-offset panel "
                             "shadows, flat hero ink, a light diagonal hatch.",
                             "# Comic\n\nThick borders, hard shadows, panels that punch.",
                             {"bold", "playful", "hard-shadow", "panel"});
    // Assigned as a whole rather than through setRadii, since the radii differ: 6px for buttons
    // and chips, 4px for the rest. No control radius, font or heading token is set, and the fonts
    // member stays unset as well.
    comic.tokens = {
        {"--ws-radius-card", "4px"},
        {"--ws-radius-btn", "6px"},
        {"--ws-radius-chip", "6px"},
        {"--ws-radius-img", "4px"},
        {"--ws-radius-prose", "4px"},
        {"--ws-border-w", "3px"},
        {"--ws-border-style", "solid"},
        {"--ws-shadow", "4px 4px 0 rgba(15, 23, 42, 0.85)"},
        {"--ws-shadow-hover", "6px 6px 0 rgba(15, 23, 42, 0.85)"},
        {"--ws-bg-texture",
         "repeating-linear-gradient(45deg, rgba(15, 23, 42, 0.025) 0 2px, transparent 2px 12px)"},
        {"--ws-hero-bg", "var(--accent)"},
    };
    styles.push_back(std::move(comic));

    StyleEntry novus = entry("novus", "Novus Modus", "builtin",
                             "Fashion-editorial: square corners, hairline rules, flat surfaces with a soft hover "
                             "lift, an elegant serif display over a clean sans body.",
                             "# Novus Modus\n\nSquare corners, hairline rules, serif display \u2014 reads Vogue.",
                             {"editorial", "serif", "fashion", "square"});
    setRadii(novus.tokens, "0");
    // Has to follow setRadii, which has just written \"0\" here. The outcome is 2px for images and
    // 0 for the other five radii.
    novus.tokens["--ws-radius-img"] = "2px";
    // A map's insert keeps the value of a key that already exists. That is harmless here because
    // no radius is in the list, but a radius added to it would be ignored without a word; change
    // radii by assignment instead.
    novus.tokens.insert({
        {"--ws-border-w", "1px"},
        {"--ws-border-style", "solid"},
        {"--ws-shadow", "none"},
        {"--ws-shadow-hover", "0 12px 30px rgba(15, 23, 42, 0.10)"},
        {"--ws-bg-texture", "none"},
        {"--ws-hero-bg", "var(--accent)"},
        {"--ws-font-display", novusDisplay},
        {"--ws-font-body", novusBody},
        {"--ws-heading-weight", "400"},
        {"--ws-heading-tracking", "0.01em"},
        {"--ws-divider", "1px solid var(--border)"},
    });
    novus.fonts = StyleFonts{novusDisplay, novusBody, std::nullopt};
    styles.push_back(std::move(novus));

    StyleEntry renaissance = entry("renaissance", "Renaissance", "builtin",
                                   "Refined classical: humanist serif display over a warm serif body, gentle "
                                   "corners, engraved shadows, faint paper grain, double-rule dividers.",
                                   "# Renaissance\n\nOld-master warmth: garamond headings, paper grain, double rules.",
                                   {"classical", "serif", "warm", "museum"});
    renaissance.tokens = renaissanceTokens();
    // Both fonts are read out of the token table, so a changed stack there reaches the fonts too.
    // The names must match the table's keys exactly: after renaming a key there but not here, the
    // font would simply be unset.
    renaissance.fonts = StyleFonts{token(renaissanceTokens(), "--ws-font-display"),
                                   token(renaissanceTokens(), "--ws-font-body"), std::nullopt};
    styles.push_back(std::move(renaissance));

    StyleEntry plain = entry("plain", "Plain", "builtin",
                             "The original Kelo identity look (D-SS1 rekey): soft 16px cards, quiet shadows, no "
                             "texture. The zero-pack kelodoc defaults, preserved as a switchable style.",
                             "# Plain\n\nThe quiet default: soft corners, hairline borders, nothing shouting.",
                             {"classic", "minimal", "light"});
    // The hero gradient refers to var(--accent), which the browser resolves on the page, so it
    // follows the accent in force there. Its darker end is 68% accent and 32% #0b1023. The 999px
    // chip radius exceeds half the height of any ordinary chip, which is what gives the pill
    // shape.
    plain.tokens = {
        {"--ws-radius-card", "16px"},
        {"--ws-radius-btn", "10px"},
        {"--ws-radius-chip", "999px"},
        {"--ws-radius-img", "10px"},
        {"--ws-border-w", "1px"},
        {"--ws-border-style", "solid"},
        {"--ws-shadow", "0 1px 2px rgba(15, 23, 42, 0.04)"},
        {"--ws-shadow-hover", "0 10px 30px rgba(15, 23, 42, 0.10)"},
        {"--ws-bg-texture", "none"},
        {"--ws-hero-bg", "radial-gradient(120% 80% at 50% 0%, rgba(255, 255, 255, 0.12), transparent 60%), "
                         "linear-gradient(160deg, var(--accent), color-mix(in oklab, var(--accent) 68%, #0b1023))"},
    };
    styles.push_back(std::move(plain));

    StyleEntry terminal = entry("terminal", "Terminal", "curated",
                                "Mono type and hard edges: zero radii, hairline borders, no shadows, JetBrains Mono "
                                "throughout. For tools, docs, and things that mean business.",
                                "# Terminal\n\n$ hard edges, mono type, zero chrome_",
                                {"terminal", "mono", "hard-edges", "technical"});
    terminal.accent = "#16a34a";
    // Fills the radii before the insert below, which names none of them, so all six stay at zero.
    setRadii(terminal.tokens, "0");
    // Shadows and the card's hover transform are switched off with an explicit \"none\". Leaving a
    // token out would say nothing about it, and whatever default applies would remain.
    terminal.tokens.insert({
        {"--ws-border-w", "1px"},
        {"--ws-border-style", "solid"},
        {"--ws-shadow", "none"},
        {"--ws-shadow-hover", "none"},
        {"--ws-bg-texture", "none"},
        {"--ws-hero-bg", "var(--accent)"},
        {"--ws-feature-card-hover-transform", "none"},
        {"--ws-font-display", monoStack},
        {"--ws-font-body", monoStack},
    });
    // The host is wrapped in std::string because two character pointers cannot be added with +.
    // The requested weights are 400 and 500, so a heavier heading weight in the tokens would also
    // need a change to this address.
    terminal.fonts = StyleFonts{monoStack, monoStack,
                                std::string(fontsHost) + "/css2?family=JetBrains+Mono:wght@400;500&display=swap"};
    styles.push_back(std::move(terminal));

    StyleEntry studio = entry("studio", "Studio", "curated",
                              "Gallery whites: Playfair Display headings on clean system body, near-square corners, "
                              "flat white surfaces, one deep-ink accent. Hang the work, hide the frame.",
                              "# Studio\n\nWhite walls, serif headlines, work front and center.",
                              {"gallery", "serif", "white", "elegant"});
    studio.accent = "#1a1a2e";
    setRadii(studio.tokens, "2px");
    // Four surface tokens are pinned to #ffffff instead of following a variable, so these surfaces
    // stay white whatever the palette. The hero alone takes the accent.
    studio.tokens.insert({
        {"--ws-border-w", "1px"},
        {"--ws-border-style", "solid"},
        {"--ws-shadow", "none"},
        {"--ws-shadow-hover", "0 16px 40px rgba(15, 23, 42, 0.08)"},
        {"--ws-bg-texture", "none"},
        {"--ws-hero-bg", "var(--accent)"},
        {"--ws-tile-surface-bg", "#ffffff"},
        {"--ws-feature-card-bg", "#ffffff"},
        {"--ws-post-card-bg", "#ffffff"},
        {"--ws-details-bg", "#ffffff"},
        {"--ws-font-display", playfairStack},
        {"--ws-heading-weight", "500"},
        {"--ws-heading-tracking", "0.01em"},
    });
    // The body stack appears here and not among the tokens, which set just the display font. The
    // address asks for weights 400 to 700, which covers the heading weight of 500 set above.
    studio.fonts =
        StyleFonts{playfairStack, studioBody,
                   std::string(fontsHost) + "/css2?family=Playfair+Display:wght@400;500;600;700&display=swap"};
    styles.push_back(std::move(studio));

    StyleEntry neon = entry("midnight-neon", "Midnight Neon", "curated",
                            "Dark with a saturated electric accent: rounded cards ringed in neon glow, pill CTAs, a "
                            "starless-night hero. Pairs naturally with the midnight palette.",
                            "# Midnight Neon\n\nElectric cyan on deep night \u2014 cards that glow.",
                            {"dark", "neon", "vivid", "electric"});
    neon.accent = "#22d3ee";
    // The glow repeats the accent as plain numbers: #22d3ee is 34, 211, 238. Nothing links the
    // two, so a new accent means editing the rgba values by hand. In the shadow, the first layer
    // is a 1px ring without blur and the second a 24px halo; on hover the ring goes from 0.25 to
    // 0.45 opacity and the halo widens to 36px.
    neon.tokens = {
        {"--ws-radius-card", "14px"},
        {"--ws-radius-btn", "10px"},
        {"--ws-radius-chip", "999px"},
        {"--ws-radius-img", "10px"},
        {"--ws-border-w", "1px"},
        {"--ws-border-style", "solid"},
        {"--ws-shadow", "0 0 0 1px rgba(34, 211, 238, 0.25), 0 0 24px rgba(34, 211, 238, 0.18)"},
        {"--ws-shadow-hover", "0 0 0 1px rgba(34, 211, 238, 0.45), 0 0 36px rgba(34, 211, 238, 0.30)"},
        {"--ws-bg-texture", "none"},
        {"--ws-hero-bg", "radial-gradient(120% 80% at 50% 0%, rgba(34, 211, 238, 0.25), transparent 60%), "
                         "linear-gradient(160deg, #0b1023, #050510)"},
        {"--ws-hero-btn-radius", "999px"},
        {"--ws-cta-radius", "999px"},
    };
    styles.push_back(std::move(neon));
    return styles;
}

} // namespace

const std::vector<StyleEntry>& MemoryStyleCatalogue::builtinStyles() {
    // The language runs this initialisation once even if several threads arrive together; the
    // others wait for it. Should building throw, the static stays unset and the next call tries
    // again.
    static const std::vector<StyleEntry> styles = makeCatalogue();
    return styles;
}

} // namespace KeloAPIKit
