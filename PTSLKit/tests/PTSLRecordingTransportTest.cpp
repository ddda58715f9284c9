/*
 * Exercises the transport that passes requests on to an inner one and writes the replies as
 * fixture files, one for each command. A scripted inner transport plays the DAW, so the tests
 * choose replies, failures and timing. They compare the files on disk with the recorder's copy in
 * memory, and then hand the folder to a replaying transport to see the same answers come back. A
 * command's file is rewritten after each reply, so it is up to date without a final save.
 */
#include "PTSLKit/PTSLRecordingTransport.hpp"
#include "PTSLKit/PTSLClient.hpp"
#include "PTSLKit/PTSLRecordedTransport.hpp"
#include "PTSLKit/tests/ScratchFolder.hpp"
#include "PTSLKit/tests/ScriptedTransport.hpp"
#include "support/AtomicFile.hpp"

#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>

using namespace PTSLKit;
using PTSLKitTest::completed;
using PTSLKitTest::reply;
using PTSLKitTest::ScratchFolder;
using PTSLKitTest::ScriptedTransport;

namespace {

PTSLRequest request(PTSLCommand command, std::string body, std::string taskId = {}) {
    return PTSLRequest{.header = {.taskId = std::move(taskId), .command = command},
                       .bodyJSON = std::move(body)};
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    // A directory_iterator gives its entries in no fixed order, so the names are sorted before a
    // test compares them.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(PTSLRecordingTransport, WritesOneSortedFilePerCommandAfterEveryExchange) {
    ScratchFolder folder;
    // The index counts all requests to the inner transport from 0, whatever their command, so only
    // the very first track list request is answered as completed.
    const auto inner = std::make_shared<ScriptedTransport>([](const PTSLRequest& sent, std::size_t index) {
        if (sent.header.command == PTSLCommand::getTaskStatus)
            return reply(PTSLTaskStatus::inProgress, "{}", "", "T");
        return index == 0 ? completed(R"({"track_list":[]})")
                          : reply(PTSLTaskStatus::failed, "", R"({"errors":[]})");
    });
    // Neither new nor fixtures exists yet; the recorder creates the whole path when it writes.
    const std::filesystem::path target = folder.path() / "new" / "fixtures";
    PTSLRecordingTransport recorder(inner, target);

    EXPECT_EQ(recorder.send(request(PTSLCommand::getTrackList, R"({"a":"/x"})"), {}).bodyJSON,
              R"({"track_list":[]})");
    // Comparing the whole text pins the file format: members in alphabetical order, slashes not
    // escaped, the status without a prefix, and a line end after the last brace. The reply was
    // built without a task id, and no task_id member appears.
    EXPECT_EQ(Support::readWholeFile(target / "GetTrackList.json"), R"({
  "command": "GetTrackList",
  "exchanges": [
    {
      "request_body_json": "{\"a\":\"/x\"}",
      "response_body_json": "{\"track_list\":[]}",
      "response_error_json": "",
      "status": "Completed",
      "version": 2025,
      "version_minor": 10,
      "version_revision": 0
    }
  ]
}
)");
    recorder.send(request(PTSLCommand::getTrackList, ""), {});
    recorder.send(request(PTSLCommand::getTaskStatus, R"({"task_id":"T"})", "T"), {});

    const PTSLFixture trackList =
        PTSLFixture::fromFileText(Support::readWholeFile(target / "GetTrackList.json"));
    ASSERT_EQ(trackList.exchanges.size(), 2u);
    // An empty request body is recorded as an empty text, not left out, and a failed reply is
    // recorded just as a completed one is.
    EXPECT_EQ(trackList.exchanges[1], (PTSLExchange{.requestBodyJSON = "",
                                                    .status = PTSLTaskStatus::failed,
                                                    .responseErrorJSON = R"({"errors":[]})",
                                                    .version = 2025,
                                                    .versionMinor = 10,
                                                    .versionRevision = 0}));
    EXPECT_FALSE(trackList.sequence.has_value());
    EXPECT_EQ(recorder.recorded().at("GetTrackList"), trackList);

    const PTSLFixture polls =
        PTSLFixture::fromFileText(Support::readWholeFile(target / "GetTaskStatus.json"));
    // Polls of one task send the same body each time, so matching by body could not tell them
    // apart. The recorder therefore marks this fixture as a sequence, while the track list fixture
    // has no such flag and is matched by body.
    EXPECT_EQ(polls.sequence, std::optional<bool>(true));
    EXPECT_EQ(polls.exchanges.at(0).taskId, std::optional<std::string>("T"));
    // Atomic writes leave no temporary file behind.
    EXPECT_EQ(filesIn(target),
              (std::vector<std::filesystem::path>{"GetTaskStatus.json", "GetTrackList.json"}));
}

