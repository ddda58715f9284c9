// The enumerations as a whole: how many cases and spellings each one has, and the reading and
// writing rules applied to the cases the rest of the system relies on.

#include "PTSLKit/vocabulary/import/PTSLAudioOperations.hpp"
#include "PTSLKit/vocabulary/session/PTSLBitDepth.hpp"
#include "PTSLKit/vocabulary/common/PTSLCommand.hpp"
#include "PTSLKit/envelope/PTSLCommandErrorType.hpp"
#include "PTSLKit/vocabulary/export/PTSLCompressionType.hpp"
#include "PTSLKit/vocabulary/export/PTSLEMDeliveryFormat.hpp"
#include "PTSLKit/vocabulary/export/PTSLEMFileDestination.hpp"
#include "PTSLKit/vocabulary/export/PTSLEMFileType.hpp"
#include "PTSLKit/vocabulary/export/PTSLEMSourceType.hpp"
#include "PTSLKit/vocabulary/export/PTSLEMVideoExportOptions.hpp"
#include "PTSLKit/vocabulary/export/PTSLESIOutputType.hpp"
#include "PTSLKit/vocabulary/export/PTSLExportFormat.hpp"
#include "PTSLKit/vocabulary/export/PTSLFadeHandlingType.hpp"
#include "PTSLKit/vocabulary/common/PTSLFileType.hpp"
#include "PTSLKit/vocabulary/session/PTSLIOSettings.hpp"
#include "PTSLKit/vocabulary/import/PTSLImportType.hpp"
#include "PTSLKit/coding/PTSLJSONError.hpp"
#include "PTSLKit/vocabulary/markers/PTSLMarkerLocation.hpp"
#include "PTSLKit/vocabulary/import/PTSLMediaDestination.hpp"
#include "PTSLKit/vocabulary/import/PTSLMediaLocation.hpp"
#include "PTSLKit/vocabulary/markers/PTSLMemoryLocationReference.hpp"
#include "PTSLKit/vocabulary/session/PTSLSampleRate.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLSelectionMode.hpp"
#include "PTSLKit/vocabulary/session/PTSLSessionAudioFormat.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLSignalPathType.hpp"
#include "PTSLKit/vocabulary/import/PTSLSpotLocationType.hpp"
#include "PTSLKit/vocabulary/common/PTSLTaskStatus.hpp"
#include "PTSLKit/vocabulary/export/PTSLTextAsFileFormat.hpp"
#include "PTSLKit/vocabulary/markers/PTSLTimeProperties.hpp"
#include "PTSLKit/vocabulary/common/PTSLTimelineLocationType.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrackAttributeState.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrackFormat.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrackInsertionPoint.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrackListFilter.hpp"
#include "PTSLKit/vocabulary/export/PTSLTrackListType.hpp"
#include "PTSLKit/vocabulary/common/PTSLTrackOffsetOptions.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrackTimebase.hpp"
#include "PTSLKit/vocabulary/tracks/PTSLTrackType.hpp"
#include "PTSLKit/vocabulary/common/PTSLTripleBool.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace PTSLKit;
using nlohmann::json;

