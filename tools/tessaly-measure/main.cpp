// tessaly-measure FILE...: one line of JSON per WAV file with its loudness measurement and
// format, or the reason it cannot be read. Without files it measures a generated example.
// --help and --version answer alone; after "--" every argument is a file, even "--help".

#include "loudness/meter/LoudnessMeter.hpp"
#include "loudness/wav/WAVError.hpp"
#include "loudness/wav/WAVFile.hpp"
#include "support/process/ProgramVersion.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using namespace ZuzaridiZid;

constexpr const char* usage = "usage: tessaly-measure [FILE.wav]... | tessaly-measure -- FILE... | "
                              "tessaly-measure --help | tessaly-measure --version\n"
                              "  one line of JSON per file: its loudness and format, or why it cannot be read;\n"
                              "  without files, a generated example is measured\n";

// Half a second of silence, three seconds of a 1 kHz sine at −20 dBFS and three at −30 dBFS,
// on both channels of a 48 kHz 24-bit file: every figure of the measurement shows.
std::filesystem::path writeExample() {
    constexpr double rate = 48000;
    std::vector<double> samples;
    const std::pair<double, double> segments[] = {{0.0, 0.5}, {0.1, 3.0}, {std::pow(10.0, -1.5), 3.0}};
    for (const auto& [amplitude, seconds] : segments) {
        const auto count = static_cast<std::size_t>(seconds * rate);
        for (std::size_t i = 0; i < count; ++i)
            samples.push_back(amplitude *
                              std::sin(2 * M_PI * 1000 * static_cast<double>(samples.size()) / rate));
    }
    const auto path = std::filesystem::temp_directory_path() /
                      ("tessaly-measure-example-" + std::to_string(::getpid()) + ".wav");
    WAVFile::write(AudioBuffer{rate, {samples, samples}}, WAVFormat{48000, 2, 24, false}, path);
    return path;
}

// Paths are bytes on Linux; invalid UTF-8 is replaced so the line is still valid JSON, and what a
// file's name could do to a terminal is escaped in it.
void printLine(const nlohmann::ordered_json& line) {
    std::fputs(Support::Text::shownJSON(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)).c_str(),
               stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool measure(const std::string& file) {
    nlohmann::ordered_json line;
    line["file"] = file;
    try {
        const LoudnessMeter::FileMeasurement result = LoudnessMeter::measureFile(file);
        line["measurement"] = result.measurement.toJSON();
        line["format"] = result.format.toJSON();
        printLine(line);
        return true;
    } catch (const WAVError& error) {
        line["error"] = error.description();
    } catch (const std::bad_alloc&) {
        line["error"] = "not enough memory to read the file";
    }
    printLine(line);
    return false;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files(argv + 1, argv + argc);
    const auto optionsEnd = std::find(files.begin(), files.end(), "--");
    auto asks = [&](std::initializer_list<std::string_view> names) {
        return std::any_of(files.begin(), optionsEnd, [&](const std::string& argument) {
            return std::find(names.begin(), names.end(), argument) != names.end();
        });
    };
    if (asks({"--help", "-h"})) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (asks({"--version"})) {
        std::puts(Support::ProgramVersion::line("tessaly-measure").c_str());
        return 0;
    }
    if (optionsEnd != files.end()) files.erase(optionsEnd);
    if (files.empty()) {
        std::filesystem::path example;
        try {
            example = writeExample();
        } catch (const WAVError& error) {
            std::fprintf(stderr, "tessaly-measure: cannot write the example file: %s\n",
                         Support::Text::shown(error.what()).c_str());
            return 1;
        }
        const bool ok = measure(example.string());
        std::error_code ignored;
        std::filesystem::remove(example, ignored);
        return ok ? 0 : 1;
    }
    bool ok = true;
    for (const std::string& file : files)
        ok = measure(file) && ok;
    return ok ? 0 : 1;
}
