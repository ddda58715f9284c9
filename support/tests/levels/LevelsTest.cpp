// The levels of the repository, checked on every include: arrows point only down, product code
// never reaches test helpers, and no module reaches into another module's tests/.

#include "support/testing/ScratchFolder.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

/// What a module's product code may include besides itself. A module missing here is unknown,
/// so a new module has to take its place in the levels before its code compiles into the suite.
struct Level {
    // Path of the module's folder from the root; it may hold a slash, as "Tessaly/model" does.
    std::string module;
    // Looked up as it stands, never followed further: core has to list support itself, although
    // loudness already lists it.
    std::vector<std::string> below;
};

// The table is static because a Place keeps a pointer into it; a table built anew on each call
// would leave that pointer dangling.
const std::vector<Level>& levels() {
    static const std::vector<Level> table{
        {"support", {}},
        {"loudness", {"support"}},
        {"PTSLKit", {"support"}},
        {"platform", {"support"}},
        {"core", {"support", "loudness", "PTSLKit", "platform"}},
        {"Tessaly/model", {"support", "loudness", "PTSLKit", "platform", "core"}},
        {"Tessaly/app", {"support", "loudness", "PTSLKit", "platform", "core", "Tessaly/model"}},
    };
    return table;
}

/// Tools, benchmarks and fuzz targets sit outside the levels: they may include anything but
/// another module's tests/. Each subfolder of tools/ and bench/ is a module of its own.
const std::vector<std::string> looseFolders{"tools", "bench", "fuzz"};

// Product is whatever does not lie in the module's own tests/ or testing/ folder.
enum class Part { Product, Tests, Testing };

struct Place {
    std::string module;
    Part part = Part::Product;
    bool loose = false;
    // Set for modules of the table and null for loose ones, so forbidden() must deal with loose
    // places before it reads this.
    const Level* level = nullptr;
};