namespace {

// One row of expectations for an enumeration. The table is held by reference, so it has to outlive
// the row.
struct Count {
    const char* name;
    const PTSLEnumTable& table;
    std::size_t cases;
    // Counts the spellings that can be read, which differs from the number of cases: a case may
    // have several spellings, or just one.
    std::size_t acceptedNames;
    // Inclusive first and last raw values, in ascending order. {0, 59}, {61, 159} stands for 60 +
    // 99 = 159 values with a gap at 60.
    std::vector<std::pair<std::int64_t, std::int64_t>> rawRanges;
};

// The table of expectations shared by the tests that go through all enumerations. An enumeration
// that gains a case needs its case count, its name count and its ranges changed together. Sample
// rates have one range per value because their raw values are the rates themselves, not positions.
std::vector<Count> counts() {
    // The 276 names fit two spellings for the 117 commands below id 118 and one for the 42 from
    // there on: 234 + 42.
    return {{"PTSLCommand", enumTable<PTSLCommand>(), 159, 276, {{0, 59}, {61, 159}}},
            {"PTSLCommandErrorType",
             enumTable<PTSLCommandErrorType>(),
             59,
             114,
             {{0, 11}, {100, 141}, {200, 200}, {401, 403}, {501, 501}}},
            {"PTSLTaskStatus", enumTable<PTSLTaskStatus>(), 8, 16, {{0, 7}}},
            {"PTSLTrackType", enumTable<PTSLTrackType>(), 17, 51, {{0, 16}}},
            {"PTSLTrackFormat", enumTable<PTSLTrackFormat>(), 38, 76, {{0, 37}}},
            {"PTSLTrackTimebase", enumTable<PTSLTrackTimebase>(), 4, 8, {{0, 3}}},
            {"PTSLSampleRate",
             enumTable<PTSLSampleRate>(),
             8,
             15,
             {{0, 0},
              {1, 1},
              {44100, 44100},
              {48000, 48000},
              {88200, 88200},
              {96000, 96000},
              {176400, 176400},
              {192000, 192000}}},
            {"PTSLBitDepth", enumTable<PTSLBitDepth>(), 5, 9, {{0, 4}}},
            {"PTSLSessionAudioFormat", enumTable<PTSLSessionAudioFormat>(), 3, 5, {{0, 2}}},
            {"PTSLFileType", enumTable<PTSLFileType>(), 6, 10, {{0, 5}}},
            {"PTSLIOSettings", enumTable<PTSLIOSettings>(), 8, 15, {{0, 7}}},
            {"PTSLTrackAttributeState", enumTable<PTSLTrackAttributeState>(), 5, 9, {{0, 4}}},
            {"PTSLTripleBool", enumTable<PTSLTripleBool>(), 4, 7, {{0, 3}}},
            {"PTSLTrackListFilter", enumTable<PTSLTrackListFilter>(), 21, 38, {{0, 20}}},
            {"PTSLTrackListType", enumTable<PTSLTrackListType>(), 3, 5, {{0, 2}}},
            {"PTSLSelectionMode", enumTable<PTSLSelectionMode>(), 4, 8, {{0, 3}}},
            {"PTSLTrackInsertionPoint", enumTable<PTSLTrackInsertionPoint>(), 5, 5, {{0, 4}}},
            {"PTSLSignalPathType", enumTable<PTSLSignalPathType>(), 6, 6, {{0, 5}}},
            {"PTSLEMFileType", enumTable<PTSLEMFileType>(), 10, 17, {{0, 9}}},
            {"PTSLEMSourceType", enumTable<PTSLEMSourceType>(), 5, 8, {{0, 4}}},
            {"PTSLEMDeliveryFormat", enumTable<PTSLEMDeliveryFormat>(), 4, 7, {{0, 3}}},
            {"PTSLEMFileDestination", enumTable<PTSLEMFileDestination>(), 4, 7, {{0, 3}}},
            {"PTSLExportFormat", enumTable<PTSLExportFormat>(), 5, 9, {{0, 4}}},
            {"PTSLCompressionType", enumTable<PTSLCompressionType>(), 3, 5, {{0, 2}}},
            {"PTSLEMVideoExportOptions", enumTable<PTSLEMVideoExportOptions>(), 4, 7, {{0, 3}}},
            {"PTSLAudioOperations", enumTable<PTSLAudioOperations>(), 5, 9, {{0, 4}}},
            {"PTSLMediaDestination", enumTable<PTSLMediaDestination>(), 5, 9, {{0, 4}}},
            {"PTSLMediaLocation", enumTable<PTSLMediaLocation>(), 6, 11, {{0, 5}}},
            {"PTSLSpotLocationType", enumTable<PTSLSpotLocationType>(), 4, 7, {{0, 3}}},
            {"PTSLImportType", enumTable<PTSLImportType>(), 3, 5, {{0, 2}}},
            {"PTSLMemoryLocationReference", enumTable<PTSLMemoryLocationReference>(), 4, 7, {{0, 3}}},
            {"PTSLTimeProperties", enumTable<PTSLTimeProperties>(), 4, 7, {{0, 3}}},
            {"PTSLMarkerLocation", enumTable<PTSLMarkerLocation>(), 4, 7, {{0, 3}}},
            {"PTSLTimelineLocationType", enumTable<PTSLTimelineLocationType>(), 9, 9, {{0, 8}}},
            {"PTSLTrackOffsetOptions", enumTable<PTSLTrackOffsetOptions>(), 6, 11, {{0, 5}}},
            {"PTSLTextAsFileFormat", enumTable<PTSLTextAsFileFormat>(), 3, 5, {{0, 2}}},
            {"PTSLESIOutputType", enumTable<PTSLESIOutputType>(), 3, 6, {{0, 2}}},
            {"PTSLFadeHandlingType", enumTable<PTSLFadeHandlingType>(), 4, 7, {{0, 3}}}};
}

// The outcome of reading `input`: the raw value, or the error's description.
std::string readOutcome(const PTSLEnumTable& table, const json& input) {
    // Folds success and failure into one string, so a table row can expect either "3" or an error
    // text with the same comparison. Only PTSLJSONError is caught; another exception would escape
    // and fail the test.
    try {
        return std::to_string(table.read(input, Support::CodingPath()));
    } catch (const PTSLJSONError& error) {
        return error.description();
    }
}

} // namespace

