#include "tools/tessaly-kelo/KeloTool.hpp"

#include "platform/account/AccountText.hpp"
#include "platform/account/AuthService.hpp"
#include "platform/documents/DocsService.hpp"
#include "platform/documents/EventsService.hpp"
#include "platform/documents/FoldersService.hpp"
#include "platform/foundation/KeloWire.hpp"
#include "platform/services/FilesService.hpp"
#include "support/text/Text.hpp"
#include "tools/tessaly-kelo/FrameLine.hpp"
#include "tools/tessaly-kelo/KeloToolError.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace TessalyKelo {
namespace {

using namespace KeloAPIKit;

// The largest page the platform serves, for a listing that names no limit.
constexpr std::int64_t defaultPageSize = 50;
// What an upload is announced as when the command line names no type.
constexpr std::string_view defaultMediaType = "application/octet-stream";

// What the platform sent is escaped where a terminal would obey it; the line stays the same JSON.
void printLine(std::ostream& out, const nlohmann::ordered_json& line) {
    out << Support::Text::shownJSON(line.dump()) << '\n' << std::flush;
}

template <class Record> void printLine(std::ostream& out, const Record& record) {
    printLine(out, KeloWire::encode(record));
}

std::optional<DocListSort> sortOf(const KeloCommand& command) {
    const auto text = command.option("sort");
    return text ? fromRaw<DocListSort>(*text) : std::nullopt;
}

// A document's content is text: bytes that are not UTF-8 are repaired where they come in, so
// the request can always be written as JSON.
std::string fileText(const std::string& path) { return Support::Text::repairedUTF8(KeloTool::readFile(path)); }

// The last sequence number printed. The stream asks for it from its own thread at every
// connection, so a reconnection resumes after the last frame the user saw.
class Cursor {
public:
    std::optional<std::int64_t> get() const {
        std::scoped_lock lock(mutex_);
        return seq_;
    }
    void set(std::int64_t seq) {
        std::scoped_lock lock(mutex_);
        seq_ = seq;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::int64_t> seq_;
};

// The terminal's settings while echo is off, for the signal handler that puts them back.
termios savedTerminal{};
volatile std::sig_atomic_t echoIsOff = 0;

void restoreTerminal(int signal) {
    if (echoIsOff) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Echo off on standard input while it lives, when that is a terminal.
class HiddenTyping {
public:
    HiddenTyping() {
        if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
        termios hidden = savedTerminal;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        hidden.c_lflag |= ECHONL;
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
            std::signal(signal, restoreTerminal);
        echoIsOff = ::tcsetattr(STDIN_FILENO, TCSADRAIN, &hidden) == 0;
    }
    ~HiddenTyping() {
        if (echoIsOff) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &savedTerminal);
        echoIsOff = 0;
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP})
            std::signal(signal, SIG_DFL);
    }
    HiddenTyping(const HiddenTyping&) = delete;
    HiddenTyping& operator=(const HiddenTyping&) = delete;
};

} // namespace

std::string KeloTool::readFile(const std::string& path) {
    const auto unreadable = [&](const std::string& why) {
        return KeloToolError(KeloToolErrorKind::unreadable, "cannot read '" + path + "': " + why);
    };
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) throw unreadable("it is a folder");
    std::ifstream file(path, std::ios::binary);
    if (!file) throw unreadable(std::strerror(errno));
    // Read into one buffer of the file's size: an upload of a large file then holds its bytes
    // twice at most (these, and the request's body), never a growing stream's copies besides.
    std::string bytes;
    if (const auto size = std::filesystem::file_size(path, error); !error) bytes.reserve(size);
    std::array<char, 1 << 16> block{};
    while (file.read(block.data(), block.size()) || file.gcount() > 0)
        bytes.append(block.data(), static_cast<std::size_t>(file.gcount()));
    if (file.bad()) throw unreadable("the read failed");
    return bytes;
}

std::string KeloTool::readPassword(std::istream& in, std::ostream& err) {
    std::string line;
    {
        // Echo goes off before the prompt shows, so nothing typed after it is seen.
        const HiddenTyping hidden;
        if (::isatty(STDIN_FILENO)) err << "Password: " << std::flush;
        if (!std::getline(in, line))
            throw KeloToolError(KeloToolErrorKind::unreadable, "no password came on standard input");
    }
    if (line.ends_with('\r')) line.pop_back();
    return line;
}

