// Authorised GETs of a small JSON file served over HTTP/2 and TLS on loopback by nghttpd: our
// client (KeloHTTPClient on CurlTransport) 2,000 calls one after another and 16 at a time, next
// to h2load on the same URL with the same headers (-m 1 and -m 16 on one connection), in the
// same run, and libcurl alone on the same URL (one thread driving one multi handle, easy handles
// reused, no callbacks beyond the body): no client built on it can be faster. Then
// 1,000 concurrent calls that all meet an expired token on the fake platform
// server: one refresh, and the wall time from the first refused request to the last repeat.
//
// Run: build/release/bin/bench_platform_http (release build with -DTESSALY_BENCH=ON; needs
// nghttpd from nghttp2-server, h2load from nghttp2-client and python3-trustme).

#include "platform/foundation/CurlTransport.hpp"
#include "platform/foundation/KeloHTTPClient.hpp"
#include "platform/foundation/MemoryCredentialStore.hpp"
#include "platform/testing/FakePlatformServer.hpp"
#include "platform/testing/NghttpdPeer.hpp"
#include "support/process/ChildProcess.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <curl/curl.h>
#include <fmt/core.h>
#include <latch>
#include <regex>
#include <thread>
#include <vector>

using namespace KeloAPIKit;
using namespace std::chrono_literals;

namespace {

// Every rate divides this total by the time taken, while each thread makes callCount / concurrency
// calls. The concurrency therefore has to divide it evenly: 2000 / 16 is 125 calls per thread, but
// 3 threads would make only 1998 calls and still be credited with 2000.
constexpr int callCount = 2000;
constexpr int rounds = 5;
constexpr int refusedCalls = 1000;

// The served JSON also holds a title that has no entry in fields(), so decoding has to get past an
// unlisted key. The callers compare count with 42, which shows that the body was really decoded.
struct Small {
    std::string id;
    std::int64_t count = 0;
    static constexpr auto fields() {
        return std::tuple{Support::Field{"id", &Small::id}, Support::Field{"count", &Small::count}};
    }
};

const std::string smallJSON = R"({"id":"doc-1","count":42,"title":"Mix notes"})";

// The inner block exists for its end: the jthreads join there, so the clock is read only after the
// last call has returned. Starting the threads is part of the measured time.
double ourRate(KeloHTTPClient& client, int concurrency) {
    std::atomic<int> failures = 0;
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> callers;
        for (int c = 0; c < concurrency; ++c)
            callers.emplace_back([&] {
                for (int i = 0; i < callCount / concurrency; ++i)
                    if (client.get<Small>("/api/small.json").count != 42) ++failures;
            });
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // Read after the join, so no thread can still add to it. One wrong body ends the whole
    // benchmark instead of yielding a rate.
    if (failures) std::exit(1);
    return callCount / took.count();
}

// The transport alone, to tell its share from the client's (headers, status check, decoding).
double transportRate(CurlTransport& transport, const std::string& url, int concurrency) {
    // Built once, before the clock starts, and shared read-only by all threads. The token is the
    // one compareWithH2load puts into the client's store, so both paths send the same
    // authorisation.
    const HTTPRequest request{"GET", *URL::parse(url), {{"Accept", "application/json"}, {"Authorization", "Bearer bench-access"}},
                              std::nullopt, std::nullopt};
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> callers;
        for (int c = 0; c < concurrency; ++c)
            callers.emplace_back([&] {
                for (int i = 0; i < callCount / concurrency; ++i)
                    if (transport.send(request).status != 200) std::exit(1);
            });
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return callCount / took.count();
}

// libcurl's write callback: it drops the bytes and only adds up their number. It has to return the
// full size * count, because libcurl takes any other number as a write error and fails the
// transfer.
std::size_t keepBody(char*, std::size_t size, std::size_t count, void* received) {
    *static_cast<std::size_t*>(received) += size * count;
    return size * count;
}

// libcurl with nothing of ours around it: the most a client built on it can reach.
double bareCurlRate(const std::string& url, const std::filesystem::path& caFile, int streams) {
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
    headers = curl_slist_append(headers, "Authorization: Bearer bench-access");
    // Both vectors get their final size here and must not grow later, since each easy handle holds
    // a pointer to its element of received.
    std::vector<CURL*> handles(static_cast<std::size_t>(streams));
    std::vector<std::size_t> received(handles.size());
    // Prepares the handle of one slot and starts its next transfer. The reset clears all options,
    // so each one is set again, but it keeps the handle itself for reuse. The handle must not be
    // in the multi handle at this point.
    const auto add = [&](std::size_t slot) {
        CURL* easy = handles[slot];
        curl_easy_reset(easy);
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        // Makes a transfer wait for a connection that is still being set up, to see whether it can
        // share it. Without this, the first 16 transfers could each open a connection of their
        // own.
        curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &keepBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received[slot]);
        // The slot number itself travels in the pointer, not an address, so it is never
        // dereferenced. Slot 0 becomes a null pointer, which is a valid value here.
        curl_easy_setopt(easy, CURLOPT_PRIVATE, reinterpret_cast<void*>(slot));
        curl_multi_add_handle(multi, easy);
    };
    // The multi handle is new in each call, so connecting and the TLS handshake count towards the
    // time.
    const auto start = std::chrono::steady_clock::now();
    // The difference started - done is the number of transfers in flight. With 16 streams, started
    // begins at 16 and rises by one for each finished transfer until it reaches 2000; the last 16
    // then drain without replacement.
    int started = 0, done = 0;
    for (std::size_t slot = 0; slot < handles.size(); ++slot, ++started) {
        handles[slot] = curl_easy_init();
        add(slot);
    }
    while (done < callCount) {
        int running = 0;
        curl_multi_perform(multi, &running);
        // This call overwrites running with the number of messages left in the queue. That does no
        // harm, as the loop ends by done and not by running.
        while (CURLMsg* message = curl_multi_info_read(multi, &running)) {
            if (message->msg != CURLMSG_DONE) continue;
            long status = 0;
            void* slot = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &status);
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &slot);
            if (message->data.result != CURLE_OK || status != 200) std::exit(1);
            // The message does not survive the removal, so its result, status and slot are read
            // before this line, and the restart below uses the local slot.
            curl_multi_remove_handle(multi, message->easy_handle);
            ++done;
            if (started < callCount) {
                add(reinterpret_cast<std::size_t>(slot));
                ++started;
            }
        }
        // Sleeps until a socket is ready or a second has passed. It is skipped after the last
        // transfer, where an idle wait would only lengthen the measured time.
        if (done < callCount) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    for (CURL* easy : handles)
        curl_easy_cleanup(easy);
    // The easy handles refer to this list without copying it, so it is freed after them.
    curl_slist_free_all(headers);
    curl_multi_cleanup(multi);
    return callCount / took.count();
}

