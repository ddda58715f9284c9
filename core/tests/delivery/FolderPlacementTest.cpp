#include "core/delivery/FolderPlacement.hpp"
#include "core/print/SHA256.hpp"
#include "core/testing/PrintFixtures.hpp"
#include "core/testing/TestSupport.hpp"
#include "support/files/TemporaryName.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace TessalyCore;
using namespace TessalyCoreTest;

namespace {

// Every regular file below `folder`, by its path from there, with its bytes.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[entry.path().lexically_relative(folder).string()] = readBytes(entry.path());
    return files;
}

// The delivery document of a run that delivered `prints` (name and bytes).
std::string documentOf(const std::string& id, const std::map<std::string, std::string>& prints) {
    auto run = sampleRun();
    run.id = id;
    run.receipts.clear();
    for (const auto& [name, bytes] : prints) {
        auto receipt = sampleReceipt(name, name);
        receipt.sha256 = sha256Hex(bytes);
        run.receipts.push_back(receipt);
    }
    return run.deliveryDocument(std::nullopt, "");
}

} // namespace

// What a killed delivery left moved aside is settled by the sweep as its state says, and nothing
// that is not proven to be the replaced delivery's own is removed: the old folder goes back to a
// free place; once the new delivery holds the place, the old folder is taken apart into it (its
// proven prints, their receipt documents and its document go, the very files the new one holds
// too, anything else moves in, kept beside where its name is taken); while a delivery is still on
// its way and something else took the place, all stays. A delivery into a root moved its files
// aside one by one: they go back where their names are free.
TEST(FolderPlacement, TheSweepSettlesWhatADeliveryMovedAside) {
    const std::string master = "the old master", tvMix = "the old TV mix", edited = "the client's edit";
    const std::string oldDocument = documentOf("OLD", {{"Master.wav", master}, {"TV Mix.wav", tvMix}});
    const std::string newDocument = documentOf("NEW", {{"Master.wav", "the new master"}});
    const std::string aside = Support::TemporaryName::make("replaced");
    // The old delivery with a person's files, the client's edit of one print and a file that
    // arrived while the delivery ran.
    const auto plantOld = [&](const fs::path& old) {
        fs::create_directories(old / "Stems");
        writeBytes(old / "Master.wav", master);
        writeBytes(old / "Master.wav.receipt.kelo", "the old master's receipt");
        writeBytes(old / "TV Mix.wav", edited);
        writeBytes(old / "TV Mix.wav.receipt.kelo", "the old TV mix's receipt");
        writeBytes(old / "delivery.kelo", oldDocument);
        writeBytes(old / "Stems" / "Bass.wav", "the client's bass");
        writeBytes(old / "arrived.txt", "arrived meanwhile");
    };
    const std::map<std::string, std::string> oldWhole{{"Master.wav", master},
                                                      {"Master.wav.receipt.kelo", "the old master's receipt"},
                                                      {"TV Mix.wav", edited},
                                                      {"TV Mix.wav.receipt.kelo", "the old TV mix's receipt"},
                                                      {"delivery.kelo", oldDocument},
                                                      {"Stems/Bass.wav", "the client's bass"},
                                                      {"arrived.txt", "arrived meanwhile"}};
    // The new delivery in place, holding the person's stems as a second link.
    const auto plantNew = [&](const fs::path& folder, const fs::path& place) {
        fs::create_directories(place / "Stems");
        writeBytes(place / "Master.wav", "the new master");
        writeBytes(place / "delivery.kelo", newDocument);
        fs::create_hard_link(folder / aside / "Night Drive" / "Stems" / "Bass.wav", place / "Stems" / "Bass.wav");
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder, const fs::path& place)> plant;
        std::map<std::string, std::string> place; // the files in the place afterwards
        bool settled;                              // the folder aside went
    };
    const Case cases[] = {
        {"killed between the two renames",
         [&](const fs::path& folder, const fs::path&) {
             plantOld(folder / aside / "Night Drive");
             fs::create_directories(folder / aside / Support::TemporaryName::make("staging"));
         },
         oldWhole, true},
        {"an empty folder made meanwhile",
         [&](const fs::path& folder, const fs::path& place) {
             plantOld(folder / aside / "Night Drive");
             fs::create_directories(folder / aside / Support::TemporaryName::make("staging"));
             fs::create_directories(place);
         },
         oldWhole, true},
        {"a person's folder made meanwhile",
         [&](const fs::path& folder, const fs::path& place) {
             plantOld(folder / aside / "Night Drive");
             fs::create_directories(folder / aside / Support::TemporaryName::make("staging"));
             fs::create_directories(place);
             writeBytes(place / "notes.txt", "a person's");
         },
         {{"notes.txt", "a person's"}}, false},
        {"killed after the new delivery took the place",
         [&](const fs::path& folder, const fs::path& place) {
             plantOld(folder / aside / "Night Drive");
             plantNew(folder, place);
         },
         {{"Master.wav", "the new master"},
          {"delivery.kelo", newDocument},
          {"Stems/Bass.wav", "the client's bass"},
          {"TV Mix.wav", edited},
          {"arrived.txt", "arrived meanwhile"}},
         true},
        {"a file under a delivered name",
         [&](const fs::path& folder, const fs::path& place) {
             plantOld(folder / aside / "Night Drive");
             writeBytes(folder / aside / "Night Drive" / "Master.wav", edited);
             plantNew(folder, place);
         },
         {{"Master.wav", "the new master"},
          {"Master (kept).wav", edited},
          {"delivery.kelo", newDocument},
          {"Stems/Bass.wav", "the client's bass"},
          {"TV Mix.wav", edited},
          {"arrived.txt", "arrived meanwhile"}},
         true},
        {"killed before the new delivery took the place",
         [&](const fs::path& folder, const fs::path& place) {
             // The new delivery waits aside under the place's name, its document proving it.
             const fs::path waiting = folder / aside / "Night Drive";
             fs::create_directories(waiting / "Stems");
             writeBytes(waiting / "Master.wav", "the new master");
             writeBytes(waiting / "Master.wav.receipt.kelo", "the new master's receipt");
             writeBytes(waiting / "delivery.kelo", newDocument);
             plantOld(place);
             fs::create_hard_link(place / "Stems" / "Bass.wav", waiting / "Stems" / "Bass.wav");
         },
         oldWhole, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder("sweep");
        const fs::path place = folder / "Night Drive";
        c.plant(folder.path(), place);

        FolderPlacement::removeLeftovers(folder.path());

        EXPECT_EQ(filesIn(place), c.place);
        const std::set<std::string> left = c.settled ? std::set<std::string>{"Night Drive"}
                                                     : std::set<std::string>{"Night Drive", aside};
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            names.insert(entry.path().filename().string());
        EXPECT_EQ(names, left);
        if (!c.settled) {
            EXPECT_EQ(filesIn(folder / aside / "Night Drive"), oldWhole);
        }
    }

    // A delivery into a root moves the files it replaces aside one by one: killed part-way, the
    // sweep removes what the new delivery holds under its name (proven by the old document) and
    // puts back what has its name free, the document too; a person's file goes back.
    ScratchFolder root("sweep-root");
    fs::create_directories(root / aside);
    writeBytes(root / aside / "Master.wav", master);
    writeBytes(root / aside / "TV Mix.wav", tvMix);
    writeBytes(root / aside / "delivery.kelo", oldDocument);
    writeBytes(root / aside / "notes.txt", "a person's");
    writeBytes(root / "Master.wav", "the new master");
    FolderPlacement::removeLeftovers(root.path());
    EXPECT_EQ(filesIn(root.path()), (std::map<std::string, std::string>{{"Master.wav", "the new master"},
                                                                          {"TV Mix.wav", tvMix},
                                                                          {"delivery.kelo", oldDocument},
                                                                          {"notes.txt", "a person's"}}));
}