TEST(PTSLRecordingTransport, RecordsNothingWhenTheInnerTransportFails) {
    ScratchFolder folder;
    // The return type is written out because a lambda that only throws would be deduced to return
    // void.
    const auto inner =
        std::make_shared<ScriptedTransport>([](const PTSLRequest&, std::size_t) -> PTSLResponse {
            throw std::runtime_error("connection refused");
        });
    PTSLRecordingTransport recorder(inner, folder.path() / "never");
    EXPECT_THROW(recorder.send(request(PTSLCommand::getTrackList, ""), {}), std::runtime_error);
    EXPECT_TRUE(recorder.recorded().empty());
    // The folder is not created in advance, so without a reply nothing appears on disk.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "never"));
    recorder.close();
    EXPECT_EQ(inner->closeCount(), 1);
}

TEST(PTSLRecordingTransport, AFailedWriteKeepsTheExchangeForTheNextWrite) {
    ScratchFolder folder;
    const auto inner = ScriptedTransport::replying({completed("{}")});
    PTSLRecordingTransport recorder(inner, folder.path());
    // A folder in the file's place makes the atomic rename fail.
    std::filesystem::create_directories(folder.path() / "GetTrackList.json" / "blocker");
    // The inner transport did answer; the exception comes from the write that follows. The caller
    // gets no reply, but the exchange stays in the recorder's memory.
    EXPECT_THROW(recorder.send(request(PTSLCommand::getTrackList, "1"), {}), std::exception);
    EXPECT_EQ(recorder.recorded().at("GetTrackList").exchanges.size(), 1u);

    std::filesystem::remove_all(folder.path() / "GetTrackList.json");
    // Each write puts down the command's whole list, so this one carries the exchange of the
    // failed write first and the new one after it.
    recorder.send(request(PTSLCommand::getTrackList, "2"), {});
    const PTSLFixture written =
        PTSLFixture::fromFileText(Support::readWholeFile(folder.path() / "GetTrackList.json"));
    ASSERT_EQ(written.exchanges.size(), 2u);
    EXPECT_EQ(written.exchanges[0].requestBodyJSON, std::optional<std::string>("1"));
    // No temporary file of the failed write is left either.
    EXPECT_EQ(filesIn(folder.path()), (std::vector<std::filesystem::path>{"GetTrackList.json"}));
}

TEST(PTSLRecordingTransport, KeepsExchangesInTheOrderTheirRepliesArrive) {
    ScratchFolder folder;
    std::promise<void> secondAnswered;
    // A shared_future can be copied into the script's closure, which a plain future cannot.
    std::shared_future<void> release = secondAnswered.get_future().share();
    const auto inner = std::make_shared<ScriptedTransport>([release](const PTSLRequest& sent, std::size_t) {
        // The slow request waits inside the inner transport until fast has been answered and
        // written. A recorder that held a lock around the inner call would keep fast waiting
        // behind slow, and the test would hang.
        if (sent.bodyJSON == "slow") release.wait();
        return completed(sent.bodyJSON);
    });
    PTSLRecordingTransport recorder(inner, folder.path());
    std::thread slow([&] { recorder.send(request(PTSLCommand::getTrackList, "slow"), {}); });
    // Slow has to reach the inner transport first; only then does its later place in the file
    // prove that the order of replies counts, not the order of sending.
    while (inner->sent().empty())
        std::this_thread::yield();
    recorder.send(request(PTSLCommand::getTrackList, "fast"), {});
    secondAnswered.set_value();
    slow.join();

    const PTSLFixture written =
        PTSLFixture::fromFileText(Support::readWholeFile(folder.path() / "GetTrackList.json"));
    ASSERT_EQ(written.exchanges.size(), 2u);
    EXPECT_EQ(written.exchanges[0].responseBodyJSON, "fast");
    EXPECT_EQ(written.exchanges[1].responseBodyJSON, "slow");
}