TEST(PTSLEnumTables, CasesNamesAndRawValuesOfEveryEnumeration) {
    const auto rows = counts();
    // A new enumeration has to be added to counts() and to this number, and its spellings to the
    // name table, whose size is compared with the rows.
    ASSERT_EQ(rows.size(), 38u);
    for (const Count& row : rows) {
        SCOPED_TRACE(row.name);
        // Checked because this name also appears in error texts and is the key into the list of
        // accepted names.
        EXPECT_EQ(row.table.typeName(), row.name);
        EXPECT_EQ(row.table.cases().size(), row.cases);
        EXPECT_EQ(row.table.acceptedNameCount(), row.acceptedNames);
        std::vector<std::int64_t> expectedRaw;
        // Expands the ranges to single values, so {401, 403} becomes 401, 402, 403.
        for (const auto& [first, last] : row.rawRanges)
            for (std::int64_t raw = first; raw <= last; ++raw)
                expectedRaw.push_back(raw);
        std::vector<std::int64_t> raw;
        for (const PTSLEnumName& entry : row.table.cases())
            raw.push_back(entry.value);
        // Comparing whole lists also fixes the order: cases must be listed by ascending raw value,
        // without gaps or extras beyond those the ranges describe.
        EXPECT_EQ(raw, expectedRaw);
    }
}

TEST(PTSLEnumTables, EveryCaseReadsBackFromItsNumberItsDecimalTextAndItsCanonicalName) {
    for (const Count& row : counts()) {
        SCOPED_TRACE(row.name);
        // Goes through the table's own cases, so a new case is covered here without any change to
        // this test.
        for (const PTSLEnumName& entry : row.table.cases()) {
            SCOPED_TRACE(entry.name);
            EXPECT_EQ(row.table.read(entry.value, Support::CodingPath()), entry.value);
            // A raw value written as decimal text reads like the number itself, for example
            // "48000" like 48000 for a sample rate.
            EXPECT_EQ(row.table.read(std::to_string(entry.value), Support::CodingPath()), entry.value);
            // The opposite direction, from the raw value to the name used for writing.
            EXPECT_EQ(row.table.name(entry.value), entry.name);
            // Commands from id 118 on are the one place where the canonical name is not read.
            const bool canonicalRead = !(row.table.typeName() == "PTSLCommand" && entry.value >= 118);
            // valueForName reports an unknown spelling as an empty optional instead of throwing.
            // Command 125 shows the exception: it is written as GetClipList but read by name only
            // as CId_GetClipList.
            EXPECT_EQ(row.table.valueForName(entry.name),
                      canonicalRead ? std::optional(entry.value) : std::nullopt);
        }
    }
}