double h2loadRate(const std::string& url, int streams) {
    const auto h2load = Support::ChildProcess::run(
        {"h2load", "-n", std::to_string(callCount), "-c", "1", "-m", std::to_string(streams), "-H",
         "accept: application/json", "-H", "authorization: Bearer bench-access", url},
        std::chrono::minutes(5));
    const std::string output = h2load.output + h2load.errors;
    std::smatch rate, ok;
    // Takes the rate from h2load's summary: "finished in 1.02s, 1960.78 req/s" gives 1960.78. The
    // second pattern reads the succeeded count, and anything other than callCount ends the
    // program. The matches point into output, which has to outlive them.
    if (!std::regex_search(output, rate, std::regex(R"(finished in [0-9.]+m?s, ([0-9.]+) req/s)")) ||
        !std::regex_search(output, ok, std::regex(R"(requests: \d+ total, \d+ started, \d+ done, (\d+) succeeded)")) ||
        std::stoi(ok[1]) != callCount) {
        fmt::print(stderr, "h2load failed:\n{}\n", output);
        std::exit(1);
    }
    return std::stod(rate[1]);
}

// Takes a copy, so the caller's order stays as it was. The list must not be empty; with 5 rounds
// the result is element 2 after sorting, and an even number would give the upper of the two middle
// values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void compareWithH2load() {
    KeloAPIKitTest::NghttpdPeer peer({{"api/small.json", smallJSON}});
    auto transport = std::make_shared<CurlTransport>(CurlTransport::Options{.caFile = peer.caFile()});
    auto store = std::make_shared<MemoryCredentialStore>(KeloTokens{"bench-access", "bench-refresh", 1});
    KeloHTTPClient client({*URL::parse(peer.baseURL()), *URL::parse("https://web.example.test")}, transport, nullptr, store,
                          std::make_shared<Support::NotificationCenter>());
    const std::string url = peer.baseURL() + "/api/small.json";
    for (const int concurrency : {1, 16}) {
        ourRate(client, concurrency); // one unreported round each: warm caches, open connection
        h2loadRate(url, concurrency);
        std::vector<double> ours, bare, curl, theirs;
        // The four clients take turns within each round, so a slow spell of the machine touches
        // them all rather than only one.
        for (int round = 0; round < rounds; ++round) {
            ours.push_back(ourRate(client, concurrency));
            bare.push_back(transportRate(*transport, url, concurrency));
            curl.push_back(bareCurlRate(url, peer.caFile(), concurrency));
            theirs.push_back(h2loadRate(url, concurrency));
        }
        const double our = median(ours), their = median(theirs);
        fmt::print("{} authorised GETs, {} at a time, HTTP/{} over TLS: KeloHTTPClient {:.0f} calls/s "
                   "(CurlTransport alone {:.0f}, libcurl alone {:.0f}), h2load -m {} {:.0f} req/s, ratio {:.0f} % "
                   "(libcurl alone {:.0f} %; median of {} rounds)\n",
                   callCount, concurrency, transport->lastHTTPVersion(), our, median(bare), median(curl), concurrency,
                   their, 100 * our / their, 100 * median(curl) / their, rounds);
    }
}

