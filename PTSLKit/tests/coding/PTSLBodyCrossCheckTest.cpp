// Generated records of every type: each writes a body that Python's own compact, key-sorted
// json.dumps writes identically, and reads back into an equal record.

#include "PTSLKit/coding/PTSLJSON.hpp"
#include "PTSLKit/vocabulary/common/PTSLRequests.hpp"
#include "PTSLKit/vocabulary/common/PTSLTimelineLocation.hpp"
#include "PTSLKit/client/PTSLVersion.hpp"
#include "support/process/ChildProcess.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <climits>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

using namespace PTSLKit;

namespace {

// These two traits let make() recognise a wrapper and then recurse into its value_type.
template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T> struct IsVector : std::false_type {};
template <typename T> struct IsVector<std::vector<T>> : std::true_type {};

// Random values of every type a body holds, biased towards texts that need escaping and
// integers at the edges of their range.
class Generator {
public:
    // The seed alone decides the sequence, since std::mt19937_64 is fully specified by the
    // standard, so a failing sample comes up again on the next run.
    explicit Generator(std::uint64_t seed) : random_(seed) {}

    // Chooses the generator at compile time from the type. Whatever matches none of the named
    // kinds is taken for a record and must offer fields(), otherwise the build fails.
    template <typename T> T make() {
        if constexpr (std::is_same_v<T, std::string>) {
            return text();
        } else if constexpr (std::is_same_v<T, bool>) {
            return pick(2) == 1;
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            const std::int64_t edges[] = {0, 1, -1, 44100, INT64_MAX, INT64_MIN};
            // Half of the integers come from the edge list, because a uniform 64-bit draw would
            // practically never hit 0 or INT64_MIN.
            if (pick(2) == 0) return edges[pick(std::size(edges))];
            return static_cast<std::int64_t>(random_());
        } else if constexpr (PTSLEnum<T>) {
            const auto cases = allCases<T>();
            return cases[pick(cases.size())];
        } else if constexpr (IsOptional<T>::value) {
            // Half of the optionals stay empty, so that both the omitted and the written form of a
            // field occur.
            if (pick(2) == 0) return std::nullopt;
            return make<typename T::value_type>();
        } else if constexpr (IsVector<T>::value) {
            T list;
            // Lists get 0 to 3 elements, which includes the empty list.
            for (std::size_t count = pick(4); count > 0; --count)
                list.push_back(make<typename T::value_type>());
            return list;
        } else {
            // Walks the field table and assigns a fresh value through each member pointer. The
            // comma fold runs in table order, so reordering a record's fields changes the samples
            // for a given seed. The decltype of the member access is a reference, which has to be
            // stripped before it can select a branch of make().
            T record{};
            std::apply(
                [&](const auto&... field) {
                    ((record.*(field.member) = make<std::remove_cvref_t<decltype(record.*(field.member))>>()),
                     ...);
                },
                T::fields());
            return record;
        }
    }

private:
    // Returns an index from 0 to count - 1, so count must not be zero. A plain remainder is used
    // since the results of the standard distributions differ between library implementations.
    std::size_t pick(std::size_t count) { return static_cast<std::size_t>(random_() % count); }

    // Joins 0 to 4 pieces. Each piece is complete UTF-8, so any concatenation is valid too;
    // nlohmann's dump throws by default on broken sequences.
    std::string text() {
        static const char* const pieces[] = {"",       "Kick",       "/Volumes/Mixes/Song.ptx",
                                             "\"",     "\\",         "\t",
                                             "\n",     "\r",         "\x01",
                                             "\x1f",   "\x7f",       "é",
                                             "日本",   "\U0001F3B5", "\u2028",
                                             "\u2029", "</",         " "};
        std::string result;
        for (std::size_t count = pick(5); count > 0; --count)
            result += pieces[pick(std::size(pieces))];
        return result;
    }