TEST(PTSLRecordingTransport, ARecordedFolderReplaysTheSameRequests) {
    ScratchFolder folder;
    const auto inner = std::make_shared<ScriptedTransport>([](const PTSLRequest& sent, std::size_t index) {
        if (sent.header.command == PTSLCommand::getTaskStatus)
            return reply(PTSLTaskStatus::inProgress, R"({"n":)" + std::to_string(index) + "}");
        return completed(sent.bodyJSON.empty() ? "empty" : "for " + sent.bodyJSON);
    });
    // The first recorded exchange replaces a command's old file whole; other files stay.
    const PTSLFixture stale{.command = "GetTrackList",
                            .exchanges = {PTSLExchange{.responseBodyJSON = "stale"}}};
    const PTSLFixture untouched{.command = "CreateSession"};
    folder.write("GetTrackList.json", stale.fileText());
    folder.write("CreateSession.json", untouched.fileText());
    {
        PTSLRecordingTransport recorder(inner, folder.path());
        for (const char* body : {R"({"a":1})", R"({"a":2})", ""})
            recorder.send(request(PTSLCommand::getTrackList, body), {});
        // These are requests 3 and 4 of the inner transport, after the track list requests 0 to 2,
        // so their replies carry n as 3 and 4.
        for (int i = 0; i < 2; ++i)
            recorder.send(request(PTSLCommand::getTaskStatus, R"({"task_id":"T"})", "T"), {});
    }
    PTSLRecordedTransport replay(folder.path());
    EXPECT_EQ(replay.commands(),
              (std::vector<std::string>{"CreateSession", "GetTaskStatus", "GetTrackList"}));
    // A file of a command that was not recorded keeps its text to the byte.
    EXPECT_EQ(Support::readWholeFile(folder.path() / "CreateSession.json"), untouched.fileText());
    const auto answer = [&](PTSLCommand command, const std::string& body) {
        return replay.send(request(command, body), {}).bodyJSON;
    };
    EXPECT_EQ(answer(PTSLCommand::getTrackList, R"({"a":2})"), R"(for {"a":2})");
    EXPECT_EQ(answer(PTSLCommand::getTrackList, R"({"a":1})"), R"(for {"a":1})");
    // An empty body is not compared exactly, so the third exchange, recorded with one, is not
    // found. The first exchange has no rules and answers in its place, as it does for the unknown
    // body after this.
    EXPECT_EQ(answer(PTSLCommand::getTrackList, ""), R"(for {"a":1})");
    EXPECT_EQ(answer(PTSLCommand::getTrackList, R"({"a":9})"), R"(for {"a":1})");
    // The sequence ignores the body x and gives n as 3, then 4, then 4 again because its last
    // exchange repeats.
    EXPECT_EQ(answer(PTSLCommand::getTaskStatus, "x"), R"({"n":3})");
    EXPECT_EQ(answer(PTSLCommand::getTaskStatus, "x"), R"({"n":4})");
    EXPECT_EQ(answer(PTSLCommand::getTaskStatus, "x"), R"({"n":4})");
}

// A background task's reply announces its task id; replaying with the request's (empty) id
// would end every recorded export at once with "answered InProgress".
TEST(PTSLRecordingTransport, ARecordedBackgroundTaskIsPolledAgainOnReplay) {
    ScratchFolder folder;
    const std::string exportBody = R"({"file_name":"Song Master"})";
    // Request 0 is the export, 1 and 2 are polls that find it running, and 3 is the poll that
    // finds it completed. The header says in progress all along; the status in the body is what
    // ends the task.
    const auto pro = std::make_shared<ScriptedTransport>([](const PTSLRequest& sent, std::size_t index) {
        if (sent.header.command == PTSLCommand::exportMix)
            return reply(PTSLTaskStatus::inProgress, "", "", "T-1");
        if (index < 3)
            return reply(PTSLTaskStatus::inProgress, R"({"status":"InProgress","task_id":"T-1"})", "", "T-1");
        return reply(PTSLTaskStatus::inProgress, R"({"status":"Completed","task_id":"T-1"})", "", "T-1");
    });
    {
        PTSLClient recording(std::make_shared<PTSLRecordingTransport>(pro, folder.path()), std::nullopt);
        recording.setPollInterval(std::chrono::nanoseconds(0));
        EXPECT_EQ(recording.execute(PTSLCommand::exportMix, exportBody).header.taskId, "T-1");
    }
    // One export and three polls went to the inner transport.
    EXPECT_EQ(pro->sent().size(), 4u);

    const auto replay = std::make_shared<PTSLRecordedTransport>(folder.path());
    PTSLClient replaying(replay, std::nullopt);
    replaying.setPollInterval(std::chrono::nanoseconds(0));
    // The replay takes the same path as the recording: the recorded id T-1 makes the client poll,
    // and the recorded sequence ends the task at the third poll.
    const PTSLResponse first = replaying.execute(PTSLCommand::exportMix, exportBody);
    EXPECT_EQ(first.header.taskId, "T-1");
    EXPECT_EQ(first.header.status, PTSLTaskStatus::inProgress);
    const std::vector<PTSLRequest> sent = replay->sent();
    ASSERT_EQ(sent.size(), 4u);
    // Index 0 is the export, which goes out before an id is known, so the check starts with the
    // polls.
    for (std::size_t i = 1; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].header.command, PTSLCommand::getTaskStatus);
        EXPECT_EQ(sent[i].header.taskId, "T-1");
    }

    // A file written before the task id was recorded still loads and answers as it always did.
    PTSLFixture old = PTSLFixture::fromFileText(Support::readWholeFile(folder.path() / "ExportMix.json"));
    // With no recorded id the reply falls back to the request's empty one, and the client treats
    // an unfinished reply without an id as an error.
    old.exchanges.at(0).taskId.reset();
    folder.write("ExportMix.json", old.fileText());
    PTSLClient oldReplay(std::make_shared<PTSLRecordedTransport>(folder.path()), std::nullopt);
    try {
        oldReplay.execute(PTSLCommand::exportMix, exportBody);
        ADD_FAILURE() << "an export without its task id cannot be polled";
    } catch (const PTSLError& error) {
        EXPECT_EQ(error.description(), "ExportMix answered InProgress");
    }
}