/// The module and part a path (relative to the root, '/'-separated) belongs to; nullopt when it
/// belongs to none.
std::optional<Place> placeOf(const std::string& path) {
    std::vector<std::string> parts;
    // Splits at each slash. The last piece runs to the end of the path, and even an empty path
    // gives one piece, so parts[0] below exists.
    for (std::size_t start = 0;;) {
        const auto slash = path.find('/', start);
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    Place place;
    std::size_t depth = 0;
    if (std::find(looseFolders.begin(), looseFolders.end(), parts[0]) != looseFolders.end()) {
        place.loose = true;
        // depth is how many leading pieces name the module. "tools/tessaly-daw/DAWServer.hpp" has
        // three pieces and gives "tools/tessaly-daw"; a file directly in bench/ has two and
        // belongs to "bench"; fuzz/ is one module however deep the file lies.
        depth = parts[0] == "fuzz" || parts.size() <= 2 ? 1 : 2;
    } else {
        for (const auto& level : levels()) {
            // The closing slash makes whole folder names match, so a folder "corelib" would not
            // pass for core. No prefix in the table begins another, so at most one level matches
            // and the loop needs no break.
            const auto prefix = level.module + "/";
            if (path.compare(0, prefix.size(), prefix) == 0) {
                place.level = &level;
                // One piece more than the name has slashes: 1 for "core", 2 for "Tessaly/model".
                depth = static_cast<std::size_t>(std::count(level.module.begin(), level.module.end(), '/')) + 1;
            }
        }
        if (!place.level) return std::nullopt;
    }
    for (std::size_t i = 0; i < depth; ++i) place.module += (i ? "/" : "") + parts[i];
    // Asks for a folder and something inside it, so a mere file called "tests" changes nothing. In
    // "core/tests/Shared.hpp" depth is 1, there are 3 pieces, and parts[1] is "tests". Only the
    // folder directly below the module counts; the same name deeper down stays product code.
    if (parts.size() > depth + 1) {
        if (parts[depth] == "tests") place.part = Part::Tests;
        if (parts[depth] == "testing") place.part = Part::Testing;
    }
    return place;
}

std::string shown(const Place& place) {
    switch (place.part) {
    case Part::Tests: return place.module + "/tests";
    case Part::Testing: return place.module + "/testing";
    case Part::Product: break;
    }
    return place.module;
}

std::string allowedBelow(const Level& level) {
    if (level.below.empty()) return level.module + " includes nothing of ours";
    std::string text = level.module + " may include only ";
    // The first name is told by its address, which works only because the loop variable is a
    // reference into the list.
    for (const auto& name : level.below) text += (&name == &level.below.front() ? "" : ", ") + name;
    return text;
}

/// Why `from` may not include `to`; nullopt when the arrow is allowed.
std::optional<std::string> forbidden(const Place& from, const Place& to) {
    const auto arrow = shown(from) + " -> " + shown(to);
    // Comes before the loose branch, so tools, benchmarks and fuzz targets are held to this rule
    // too.
    if (to.part == Part::Tests) {
        if (to.module != from.module) return arrow + ": nothing includes another module's tests/";
        if (from.part != Part::Tests) return arrow + ": only the module's own tests include its tests/";
        return std::nullopt;
    }
    // Inside one module, or from a loose folder, the levels do not apply; what remains is that a
    // levelled module's product code may not reach its own testing/.
    if (from.loose || to.module == from.module) {
        if (to.part == Part::Testing && from.part == Part::Product && !from.loose)
            return arrow + ": product code never includes test helpers";
        return std::nullopt;
    }
    // The source is in the table by now, so its level is set. A loose target appears in no list,
    // which is how core -> tools/tessaly-daw is refused.
    const auto& below = from.level->below;
    if (std::find(below.begin(), below.end(), to.module) == below.end())
        return arrow + ": " + allowedBelow(*from.level);
    // Checked after the level, so an arrow that breaks both rules is reported for its level. Tests
    // and test helpers pass here: core/testing may include loudness/testing because loudness is
    // below core.
    if (to.part == Part::Testing && from.part == Part::Product)
        return arrow + ": product code never includes test helpers";
    return std::nullopt;
}

bool isSource(const fs::path& path) {
    const auto extension = path.extension().string();
    return extension == ".cpp" || extension == ".hpp" || extension == ".h" || extension == ".cc";
}

/// Every include below `root` that crosses a forbidden arrow, names no file of the repository,
/// or sits in a file outside every module, as "file:line: what is wrong". Build trees and hidden
/// folders are skipped.
std::vector<std::string> forbiddenIncludes(const fs::path& root) {
    // Group 1 is the opening mark, which later tells quoted from angled; group 2 is the path.
    // Blanks are allowed before and after the hash sign.
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
    std::vector<std::string> found;
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto& path = it->path();
        if (it->is_directory()) {
            const auto name = path.filename().string();
            // A CMakeCache.txt marks a build tree at any depth, while the bare name "build" counts
            // only directly below the root, so a source folder of that name further down is still
            // walked.
            if (name.starts_with(".") || fs::exists(path / "CMakeCache.txt") ||
                (it.depth() == 0 && name == "build"))
                it.disable_recursion_pending();
        } else if (it->is_regular_file() && isSource(path)) {
            files.push_back(path);
        }
    }
    // Directory iteration has no set order; sorting gives the same report on each run.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const auto relative = file.lexically_relative(root).generic_string();
        const auto from = placeOf(relative);
        // Reported once for the file, without a line number, and its includes are not looked at.
        if (!from) {
            found.push_back(relative + ": not in any module of the levels");
            continue;
        }
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch match;
            if (!std::regex_search(line, match, include)) continue;
            const auto target = match[2].str();
            const bool quoted = match[1] == "\"";
            // Resolved from the root and not from the including file's folder, so a quoted include
            // of a neighbour by its bare name is reported as missing.
            const bool exists = fs::is_regular_file(root / target);
            // Angle brackets name system headers; ours are checked whichever way they are written.
            if (!quoted && !exists) continue;
            const auto where = relative + ":" + std::to_string(number) + ": #include " + match[1].str() +
                               target + (quoted ? "\"" : ">");
            if (!exists) {
                found.push_back(where + ": no such file from the repository root");
                continue;
            }
            // Folds "." and ".." first, so "core/../loudness/X.hpp" is judged as loudness, where
            // it really leads, and not as core.
            const auto to = placeOf(fs::path(target).lexically_normal().generic_string());
            if (!to) {
                found.push_back(where + ": the file is in no module");
                continue;
            }
            if (const auto why = forbidden(*from, *to)) found.push_back(where + ": " + *why);
        }
    }
    return found;
}

std::string listed(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

} // namespace

// Runs the check on the real source tree; the tests after it prove on small planted trees that the
// check does find faults.
TEST(Levels, EveryIncludeOfTheRepositoryPointsDown) {
    const auto found = forbiddenIncludes(TESSALY_SOURCE_DIR);
    EXPECT_TRUE(found.empty()) << "includes that cross the levels:\n" << listed(found);
}