    std::mt19937_64 random_;
};

template <typename Tuple> struct ResponsesOf;
// Maps a tuple of requests to the tuple of their Response types, in the same order.
template <typename... Request> struct ResponsesOf<std::tuple<Request...>> {
    using type = std::tuple<typename Request::Response...>;
};

using NestedRecords =
    std::tuple<PTSLPaginationRequest, PTSLPagination, PTSLFileLocation, PTSLTimelineLocation, PTSLVersion,
               PTSLTrack, PTSLTrackAttributes, PTSLTrackListInvertibleFilter, PTSLDeleteTrackBehaviorOptions,
               PTSLMemoryLocation, PTSLMemoryLocationProperties, PTSLAudioData, PTSLSpotLocationData,
               PTSLEMSourceInfo, PTSLEMAudioInfo, PTSLPropertyContainer, PTSLEMCodecInfo, PTSLEMVideoInfo,
               PTSLEMImportOptions, PTSLEMLocationInfo, PTSLEMDolbyAtmosInfo>;

// Hands the visitor a std::type_identity instead of a value, and the visitor gets the type back
// with decltype. The tuple itself is default-constructed, so its element types must allow that.
template <typename Tuple, typename Visit> void forEachType(Visit&& visit) {
    std::apply([&]<typename... T>(const T&...) { (visit(std::type_identity<T>{}), ...); }, Tuple{});
}

constexpr int samplesPerType = 24;

// SystemExit with a text prints it to stderr and exits with status 1, which is how a null or a
// badly named key reaches the test. Unset optionals must therefore be left out of a body, not
// written as null.
const char* const pythonCheck = R"(import json, re, sys
snake = re.compile(r"^[a-z][a-z0-9_]*$")
def check(value):
    if value is None:
        raise SystemExit("null written")
    if isinstance(value, dict):
        for key, member in value.items():
            if not snake.match(key):
                raise SystemExit("key not in snake case: " + key)
            check(member)
    elif isinstance(value, list):
        for element in value:
            check(element)
with open(sys.argv[1], encoding="utf-8", newline="\n") as bodies, \
     open(sys.argv[2], "w", encoding="utf-8", newline="\n") as out:
    for line in bodies:
        obj = json.loads(line.rstrip("\n"))
        check(obj)
        out.write(json.dumps(obj, sort_keys=True, separators=(",", ":"), ensure_ascii=False) + "\n")
)";

} // namespace

TEST(PTSLBodyCrossCheck, EveryRecordReadsBackWhatItWrites) {
    Generator generator(20251012);
    auto roundTrip = [&](auto type) {
        using Record = typename decltype(type)::type;
        for (int sample = 0; sample < samplesPerType; ++sample) {
            const Record record = generator.make<Record>();
            const nlohmann::json tree = PTSLJSON::toJSON(record);
            // A failed ASSERT returns from the lambda only, so the remaining samples of this type
            // are dropped while the next type still runs.
            ASSERT_EQ(PTSLJSON::fromJSON<Record>(tree), record) << tree.dump();
            // The second comparison goes through text as well, which adds escaping and number
            // formatting to what the tree alone covers.
            ASSERT_EQ(PTSLJSON::decode<Record>(PTSLJSON::dump(tree)), record) << tree.dump();
        }
    };
    forEachType<PTSLRequestTypes>(roundTrip);
    forEachType<ResponsesOf<PTSLRequestTypes>::type>(roundTrip);
    forEachType<NestedRecords>(roundTrip);
}

TEST(PTSLBodyCrossCheck, BodiesEqualPythonsCompactSortedDump) {
    const std::filesystem::path python = "/usr/bin/python3";
    if (!std::filesystem::exists(python)) GTEST_SKIP() << "no " << python;
    const SupportTest::ScratchFolder scratch;
    const std::filesystem::path& folder = scratch.path();

    Generator generator(7);
    std::vector<std::string> bodies;
    forEachType<PTSLRequestTypes>([&](auto type) {
        using Request = typename decltype(type)::type;
        // Leaves this request type only; the remaining types are still visited.
        if (!Request::hasBody) return;
        for (int sample = 0; sample < samplesPerType; ++sample)
            bodies.push_back(PTSLJSON::encode(generator.make<Request>()));
    });
    // 21 request types with a body times 24 samples makes 504 bodies. Adding or removing such a
    // type means changing the 21.
    ASSERT_EQ(bodies.size(), 21u * samplesPerType);
    {
        // Both streams must be closed before Python reads the files: the temporary closes at the
        // end of its statement, and out at the end of the block.
        std::ofstream(folder / "check.py") << pythonCheck;
        std::ofstream out(folder / "bodies.txt", std::ios::binary);
        for (const std::string& body : bodies)
            out << body << '\n';
    }
    const auto checked = Support::ChildProcess::run({python.string(), (folder / "check.py").string(),
                                                     (folder / "bodies.txt").string(), (folder / "python.txt").string()},
                                                    std::chrono::minutes(5));
    ASSERT_TRUE(checked.exit.succeeded()) << checked.errors;

    std::ifstream in(folder / "python.txt", std::ios::binary);
    std::string line;
    std::size_t index = 0;
    while (std::getline(in, line)) {
        // Stops before the index would run past the bodies if Python wrote extra lines; the check
        // after the loop catches too few.
        ASSERT_LT(index, bodies.size());
        EXPECT_EQ(bodies[index], line) << "body " << index;
        ++index;
    }
    EXPECT_EQ(index, bodies.size());
}