int KeloTool::signIn(const std::string& email, const std::string& password) {
    const auto auth = backend_.auth();
    // A blank pasted along with the address is no part of it.
    const LoginOutcome outcome = auth->login(std::string(AccountText::trimmed(email)), password);
    if (outcome.mfa()) {
        err_ << "this account asks for an authenticator code: sign in where one can be typed\n";
        return signInIncomplete;
    }
    if (const auto* claim = outcome.claim()) {
        std::string origin = backend_.webOrigin().text();
        if (origin.ends_with('/')) origin.pop_back();
        err_ << Support::Text::shown("this account must first be claimed on the web: " + origin +
                                     (claim->redirect.starts_with('/') ? "" : "/") + claim->redirect)
             << '\n';
        return signInIncomplete;
    }
    // The service stores the pair before it answers; a pair that was not kept would make the
    // next command fail as signed out.
    if (const auto save = auth->lastCredentialSave(); save && !save->isSaved())
        throw KeloToolError(KeloToolErrorKind::unsaved, "signed in, but the sign-in could not be kept (status " +
                                                            std::to_string(save->failureStatus().value_or(0)) + ")");
    return 0;
}

void KeloTool::followEvents(std::int64_t count) {
    const std::string workspace = backend_.auth()->me().teamId.value_or("");
    auto cursor = std::make_shared<Cursor>();
    auto stream =
        backend_.events()->stream(workspace, [cursor] { return cursor->get(); }, std::nullopt, std::nullopt);
    std::int64_t printed = 0;
    while (printed < count) {
        const auto event = stream.next({});
        if (!event) break;
        if (event->isResumed()) continue;
        const EventsFrame& frame = *event->event;
        printLine(out_, frameLine(frame));
        // The stream gives up in-band and ends after this frame, whatever was asked for.
        if (std::holds_alternative<EventsUnavailable>(frame.value)) break;
        ++printed;
        if (const auto seq = frame.seq()) cursor->set(*seq);
    }
    // Leaving drops the stream, which closes its connection.
    if (printed < count)
        throw KeloToolError(KeloToolErrorKind::unavailable, "the workspace's event stream could not be reached");
}

int KeloTool::run(const KeloCommand& command) {
    const std::string& verb = command.verb;
    if (verb == "signin") {
        // A password on the command line is seen by every user of the machine and kept in the
        // shell's history: the two-word form is for scripts, people type it unseen.
        const std::string password =
            command.operands.size() > 1 ? command.operands[1] : readPassword(in_, err_);
        return signIn(command.operands.at(0), password);
    } else if (verb == "me") {
        printLine(out_, backend_.auth()->me());
    } else if (verb == "workspaces") {
        printLine(out_, backend_.auth()->workspaces());
    } else if (verb == "events") {
        followEvents(*command.number("count"));
    } else if (verb == "signout") {
        backend_.auth()->signOut();
    } else if (verb == "folders") {
        printLine(out_, backend_.folders()->list());
    } else if (verb == "mkdir") {
        printLine(out_, backend_.folders()->create(command.operands.at(0), command.option("parent")));
    } else if (verb == "docs") {
        DocListQuery query;
        query.folderID = command.option("folder");
        query.limit = command.number("limit").value_or(defaultPageSize);
        query.sort = sortOf(command);
        if (command.option("order")) query.order = DocListOrder::oldest;
        printLine(out_, backend_.docs()->query(query));
    } else if (verb == "doc") {
        printLine(out_, backend_.docs()->get(command.operands.at(0)));
    } else if (verb == "create") {
        const std::string content = fileText(command.operands.at(0));
        printLine(out_, backend_.docs()->createInFolder(*command.option("title"), content, command.option("folder"),
                                                        command.option("type")));
    } else if (verb == "update") {
        const std::string content = fileText(command.operands.at(1));
        printLine(out_, backend_.docs()->update(command.operands.at(0), std::nullopt, content));
    } else if (verb == "upload") {
        const std::string& path = command.operands.at(0);
        const std::string data = readFile(path);
        // The platform keeps the name it is given, so it gets the file's own name, not the path.
        printLine(out_, backend_.files()->upload(std::filesystem::path(path).filename().string(),
                                                 command.option("type").value_or(std::string(defaultMediaType)), data));
    }
    return 0;
}

} // namespace TessalyKelo