void refreshWave() {
    using KeloAPIKitTest::FakeAnswer;
    using KeloAPIKitTest::RecordedRequest;
    KeloAPIKitTest::FakePlatformServer server;
    // The answer depends on the token alone: anything but the new one is refused as expired, which
    // is what sends the client to the refresh route below.
    server.on("GET", "/api/me", [](const RecordedRequest& request) {
        if (request.header("Authorization") == "Bearer new-access") return FakeAnswer::json(200, smallJSON);
        return FakeAnswer::error(401, "token_expired");
    });
    server.answer("POST", "/api/auth/refresh",
                  FakeAnswer::json(200, R"({"access_token":"new-access","refresh_token":"new-refresh","expires_at":1})"));
    auto store = std::make_shared<MemoryCredentialStore>(KeloTokens{"old-access", "old-refresh", 1});
    KeloHTTPClient client({*URL::parse(server.baseURL()), *URL::parse("https://web.example.test")},
                          std::make_shared<CurlTransport>(), nullptr, store, std::make_shared<Support::NotificationCenter>());
    // Counts the 1000 callers and this thread. No call goes out until all threads exist, so the
    // requests meet the expired token together instead of trickling in.
    std::latch ready(refusedCalls + 1);
    std::atomic<int> succeeded = 0;
    {
        std::vector<std::jthread> callers;
        for (int i = 0; i < refusedCalls; ++i)
            callers.emplace_back([&] {
                ready.arrive_and_wait();
                if (client.get<Small>("/api/me").count == 42) ++succeeded;
            });
        ready.arrive_and_wait();
    }
    const auto log = server.requests();
    // The start values are the extremes of the clock, so the first matching request replaces them
    // in min and max.
    std::chrono::steady_clock::time_point firstRefused = std::chrono::steady_clock::time_point::max(), lastRepeat{};
    int refused = 0, repeated = 0;
    for (const RecordedRequest& request : log) {
        if (request.path != "/api/me") continue;
        if (request.header("Authorization") == "Bearer old-access") {
            ++refused;
            firstRefused = std::min(firstRefused, request.arrived);
        } else {
            // A request is classed by its token only, so one that carries the new token at its
            // first attempt counts as repeated too.
            ++repeated;
            lastRepeat = std::max(lastRepeat, request.arrived);
        }
    }
    fmt::print("{} concurrent calls over HTTP/1.1 (6 connections): {} refused with the old token, {} refresh, "
               "{} sent with the new token, {} succeeded; first refusal to last repeat {:.0f} ms\n",
               refusedCalls, refused, server.count("POST", "/api/auth/refresh"), repeated, succeeded.load(),
               std::chrono::duration<double, std::milli>(lastRepeat - firstRefused).count());
}

} // namespace

int main() {
    compareWithH2load();
    refreshWave();
    return 0;
}