TEST(PTSLEnumTables, EverySpellingInTheNameTableReadsAsItsCaseAndNoOtherIsAccepted) {
    // One line per accepted spelling: "<enumeration>\t<raw value>\t<name>".
    std::ifstream file(std::string(TESSALY_SOURCE_DIR) + "/PTSLKit/tests/coding/golden/accepted-names.tsv");
    // Without the file the lists would be empty and the failures below would hide the cause, so
    // the test ends here.
    ASSERT_TRUE(file.is_open());
    // Groups the spellings by enumeration, so lines of different enumerations may be mixed in the
    // file.
    std::map<std::string, std::vector<std::pair<std::int64_t, std::string>>> listed;
    for (std::string line; std::getline(file, line);) {
        // If the first tab is missing, first + 1 wraps round to 0 and the second search finds
        // nothing either. Testing second alone therefore covers both tabs.
        const auto first = line.find('\t'), second = line.find('\t', first + 1);
        ASSERT_NE(second, std::string::npos) << line;
        // Cuts the line at the two tabs. In a line such as "PTSLBitDepth\t3\tBDepth_24" they stand
        // at 12 and 14, so the raw value is the one character from 13 and the name starts at 15.
        listed[line.substr(0, first)].emplace_back(std::stoll(line.substr(first + 1, second - first - 1)),
                                                   line.substr(second + 1));
    }
    const auto rows = counts();
    // Has to come before the loop, since looking up a missing enumeration with listed[...] adds an
    // empty entry and would change the size.
    EXPECT_EQ(listed.size(), rows.size());
    for (const Count& row : rows) {
        SCOPED_TRACE(row.name);
        const auto& names = listed[row.name];
        // Collects the names without repeats. A duplicated line could otherwise make up for a
        // missing one and let the count below match by accident.
        std::set<std::string> distinct;
        for (const auto& [raw, name] : names) {
            SCOPED_TRACE(name);
            distinct.insert(name);
            // Looks the spelling up directly, while the next check sends the same text through the
            // full JSON reading. Both must arrive at the listed raw value.
            EXPECT_EQ(row.table.valueForName(name), raw);
            EXPECT_EQ(readOutcome(row.table, json(name)), std::to_string(raw));
        }
        // Every listed spelling is accepted and there are as many as the table accepts: no other is.
        EXPECT_EQ(distinct.size(), names.size());
        EXPECT_EQ(names.size(), row.table.acceptedNameCount());
    }
}