TEST(Levels, ForbiddenArrowsAreNamedWithFileAndLine) {
    struct Case {
        // The fault is matched as a part of the message, so a case may give just its telling
        // beginning, such as "core -> tools/tessaly-daw".
        std::string file, include, fault; // fault empty: the include is allowed
    };
    const std::vector<Case> cases{
        {"loudness/wav/Reader.cpp", "support/text/Text.hpp", ""},
        {"loudness/wav/Reader.cpp", "loudness/meter/Meter.hpp", ""},
        {"loudness/wav/Reader.cpp", "core/print/PrintRunner.hpp",
         "loudness -> core: loudness may include only support"},
        {"support/text/Text.cpp", "loudness/meter/Meter.hpp", "support -> loudness: support includes nothing of ours"},
        {"PTSLKit/wire/Wire.cpp", "platform/account/Account.hpp", "PTSLKit -> platform: PTSLKit may include only support"},
        {"core/print/PrintRunner.cpp", "platform/account/Account.hpp", ""},
        {"core/print/PrintRunner.cpp", "Tessaly/model/Model.hpp",
         "core -> Tessaly/model: core may include only support, loudness, PTSLKit, platform"},
        {"Tessaly/model/Model.cpp", "Tessaly/app/Window.hpp", "Tessaly/model -> Tessaly/app: Tessaly/model may include only"},
        {"Tessaly/app/Window.cpp", "Tessaly/model/Model.hpp", ""},
        {"core/print/PrintRunner.cpp", "tools/tessaly-daw/DAWServer.hpp", "core -> tools/tessaly-daw"},
        {"core/print/PrintRunner.cpp", "core/testing/Fixtures.hpp", "core -> core/testing: product code never includes test helpers"},
        {"core/print/PrintRunner.cpp", "loudness/testing/Signals.hpp", "core -> loudness/testing: product code never includes test helpers"},
        {"core/tests/print/RunnerTest.cpp", "loudness/testing/Signals.hpp", ""},
        {"core/testing/Fixtures.cpp", "loudness/testing/Signals.hpp", ""},
        {"loudness/testing/Signals.cpp", "core/testing/Fixtures.hpp", "loudness/testing -> core/testing: loudness may include only support"},
        {"core/tests/print/RunnerTest.cpp", "loudness/tests/MeterTest.hpp", "core/tests -> loudness/tests: nothing includes another module's tests/"},
        {"core/tests/print/RunnerTest.cpp", "core/tests/Shared.hpp", ""},
        {"core/testing/Fixtures.cpp", "core/tests/Shared.hpp", "core/testing -> core/tests: only the module's own tests include its tests/"},
        {"tools/tessaly-road/main.cpp", "core/testing/Fixtures.hpp", ""},
        {"tools/tessaly-road/main.cpp", "tools/tessaly-daw/tests/DAWProgram.hpp",
         "tools/tessaly-road -> tools/tessaly-daw/tests: nothing includes another module's tests/"},
        {"tools/tessaly-daw/tests/ServerTest.cpp", "tools/tessaly-daw/tests/DAWProgram.hpp", ""},
        {"bench/loudness/Bench.cpp", "loudness/tests/MeterTest.hpp", "bench/loudness -> loudness/tests"},
        {"fuzz/fuzz_wav.cpp", "PTSLKit/testing/Peer.hpp", ""},
        {"loudness/wav/Reader.cpp", "loudness/wav/Gone.hpp", "no such file from the repository root"},
        {"docs/Example.cpp", "support/text/Text.hpp", "docs/Example.cpp: not in any module of the levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " includes " + c.include);
        SupportTest::ScratchFolder scratch;
        fs::create_directories((scratch.path() / c.file).parent_path());
        scratch.write(c.file, "#pragma once\n\n#include <vector>\n#include \"" + c.include + "\"\n");
        // Gone.hpp is deliberately not planted, which brings out the missing file fault.
        if (!c.include.ends_with("Gone.hpp") && !fs::exists(scratch.path() / c.include)) {
            fs::create_directories((scratch.path() / c.include).parent_path());
            scratch.write(c.include, "#pragma once\n");
        }
        const auto found = forbiddenIncludes(scratch.path());
        if (c.fault.empty()) {
            EXPECT_TRUE(found.empty()) << listed(found);
            continue;
        }
        // Exactly one fault, so a case also fails if the planted header or <vector> is reported
        // beside the expected arrow.
        ASSERT_EQ(found.size(), 1u) << listed(found);
        // A fault that begins with the file's own path concerns the file itself, as for
        // docs/Example.cpp, and carries no line number or include.
        const auto where = c.fault.starts_with(c.file) ? c.file : c.file + ":4: #include \"" + c.include + "\": ";
        EXPECT_TRUE(found[0].starts_with(where)) << found[0];
        EXPECT_NE(found[0].find(c.fault), std::string::npos) << found[0];
    }
}

TEST(Levels, OurHeadersInAngleBracketsAreCheckedToo) {
    SupportTest::ScratchFolder scratch;
    fs::create_directories(scratch.path() / "support/text");
    fs::create_directories(scratch.path() / "core/print");
    scratch.write("core/print/PrintRunner.hpp", "#pragma once\n");
    // The blanks around the hash sign exercise the pattern. <string> is passed over because the
    // tree has no such file, while the second include names one that exists and is checked, its
    // angle brackets kept in the report.
    scratch.write("support/text/Text.cpp", "#include <string>\n  #  include <core/print/PrintRunner.hpp>\n");
    EXPECT_EQ(forbiddenIncludes(scratch.path()),
              std::vector<std::string>{"support/text/Text.cpp:2: #include <core/print/PrintRunner.hpp>: "
                                       "support -> core: support includes nothing of ours"});
}
