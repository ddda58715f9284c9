#pragma once

// The in-memory back end over the demo seed, with a log of every call that reached its
// documents, folders and files services (uploads with their bytes, which the in-memory files
// service does not keep) and hooks to fail a call or to answer a listing page instead.

#include "core/print/PrintReceipt.hpp"
#include "platform/documents/DocListQuery.hpp"
#include "platform/foundation/KeloBackend.hpp"
#include "platform/foundation/MemoryCredentialStore.hpp"
#include "platform/memory/MemoryBackend.hpp"
#include "platform/memory/MemoryDocsService.hpp"
#include "platform/memory/MemoryFilesService.hpp"
#include "platform/memory/MemoryFoldersService.hpp"

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace TessalyCoreTest {

struct CloudLog {
    struct Upload {
        std::string filename, contentType, bytes;
        bool operator==(const Upload&) const = default;
    };
    /// Called with each call's line before it runs; a hook that throws fails the call.
    std::function<void(const std::string& call)> before;
    /// An answer for a listing query in place of the in-memory one.
    std::function<std::optional<KeloAPIKit::DocPage>(const KeloAPIKit::DocListQuery&)> page;
    /// The digest the files listing states for a file, given its stored bytes; unset: none, as
    /// the in-memory service states none.
    std::function<std::optional<std::string>(const std::string& bytes)> statedDigest;

    /// "folders.list", "folders.create <name> in <parent or top>", "docs.query <folder> <cursor
    /// or first>", "docs.get <id>", "docs.create <title> in <folder> as <type>", "docs.update
    /// <id> <title or same title>", "docs.share <id> <scope>", "files.upload <name> <type>",
    /// "files.download <public path>".
    std::vector<std::string> calls() const {
        std::scoped_lock lock(mutex);
        return calls_;
    }
    std::vector<Upload> uploads() const {
        std::scoped_lock lock(mutex);
        return uploads_;
    }
    /// The calls whose line starts with `prefix`.
    std::vector<std::string> callsStarting(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& call : calls())
            if (call.starts_with(prefix)) found.push_back(call);
        return found;
    }
    void clear() {
        std::scoped_lock lock(mutex);
        calls_.clear();
        uploads_.clear();
    }
    void note(const std::string& call) {
        if (before) before(call);
        std::scoped_lock lock(mutex);
        calls_.push_back(call);
    }
    void noteUpload(Upload upload) {
        std::scoped_lock lock(mutex);
        uploads_.push_back(std::move(upload));
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> calls_;
    std::vector<Upload> uploads_;
};

/// What a cloud delivery of `receipts` should upload: each passed print's file name, as
/// "audio/wav", with the bytes on disk now, in receipt order.
inline std::vector<CloudLog::Upload> passedUploads(const std::vector<TessalyCore::PrintReceipt>& receipts) {
    std::vector<CloudLog::Upload> expected;
    for (const auto& receipt : receipts) {
        if (!receipt.verdict.pass) continue;
        std::ifstream in(receipt.path, std::ios::binary);
        expected.push_back({receipt.file, "audio/wav", {std::istreambuf_iterator<char>(in), {}}});
    }
    return expected;
}

class LoggedDocs final : public KeloAPIKit::MemoryDocsService {
public:
    LoggedDocs(std::shared_ptr<KeloAPIKit::MemoryState> state, std::shared_ptr<KeloAPIKit::CredentialStore> store,
               std::shared_ptr<CloudLog> log)
        : MemoryDocsService(std::move(state), std::move(store)), log_(std::move(log)) {}

    KeloAPIKit::DocPage query(const KeloAPIKit::DocListQuery& query, std::stop_token stop = {}) override {
        log_->note("docs.query " + query.folderID.value_or("-") + " " + query.cursor.value_or("first"));
        if (log_->page)
            if (auto answer = log_->page(query)) return *answer;
        return MemoryDocsService::query(query, stop);
    }
    KeloAPIKit::DocDetail get(const std::string& id, std::stop_token stop = {}) override {
        log_->note("docs.get " + id);
        return MemoryDocsService::get(id, stop);
    }
    KeloAPIKit::DocDetail createInFolder(const std::string& title, const std::string& content,
                                         const std::optional<std::string>& folderId,
                                         const std::optional<std::string>& docType, std::stop_token stop = {}) override {
        log_->note("docs.create " + title + " in " + folderId.value_or("-") + " as " + docType.value_or("-"));
        return MemoryDocsService::createInFolder(title, content, folderId, docType, stop);
    }
    KeloAPIKit::DocDetail update(const std::string& id, const std::optional<std::string>& title,
                                 const std::optional<std::string>& content, std::stop_token stop = {}) override {
        log_->note("docs.update " + id + " " + title.value_or("(same title)"));
        return MemoryDocsService::update(id, title, content, stop);
    }
    KeloAPIKit::DocShare share(const std::string& id, const std::string& scope, std::stop_token stop = {}) override {
        log_->note("docs.share " + id + " " + scope);
        return MemoryDocsService::share(id, scope, stop);
    }

private:
    std::shared_ptr<CloudLog> log_;
};

class LoggedFolders final : public KeloAPIKit::MemoryFoldersService {
public:
    LoggedFolders(std::shared_ptr<KeloAPIKit::MemoryState> state, std::shared_ptr<KeloAPIKit::CredentialStore> store,
                  std::shared_ptr<CloudLog> log)
        : MemoryFoldersService(std::move(state), std::move(store)), log_(std::move(log)) {}

    std::vector<KeloAPIKit::Folder> list(std::stop_token stop = {}) override {
        log_->note("folders.list");
        return MemoryFoldersService::list(stop);
    }
    KeloAPIKit::Folder create(const std::string& name, const std::optional<std::string>& parentId,
                              std::stop_token stop = {}) override {
        log_->note("folders.create " + name + " in " + parentId.value_or("top"));
        return MemoryFoldersService::create(name, parentId, stop);
    }

private:
    std::shared_ptr<CloudLog> log_;
};

class LoggedFiles final : public KeloAPIKit::MemoryFilesService {
public:
    LoggedFiles(std::shared_ptr<KeloAPIKit::MemoryState> state, std::shared_ptr<KeloAPIKit::CredentialStore> store,
                std::shared_ptr<CloudLog> log)
        : MemoryFilesService(std::move(state), std::move(store)), log_(std::move(log)) {}

    KeloAPIKit::StoredFile upload(const std::string& filename, const std::string& contentType,
                                  const std::string& bytes, std::stop_token stop = {}) override {
        log_->note("files.upload " + filename + " " + contentType);
        auto stored = MemoryFilesService::upload(filename, contentType, bytes, stop);
        log_->noteUpload({filename, contentType, bytes});
        return stored;
    }
    std::vector<KeloAPIKit::StoredFile> list(std::stop_token stop = {}) override {
        auto files = MemoryFilesService::list(stop);
        if (log_->statedDigest)
            for (auto& file : files)
                file.sha256 = log_->statedDigest(contents(file.id));
        return files;
    }
    std::string download(const KeloAPIKit::StoredFile& file, std::stop_token stop = {}) override {
        log_->note("files.download " + file.publicPath);
        return MemoryFilesService::download(file, stop);
    }

private:
    std::shared_ptr<CloudLog> log_;
};

/// The in-memory back end (demo seed, web origin "https://halvorne.example/") whose documents,
/// folders and files services log to `log`. Holds a token pair from the start unless
/// `signedIn` is false; the seed account signs in as "maren@halvorne.example" / "kelo".
/// `now` is the back end's clock (its files' creation times).
class CloudBackend final : public KeloAPIKit::KeloBackend {
public:
    explicit CloudBackend(bool signedIn = true, std::string webOrigin = "https://halvorne.example/",
                          KeloAPIKit::MemoryState::Clock now = std::chrono::system_clock::now)
        : store(std::make_shared<KeloAPIKit::MemoryCredentialStore>()),
          memory(KeloAPIKit::MemorySeed::demo(), store, *KeloAPIKit::URL::parse(webOrigin), std::move(now)) {
        if (signedIn) store->save(KeloAPIKit::KeloTokens{"access", "refresh", 0});
    }

    std::shared_ptr<KeloAPIKit::MemoryCredentialStore> store;
    KeloAPIKit::MemoryBackend memory;
    std::shared_ptr<CloudLog> log = std::make_shared<CloudLog>();

    std::shared_ptr<KeloAPIKit::DocsService> docs() const override {
        return std::make_shared<LoggedDocs>(memory.state(), store, log);
    }
    std::shared_ptr<KeloAPIKit::FoldersService> folders() const override {
        return std::make_shared<LoggedFolders>(memory.state(), store, log);
    }
    std::shared_ptr<KeloAPIKit::FilesService> files() const override {
        return std::make_shared<LoggedFiles>(memory.state(), store, log);
    }

    /// Answers sign-in in place of the in-memory auth service when set.
    std::shared_ptr<KeloAPIKit::AuthService> signIn;

    std::shared_ptr<KeloAPIKit::AuthService> auth() const override { return signIn ? signIn : memory.auth(); }
    std::shared_ptr<KeloAPIKit::TasksService> tasks() const override { return memory.tasks(); }
    std::shared_ptr<KeloAPIKit::AppsService> apps() const override { return memory.apps(); }
    std::shared_ptr<KeloAPIKit::MessagesService> messages() const override { return memory.messages(); }
    std::shared_ptr<KeloAPIKit::MembersService> members() const override { return memory.members(); }
    std::shared_ptr<KeloAPIKit::NotificationsService> notifications() const override {
        return memory.notifications();
    }
    std::shared_ptr<KeloAPIKit::EventsService> events() const override { return memory.events(); }
    std::shared_ptr<KeloAPIKit::SearchService> search() const override { return memory.search(); }
    std::shared_ptr<KeloAPIKit::DevicesService> devices() const override { return memory.devices(); }
    std::shared_ptr<KeloAPIKit::AgentService> agent() const override { return memory.agent(); }
    std::shared_ptr<KeloAPIKit::AccountService> account() const override { return memory.account(); }
    std::shared_ptr<KeloAPIKit::DomainsService> domains() const override { return memory.domains(); }
    std::shared_ptr<KeloAPIKit::SitesService> sites() const override { return memory.sites(); }
    std::shared_ptr<KeloAPIKit::DeliveryService> delivery() const override { return memory.delivery(); }
    std::shared_ptr<KeloAPIKit::GameCatalogService> gameCatalog() const override { return memory.gameCatalog(); }
    std::shared_ptr<KeloAPIKit::PostsService> posts() const override { return memory.posts(); }
    std::shared_ptr<KeloAPIKit::PresentationsService> presentations() const override {
        return memory.presentations();
    }
    std::shared_ptr<KeloAPIKit::StylesService> styles() const override { return memory.styles(); }
    KeloAPIKit::URL webOrigin() const override { return memory.webOrigin(); }
};

} // namespace TessalyCoreTest