// Samples the reading rules one by one, with failures next to successes. The spellings differ
// between enumerations, so a prefix that works for one says nothing about another.
TEST(PTSLEnumTables, ReadingFollowsTheTablesExactly) {
    struct Case {
        const char* name;
        const PTSLEnumTable& table;
        // Held as JSON so that a row can give a text or a number; 48000 and "48000" are separate
        // inputs.
        json input;
        std::string outcome;
    };
    // Numbers are raw values, not positions or quantities: 2 is no sample rate although 44100 is
    // the third case, and 24 is no bit depth although BDepth_24 reads as 3. Names must match
    // exactly, including case and prefix. TT_Audio reads as 2, but TT_AudioTrack, which joins the
    // prefix to the bare word, is refused.
    const Case cases[] = {
        {"audio track bare", enumTable<PTSLTrackType>(), "AudioTrack", "2"},
        {"audio track TT_", enumTable<PTSLTrackType>(), "TT_Audio", "2"},
        {"audio track TType_", enumTable<PTSLTrackType>(), "TType_Audio", "2"},
        {"audio track TT_ with the whole word", enumTable<PTSLTrackType>(), "TT_AudioTrack",
         "unknown PTSLTrackType name TT_AudioTrack"},
        {"task status prefixed", enumTable<PTSLTaskStatus>(), "TStatus_Completed", "3"},
        {"task status lower case", enumTable<PTSLTaskStatus>(), "queued",
         "unknown PTSLTaskStatus name queued"},
        {"sample rate long prefix", enumTable<PTSLSampleRate>(), "SRate_48000", "48000"},
        {"sample rate number", enumTable<PTSLSampleRate>(), 48000, "48000"},
        {"sample rate text", enumTable<PTSLSampleRate>(), "48000", "48000"},
        {"sample rate 44100", enumTable<PTSLSampleRate>(), 44100, "44100"},
        {"sample rate is no position", enumTable<PTSLSampleRate>(), 2, "unknown PTSLSampleRate number 2"},
        {"sample rate 3", enumTable<PTSLSampleRate>(), 3, "unknown PTSLSampleRate number 3"},
        {"unknown rate long name", enumTable<PTSLSampleRate>(), "SRate_Unknown", "0"},
        {"unknown rate short name", enumTable<PTSLSampleRate>(), "SR_Unknown",
         "unknown PTSLSampleRate name SR_Unknown"},
        {"bit depth by position", enumTable<PTSLBitDepth>(), 3, "3"},
        {"bit depth is no bit count", enumTable<PTSLBitDepth>(), 24, "unknown PTSLBitDepth number 24"},
        {"bit depth long name", enumTable<PTSLBitDepth>(), "BDepth_24", "3"},
        {"edit selection filter", enumTable<PTSLTrackListFilter>(), "TLFilter_HasEditSelection", "18"},
        {"edit selection filter bare", enumTable<PTSLTrackListFilter>(), "HasEditSelection",
         "unknown PTSLTrackListFilter name HasEditSelection"},
        {"muted filter", enumTable<PTSLTrackListFilter>(), "TLFilter_Muted", "14"},
        {"insertion point canonical", enumTable<PTSLTrackInsertionPoint>(), "TIPoint_Last", "4"},
        {"insertion point bare", enumTable<PTSLTrackInsertionPoint>(), "Last",
         "unknown PTSLTrackInsertionPoint name Last"},
        {"signal path canonical", enumTable<PTSLSignalPathType>(), "SPType_Bus", "3"},
        {"signal path text", enumTable<PTSLSignalPathType>(), "5", "5"},
        {"WAV short name", enumTable<PTSLEMFileType>(), "EM_WAV", "3"},
        {"M4A short name", enumTable<PTSLEMFileType>(), "EM_M4A", "unknown PTSLEMFileType name EM_M4A"},
        {"M4A text", enumTable<PTSLEMFileType>(), "8", "8"},
        {"bus bare", enumTable<PTSLEMSourceType>(), "Bus", "2"},
        {"renderer bare", enumTable<PTSLEMSourceType>(), "Renderer",
         "unknown PTSLEMSourceType name Renderer"},
        {"single file long name", enumTable<PTSLEMDeliveryFormat>(), "EMDFormat_SingleFile", "3"},
        {"file destination 4", enumTable<PTSLEMFileDestination>(), 4,
         "unknown PTSLEMFileDestination number 4"},
        {"directory long name", enumTable<PTSLEMFileDestination>(), "EMFDestination_Directory", "3"},
        {"PCM text", enumTable<PTSLCompressionType>(), "2", "2"},
        {"default operation", enumTable<PTSLAudioOperations>(), "AOperations_Default", "4"},
        {"import type 3", enumTable<PTSLImportType>(), 3, "unknown PTSLImportType number 3"},
        {"named ruler short", enumTable<PTSLMarkerLocation>(), "MLC_NamedRuler",
         "unknown PTSLMarkerLocation name MLC_NamedRuler"},
        {"main ruler long", enumTable<PTSLMarkerLocation>(), "MarkerLocation_MainRuler", "1"},
        {"timeline samples", enumTable<PTSLTimelineLocationType>(), "TLType_Samples", "1"},
        {"timeline bare", enumTable<PTSLTimelineLocationType>(), "Samples",
         "unknown PTSLTimelineLocationType name Samples"},
        {"sync point", enumTable<PTSLSpotLocationType>(), "SLType_SyncPoint", "2"},
        {"offset samples", enumTable<PTSLTrackOffsetOptions>(), "TOOptions_Samples", "5"},
        {"offset 6", enumTable<PTSLTrackOffsetOptions>(), 6, "unknown PTSLTrackOffsetOptions number 6"},
        {"UTF8 lower case", enumTable<PTSLTextAsFileFormat>(), "utf8",
         "unknown PTSLTextAsFileFormat name utf8"},
        {"ESI unknown long", enumTable<PTSLESIOutputType>(), "ESIOType_Unknown", "0"},
        {"fade handling long", enumTable<PTSLFadeHandlingType>(), "FHType_DontShowCrossfades", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readOutcome(c.table, c.input), c.outcome);
    }
}

