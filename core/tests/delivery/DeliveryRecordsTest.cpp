#include "core/delivery/DeliveryDestination.hpp"
#include "core/delivery/DeliveryError.hpp"
#include "core/delivery/DeliveryRecord.hpp"
#include "core/print/RecordError.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>

using namespace TessalyCore;
using nlohmann::json;

namespace {

class HomeFolder {
public:
    explicit HomeFolder(const char* home) {
        if (const char* old = std::getenv("HOME")) old_ = old;
        ::setenv("HOME", home, 1);
    }
    ~HomeFolder() {
        if (old_)
            ::setenv("HOME", old_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

private:
    std::optional<std::string> old_;
};

} // namespace

TEST(DeliveryDestination, IdsAndLabels) {
    HomeFolder home("/home/mira");
    struct Case {
        const char* name;
        DeliveryDestination destination;
        const char* id;
        const char* label;
    };
    const Case cases[] = {
        {"folder under home", DeliveryDestination::folder("/home/mira/Music/Tessaly", "{client}/{artist}"),
         "folder:/home/mira/Music/Tessaly:{client}/{artist}", "Folder \u00b7 ~/Music/Tessaly"},
        {"folder already with tilde", DeliveryDestination::folder("~/Out", ""),
         "folder:~/Out:", "Folder \u00b7 ~/Out"},
        {"home itself", DeliveryDestination::zip("/home/mira"), "zip:/home/mira", "Zip \u00b7 ~"},
        {"a sibling sharing the prefix", DeliveryDestination::zip("/home/miranda/x"), "zip:/home/miranda/x",
         "Zip \u00b7 /home/miranda/x"},
        {"outside home", DeliveryDestination::zip("/Volumes/Deliveries"), "zip:/Volumes/Deliveries",
         "Zip \u00b7 /Volumes/Deliveries"},
        {"root with a colon", DeliveryDestination::folder("/a:b", "{date}"), "folder:/a:b:{date}",
         "Folder \u00b7 /a:b"},
        {"cloud", DeliveryDestination::cloud(), "cloud", "Halvorne share link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.destination.id(), c.id);
        EXPECT_EQ(c.destination.label(), c.label);
        EXPECT_EQ(DeliveryDestination::fromJSON(c.destination.toJSON()), c.destination);
    }
}

TEST(DeliveryDestination, JSONForms) {
    EXPECT_EQ(DeliveryDestination::folder("/r", "{date}").toJSON().dump(),
              R"({"folder":{"pattern":"{date}","root":"/r"}})");
    EXPECT_EQ(DeliveryDestination::zip("/r").toJSON().dump(), R"({"zip":{"root":"/r"}})");
    EXPECT_EQ(DeliveryDestination::cloud().toJSON().dump(), R"({"cloud":{}})");
    EXPECT_EQ(DeliveryDestination::fromJSON(json::parse(R"({"zip":{"root":"/r"},"colour":"red"})")),
              DeliveryDestination::zip("/r"));
    EXPECT_EQ(DeliveryDestination::fromJSON(json::parse(R"({"cloud":{"ignored":1}})")),
              DeliveryDestination::cloud());

    struct Case {
        const char* text;
        const char* error;
    };
    const Case bad[] = {
        {R"({})", "Invalid number of keys found, expected one."},
        {R"({"zip":{"root":"/r"},"cloud":{}})", "Invalid number of keys found, expected one."},
        {R"({"other":1})", "Invalid number of keys found, expected one."},
        {R"({"folder":{"root":"/r"}})", "'pattern' is missing"},
        {R"({"zip":{"root":7}})", "'root' is not a string"},
        {R"({"cloud":[]})", "'cloud' is not an object"},
        {R"([])", "a delivery destination is not an object"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.text);
        try {
            DeliveryDestination::fromJSON(json::parse(c.text));
            ADD_FAILURE() << "read without error";
        } catch (const RecordError& error) {
            EXPECT_EQ(error.kind(), RecordError::Kind::decoding);
            EXPECT_EQ(error.description(), c.error);
        }
    }
}

TEST(DeliveryRecord, MadeRecordsRoundTripWithAndWithoutLink) {
    const auto a =
        DeliveryRecord::make("RUN-1", "Song \"A\"", {"Folder \u00b7 ~/Out"}, {"/o/a.wav", "/o/delivery.kelo"},
                             std::nullopt, "Mastering Ltd", {"spotify", "mastering"}, "");
    const auto b =
        DeliveryRecord::make("RUN-1", "Song \"A\"", {"Folder \u00b7 ~/Out"}, {"/o/a.wav", "/o/delivery.kelo"},
                             std::nullopt, "Mastering Ltd", {"spotify", "mastering"}, "");
    EXPECT_TRUE(
        std::regex_match(a.id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_TRUE(std::regex_match(a.deliveredAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a, b);

    const json written = a.toJSON();
    EXPECT_FALSE(written.contains("shareURL"));
    EXPECT_EQ(DeliveryRecord::fromJSON(written), a);

    auto shared = a;
    shared.shareURL = "https://share.example/x";
    EXPECT_EQ(shared.toJSON().at("shareURL"), "https://share.example/x");
    EXPECT_EQ(DeliveryRecord::fromJSON(shared.toJSON()), shared);

    json nullLink = written;
    nullLink["shareURL"] = nullptr;
    EXPECT_EQ(DeliveryRecord::fromJSON(nullLink).shareURL, std::nullopt);

    for (const char* key :
         {"id", "runId", "session", "deliveredAt", "destinations", "paths", "sentTo", "specIds", "notes"}) {
        SCOPED_TRACE(key);
        json missing = written;
        missing.erase(key);
        try {
            DeliveryRecord::fromJSON(missing);
            ADD_FAILURE() << "read without error";
        } catch (const RecordError& error) {
            EXPECT_EQ(error.description(), std::string("'") + key + "' is missing");
        }
    }
}

TEST(DeliveryError, MessagesAndEquality) {
    struct Case {
        DeliveryError error;
        const char* text;
    };
    const Case cases[] = {
        {DeliveryError::hashMismatch("Mix.wav"),
         "Mix.wav changed since its receipt was written \u2014 print it again"},
        {DeliveryError::missing("Mix.wav"), "Mix.wav is no longer where the receipt says"},
        {DeliveryError::zipFailed("disk full\n"), "zip failed: disk full\n"},
        {DeliveryError::nothingPassed(), "no receipt passed QC; nothing to deliver"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.description(), c.text);
        EXPECT_STREQ(c.error.what(), c.text);
    }
    EXPECT_EQ(DeliveryError::missing("a.wav"), DeliveryError::missing("a.wav"));
    EXPECT_NE(DeliveryError::missing("a.wav"), DeliveryError::hashMismatch("a.wav"));
    EXPECT_NE(DeliveryError::missing("a.wav"), DeliveryError::missing("b.wav"));
}
