// The delivery the crash tests kill: one folder or zip delivery, its order read from the JSON file
// named by the one argument. Exits with 0 when the delivery ends well, 1 when it fails. Prints
// what it found interrupted at the place and finished first, one line each. The engineer's record
// is kept in the order's "ledger" folder (by default "ledger" beside the root); the order
// {"kind": "recover", "ledger": …} carries out what that record holds instead.
//
// A program of its own rather than the test program run again: a crash test starts it once per
// kill point, and a sanitized program this small starts many times faster than the whole suite.

#include "core/delivery/DeliveryEngine.hpp"
#include "core/print/PrintRun.hpp"
#include "core/sheet/NamingContext.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using namespace TessalyCore;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ORDER.json\n", argv[0]);
        return 2;
    }
    int status = 1;
    try {
        std::ifstream in(argv[1], std::ios::binary);
        const auto json = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
        const std::string root = json.value("root", std::string());
        const DeliveryLedger ledger(json.value(
            "ledger", (std::filesystem::path(root).parent_path() / "ledger").string()));
        if (json.at("kind") == "recover") {
            for (const auto& line : DeliveryEngine::recover(ledger))
                std::printf("%s\n", line.c_str());
            std::fflush(stdout);
            std::_Exit(0);
        }
        const auto run = PrintRun::fromJSON(json.at("run"));
        const std::string clash = json.at("clash");
        const auto answer = clash == "replace"    ? DeliveryEngine::Clash::replace
                            : clash == "keepBoth" ? DeliveryEngine::Clash::keepBoth
                                                  : DeliveryEngine::Clash::refuse;
        const NamingContext context("A", "T", "C", "S", std::string("2026-03-14"));
        const auto destination = json.at("kind") == "zip" ? DeliveryDestination::zip(root)
                                                            : DeliveryDestination::folder(root, json.at("pattern"));
        const auto outcome = DeliveryEngine::deliver(run, destination, context, false, nullptr, ledger, answer);
        for (const auto& line : outcome.finished)
            std::printf("%s\n", line.c_str());
        status = 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    // Straight out, past the leak check at exit: under a tracer LeakSanitizer cannot run it.
    std::fflush(stdout);
    std::_Exit(status);
}