// Writing uses a single spelling per case, however many the reader accepts. Its form varies: some
// enumerations write a bare word, others keep a short or a long prefix, so the text cannot be
// derived from a common rule.
TEST(PTSLEnumTables, ValuesAreWrittenByCanonicalName) {
    EXPECT_EQ(enumToJSON(PTSLTrackType::audioTrack), json("AudioTrack"));
    EXPECT_EQ(enumToJSON(PTSLSampleRate::sr48000), json("SR_48000"));
    // The long form is written even though the short EM_WAV is also accepted on reading.
    EXPECT_EQ(enumToJSON(PTSLEMFileType::emfTypeWAV), json("EMFType_WAV"));
    EXPECT_EQ(enumToJSON(PTSLEMDeliveryFormat::emDFSingleFile), json("EM_DF_SingleFile"));
    EXPECT_EQ(enumToJSON(PTSLCompressionType::ctPCM), json("CT_PCM"));
    // The trailing underscore exists only in C++, where default is a keyword, and must not reach
    // the JSON text.
    EXPECT_EQ(enumToJSON(PTSLAudioOperations::default_), json("Default"));
    EXPECT_EQ(enumToJSON(PTSLImportType::audio), json("Audio"));
    EXPECT_EQ(enumToJSON(PTSLMarkerLocation::markerLocationNamedRuler), json("MarkerLocation_NamedRuler"));
    EXPECT_EQ(enumToJSON(PTSLESIOutputType::esiString), json("ESI_String"));
    EXPECT_EQ(enumToJSON(PTSLTrackOffsetOptions::samples), json("Samples"));
    EXPECT_EQ(enumToJSON(PTSLTextAsFileFormat::utf8), json("UTF8"));
    EXPECT_EQ(enumToJSON(PTSLTrackAttributeState::none_), json("None"));
    // A none case does not have to be zero: here it is 3, and for track formats 35. Code that
    // treats a zero raw value as none would pick a different case.
    EXPECT_EQ(rawValue(PTSLTimeProperties::tpNone), 3);
    EXPECT_EQ(rawValue(PTSLTrackFormat::tfNone), 35);
    // Position and raw value agree for track formats because their values run from 0 to 37 without
    // a gap. That does not hold for enumerations with gaps, such as sample rates.
    EXPECT_EQ(allCases<PTSLTrackFormat>().at(35), PTSLTrackFormat::tfNone);
    // Conversion from a raw value answers with an empty optional for an unknown number, where
    // reading from JSON throws. The values between 1 and 44100 belong to no sample rate.
    EXPECT_EQ(enumFromRaw<PTSLSampleRate>(2), std::nullopt);
    EXPECT_EQ(enumFromRaw<PTSLSampleRate>(192000), PTSLSampleRate::sr192000);
}
